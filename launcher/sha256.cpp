/*
 * Forwards to the disc code's hash, replacing the pointer when size is zero.
 */
#include "launcher/sha256.h"

#include "disc/psx_sha256.h"

void corvane_sha256_compute(const void* data, size_t size, uint8_t out[32]) {
  psx_sha256_compute(size ? data : "", size, out);
}
