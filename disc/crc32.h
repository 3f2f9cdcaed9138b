#pragma once
// IEEE CRC-32 (reflected polynomial 0xEDB88320). A running register starts
// at 0xFFFFFFFF, is carried through crc32_update and is finished by NOT.
#include <cstddef>
#include <cstdint>

// The register after the bytes; no inversion on entry or exit.
uint32_t crc32_update(uint32_t crc, const void* data, size_t length);
// The finished CRC-32 of one buffer: ~crc32_update(0xFFFFFFFF, data, length).
uint32_t crc32_compute(const void* data, size_t length);
