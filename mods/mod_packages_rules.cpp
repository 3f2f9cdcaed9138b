/*
 * Turns manifest and selection texts into typed values and decides whether versions, option values
 * and ordering constraints hold. Nothing here keeps state: each function works on its arguments
 * alone, and bad input is reported through a false, null or invalid result. Version requirements
 * pass through version_satisfies, compare_semver and parse_semver in turn, while integer options
 * and constraints share parse_canonical_int64, so both accept exactly the same spellings.
 */
#include "mods/mod_packages_rules.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>

namespace KestromV4 {

namespace {

constexpr size_t kMaxIdBytes = 96;

// Byte-wise order of plain texts (std::string compares as unsigned bytes).
int compare_text(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A non-empty run of ASCII digits as a signed 64-bit number.
bool parse_digits(std::string_view digits, int64_t& out) {
  if (digits.empty()) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // A run of digits can still exceed 64 bits; from_chars then reports an error and the number is
  // refused instead of wrapping.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

// Linear search by exact, case-sensitive text. out keeps its old value when no row matches.
template <typename Value>
bool lookup_text(const std::string& text, const ModTextValue<Value>* rows, size_t count, Value& out) {
  for (size_t i = 0; i < count; ++i) {
    if (text == rows[i].text) {
      out = rows[i].value;
      return true;
    }
  }
  return false;
}

int hex_nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Upper-case letters are refused, so two ids cannot differ by case alone. A dot may stand inside
// an id but not at either end.
bool valid_id(const std::string& text) {
  if (text.empty() || text.size() > kMaxIdBytes) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return text.front() != '.' && text.back() != '.';
}

// Returns early with valid false on bad input, possibly with some fields filled: "1.2" leaves
// major at 1. Callers must test valid before using the numbers.
SemVer parse_semver(const std::string& text) {
  SemVer v;
  try {
    std::string_view numbers = text;
    // The first dash ends the numbers, so "1.2.3-rc-1" has the prerelease "rc-1".
    const size_t dash = text.find('-');
    if (dash != std::string::npos) {
      v.prerelease = text.substr(dash + 1);
      numbers = numbers.substr(0, dash);
    }
    int64_t* const fields[3] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
      const size_t dot = numbers.find('.');
      // The first two numbers end at a '.'; the third runs to the end.
      if (i < 2 && dot == std::string_view::npos) return v;
      const size_t end = i < 2 ? dot : numbers.size();
      if (!parse_digits(numbers.substr(0, end), *fields[i])) return v;
      numbers.remove_prefix(i < 2 ? end + 1 : end);
    }
    v.valid = true;
  } catch (...) {
    v.valid = false;
  }
  return v;
}

// Returns -1, 0 or 1. Numbers compare by value, so 1.10.0 comes after 1.9.0; if either text is not
// a valid version, both are compared as plain text instead.
int compare_semver(const std::string& a, const std::string& b) {
  const SemVer va = parse_semver(a);
  const SemVer vb = parse_semver(b);
  if (!va.valid || !vb.valid) return compare_text(a, b);
  if (va.major != vb.major) return va.major < vb.major ? -1 : 1;
  if (va.minor != vb.minor) return va.minor < vb.minor ? -1 : 1;
  if (va.patch != vb.patch) return va.patch < vb.patch ? -1 : 1;
  // A release orders after its pre-releases.
  if (va.prerelease.empty() != vb.prerelease.empty()) return va.prerelease.empty() ? 1 : -1;
  return compare_text(va.prerelease, vb.prerelease);
}

bool version_satisfies(const std::string& version, const std::string& requirement) {
  try {
    const std::string_view req = requirement;
    if (req.empty() || req == "*") return true;
    // The two-character operators must be tried before ">" and "<", or ">=1.0.0" would be read as
    // ">" followed by "=1.0.0".
    if (req.starts_with(">=")) return compare_semver(version, requirement.substr(2)) >= 0;
    if (req.starts_with("<=")) return compare_semver(version, requirement.substr(2)) <= 0;
    if (req.starts_with(">")) return compare_semver(version, requirement.substr(1)) > 0;
    if (req.starts_with("<")) return compare_semver(version, requirement.substr(1)) < 0;
    // Same major and not older: ^1.2.0 accepts 1.10.0 but refuses 1.1.9 and 2.0.0. Unlike the
    // other operators it does not fall back to text order when a version is invalid.
    if (req.starts_with("^")) {
      const std::string rest = requirement.substr(1);
      const SemVer have = parse_semver(version);
      const SemVer want = parse_semver(rest);
      return have.valid && want.valid && have.major == want.major && compare_semver(version, rest) >= 0;
    }
    // A requirement without an operator demands the identical text.
    return version == requirement;
  } catch (...) {
    return false;
  }
}

bool parse_canonical_int64(const std::string& text, int64_t& out) {
  // from_chars takes no blanks and no '+', and "-0" or leading zeros do not
  // print back the same: exactly the canonical texts remain.
  int64_t value = 0;
  const char* const first = text.data();
  const char* const last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return false;
  // The longest result, the minimum with its sign, takes 20 characters, so to_chars cannot run out
  // of room.
  char printed[24];
  const auto printed_end = std::to_chars(printed, printed + sizeof printed, value).ptr;
  // "007" parses as 7 but prints as "7", so it is refused here; out is written only after this
  // test.
  if (std::string_view(printed, static_cast<size_t>(printed_end - printed)) != text) return false;
  out = value;
  return true;
}

// Blanks and underscores may stand anywhere, even inside a byte: "3C_08 0" and "1" joined as
// "3C_08 01" give 3C 08 01. Empty text succeeds with no bytes, so callers that need data must test
// for that. After a bad digit out may hold the bytes before it.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out) {
  try {
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text) {
      const bool skip = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '_';
      if (!skip) digits.push_back(c);
    }
    if (digits.size() % 2 != 0) return false;
    out.clear();
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
      const int hi = hex_nibble(digits[i]);
      const int lo = hex_nibble(digits[i + 1]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool valid_option_value(const ModOption& option, const std::string& text) {
  switch (option.type) {
    case ModOptionType::kBoolean:
      return text == "true" || text == "false";
    case ModOptionType::kChoice:
      for (const ModChoice& c : option.choice) {
        if (c.value == text) return true;
      }
      return false;
    case ModOptionType::kInteger: {
      int64_t value = 0;
      if (!parse_canonical_int64(text, value)) return false;
      // The step test must come before the modulo below, which would divide by zero for a step of
      // 0.
      if (value < option.min || value > option.max || option.step <= 0) return false;
      // The grid starts at min, not at zero: with min 5 and step 10, 25 is selectable and 20 is
      // not. Unsigned subtraction gives the right distance even when min and value lie too far
      // apart for a signed result.
      const uint64_t from_min = static_cast<uint64_t>(value) - static_cast<uint64_t>(option.min);
      return from_min % static_cast<uint64_t>(option.step) == 0;
    }
  }
  return false;
}

// Checks both ends of the range after the addend. A range of 1 to 256 with addend -1 becomes 0 to
// 255 and fits a maximum of 255.
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend) {
  const size_t index = static_cast<size_t>(encoding);
  if (index >= std::size(kModValueEncodingMax)) return false;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Both guards compare against the limit minus the addend, so the sums further down cannot
  // overflow a signed 64-bit value.
  if (addend > 0 && (option.min > kMax - addend || option.max > kMax - addend)) return false;
  if (addend < 0 && (option.min < kMin - addend || option.max < kMin - addend)) return false;
  // Encoded values are unsigned, so a negative low end is refused.
  if (option.min + addend < 0) return false;
  return static_cast<uint64_t>(option.max + addend) <= kModValueEncodingMax[index];
}

bool parse_value_encoding(const std::string& text, ModValueEncoding& out) {
  return lookup_text(text, kModValueEncodingTexts, std::size(kModValueEncodingTexts), out);
}

bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp& out) {
  return lookup_text(text, kModIntegerPredicateOpTexts, std::size(kModIntegerPredicateOpTexts), out);
}

// The pointer refers into the package's own list and is valid only while that list is unchanged;
// null means no such feature.
const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id) {
  for (const ModFeature& f : package.feature) {
    if (f.id == feature_id) return &f;
  }
  return nullptr;
}

const ModOption* find_option(const ModPackage& package, const std::string& feature_id,
                             const std::string& option_id) {
  for (const ModOption& o : package.option) {
    // Both ids must match, since two features may use the same option id.
    if (o.feature == feature_id && o.id == option_id) return &o;
  }
  return nullptr;
}

// Compares neighbours only, which is enough to order the whole list. With fewer than two options
// there is nothing to compare and the result is true. error may be null and is set just for a
// non-integer value or a broken order.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModOptionValueLookup& lookup, std::string* error) {
  if (constraint.kind != ModConstraintKind::kOrderedInteger) return false;
  try {
    const bool nondecreasing = constraint.direction == ModOrderDirection::kNondecreasing;
    // Uses the label in messages, or the raw id when the option is not found.
    const auto option_text = [&](const std::string& id) -> const std::string& {
      const ModOption* o = find_option(package, constraint.feature, id);
      return o ? o->label : id;
    };
    for (size_t i = 1; i < constraint.options.size(); ++i) {
      const std::string& previous = constraint.options[i - 1];
      const std::string& current = constraint.options[i];
      int64_t a = 0;
      int64_t b = 0;
      if (!parse_canonical_int64(lookup(previous), a) || !parse_canonical_int64(lookup(current), b)) {
        if (error) *error = "constraint references a non-integer value";
        return false;
      }
      // Equal neighbours pass in both directions: 3, 3, 5 is nondecreasing, while 3, 5, 4 fails at
      // the pair 5 and 4.
      if (nondecreasing ? b < a : a < b) {
        if (error) {
          *error = option_text(previous) +
                   (nondecreasing ? " must be less than or equal to " : " must be greater than or equal to ") +
                   option_text(current);
        }
        return false;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace KestromV4
