#pragma once
// The launcher's SHA-256 (FIPS 180-4) of a whole buffer. A null data pointer
// with a zero size is allowed.
#include <cstddef>
#include <cstdint>

void corvane_sha256_compute(const void* data, size_t size, uint8_t out[32]);
