#pragma once
// Small text parsers shared by the configuration readers: hexadecimal words,
// "W:H" aspect ratios and pad-mode words.
#include <cstdint>
#include <span>
#include <string>

namespace KestromV4 {

// Pad modes as every configuration record stores them.
inline constexpr int kPadModeAnalog = 1;
inline constexpr int kPadModeDigital = 2;

// Hexadecimal text to a 32-bit word, the way a 32-bit unsigned long
// conversion reads it: leading white space, an optional sign and an optional
// 0x/0X prefix, digits up to the first non-hexadecimal character. No digit,
// a value above 0xFFFFFFFF or a negative value throws std::runtime_error
// naming `field`. errno is never touched.
// Unlike the C conversion, a minus sign before a non-zero value is refused
// instead of wrapping: "-1" would read as 0xFFFFFFFF and "-FFFFFFFF" as 1, a
// guest address or size nobody meant. "-0" still reads as 0.
uint32_t parse_hex(const std::string& text, const std::string& field);

// "W:H" with both parts whole base-10 ints in 1..99 and the ratio between
// 4:3 and 32:9 inclusive. On failure neither output is written.
bool parse_aspect_ratio(const std::string& text, int& width, int& height);

// "analog" 1, "digital" 2 (any letter case), anything else the fallback;
// "hybrid" is refused with a std::runtime_error.
int pad_mode_from_string(const std::string& text, int fallback);
// The same, but "hybrid" reads as analog and nothing throws.
int pad_mode_from_settings_string(const std::string& text, int fallback);
// "digital" for 2, "analog" for anything else.
const char* pad_mode_to_string(int mode);

// A settings word and the code stored for it.
struct SettingWord {
  const char* text;
  int32_t code;
};

// The [video] words that game.toml and settings.toml both accept
// (compared case-sensitively).
inline constexpr SettingWord kRendererWords[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
inline constexpr SettingWord kTextureFilterWords[] = {{"nearest", 0}, {"bilinear", 1}};
inline constexpr SettingWord kFmvFilterWords[] = {
    {"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
inline constexpr SettingWord kCrtFilterWords[] = {
    {"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
inline constexpr SettingWord kVsyncWords[] = {
    {"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}};

// Sets `code` to the code of `text` in `words`; false (code untouched) when
// the word is not there.
bool lookup_setting_word(const std::string& text, std::span<const SettingWord> words, int32_t& code);

// ASCII lower case, byte by byte (C locale).
std::string lower_ascii(std::string text);
// The text without C-locale white space at either end.
std::string trim_space(const std::string& text);

}  // namespace KestromV4
