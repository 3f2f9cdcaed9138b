// Hexadecimal words, aspect ratios and pad-mode words.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "config/value_parsers.h"
#include "tests/config/config_test_util.h"

namespace {

using namespace KestromV4;

// Feeds the configuration text parsers tables of input and checks both the value and the way each
// refuses bad text. parse_hex and pad_mode_from_string throw, so their messages are captured
// through thrown_text. parse_aspect_ratio returns false instead, and pad_mode_from_settings_string
// falls back to the caller's value. Failure output streams the input text, so a failing table row
// can be told from its neighbours.
struct HexCase {
  const char* text;
  uint32_t value;
};

TEST(ParseHex, AcceptsWhatA32BitConversionReads) {
  const HexCase cases[] = {
      {"1f", 0x1F},
      {"1F", 0x1F},
      {"0x1F", 0x1F},
      {"0X1f", 0x1F},
      {"80010000", 0x80010000u},
      {"0x80010000", 0x80010000u},
      {"  \t80010000", 0x80010000u},  // leading white space skipped
      {"+10", 0x10},
      {"1fzz", 0x1F},                 // conversion stops at the first non-digit
      {"10 20", 0x10},
      {"FFFFFFFF", 0xFFFFFFFFu},      // the largest 32-bit word
      {"0000000FFFFFFFF", 0xFFFFFFFFu},
      {"0", 0},
      {"-0", 0},
      {"0x", 0},                      // the prefix needs a digit after it; the 0 is read
      {"0xg", 0},
      {"0xzz", 0},
  };
  for (const HexCase& c : cases) {
    EXPECT_EQ(c.value, parse_hex(c.text, "f")) << c.text;
  }
}

TEST(ParseHex, RefusesTextWithTheFieldName) {
  // "100000000" is one past 32 bits. A negative value is refused where a C
  // conversion would wrap it: "-1" to 0xFFFFFFFF, "-FFFFFFFF" to 1,
  // "-80010000" to 0x7FFF0000.
  const char* bad[] = {"zz",  "",      "   ",   "x10",       "100000000", "FFFFFFFFF",
                       "-1",  "-0x10", "+",     "-",         "-FFFFFFFF", "-80010000",
                       " -1", "-1zz",  "-0x1"};
  // The rejected text is quoted back unchanged, so "" must give got '' and "   " must keep its
  // three blanks.
  for (const char* text : bad) {
    EXPECT_EQ(std::string("config field 'game.disc_crc': expected hex string, got '") + text +
                  "' (stoul)",
              config_test::thrown_text([&] { parse_hex(text, "game.disc_crc"); }))
        << text;
  }
}

TEST(ParseHex, LeavesErrnoAloneOnSuccess) {
  // A non-zero marker shows whether the parser clears errno to detect overflow and then forgets to
  // put the caller's value back.
  errno = 1234;
  EXPECT_EQ(0xABCu, parse_hex("abc", "f"));
  EXPECT_EQ(1234, errno);
}

struct AspectCase {
  const char* text;
  // The w and h columns are compared only when this is true; refused rows carry zeros that are not
  // read.
  bool ok;
  int w;
  int h;
};

TEST(ParseAspectRatio, BoundsAndFormat) {
  // 100:75 reduces to the accepted 4:3 yet is refused, so the ratio alone does not decide.
  const AspectCase cases[] = {
      {"4:3", true, 4, 3},     {"16:9", true, 16, 9},  {"21:9", true, 21, 9},
      {"32:9", true, 32, 9},   {" 16:9", true, 16, 9}, {"+16:9", true, 16, 9},
      {"16:10", true, 16, 10}, {"1:1", false, 0, 0},   {"33:9", false, 0, 0},
      {"100:75", false, 0, 0}, {"16:", false, 0, 0},   {":9", false, 0, 0},
      {"16/9", false, 0, 0},   {"16:9 ", false, 0, 0}, {"16:9:1", false, 0, 0},
      {"", false, 0, 0},       {"a:b", false, 0, 0},   {"0:0", false, 0, 0},
      {"-4:-3", false, 0, 0},  {"99999999999:9", false, 0, 0},
  };
  for (const AspectCase& c : cases) {
    // No accepted row contains -7, so an output that was never written cannot pass as a parsed
    // one.
    int w = -7;
    int h = -7;
    EXPECT_EQ(c.ok, parse_aspect_ratio(c.text, w, h)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.w, w) << c.text;
      EXPECT_EQ(c.h, h) << c.text;
    } else {
      EXPECT_EQ(-7, w) << c.text;  // untouched on failure
      EXPECT_EQ(-7, h) << c.text;
    }
  }
}

TEST(PadModes, GameTomlWords) {
  // The second argument is the fallback. It differs from the expected mode here, so returning it
  // by mistake would fail.
  EXPECT_EQ(1, pad_mode_from_string("analog", 2));
  EXPECT_EQ(1, pad_mode_from_string("AnAlOg", 2));
  EXPECT_EQ(2, pad_mode_from_string("DIGITAL", 1));
  // 7 is not a mode number, which shows that an unknown word returns the fallback without checking
  // it.
  EXPECT_EQ(7, pad_mode_from_string("turbo", 7));
  EXPECT_EQ(7, pad_mode_from_string("", 7));
  const std::string hybrid =
      "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
      "game.toml value. Use \"analog\" or \"digital\" here.";
  EXPECT_EQ(hybrid, config_test::thrown_text([] { pad_mode_from_string("Hybrid", 1); }));
}

TEST(PadModes, SettingsWordsNeverThrow) {
  // "hybrid" maps to 1, the same as analog, where the game.toml parser throws.
  EXPECT_EQ(1, pad_mode_from_settings_string("HYBRID", 2));
  EXPECT_EQ(1, pad_mode_from_settings_string("analog", 2));
  EXPECT_EQ(2, pad_mode_from_settings_string("Digital", 1));
  EXPECT_EQ(5, pad_mode_from_settings_string("turbo", 5));
  EXPECT_STREQ("digital", pad_mode_to_string(2));
  EXPECT_STREQ("analog", pad_mode_to_string(1));
  // Numbers that name no mode still print as a valid word: 0 and -3 both give "analog".
  EXPECT_STREQ("analog", pad_mode_to_string(0));
  EXPECT_STREQ("analog", pad_mode_to_string(-3));
}

TEST(TrimSpace, OnlyTheEndsLoseWhiteSpace) {
  const struct {
    const char* text;
    const char* trimmed;
  } rows[] = {
      {"", ""}, {" \t\r\n\v\f", ""}, {"  a, b \r", "a, b"}, {"x", "x"}, {"\tup = dpup\n", "up = dpup"},
  };
  for (const auto& row : rows) EXPECT_EQ(KestromV4::trim_space(row.text), row.trimmed) << row.text;
}

}  // namespace
