// The DEFLATE decoder on hand-made streams: codes written bit by bit from
// RFC 1951's rules, so every expected value is worked out from the format.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "mods/inflate.h"
#include "tests/mods/deflate_bit_writer.h"

using namespace KestromV4;

namespace {

std::string run(const std::vector<uint8_t>& stream, size_t expected, bool* ok) {
  std::vector<uint8_t> out;
  *ok = inflate_deflate(stream.data(), stream.size(), expected, out);
  return std::string(out.begin(), out.end());
}

TEST(Inflate, HandMadeStreamsDecode) {
  bool ok = false;
  // A stored block: final, type 0, LEN 3, NLEN ~3, then the bytes; what
  // follows the final block is ignored.
  EXPECT_EQ("abc", run({0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0xEE}, 3, &ok));
  EXPECT_TRUE(ok);

  // Fixed codes: "ab", then length 6 (symbol 260) at distance 2 (symbol 1),
  // the copy overlapping its own output.
  BitWriter w;
  w.fixed_block_header(true);
  w.fixed_literal('a');
  w.fixed_literal('b');
  w.fixed_literal(260);
  w.code(1, 5);
  w.fixed_literal(256);
  EXPECT_EQ("abababab", run(w.bytes, 8, &ok));
  EXPECT_TRUE(ok);

  // Length 258 (symbol 285) and a distance with extra bits: symbol 4 is 5
  // plus one extra bit.
  BitWriter l;
  l.fixed_block_header(true);
  for (const char c : std::string("123456")) l.fixed_literal(static_cast<uint8_t>(c));
  l.fixed_literal(285);
  l.code(4, 5);
  l.value(1, 1);  // distance 6
  l.fixed_literal(256);
  std::string expected;
  while (expected.size() < 264) expected += "123456";
  EXPECT_EQ(expected.substr(0, 264), run(l.bytes, 264, &ok));
  EXPECT_TRUE(ok);
}

TEST(Inflate, ADynamicBlockDecodes) {
  // Literal/length code: 'a' and 'b' of length 1... 256 needs a code too, so
  // 'a' 1 bit, 'b' 2 bits, 256 2 bits; distance code: symbol 0 of length 1.
  // Code-length code: lengths 0, 1, 2 and 18 used.
  BitWriter w;
  w.value(1, 1);
  w.value(2, 2);
  w.value(0, 5);   // HLIT: 257 lengths
  w.value(0, 5);   // HDIST: 1 length
  w.value(15, 4);  // HCLEN: all 19 code-length lengths
  // Code-length code lengths in the permutation order 16 17 18 0 8 7 9 6 10
  // 5 11 4 12 3 13 2 14 1 15: symbols 0, 1, 2 and 18 each of length 2.
  const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (const unsigned symbol : order) w.value(symbol == 0 || symbol == 1 || symbol == 2 || symbol == 18 ? 2 : 0, 3);
  // Canonical codes of length 2 by symbol: 0 -> 00, 1 -> 01, 2 -> 10, 18 -> 11.
  auto zeros = [&](unsigned n) {  // symbol 18: 11 + (n - 11) in 7 bits
    w.code(3, 2);
    w.value(n - 11, 7);
  };
  zeros(97);      // 0..96
  w.code(1, 2);   // 'a' (97): length 1
  w.code(2, 2);   // 'b' (98): length 2
  zeros(138);     // 99..236
  zeros(19);      // 237..255
  w.code(2, 2);   // 256: length 2
  w.code(1, 2);   // distance 0: length 1
  // Codes: 'a' 0, 'b' 10, 256 11.
  w.code(0, 1);
  w.code(2, 2);
  w.code(0, 1);
  w.code(3, 2);
  bool ok = false;
  EXPECT_EQ("aba", run(w.bytes, 3, &ok));
  EXPECT_TRUE(ok);
}

TEST(Inflate, MalformedStreamsFail) {
  BitWriter far;
  far.fixed_block_header(true);
  far.fixed_literal('a');
  far.fixed_literal(257);
  far.code(1, 5);  // distance 2 with one byte written
  far.fixed_literal(256);
  BitWriter sym286;
  sym286.fixed_block_header(true);
  sym286.fixed_literal(286);
  BitWriter dist30;
  dist30.fixed_block_header(true);
  dist30.fixed_literal('a');
  dist30.fixed_literal(257);
  dist30.code(30, 5);
  BitWriter repeat_first;
  repeat_first.value(1, 1);
  repeat_first.value(2, 2);
  repeat_first.value(0, 14);
  for (unsigned i = 0; i < 4; ++i) repeat_first.value(i == 0 ? 1 : 0, 3);  // only symbol 16, 1 bit
  repeat_first.code(0, 1);
  repeat_first.value(0, 2);
  // Dynamic headers of 257 + 1 lengths with the code-length code 1 -> 0,
  // 18 -> 1, from tokens: 1 is one length of 1, a larger number a run of
  // zeros (symbol 18). The data that follow are the code of symbol 256.
  // Lengths for 0 and 256 and then a run past the declared count would
  // otherwise make a valid empty block; 138 + 120 zeros leave the
  // literal/length code empty.
  auto lengths_stream = [](std::initializer_list<unsigned> tokens) {
    const unsigned order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    BitWriter w;
    w.value(1, 1);
    w.value(2, 2);
    w.value(0, 10);
    w.value(14, 4);
    for (const unsigned symbol : order) w.value(symbol == 1 || symbol == 18 ? 1 : 0, 3);
    for (const unsigned token : tokens) {
      if (token == 1) {
        w.code(0, 1);
      } else {
        w.code(1, 1);
        w.value(token - 11, 7);
      }
    }
    w.code(1, 1);
    w.value(0, 16);
    return w.bytes;
  };
  BitWriter unfinished;
  unfinished.fixed_block_header(false);
  unfinished.fixed_literal('a');
  unfinished.fixed_literal(256);
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    size_t expected;
  };
  const std::vector<Case> cases = {
      {"block type 3", {0x07, 0, 0, 0}, 4},
      {"NLEN not the complement", {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'}, 3},
      {"stored bytes missing", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b'}, 3},
      {"stored block past the expected size", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 2},
      {"literal past the expected size", {0x4B, 0x04, 0x00}, 0},  // fixed 'a', end
      {"distance before the output", far.bytes, 8},
      {"literal/length symbol 286", sym286.bytes, 8},
      {"distance symbol 30", dist30.bytes, 8},
      {"repeat with no previous length", repeat_first.bytes, 8},
      {"no final block", unfinished.bytes, 8},
      {"more code lengths than declared", lengths_stream({1, 138, 117, 1, 11}), 0},
      {"literal/length lengths all zero", lengths_stream({138, 120}), 0},
      {"empty input", {}, 0},
  };
  for (const Case& c : cases) {
    bool ok = true;
    run(c.stream, c.expected, &ok);
    EXPECT_FALSE(ok) << c.what;
  }
}

TEST(Inflate, HuffmanTablesFollowTheCanonicalRules) {
  // RFC 1951's example: lengths (3,3,3,3,3,2,4,4) give F=00, A=010 ... E=110,
  // G=1110, H=1111.
  const uint8_t lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
  DeflateHuffman table;
  ASSERT_TRUE(build_huffman(lengths, 8, table));
  BitWriter w;
  const std::vector<std::pair<uint32_t, unsigned>> codes = {{0, 2}, {2, 3}, {6, 3}, {14, 4}, {15, 4}, {3, 3}};
  for (const auto& [c, n] : codes) w.code(c, n);
  DeflateBits bits{w.bytes.data(), w.bytes.data() + w.bytes.size(), 0, 0};
  std::vector<uint16_t> decoded;
  for (size_t i = 0; i < codes.size(); ++i) {
    uint16_t symbol = 99;
    ASSERT_TRUE(decode_symbol(bits, table, symbol));
    decoded.push_back(symbol);
  }
  EXPECT_EQ((std::vector<uint16_t>{5, 0, 4, 6, 7, 1}), decoded);

  const uint8_t over[3] = {1, 1, 1};
  const uint8_t too_long[2] = {16, 1};
  const uint8_t incomplete[2] = {2, 2};
  EXPECT_FALSE(build_huffman(over, 3, table));
  EXPECT_FALSE(build_huffman(too_long, 2, table));
  EXPECT_TRUE(build_huffman(incomplete, 2, table));
  // 11 matches no code of the incomplete table; the input then ends.
  const uint8_t ones[1] = {0xFF};
  DeflateBits rest{ones, ones + 1, 0, 0};
  uint16_t symbol = 0;
  EXPECT_FALSE(decode_symbol(rest, table, symbol));

  // A 15-bit code is decoded past the look-up table.
  uint8_t deep[16];
  for (unsigned i = 0; i < 15; ++i) deep[i] = static_cast<uint8_t>(i + 1);
  deep[15] = 15;
  ASSERT_TRUE(build_huffman(deep, 16, table));
  BitWriter d;
  d.code(0x7FFF, 15);  // the last code of length 15: symbol 15
  d.code(0x7FFE, 15);  // symbol 14
  DeflateBits long_bits{d.bytes.data(), d.bytes.data() + d.bytes.size(), 0, 0};
  ASSERT_TRUE(decode_symbol(long_bits, table, symbol));
  EXPECT_EQ(15, symbol);
  ASSERT_TRUE(decode_symbol(long_bits, table, symbol));
  EXPECT_EQ(14, symbol);
}

}  // namespace
