/*
 * Hashes a buffer in one call and turns digests into text. Whole 64-byte blocks are read straight
 * from the input, and the remainder is padded in a local buffer; both go through sha1_block, which
 * updates the five state words in place. No state is kept between calls.
 */
#include "launcher/sha1.h"

#include <cstring>

namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

uint32_t load_be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

void sha1_block(uint32_t h[5], const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  // Each word needs earlier ones, so the order must stay ascending.
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t t = rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

void corvane_sha1_compute(const void* data, size_t size, uint8_t out[20]) {
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t whole = size / 64 * 64;
  for (size_t i = 0; i < whole; i += 64) sha1_block(h, p + i);
  // The rest, the 0x80 byte, zeros and the bit length: one block, or two
  // when more than 55 bytes remain.
  uint8_t tail[128] = {};
  // At 55 bytes left, the marker and 8 length bytes fill 64 exactly; 56 need a second block.
  const size_t rest = size - whole;
  // memcpy must not get a null pointer, even for zero bytes.
  if (rest) std::memcpy(tail, p + whole, rest);
  tail[rest] = 0x80;
  const size_t tail_size = rest > 55 ? 128 : 64;
  const uint64_t bits = (uint64_t)size * 8;
  // Lowest byte last, giving a big-endian length.
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = (uint8_t)(bits >> (8 * i));
  for (size_t i = 0; i < tail_size; i += 64) sha1_block(h, tail + i);
  for (int i = 0; i < 5; ++i) {
    out[4 * i] = (uint8_t)(h[i] >> 24);
    out[4 * i + 1] = (uint8_t)(h[i] >> 16);
    out[4 * i + 2] = (uint8_t)(h[i] >> 8);
    out[4 * i + 3] = (uint8_t)h[i];
  }
}

void corvane_sha1_hex(const uint8_t digest[20], char out[41]) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  out[40] = '\0';
}
