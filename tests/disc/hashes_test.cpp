// CRC-32 against a bit-at-a-time reference and zlib; SHA-256 against the
// FIPS 180-4 vectors and sha256sum.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "disc/crc32.h"
#include "disc/hash_paths.h"
#include "disc/psx_sha256.h"
#include "tests/support/fixtures.h"

namespace {

// Runs the whole file twice: once on the instruction paths the CPU offers,
// once on the portable ones (KESTROM_HASH_PORTABLE=1, set by CMake).
struct PathSelection : ::testing::Environment {
  void SetUp() override {
    const char* v = getenv("KESTROM_HASH_PORTABLE");
    const bool portable = v && v[0] == '1';
    crc32_force_portable(portable);
    psx_sha256_force_portable(portable);
  }
};
const auto* const s_paths = ::testing::AddGlobalTestEnvironment(new PathSelection);

uint32_t crc_bitwise(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
  }
  return ~crc;
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::string hex(const uint8_t* d, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

std::string sha_hex(const void* data, size_t n) {
  uint8_t digest[32];
  psx_sha256_compute(data, n, digest);
  return hex(digest, 32);
}

TEST(Crc32, CheckValue) {
  EXPECT_EQ(0xCBF43926u, crc32_compute("123456789", 9));
}

TEST(Crc32, EmptyInput) {
  EXPECT_EQ(0u, crc32_compute(nullptr, 0));
  EXPECT_EQ(0x12345678u, crc32_update(0x12345678u, nullptr, 0));
}

TEST(Crc32, EveryShortLengthMatchesBitwiseAndZlib) {
  const std::vector<uint8_t> data = pattern(64);
  for (size_t len = 0; len <= 64; ++len) {
    std::vector<uint8_t> part(data.begin(), data.begin() + len);
    SCOPED_TRACE(len);
    EXPECT_EQ(crc_bitwise(part), crc32_compute(part.data(), len));
    EXPECT_EQ(static_cast<uint32_t>(crc32(0, part.data(), static_cast<uInt>(len))),
              crc32_compute(part.data(), len));
  }
}

TEST(Crc32, UnalignedStartsAgree) {
  const std::vector<uint8_t> data = pattern(4096 + 16, 7);
  for (size_t start = 0; start < 16; ++start) {
    const uint8_t* p = data.data() + start;
    EXPECT_EQ(static_cast<uint32_t>(crc32(0, p, 4096)), crc32_compute(p, 4096)) << start;
  }
}

TEST(Crc32, EverySplitOfABufferChainsToTheWhole) {
  const std::vector<uint8_t> data = pattern(100, 3);
  const uint32_t whole = crc32_update(0xFFFFFFFFu, data.data(), data.size());
  EXPECT_EQ(crc32_compute(data.data(), data.size()), ~whole);
  for (size_t a = 0; a <= data.size(); ++a) {
    for (size_t b = a; b <= data.size(); b += 7) {
      uint32_t crc = 0xFFFFFFFFu;
      crc = crc32_update(crc, data.data(), a);
      crc = crc32_update(crc, data.data() + a, b - a);
      crc = crc32_update(crc, data.data() + b, data.size() - b);
      ASSERT_EQ(whole, crc) << a << "," << b;
    }
  }
}

TEST(Sha256, FipsVectors) {
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", sha_hex("", 0));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", sha_hex("abc", 3));
  const std::string two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
            sha_hex(two_block.data(), two_block.size()));
  const std::string million(1000000, 'a');
  EXPECT_EQ("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
            sha_hex(million.data(), million.size()));
}

std::string sha256sum_of(const std::vector<uint8_t>& data) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  EXPECT_TRUE(kestrom_write_file(path, data));
  FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
  EXPECT_NE(nullptr, p);
  char line[128] = {};
  if (p) {
    if (!fgets(line, sizeof line, p)) line[0] = 0;
    pclose(p);
  }
  return std::string(line).substr(0, 64);
}

TEST(Sha256, LengthsAroundThePaddingBoundaryMatchSha256sum) {
  for (size_t len : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u,
                     55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 1000u}) {
    const std::vector<uint8_t> data = pattern(len, static_cast<uint32_t>(len) + 11);
    EXPECT_EQ(sha256sum_of(data), sha_hex(data.data(), data.size())) << len;
  }
}

TEST(Sha256, PiecewiseFeedingEqualsOneShot) {
  const std::vector<uint8_t> data = pattern(5000, 5);
  const std::string whole = sha_hex(data.data(), data.size());
  const std::vector<std::vector<size_t>> plans = {
      {1}, {63}, {64}, {65}, {1000}, {1, 63, 64, 65, 1000}, {65, 1, 1000, 63, 64}};
  for (const auto& plan : plans) {
    SHA256Context ctx;
    psx_sha256_init(&ctx);
    size_t at = 0, step = 0;
    while (at < data.size()) {
      const size_t n = std::min(plan[step++ % plan.size()], data.size() - at);
      psx_sha256_update(&ctx, data.data() + at, n);
      at += n;
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    EXPECT_EQ(whole, hex(digest, 32)) << plan.size();
  }
}

TEST(Sha256, FinalBlockCountFollowsBufferedBytes) {
  // 55 buffered bytes pad into one block, 56 into two: both must match the
  // digests of messages of those lengths computed in one piece.
  for (size_t len : {55u, 56u, 63u}) {
    const std::vector<uint8_t> data = pattern(len, 99);
    SHA256Context ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data.data(), len);
    EXPECT_EQ(len, ctx.buffered);
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    EXPECT_EQ(sha256sum_of(data), hex(digest, 32)) << len;
  }
}

}  // namespace

namespace {

// Long buffers take a different path from short ones on some CPUs; every
// length and offset around its thresholds must still agree with zlib.
TEST(Crc32, LongBuffersAtEveryLengthMatchZlib) {
  const std::vector<uint8_t> data = pattern(4096 + 64, 21);
  for (size_t len = 0; len <= 1200; ++len) {
    for (size_t start : {0u, 1u, 3u, 7u}) {
      const uint8_t* p = data.data() + start;
      ASSERT_EQ(static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(len))), crc32_compute(p, len))
          << "length " << len << " offset " << start;
    }
  }
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    const size_t len = rng() % 4096, start = rng() % 64;
    const uint32_t seed = rng();
    EXPECT_EQ(static_cast<uint32_t>(crc32(seed, data.data() + start, static_cast<uInt>(len))),
              ~crc32_update(~seed, data.data() + start, len));
  }
}

}  // namespace
