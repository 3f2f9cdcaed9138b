/*
 * Turns configuration text into checked values and pad modes back into words. Failures take two
 * routes: parse_hex, and pad_mode_from_string for "hybrid", throw a message meant for the user,
 * while parse_aspect_ratio and lookup_setting_word return false and leave their outputs alone. The
 * functions keep no state between calls.
 */
#include "config/value_parsers.h"

#include <fmt/format.h>

#include <stdexcept>

namespace KestromV4 {
namespace {

// The six characters isspace accepts in the C locale, tested directly so that the current locale
// has no say.
bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The -1 also serves parse_hex as its stop signal and as its test for a digit after the prefix.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void throw_bad_hex(const std::string& text, const std::string& field) {
  // "stoul" is what the standard conversion reports for both of its failures.
  throw std::runtime_error(
      fmt::format("config field '{}': expected hex string, got '{}' ({})", field, text, "stoul"));
}

// Whole-string base-10 int: leading white space and a sign allowed, nothing
// after the digits, no overflow.
bool parse_whole_int(const std::string& text, int& out) {
  // stoi accepts trailing text and reports where it stopped, so "16x" gives 16 with used at 2; the
  // comparison with the size refuses it.
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used, 10);
  } catch (const std::exception&) {
    return false;
  }
  if (used != text.size()) return false;
  out = value;
  return true;
}

}  // namespace

// For " 0x1Fz" this skips the space and the prefix, reads 1 and F, stops at z and returns 31.
uint32_t parse_hex(const std::string& text, const std::string& field) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The prefix counts only when a digit follows it; "0x" alone reads the 0.
  if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hex_digit(text[i + 2]) >= 0) {
    i += 2;
  }
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < n; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) break;
    value = value * 16 + static_cast<uint64_t>(d);
    ++digits;
    // Checking after each digit keeps the sum small: at most 0xFFFFFFFF enters a step, so value *
    // 16 + 15 fits easily in 64 bits however long the text is.
    if (value > 0xFFFFFFFFull) throw_bad_hex(text, field);
  }
  // Counting digits tells "0", which is valid, from text with no number in it.
  if (digits == 0) throw_bad_hex(text, field);
  // A configured word is never negative; "-1" must not wrap to 0xFFFFFFFF.
  if (negative && value != 0) throw_bad_hex(text, field);
  return static_cast<uint32_t>(value);
}

bool parse_aspect_ratio(const std::string& text, int& width, int& height) {
  const size_t colon = text.find(':');
  // Both sides need text. A second colon is caught later: in "16:9:1" the right part is "9:1",
  // which is not a whole int.
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  int w = 0;
  int h = 0;
  if (!parse_whole_int(text.substr(0, colon), w)) return false;
  if (!parse_whole_int(text.substr(colon + 1), h)) return false;
  if (w < 1 || w > 99 || h < 1 || h > 99) return false;
  // Cross-multiplying avoids rounding at the limits. 4:3 gives 12 < 12 and passes, 5:4 gives 15 <
  // 16 and is refused; 32:9 gives 288 > 288 and passes.
  if (3 * w < 4 * h) return false;   // narrower than 4:3
  if (9 * w > 32 * h) return false;  // wider than 32:9
  width = w;
  height = h;
  return true;
}

bool lookup_setting_word(const std::string& text, std::span<const SettingWord> words, int32_t& code) {
  for (const SettingWord& w : words) {
    if (text == w.text) {
      code = w.code;
      return true;
    }
  }
  return false;
}

// Text of white space alone gives an empty string, since end stops at begin.
std::string trim_space(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_c_space(text[begin])) ++begin;
  while (end > begin && is_c_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The word is not trimmed, so " analog" with a leading space yields the fallback.
int pad_mode_from_string(const std::string& text, int fallback) {
  const std::string word = lower_ascii(text);
  if (word == "analog") return kPadModeAnalog;
  if (word == "digital") return kPadModeDigital;
  if (word == "hybrid") {
    throw std::runtime_error(
        "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
        "not a game.toml value. Use \"analog\" or \"digital\" here.");
  }
  return fallback;
}

int pad_mode_from_settings_string(const std::string& text, int fallback) {
  const std::string word = lower_ascii(text);
  if (word == "analog" || word == "hybrid") return kPadModeAnalog;
  if (word == "digital") return kPadModeDigital;
  return fallback;
}

const char* pad_mode_to_string(int mode) {
  return mode == kPadModeDigital ? "digital" : "analog";
}

}  // namespace KestromV4
