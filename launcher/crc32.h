#pragma once
// The launcher's CRC-32: IEEE 802.3 as zlib computes it; 0 for no bytes.
#include <cstddef>
#include <cstdint>

uint32_t corvane_crc32_compute(const void* data, size_t size);
