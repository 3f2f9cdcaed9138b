#pragma once
// SHA-256 (FIPS 180-4). The context belongs to the caller; nothing allocates.
#include <cstddef>
#include <cstdint>

struct SHA256Context {
  uint32_t state[8];
  uint64_t total_length;
  uint8_t block[64];
  uint64_t buffered;
};

void psx_sha256_init(SHA256Context* ctx);
void psx_sha256_update(SHA256Context* ctx, const void* data, size_t length);
// Pads and writes the 32-byte digest; the context must be re-initialised
// before it is used again.
void psx_sha256_final(SHA256Context* ctx, uint8_t digest[32]);
void psx_sha256_compute(const void* data, size_t length, uint8_t digest[32]);
