// The launcher's digests against independent tools: sha1sum, sha256sum and
// Python's zlib.crc32.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/crc32.h"
#include "launcher/sha1.h"
#include "launcher/sha256.h"

namespace {

// Gives 768 bytes, which is twelve whole 64-byte blocks, and includes every byte value. Values
// from 128 up would show a digest that treats bytes as signed.
std::vector<uint8_t> bytes_0_to_255_three_times() {
  std::vector<uint8_t> v;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) v.push_back(static_cast<uint8_t>(i));
  return v;
}

// Hashes data and returns the digest as hex, checking on the way that corvane_sha1_hex stays
// within 41 bytes: 40 digits and the ending zero. The buffer has one byte more, whose marker must
// survive.
std::string sha1_text(const std::vector<uint8_t>& data) {
  uint8_t digest[20];
  corvane_sha1_compute(data.data(), data.size(), digest);
  char text[42];
  text[41] = '#';
  corvane_sha1_hex(digest, text);
  EXPECT_EQ(text[40], '\0');
  EXPECT_EQ(text[41], '#');  // exactly 41 bytes written
  return text;
}

TEST(LauncherHashes, Sha1MatchesSha1sum) {
  // SHA-1 adds one marker byte and an 8-byte length before it fills the last block. 55 + 9 = 64
  // just fits one block, 56 + 9 = 65 needs a second, and 64 bytes of data leave a second block
  // that holds only padding.
  const struct {
    const char* what;
    std::vector<uint8_t> data;
    const char* digest;
  } rows[] = {
      {"empty", {}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", {'a', 'b', 'c'}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"55 a (one padding block)", std::vector<uint8_t>(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {"56 a (two padding blocks)", std::vector<uint8_t>(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {"64 a (a whole block)", std::vector<uint8_t>(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {"0..255 three times", bytes_0_to_255_three_times(), "ac2a264c8ec1f4232a40854e8239bc3a697ab1d2"},
  };
  for (const auto& row : rows) EXPECT_EQ(sha1_text(row.data), row.digest) << row.what;
  uint8_t digest[20];
  // A null pointer is allowed when the size is 0 and gives the same digest as the empty row.
  corvane_sha1_compute(nullptr, 0, digest);
  char text[41];
  corvane_sha1_hex(digest, text);
  EXPECT_STREQ(text, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(LauncherHashes, Crc32MatchesZlib) {
  // These nine digits are the customary check input for CRC-32, and 0xCBF43926 is its published
  // result.
  EXPECT_EQ(corvane_crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(corvane_crc32_compute(nullptr, 0), 0u);
  const std::vector<uint8_t> data = bytes_0_to_255_three_times();
  EXPECT_EQ(corvane_crc32_compute(data.data(), data.size()), 0xB0C0DF2Au);
  const std::string a55(55, 'a');
  EXPECT_EQ(corvane_crc32_compute(a55.data(), a55.size()), 0xAADFE34Eu);
}

TEST(LauncherHashes, Sha256MatchesSha256sum) {
  const std::vector<uint8_t> data = bytes_0_to_255_three_times();
  uint8_t digest[32];
  corvane_sha256_compute(data.data(), data.size(), digest);
  std::string hex;
  // The digest is raw bytes, so the test spells out the hex itself, high half first: 0xf3 becomes
  // f, then 3.
  for (uint8_t b : digest) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  EXPECT_EQ(hex, "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363");
}

}  // namespace
