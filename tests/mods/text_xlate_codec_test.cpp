// The translation layer's byte rules: hexadecimal values, the source key
// (against an independent Python implementation of its formula), UTF-8 to
// Shift-JIS, and the reader of strings in guest RAM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/text_xlate_internal.h"
#include "tests/mods/text_xlate_test_util.h"

namespace {

using namespace text_xlate;
using Bytes = std::vector<uint8_t>;

// A character that is no hexadecimal digit empties the whole result, even after good pairs: "41-2"
// gives nothing, not {0x41}. A lone digit at the end is merely dropped.
TEST(TextXlateCodec, HexToBytesReadsPairsAndNothingElse) {
  const struct {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"82A0", {0x82, 0xA0}}, {"82a0ff00", {0x82, 0xA0, 0xFF, 0x00}},
      {"82 A0", {}},          {"0x82", {}},
      {"82A", {0x82}},        {"", {}},
      {"8g", {}},             {"41-2", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_to_bytes(c.text), c.bytes) << c.text;
}

// An odd number of bytes gives an empty result, not the halfwords before the last byte, as
// "341256" shows.
TEST(TextXlateCodec, HexToHalfwordsTakesTheFirstByteAsTheLowHalf) {
  EXPECT_EQ(hex_to_halfwords("3412ff7f"), (std::vector<uint16_t>{0x1234, 0x7FFF}));
  EXPECT_TRUE(hex_to_halfwords("341").empty());  // one byte: odd
  EXPECT_TRUE(hex_to_halfwords("341256").empty());
  EXPECT_TRUE(hex_to_halfwords("").empty());
  EXPECT_TRUE(hex_to_halfwords("34 12").empty());
}

// Letters and digits become pairs under the lead 0x82: H is 0x48 + 0x1F = 0x67, i is 0x69 + 0x20 =
// 0x89. A character without a mapping becomes one full-width space, 81 40, however many UTF-8
// bytes it has; line breaks stay single bytes.
TEST(TextXlateCodec, TranscodeMapsLettersPunctuationAndBreaks) {
  const struct {
    const char* text;
    Bytes lead_first;
  } cases[] = {
      {"Hi!", {0x82, 0x67, 0x82, 0x89, 0x81, 0x49}},
      {"a b", {0x82, 0x81, 0x81, 0x40, 0x82, 0x82}},
      {"A\nB", {0x82, 0x60, 0x0A, 0x82, 0x61}},
      {"\xC3\xA9", {0x81, 0x40}},      // é
      {"\xE6\xBC\xA2", {0x81, 0x40}},  // a kanji
      {"\xEF\xBC\xA1", {0x82, 0x60}},  // full-width A
      {"09", {0x82, 0x4F, 0x82, 0x58}},
      {"?_[~\r\f", {0x81, 0x48, 0x81, 0x51, 0x81, 0x6D, 0x81, 0x40, 0x0D, 0x0C}},
      {"\x80\xC3", {0x81, 0x40, 0x81, 0x40}},  // a stray continuation, a lead without its continuation
  };
  for (const auto& c : cases) {
    Bytes out;
    sj_transcode_order(c.text, out, false);
    EXPECT_EQ(out, c.lead_first) << c.text;
  }
  Bytes le;
  // With true each pair is written trail first, 82 67 as 67 82; the order of the characters stays.
  sj_transcode_order("Hi!", le, true);
  EXPECT_EQ(le, (Bytes{0x67, 0x82, 0x89, 0x82, 0x49, 0x81}));
}

// The key takes xor first, then the multiplication, modulo 2^64, so an empty input leaves the
// start value. Bytes from 0x80 up would give another key if they were sign-extended.
TEST(TextXlateCodec, SourceKeyMatchesAnIndependentImplementation) {
  const std::vector<Bytes> inputs = {{}, {0x82, 0xA0, 0x82, 0xA2}, {0x41}, {0xFF, 0x00, 0x7F, 0x80, 0x81}};
  std::string lines, expected;
  for (const Bytes& b : inputs) {
    std::string hex;
    char digits[3];
    for (const uint8_t v : b) {
      std::snprintf(digits, sizeof digits, "%02x", v);
      hex += digits;
    }
    // The empty input becomes an empty line; [:-1] in the program drops only the piece after the
    // last line feed.
    lines += hex + "\n";
    char key[24];
    std::snprintf(key, sizeof key, "%016llx", (unsigned long long)source_key(b.data(), b.size()));
    expected += (expected.empty() ? "" : "\n") + std::string(key);
  }
  const std::string python =
      "import sys\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    h = 0x14650FB0739D0383\n"
      "    for b in bytes.fromhex(line):\n"
      "        h = ((h ^ b) * 0x100000001B3) % (1 << 64)\n"
      "    print('%016x' % h)\n";
  EXPECT_EQ(python_output(python, lines), expected);
}

// The length is in bytes without the terminator, so two kanji give 4. For refused records length
// and term are fillers that the loop does not compare.
struct RecordCase {
  const char* name;
  Bytes bytes;
  bool accepted;
  uint32_t length;
  Term term;
};

// A and B around a line feed are two counted characters, one short of three. A single FF does not
// end a record, and a leading control byte refuses it whatever follows.
TEST(TextXlateCodec, RecordsNeedThreeTextOrTwoDoubleByteCharacters) {
  const RecordCase cases[] = {
      {"three letters", {'A', 'B', 'C', 0}, true, 3, Term::kNul},
      {"two letters", {'A', 'B', 0}, false, 0, Term::kNul},
      {"two kanji", {0x88, 0x9F, 0x89, 0x40, 0}, true, 4, Term::kNul},
      {"one kanji", {0x88, 0x9F, 0}, false, 0, Term::kNul},
      {"single FF inside", {'A', 0xFF, 0x41, 'B', 0}, true, 4, Term::kNul},
      {"FF FF ends it", {'A', 'B', 'C', 0xFF, 0xFF, 'D'}, true, 3, Term::kFfff},
      {"line feed kept, not counted", {'A', 0x0A, 'B', 0}, false, 0, Term::kNul},
      {"half-width kana", {0xB1, 0xB2, 0xB3, 0}, true, 3, Term::kNul},
      {"control first", {0x01, 'A', 'B', 'C', 0}, false, 0, Term::kNul},
  };
  for (const RecordCase& c : cases) {
    GuestRam ram;
    ram.put(0x1000, c.bytes);
    uint8_t out[512];
    uint32_t length = 0;
    Term term = Term::kNone;
    EXPECT_EQ(sj_read_record(ram.data(), 0x80001000u, out, &length, &term), c.accepted) << c.name;
    if (!c.accepted) continue;
    EXPECT_EQ(length, c.length) << c.name;
    EXPECT_EQ(term, c.term) << c.name;
    EXPECT_EQ(Bytes(out, out + length), Bytes(c.bytes.begin(), c.bytes.begin() + length)) << c.name;
  }
}

// With 511 letters the zero is the last byte of a 512-byte window; with 512 it lies one past it
// and the record is refused.
TEST(TextXlateCodec, TheTerminatorMustLieAtOffset511OrBefore) {
  for (const uint32_t at : {511u, 512u}) {
    GuestRam ram;
    ram.put(0x2000, Bytes(at, 'A'));  // the terminator is the zero after them
    uint8_t out[512];
    uint32_t length = 0;
    Term term = Term::kNone;
    EXPECT_EQ(sj_read_record(ram.data(), 0x80002000u, out, &length, &term), at == 511) << at;
    if (at == 511) {
      EXPECT_EQ(length, 511u);
    }
  }
  // A pair that would be the 513th byte refuses the record as well.
  GuestRam ram;
  Bytes pairs;
  // 256 pairs fill offsets 0 to 511, which leaves no room for a terminator.
  for (int i = 0; i < 256; ++i) pairs.insert(pairs.end(), {0x82, 0xA0});
  ram.put(0x3000, pairs);
  uint8_t out[512];
  uint32_t length = 0;
  Term term = Term::kNone;
  EXPECT_FALSE(sj_read_record(ram.data(), 0x80003000u, out, &length, &term));
}

// The low 21 bits of all three addresses are 0x1000, where the text lies. The two refused ones
// would therefore find it too if the address were wrapped to 2 MiB without the limit being checked
// first.
TEST(TextXlateCodec, OnlyAddressesBelow8MiBAreRead) {
  GuestRam ram;
  ram.put(0x1000, {'A', 'B', 'C', 0});
  uint8_t out[512];
  uint32_t length = 0;
  Term term = Term::kNone;
  EXPECT_TRUE(sj_read_record(ram.data(), 0xA0201000u, out, &length, &term));  // a mirror, uncached
  EXPECT_FALSE(sj_read_record(ram.data(), 0x1F801000u, out, &length, &term));
  EXPECT_FALSE(sj_read_record(ram.data(), 0x80801000u, out, &length, &term));
}

// Kana are the pairs such as 82 A0 and 83 41 here. A single-byte character after them does no
// harm, but kanji or ASCII alone are not enough.
TEST(TextXlateCodec, CaptureWantsKanaAmongCommonPairs) {
  EXPECT_TRUE(sj_capture_worthy(Bytes{0x82, 0xA0, 0x82, 0xA2}.data(), 4));   // two hiragana
  EXPECT_FALSE(sj_capture_worthy(Bytes{0x82, 0xA0, 0x82}.data(), 3));        // too short
  EXPECT_FALSE(sj_capture_worthy(Bytes{0x88, 0x9F, 0x89, 0x40}.data(), 4));  // kanji without kana
  EXPECT_FALSE(sj_capture_worthy(Bytes{'A', 'B', 'C', 'D', 'E'}.data(), 5));
  EXPECT_TRUE(sj_capture_worthy(Bytes{0x83, 0x41, 0x83, 0x43, 'x'}.data(), 5));  // katakana
}

// Unlike sj_transcode_order, the message encoder turns breaks into two-byte codes: a line feed
// becomes FE FF. No terminator is added.
TEST(TextXlateCodec, InPlaceEncodersWriteTheTrailFirst) {
  EXPECT_EQ(sj_encode_message("Hi\n\f\r\t"),
            (Bytes{0x67, 0x82, 0x89, 0x82, 0xFE, 0xFF, 0x30, 0xFC, 0x10, 0xFC, 0x40, 0x81}));
  // The second argument is the size in bytes: 4 cuts "Hey" after two characters, and 6 pads with
  // full-width spaces, which also replace a line feed.
  EXPECT_EQ(sj_encode_label("Hey", 4), (Bytes{0x67, 0x82, 0x85, 0x82}));
  EXPECT_EQ(sj_encode_label("H\n", 6), (Bytes{0x67, 0x82, 0x40, 0x81, 0x40, 0x81}));
  EXPECT_TRUE(sj_encode_label("H", 0).empty());
}

}  // namespace
