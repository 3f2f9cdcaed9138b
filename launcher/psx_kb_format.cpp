/*
 * Converts between key names and binding codes, and reads and formats the lines of the PS1 key
 * file. A name goes through three stages in code_from_name: the two names defined here, SDL's
 * scancode names, then the aliases; code 0 is the answer for unbound and unknown alike. The naming
 * functions check the same table of own names before they ask SDL, so both directions agree on
 * them. No state is kept between calls.
 */
#include "launcher/psx_kb_format.h"

#include <SDL2/SDL.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/bind_item_text.h"

namespace {

// Scancodes whose SDL name another scancode has as well ("Return" is 40 and
// 158, "Menu" 101 and 118): SDL reads the name back as the first, so the
// second is written under a name of its own.
const struct {
  uint32_t code;
  const char* name;
} kOwnNames[] = {{158, "Return2"}, {118, "Menu2"}};

uint32_t own_name_code(const std::string& name) {
  for (const auto& n : kOwnNames)
    if (strcasecmp(name.c_str(), n.name) == 0) return n.code;
  return 0;
}

// Takes a length because callers also pass the front part of a longer line, such as the key before
// "=".
std::string trimmed(const char* text, size_t n) {
  size_t b = 0;
  while (b < n && std::isspace(static_cast<unsigned char>(text[b]))) b++;
  while (n > b && std::isspace(static_cast<unsigned char>(text[n - 1]))) n--;
  return std::string(text + b, n - b);
}

// The aliases every keyboard file of the launcher accepts, then those only
// the PS1 file knows (alt keys, "none" and the mouse buttons).
uint32_t alias_code(const std::string& name, bool ps1) {
  static const struct {
    const char* name;
    uint32_t code;
    bool ps1_only;
  } kAliases[] = {
      {"enter", 40, false},        {"return", 40, false},       {"tab", 43, false},         {"space", 44, false},
      {"lshift", 225, false},      {"rshift", 229, false},      {"lctrl", 224, false},      {"rctrl", 228, false},
      {"backslash", 49, false},    {"escape", 41, false},       {"esc", 41, false},         {"backspace", 42, false},
      {"lalt", 226, true},         {"ralt", 230, true},         {"none", 0, true},          {"mouse1", 513, true},
      {"mouse2", 514, true},       {"mouse3", 515, true},       {"mouse4", 516, true},      {"mouse5", 517, true},
      {"lmb", 513, true},          {"mmb", 514, true},          {"rmb", 515, true},         {"mouse left", 513, true},
      {"mouse middle", 514, true}, {"mouse right", 515, true},  {"mouse x1", 516, true},    {"mouse x2", 517, true},
  };
  const std::string key = name.substr(0, 31);
  for (const auto& a : kAliases)
    if ((ps1 || !a.ps1_only) && strcasecmp(key.c_str(), a.name) == 0) return a.code;
  return 0;
}

uint32_t code_from_name(const char* name_in, bool ps1) {
  const std::string name = trimmed(name_in ? name_in : "", name_in ? std::strlen(name_in) : 0);
  if (name.empty()) return 0;
  // Asked first so that "Return2" gives 158 whatever SDL makes of that name; plain "Return" falls
  // through to SDL and gives 40.
  if (const uint32_t own = own_name_code(name)) return own;
  const SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
  if (sc != SDL_SCANCODE_UNKNOWN) return static_cast<uint32_t>(sc);
  return alias_code(name, ps1);
}

// "[playerN...]": N, or 0 for any other header.
int header_player(const std::string& line) {
  if (line.compare(1, 6, "player") != 0) return 0;
  size_t i = 7;
  int n = 0;
  // Stopping once n passes 5 keeps a long run of digits from overflowing: "[player123]" stops at
  // 12, which the range check below turns into 0.
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && n <= kPsxKbPlayers)
    n = n * 10 + (line[i++] - '0');
  return (i > 7 && n >= 1 && n <= kPsxKbPlayers) ? n : 0;
}

}  // namespace

uint32_t psx_kb_code_from_name(const char* name) { return code_from_name(name, true); }

uint32_t kb_scancode_from_name(const char* name) { return code_from_name(name, false); }

const char* kb_scancode_name(uint32_t code) {
  for (const auto& n : kOwnNames)
    if (n.code == code) return n.name;
  // The range check keeps mouse codes, which start at 513, away from SDL's table; SDL answers an
  // empty string for a scancode without a name.
  const char* name = (code != 0 && code < SDL_NUM_SCANCODES) ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
  return (name && *name) ? name : "None";
}

const char* psx_kb_code_name(uint32_t code) {
  static const char* const kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  if (code >= 513 && code <= 517) return kMouseNames[code - 513];
  return kb_scancode_name(code);
}

const char* kb_keycode_name(int32_t keycode) {
  // Only key codes made from a scancode carry this bit; character keys such as "a" skip the
  // search.
  if (keycode & SDLK_SCANCODE_MASK)
    for (const auto& n : kOwnNames)
      if (static_cast<int32_t>(SDL_SCANCODE_TO_KEYCODE(n.code)) == keycode) return n.name;
  // SDL may build this name in a buffer it uses again, so a caller that keeps it must copy it
  // before the next call.
  return SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
}

int32_t kb_keycode_from_name(const char* name) {
  if (const uint32_t own = own_name_code(name ? name : "")) return static_cast<int32_t>(SDL_SCANCODE_TO_KEYCODE(own));
  return SDL_GetKeyFromName(name);
}

void psx_kb_format_line(char* out, size_t capacity, const char* input, uint32_t primary, uint32_t alternate) {
  const std::string first = bind_item_text(psx_kb_code_name(primary));
  // An absent alternate is read back as 0, so leaving it out loses nothing. An unbound primary
  // still needs its "None" to hold the first place, as in "None, X".
  if (alternate != 0)
    std::snprintf(out, capacity, "%-9s = %s, %s\n", input, first.c_str(), bind_item_text(psx_kb_code_name(alternate)).c_str());
  else
    std::snprintf(out, capacity, "%-9s = %s\n", input, first.c_str());
}

// Reads from the file's current position to its end and leaves closing it to the caller. The
// player starts at 0, so keys before the first header are skipped.
void psx_kb_read(std::FILE* file, PsxKbKeyFn on_key, void* ctx) {
  char piece[256];
  int player = 0;
  while (std::fgets(piece, sizeof piece, file)) {
    const std::string line = trimmed(piece, std::strlen(piece));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      player = header_player(line);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || player == 0) continue;
    const std::string name = trimmed(line.data(), eq);
    const std::string value = line.substr(eq + 1);
    const size_t comma = bind_item_separator(value);
    // With no separator, npos makes substr take the whole value as the primary.
    const uint32_t primary = psx_kb_code_from_name(bind_item_name(value.substr(0, comma)).c_str());
    const uint32_t alternate =
        comma == std::string::npos ? 0 : psx_kb_code_from_name(bind_item_name(value.substr(comma + 1)).c_str());
    if (on_key) on_key(ctx, player, name.c_str(), primary, alternate);
  }
}
