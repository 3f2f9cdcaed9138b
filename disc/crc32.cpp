#include "disc/crc32.h"

#include "disc/hash_paths.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>

namespace {

uint32_t s_table[256];
std::atomic<uint32_t> s_table_ready{0};
uint32_t s_table8[8][256];
std::atomic<uint32_t> s_table8_ready{0};

// Two threads racing here store identical values, so no lock is needed; the
// flags publish each table only once it is complete.
void ensure_tables() {
  if (!s_table_ready.load(std::memory_order_acquire)) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      s_table[n] = c;
    }
    s_table_ready.store(1, std::memory_order_release);
  }
  if (!s_table8_ready.load(std::memory_order_acquire)) {
    std::memcpy(s_table8[0], s_table, sizeof(s_table));
    for (int k = 1; k < 8; ++k) {
      for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t prev = s_table8[k - 1][n];
        s_table8[k][n] = (prev >> 8) ^ s_table[prev & 0xFFu];
      }
    }
    s_table8_ready.store(1, std::memory_order_release);
  }
}

uint32_t slice8_update(uint32_t crc, const uint8_t* p, size_t length) {
  const uint32_t (*t)[256] = s_table8;
  while (length >= 8) {
    crc = t[7][p[0] ^ (crc & 0xFFu)] ^ t[6][p[1] ^ ((crc >> 8) & 0xFFu)] ^
          t[5][p[2] ^ ((crc >> 16) & 0xFFu)] ^ t[4][p[3] ^ (crc >> 24)] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    length -= 8;
  }
  while (length--) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFFu];
  return crc;
}

// Large buffers take a carry-less-multiply path where the CPU has one. It
// folds 64-byte strides of the message into a 128-bit value congruent to it
// modulo the polynomial, then runs that value through the tables, so the
// register it returns is exactly the table path's.
//
// Fold constants: for a fold over d bits the low lane is multiplied by
// x^(d+32) mod P and the high lane by x^(d-32) mod P, both bit-reflected and
// shifted left by one to suit reflected carry-less products.
constexpr uint64_t reflected_power(unsigned exponent) {
  uint64_t r = 1;
  for (unsigned i = 0; i < exponent; ++i) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
  }
  uint64_t reflected = 0;
  for (int bit = 0; bit < 32; ++bit) reflected |= ((r >> bit) & 1u) << (31 - bit);
  return reflected << 1;
}

constexpr uint64_t kFold512Lo = reflected_power(512 + 32);
constexpr uint64_t kFold512Hi = reflected_power(512 - 32);
constexpr uint64_t kFold128Lo = reflected_power(128 + 32);
constexpr uint64_t kFold128Hi = reflected_power(128 - 32);
constexpr size_t kFoldMinimum = 256;

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t clmul_update(uint32_t crc, const uint8_t* p,
                                                               size_t length) {
  auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  length -= 64;
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
  while (length >= 64) {
    x0 = _mm_xor_si128(fold(x0, k512), load(p));
    x1 = _mm_xor_si128(fold(x1, k512), load(p + 16));
    x2 = _mm_xor_si128(fold(x2, k512), load(p + 32));
    x3 = _mm_xor_si128(fold(x3, k512), load(p + 48));
    p += 64;
    length -= 64;
  }
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  __m128i x = _mm_xor_si128(fold(x0, k128), x1);
  x = _mm_xor_si128(fold(x, k128), x2);
  x = _mm_xor_si128(fold(x, k128), x3);
  while (length >= 16) {
    x = _mm_xor_si128(fold(x, k128), load(p));
    p += 16;
    length -= 16;
  }
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
  crc = slice8_update(0, folded, sizeof folded);
  return slice8_update(crc, p, length);
}

std::atomic<bool> s_clmul_allowed{true};

bool has_clmul() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return supported && s_clmul_allowed.load(std::memory_order_relaxed);
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const void* data, size_t length) {
  ensure_tables();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (length >= kFoldMinimum && has_clmul()) return clmul_update(crc, p, length);
  return slice8_update(crc, p, length);
}

uint32_t crc32_compute(const void* data, size_t length) {
  return ~crc32_update(0xFFFFFFFFu, data, length);
}

void crc32_force_portable(bool portable) {
  s_clmul_allowed.store(!portable, std::memory_order_relaxed);
}
