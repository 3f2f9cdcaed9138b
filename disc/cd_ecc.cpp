#include "disc/cd_ecc.h"

#include <cstring>

namespace {

// GF(2^8) with the CD polynomial x^8 + x^4 + x^3 + x^2 + 1.
inline uint8_t gf_mul2(uint8_t a) { return uint8_t((a << 1) ^ (-(a >> 7) & 0x1D)); }

// The two parity families. The protected area (header on: 2,064 bytes for
// P, 2,236 for Q, which covers the P parity too) is read as code words.
// P: 86 words of 24 bytes, word w's bytes at w + 86 * k (the columns).
// Q: 52 words of 43 bytes, word w's bytes at (w / 2) * 86 + (w & 1) + 88 * k
// modulo 2,236 (the diagonals).
constexpr uint32_t kPWords = 86, kPMinors = 24;
constexpr uint32_t kQWords = 52, kQMinors = 43;

struct EccTables {
  uint8_t div3[256];  // div3[a * 3] = a, with a * 3 = a ^ a * 2
  uint16_t q_index[kQMinors][kQWords];
  EccTables() {
    for (int a = 0; a < 256; ++a) div3[a ^ gf_mul2(uint8_t(a))] = uint8_t(a);
    for (uint32_t minor = 0; minor < kQMinors; ++minor) {
      for (uint32_t word = 0; word < kQWords; ++word) {
        q_index[minor][word] =
            uint16_t(((word >> 1) * 86 + (word & 1) + minor * 88) % (kQWords * kQMinors));
      }
    }
  }
};
const EccTables s_tables;

// Every word keeps two running sums over its bytes, a = (a ^ byte) * 2 and
// b = b ^ byte; its two parity bytes follow from them. All words advance
// together, one byte each per step, so the sums do not wait on each other
// and run in vector-sized blocks.
template <uint32_t kWords>
void finish_words(const uint8_t* a, const uint8_t* b, uint8_t* parity) {
  for (uint32_t w = 0; w < kWords; ++w) {
    const uint8_t first = s_tables.div3[gf_mul2(a[w]) ^ b[w]];
    parity[w] = first;
    parity[w + kWords] = first ^ b[w];
  }
}

void p_parity(const uint8_t* area, uint8_t* parity) {
  // The last block's 10 extra lanes read on into the next row or the
  // parity area; their sums are never used.
  constexpr uint32_t kLanes = 96;
  uint8_t a[kLanes] = {};
  uint8_t b[kLanes] = {};
  for (uint32_t minor = 0; minor < kPMinors; ++minor) {
    const uint8_t* row = area + minor * kPWords;
    for (uint32_t block = 0; block < kLanes; block += 16) {
      for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t byte = row[block + i];
        a[block + i] = gf_mul2(a[block + i] ^ byte);
        b[block + i] ^= byte;
      }
    }
  }
  finish_words<kPWords>(a, b, parity);
}

void q_parity(const uint8_t* area, uint8_t* parity) {
  // Each step's bytes lie on diagonals: gathered first, then summed in
  // blocks like P's.
  constexpr uint32_t kLanes = 64;
  uint8_t a[kLanes] = {};
  uint8_t b[kLanes] = {};
  uint8_t bytes[kLanes] = {};
  for (uint32_t minor = 0; minor < kQMinors; ++minor) {
    const uint16_t* index = s_tables.q_index[minor];
    for (uint32_t w = 0; w < kQWords; ++w) bytes[w] = area[index[w]];
    for (uint32_t block = 0; block < kLanes; block += 16) {
      for (uint32_t i = 0; i < 16; ++i) {
        a[block + i] = gf_mul2(a[block + i] ^ bytes[block + i]);
        b[block + i] ^= bytes[block + i];
      }
    }
  }
  finish_words<kQWords>(a, b, parity);
}

}  // namespace

void cd_ecc_generate(uint8_t* sector) {
  // The Q words run over the P parity too, so P is written first.
  uint8_t header[4];
  std::memcpy(header, sector + 12, 4);
  if (sector[15] == 2) std::memset(sector + 12, 0, 4);
  p_parity(sector + 12, sector + kCdEccPOffset);
  q_parity(sector + 12, sector + kCdEccQOffset);
  std::memcpy(sector + 12, header, 4);
}
