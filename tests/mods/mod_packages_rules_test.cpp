// Manifest value rules: every expected result below is worked out by hand
// from the rules, row by row.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "mods/mod_packages_rules.h"

using namespace KestromV4;

namespace {

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// Reduces a comparison result to -1, 0 or 1, so the tables rely on its sign and not on its size.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// An id has 1 to 96 characters: lower-case ASCII letters, digits, '-', '_' and '.'. Only the dot
// is restricted by position: it can't be first or last, though two in a row inside are fine
// ("a..b"), and '-' or '_' may stand at either end. The 96 and 97 character rows mark the length
// limit from both sides.
TEST(ModValueRules, ValidIdTable) {
  const struct {
    std::string text;
    bool valid;
  } rows[] = {
      {"a", true},           {"0", true},           {"mod-1_x.y", true},
      {std::string(96, 'a'), true},                 {std::string(97, 'a'), false},
      {"", false},           {"Mod", false},        {"my mod", false},
      {"a/b", false},        {".a", false},         {"a.", false},
      {".", false},          {"a..b", true},        {"-a", true},
      {"a-", true},          {"_a_", true},         {"caf\xC3\xA9", false},
      {"a\\b", false},
  };
  for (const auto& row : rows) EXPECT_EQ(row.valid, valid_id(row.text)) << '"' << row.text << '"';
}

// Everything after the first '-' is the pre-release, taken as it stands: "rc-2" keeps its own dash
// and "x+build" its plus sign. A dash with nothing after it is still valid and gives an empty
// pre-release. Leading zeros are accepted and lost in the number, so "01.02.03" reads as 1, 2, 3.
TEST(ModValueRules, ParseSemverReadsThreeNumbersAndAPrerelease) {
  const struct {
    const char* text;
    int64_t major, minor, patch;
    const char* prerelease;
  } rows[] = {
      {"1.2.3", 1, 2, 3, ""},
      {"1.2.3-beta.1", 1, 2, 3, "beta.1"},
      {"1.2.3-rc-2", 1, 2, 3, "rc-2"},
      {"1.2.3-", 1, 2, 3, ""},
      {"01.02.03", 1, 2, 3, ""},
      {"1.2.3-x+build", 1, 2, 3, "x+build"},
      {"0.0.0", 0, 0, 0, ""},
      {"9223372036854775807.0.10", kI64Max, 0, 10, ""},
  };
  for (const auto& row : rows) {
    const SemVer v = parse_semver(row.text);
    EXPECT_TRUE(v.valid) << row.text;
    EXPECT_EQ(row.major, v.major) << row.text;
    EXPECT_EQ(row.minor, v.minor) << row.text;
    EXPECT_EQ(row.patch, v.patch) << row.text;
    EXPECT_EQ(row.prerelease, v.prerelease) << row.text;
  }
}

// Exactly three plain decimal numbers are needed, with no sign, space or prefix. A '+' is refused
// straight after the patch number, although it may appear inside a pre-release.
// 9223372036854775808 is one more than int64_t can hold and must be refused, not wrapped.
TEST(ModValueRules, ParseSemverRefusesEverythingElse) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "1.2.3.", "v1.2.3", "1.2.3+build", "1..3", "-1.2.3",
                           "9223372036854775808.0.0", "1.2.x", " 1.2.3", "1.2.3 ", "1.+2.3", ".1.2.3"}) {
    EXPECT_FALSE(parse_semver(text).valid) << '"' << text << '"';
  }
}

// Numbers compare as numbers, so 1.10.0 is above 1.9.0, but pre-releases compare as text:
// "alpha.10" is below "alpha.2" because '1' sorts before '2'. A version with a pre-release is
// below the same version without one. Once a side is invalid the numeric order is gone too: in
// "1.2" against "1.10" the third character decides, '2' against '1', and "1.2" is the greater.
TEST(ModValueRules, CompareSemverTable) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } rows[] = {
      {"1.10.0", "1.9.0", 1},
      {"1.9.0", "1.10.0", -1},
      {"2.0.0", "1.99.99", 1},
      {"1.2.4", "1.2.3", 1},
      {"2.0.0-alpha", "2.0.0", -1},
      {"2.0.0", "2.0.0-alpha", 1},
      {"1.0.0-beta", "1.0.0-alpha", 1},
      {"1.0.0-alpha.10", "1.0.0-alpha.2", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-\xC3\xA9", "1.0.0-z", 1},  // pre-releases compare as unsigned bytes
      {"1.0.0", "01.0.0", 0},
      {"01.02.03", "1.2.3", 0},
      {"1.2.3-", "1.2.3", 0},
      {"1.0.0-rc", "1.0.0-rc", 0},
      // Either side invalid: the whole texts as plain bytes.
      {"abc", "abd", -1},
      {"1.2", "1.10", 1},
      {"1.2.3", "1.2", 1},
      {"z", "1.0.0", 1},
      {"1.0", "1.0", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(row.order, sign(compare_semver(row.a, row.b))) << row.a << " vs " << row.b;
}

// An empty requirement or "*" accepts the version, and text without a known operator asks for
// equality. A lone '=' is no operator, so "=1.4.0" doesn't match 1.4.0 but does match the
// identical text. The caret needs the same major number and a version not below its base, also for
// major 0: 0.9.0 satisfies ^0.2.0. Its base must be a full version, so ^1.0 matches nothing here.
// 1.4.0-rc fails ^1.4.0 because a pre-release sorts below its release.
TEST(ModValueRules, VersionSatisfiesTable) {
  const struct {
    const char* version;
    const char* requirement;
    bool satisfied;
  } rows[] = {
      {"1.4.0", "", true},          {"1.4.0", "*", true},          {"1.4.0", ">=1.4.0", true},
      {"1.4.0", "<=1.4.0", true},   {"1.4.0", ">1.3.9", true},     {"1.4.0", "<2.0.0", true},
      {"1.4.0", "^1.0.0", true},    {"1.4.0", "^1.4.0", true},     {"1.4.0", "1.4.0", true},
      {"1.4.0", ">1.4.0", false},   {"1.4.0", "<1.4.0", false},    {"1.4.0", "^1.5.0", false},
      {"1.4.0", "^2.0.0", false},   {"1.4.0", "1.4", false},       {"1.4.0", ">=1.5.0", false},
      {"1.4.0", "<=1.3.9", false},  {"1.4.0", "=1.4.0", false},    {"=1.0.0", "=1.0.0", true},
      {"0.9.0", "^0.2.0", true},    {"0.9.1", "^0.2.0", true},     {"0.1.9", "^0.2.0", false},
      {"1.4.0", "^1.0", false},     {"1.4.0-rc", "^1.4.0", false}, {"1.4.0-rc", "<1.4.0", true},
      // The rest is used as it stands: " 1.4.0" is invalid, so it compares
      // as text, and '1' sorts after ' '.
      {"1.4.0", ">= 1.4.0", true},  {"1.4.0", "<= 1.4.0", false},  {"1.4.0", ">abc", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.satisfied, version_satisfies(row.version, row.requirement))
        << row.version << " against \"" << row.requirement << '"';
  }
}

// Each number has just one accepted spelling: no plus sign, no leading zeros, no "-0" and no
// spaces. Both ends of the int64_t range are accepted, and one step beyond either is refused.
TEST(ModValueRules, ParseCanonicalInt64AcceptsOnlyCanonicalDecimal) {
  const struct {
    const char* text;
    int64_t value;
  } accepted[] = {{"0", 0},
                  {"42", 42},
                  {"-7", -7},
                  {"9223372036854775807", kI64Max},
                  {"-9223372036854775808", kI64Min}};
  for (const auto& row : accepted) {
    // 1234 is not among the expected values, so a parser that returned true without storing a
    // result would be noticed.
    int64_t out = 1234;
    EXPECT_TRUE(parse_canonical_int64(row.text, out)) << row.text;
    EXPECT_EQ(row.value, out) << row.text;
  }
  // The rows are std::string and not const char* for the last one: its explicit length of 2 keeps
  // the zero byte after the '1'. As a C string it would be plain "1", which is valid.
  const std::string refused[] = {"+5", "05", "-0", "00", " 1", "1 ", "\t1", "", "-", "--1", "1x", "0x10",
                                 "9223372036854775808", "-9223372036854775809", std::string("1\0", 2)};
  for (const std::string& text : refused) {
    int64_t out = 0;
    EXPECT_FALSE(parse_canonical_int64(text, out)) << '"' << text << '"';
  }
}

// Spaces, tabs, line ends and underscores are skipped wherever they stand, even between the two
// digits of one byte: "a b" gives the single byte 0xAB. Digits are then paired from the left, so
// "ABC" fails with one left over. Text with no digits at all is valid and gives no bytes. The 'x'
// of "0x12" is not a digit, so prefixed numbers are refused.
TEST(ModValueRules, ParseHexBytesTable) {
  const struct {
    const char* text;
    bool ok;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"De aD_bE\teF", true, {0xDE, 0xAD, 0xBE, 0xEF}},
      {"a b", true, {0xAB}},
      {"00ff\r\n7F", true, {0x00, 0xFF, 0x7F}},
      {"", true, {}},
      {" \t\n_ ", true, {}},
      {"ABC", false, {}},
      {"0x12", false, {}},
      {"0g", false, {}},
      {"12-4", false, {}},
  };
  for (const auto& row : rows) {
    // The buffer starts with two bytes so that accepted input has to replace them, not add to
    // them; for "" it must end up empty. What it holds after a refusal is left open.
    std::vector<uint8_t> out = {0x55, 0x66};
    EXPECT_EQ(row.ok, parse_hex_bytes(row.text, out)) << '"' << row.text << '"';
    if (row.ok) {
      EXPECT_EQ(row.bytes, out) << row.text;
    }
  }
}

ModOption integer_option(int64_t min, int64_t max, int64_t step) {
  ModOption o;
  o.type = ModOptionType::kInteger;
  o.min = min;
  o.max = max;
  o.step = step;
  return o;
}

// An integer must be canonical, lie in the range and sit on the grid counted from min, not from
// zero. With min -10 and step 5, "3" is 13 above min and leaves a remainder of 3, so it fails;
// "15" would be on the grid but is above max. Booleans and choices match exactly, case included,
// and a choice is matched by its value, not its label.
TEST(ModValueRules, ValidOptionValueByType) {
  ModOption boolean;
  boolean.type = ModOptionType::kBoolean;
  ModOption choice;
  choice.type = ModOptionType::kChoice;
  choice.choice = {{"low", "Low"}, {"high", "High"}};
  const ModOption step5 = integer_option(-10, 10, 5);
  // From min to max is 2^64 - 1 here, more than int64_t can hold, so a signed subtraction for the
  // step check would overflow.
  const ModOption whole = integer_option(kI64Min, kI64Max, 1);
  // From the most negative value in steps of the largest one the grid is
  // kI64Min, -1 and kI64Max - 1; kI64Max lies one past the last point.
  const ModOption wide = integer_option(kI64Min, kI64Max, kI64Max);
  // An option type outside the handled ones must refuse the value, even one that is valid for a
  // boolean.
  ModOption unknown;
  unknown.type = static_cast<ModOptionType>(7);
  const struct {
    const ModOption* option;
    const char* text;
    bool valid;
  } rows[] = {
      {&boolean, "true", true},
      {&boolean, "false", true},
      {&boolean, "True", false},
      {&boolean, "1", false},
      {&boolean, "", false},
      {&choice, "low", true},
      {&choice, "high", true},
      {&choice, "Low", false},
      {&choice, "", false},
      {&step5, "-10", true},
      {&step5, "-5", true},
      {&step5, "0", true},
      {&step5, "5", true},
      {&step5, "10", true},
      {&step5, "3", false},
      {&step5, "+5", false},
      {&step5, "15", false},
      {&step5, "-15", false},
      {&step5, "05", false},
      {&step5, "-0", false},
      {&whole, "-9223372036854775808", true},
      {&whole, "9223372036854775807", true},
      {&wide, "-9223372036854775808", true},
      {&wide, "-1", true},
      {&wide, "0", false},
      {&wide, "9223372036854775806", true},
      {&wide, "9223372036854775807", false},
      {&unknown, "true", false},
  };
  for (const auto& row : rows) EXPECT_EQ(row.valid, valid_option_value(*row.option, row.text)) << row.text;
  // A step of zero or less makes the option unusable, even for "0", which equals min. Zero has to
  // be caught before any remainder is taken, as dividing by it is undefined.
  for (const int64_t step : {int64_t{0}, int64_t{-5}}) {
    EXPECT_FALSE(valid_option_value(integer_option(0, 10, step), "0")) << step;
  }
}

// Both ends of the range must fit the encoding after the addend is added. For u8, -1..254 with
// addend 1 becomes 0..255 and fits, while 0..255 with addend 1 reaches 256 and doesn't. No
// encoding here takes a negative result, not even u32. The two 32-bit encodings share the same
// limit, 0xFFFFFFFF.
TEST(ModValueRules, OptionRangeFitsEncodingTable) {
  const auto u8 = ModValueEncoding::kU8;
  const auto u16 = ModValueEncoding::kU16le;
  const auto u32 = ModValueEncoding::kU32le;
  const auto lui = ModValueEncoding::kMipsLuiOriU32;
  const struct {
    int64_t min, max;
    ModValueEncoding encoding;
    int64_t addend;
    bool fits;
  } rows[] = {
      {0, 255, u8, 0, true},
      {0, 255, u8, 1, false},
      {-1, 254, u8, 1, true},
      {0, 65535, u8, 0, false},
      {0, 65535, u16, 0, true},
      {0, 65536, u16, 0, false},
      {-1, 0, u8, 0, false},
      {-5, 100, u32, 0, false},
      {0, 10, u8, -1, false},
      {1, 256, u8, -1, true},
      {0, 0xFFFFFFFF, u32, 0, true},
      {0, 0x100000000, u32, 0, false},
      {0, 0xFFFFFFFF, lui, 0, true},
      {0, 0x100000000, lui, 0, false},
      // The sum would leave the 64-bit range: refused before it is formed.
      {0, kI64Max, u32, 1, false},
      {kI64Max, kI64Max, u32, 1, false},
      {kI64Min, 0, u8, -1, false},
      // A negative top read as unsigned is far above any encoding's range.
      {0, -1, u32, 0, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.fits, option_range_fits_encoding(integer_option(row.min, row.max, 1), row.encoding, row.addend))
        << row.min << ".." << row.max << " enc " << static_cast<uint32_t>(row.encoding) << " addend " << row.addend;
  }
  // An encoding value outside the four above fits nothing, even for the tiny range 0..1.
  EXPECT_FALSE(option_range_fits_encoding(integer_option(0, 1, 1), static_cast<ModValueEncoding>(9), 0));
}

TEST(ModValueRules, ManifestWordsParseExactly) {
  const std::pair<const char*, ModValueEncoding> encodings[] = {{"u8", ModValueEncoding::kU8},
                                                                {"u16le", ModValueEncoding::kU16le},
                                                                {"u32le", ModValueEncoding::kU32le},
                                                                {"mips_lui_ori_u32", ModValueEncoding::kMipsLuiOriU32}};
  for (const auto& [text, value] : encodings) {
    ModValueEncoding out = ModValueEncoding::kU8;
    EXPECT_TRUE(parse_value_encoding(text, out)) << text;
    EXPECT_EQ(value, out) << text;
  }
  // Words match whole and in lower case, without trimming: "u8 " with its trailing space is
  // refused, and so is "u16" without its byte order.
  for (const char* text : {"U8", "u16", "u8 ", "", "u32be"}) {
    ModValueEncoding out;
    EXPECT_FALSE(parse_value_encoding(text, out)) << text;
  }
  const std::pair<const char*, ModIntegerPredicateOp> ops[] = {
      {"eq", ModIntegerPredicateOp::kEq}, {"ne", ModIntegerPredicateOp::kNe}, {"lt", ModIntegerPredicateOp::kLt},
      {"le", ModIntegerPredicateOp::kLe}, {"gt", ModIntegerPredicateOp::kGt}, {"ge", ModIntegerPredicateOp::kGe}};
  for (const auto& [text, value] : ops) {
    ModIntegerPredicateOp out = ModIntegerPredicateOp::kEq;
    EXPECT_TRUE(parse_integer_predicate_op(text, out)) << text;
    EXPECT_EQ(value, out) << text;
  }
  for (const char* text : {"EQ", "==", "", "lte"}) {
    // Left unset on purpose of the check: after a refusal only the return value counts, and the
    // output is not read.
    ModIntegerPredicateOp out;
    EXPECT_FALSE(parse_integer_predicate_op(text, out)) << text;
  }
}

ModOption labelled(const char* feature, const char* id, const char* label) {
  ModOption o = integer_option(0, 100, 1);
  o.feature = feature;
  o.id = id;
  o.label = label;
  return o;
}

// Holds duplicates for the lookup tests: two features "f" and two options "lo" within f. The "lo"
// of g comes first in the list, so a search by option id alone would return the wrong one. The
// feature rows are filled by position and depend on the order of the struct's fields.
ModPackage constraint_package() {
  ModPackage p;
  p.feature = {{"f", "F", "", "", "General", false, false, false},
               {"g", "G", "", "", "General", false, false, false},
               {"f", "Second F", "", "", "General", false, false, false}};
  p.option = {labelled("g", "lo", "Other"), labelled("f", "lo", "Low"), labelled("f", "hi", "High"),
              labelled("f", "mid", ""), labelled("f", "lo", "Second Low")};
  return p;
}

TEST(ModValueRules, LookupsFindTheFirstMatchInManifestOrder) {
  const ModPackage p = constraint_package();
  ASSERT_NE(nullptr, find_feature(p, "f"));
  EXPECT_EQ("F", find_feature(p, "f")->name);
  // Comparing addresses shows that the lookup returns the element inside the package and not a
  // copy, so the pointer is valid only while the package lives and its lists are unchanged.
  EXPECT_EQ(&p.feature[1], find_feature(p, "g"));
  EXPECT_EQ(nullptr, find_feature(p, "h"));
  EXPECT_EQ(&p.option[1], find_option(p, "f", "lo"));
  EXPECT_EQ(&p.option[0], find_option(p, "g", "lo"));
  // "hi" exists, but only in f, so feature and id must both match.
  EXPECT_EQ(nullptr, find_option(p, "g", "hi"));
  EXPECT_EQ(nullptr, find_option(p, "h", "lo"));
}

// The order of `options` matters, because the direction is applied from one entry to the next.
ModConstraint ordered(const char* feature, ModOrderDirection direction, std::vector<std::string> options) {
  ModConstraint c;
  c.feature = feature;
  c.kind = ModConstraintKind::kOrderedInteger;
  c.direction = direction;
  c.options = std::move(options);
  return c;
}

// Neighbours are compared in the order listed, and equal values satisfy both directions. The
// message names the pair that fails: with lo 1, mid 7 and hi 6 the first step holds and 7 to 6
// doesn't, so it names mid, whose label is empty, and High. Labels come from the first matching
// option of the constraint's own feature, hence "Low" and neither "Second Low" nor g's "Other".
TEST(ModValueRules, ConstraintSatisfiedTable) {
  const ModPackage p = constraint_package();
  const auto up = ModOrderDirection::kNondecreasing;
  const auto down = ModOrderDirection::kNonincreasing;
  const char* const kNonInteger = "constraint references a non-integer value";
  const struct {
    ModConstraint constraint;
    std::map<std::string, std::string> values;
    bool ok;
    const char* message;
  } rows[] = {
      {ordered("f", up, {"lo", "hi"}), {{"lo", "1"}, {"hi", "2"}}, true, ""},
      {ordered("f", up, {"lo", "hi"}), {{"lo", "2"}, {"hi", "2"}}, true, ""},
      {ordered("f", up, {"lo", "hi"}), {{"lo", "3"}, {"hi", "2"}}, false, "Low must be less than or equal to High"},
      {ordered("f", down, {"lo", "hi"}), {{"lo", "2"}, {"hi", "1"}}, true, ""},
      {ordered("f", down, {"lo", "hi"}), {{"lo", "1"}, {"hi", "2"}}, false,
       "Low must be greater than or equal to High"},
      {ordered("f", up, {"lo", "hi"}), {{"lo", "-9223372036854775808"}, {"hi", "9223372036854775807"}}, true, ""},
      // An option unknown in the constraint's feature is named by its id; one
      // of another feature with the same id does not lend its label.
      {ordered("f", up, {"lo", "ghost"}), {{"lo", "5"}, {"ghost", "4"}}, false,
       "Low must be less than or equal to ghost"},
      {ordered("g", down, {"hi", "lo"}), {{"hi", "4"}, {"lo", "5"}}, false,
       "hi must be greater than or equal to Other"},
      // An empty label still counts as the option's text.
      {ordered("f", up, {"lo", "mid", "hi"}), {{"lo", "1"}, {"mid", "7"}, {"hi", "6"}}, false,
       " must be less than or equal to High"},
      {ordered("f", up, {"lo", "hi"}), {{"lo", "1"}, {"hi", "x"}}, false, kNonInteger},
      {ordered("f", up, {"lo", "hi"}), {{"lo", "05"}, {"hi", "6"}}, false, kNonInteger},
      {ordered("f", up, {"lo", "hi"}), {{"lo", "1"}}, false, kNonInteger},
      // Fewer than two options: nothing is looked up.
      {ordered("f", up, {"lo"}), {{"lo", "x"}}, true, ""},
      {ordered("f", up, {}), {}, true, ""},
  };
  for (const auto& row : rows) {
    const ModOptionValueLookup lookup = [&row](const std::string& id) {
      const auto it = row.values.find(id);
      // A missing option yields "", which is no canonical integer, so an absent value ends in the
      // same error as a malformed one.
      return it == row.values.end() ? std::string() : it->second;
    };
    std::string error;
    EXPECT_EQ(row.ok, constraint_satisfied(p, row.constraint, lookup, &error)) << row.message;
    // The message is compared only for refused rows; what the error text holds after success is
    // not part of the rule.
    if (!row.ok) {
      EXPECT_EQ(row.message, error);
    }
  }
}

TEST(ModValueRules, OnlyOrderedIntegerConstraintsAreCheckedHere) {
  ModConstraint c = ordered("f", ModOrderDirection::kNondecreasing, {"lo", "hi"});
  c.kind = ModConstraintKind::kRequiresFeature;
  // Each option reads as "1", which would satisfy the order, so the false result can only come
  // from the constraint's kind.
  const ModOptionValueLookup lookup = [](const std::string&) { return std::string("1"); };
  EXPECT_FALSE(constraint_satisfied(constraint_package(), c, lookup, nullptr));
}

// An exception from the caller's lookup must not pass through constraint_satisfied, and the null
// error pointer must be accepted on that path too.
TEST(ModValueRules, AThrowingLookupBecomesAFalseResult) {
  const ModOptionValueLookup lookup = [](const std::string&) -> std::string { throw std::runtime_error("x"); };
  EXPECT_FALSE(constraint_satisfied(constraint_package(),
                                    ordered("f", ModOrderDirection::kNondecreasing, {"lo", "hi"}), lookup, nullptr));
  // Here the lookup itself is empty. Calling an empty std::function throws std::bad_function_call,
  // and this case has to end in false as well.
  EXPECT_FALSE(constraint_satisfied(constraint_package(),
                                    ordered("f", ModOrderDirection::kNondecreasing, {"lo", "hi"}), {}, nullptr));
}

}  // namespace
