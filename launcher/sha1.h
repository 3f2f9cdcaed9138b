#pragma once
// SHA-1 (FIPS 180-4) of a whole buffer, digest in the standard big-endian
// byte order. A null data pointer with a zero size is allowed.
#include <cstddef>
#include <cstdint>

void corvane_sha1_compute(const void* data, size_t size, uint8_t out[20]);
// The 40 lowercase hexadecimal digits of a digest and a NUL (41 bytes).
void corvane_sha1_hex(const uint8_t digest[20], char out[41]);
