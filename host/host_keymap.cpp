#include "host/host_keymap.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/text_file.h"
#include "host/pad_sampling.h"
#include "launcher/bind_item_text.h"
#include "launcher/config_ini_lines.h"
#include "launcher/psx_kb_format.h"

namespace {

struct Binding {
  int32_t key;
  int32_t scan;
  uint32_t mods;
};

struct Action {
  Binding bindings[4];
  int count;
};

constexpr uint32_t kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;

const char* const kNames[HK_ACTION_COUNT] = {"Fullscreen", "Turbo",  "VolumeUp",      "VolumeDown",
                                             "DisplayPerf", "Rewind", "SaveStateMenu", "Scanlines"};

Action s_actions[HK_ACTION_COUNT];

void apply_defaults(int a) {
  static const Action kDefaults[HK_ACTION_COUNT] = {
      {{{13, 40, kAlt}, {102, 9, kCtrl}}, 2},
      {{{9, 43, 0}}, 1},
      {{{0x40000057, 87, 0}}, 1},
      {{{0x40000056, 86, 0}}, 1},
      {{{102, 9, 0}}, 1},
      {{}, 0},
      {{{0x40000040, 64, 0}}, 1},
      {{{0x4000003F, 63, 0}}, 1},
  };
  s_actions[a] = kDefaults[a];
}

uint32_t groups(uint32_t mods) {
  uint32_t g = 0;
  if (mods & kShift) g |= kShift;
  if (mods & kCtrl) g |= kCtrl;
  if (mods & kAlt) g |= kAlt;
  return g;
}

std::string trim(const std::string& s, const char* set) {
  const size_t b = s.find_first_not_of(set);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(set) - b + 1);
}

bool iequals(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool istarts(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() >= n && iequals(s.substr(0, n), prefix);
}

void add_item(Action& action, std::string item) {
  item = trim(item, " \t\r\n");
  if (item.empty() || iequals(item, "(unbound)") || iequals(item, "none")) return;
  uint32_t mods = 0;
  while (true) {
    if (istarts(item, "shift+")) mods |= kShift, item = item.substr(6);
    else if (istarts(item, "ctrl+")) mods |= kCtrl, item = item.substr(5);
    else if (istarts(item, "alt+")) mods |= kAlt, item = item.substr(4);
    else break;
  }
  item = trim(item, " \t\r\n");
  if (item.empty()) return;
  const SDL_Keycode key = kb_keycode_from_name(item.c_str());
  if (key == SDLK_UNKNOWN) {
    std::fprintf(stderr, "host_keymap: unknown key '%s'\n", item.c_str());
    return;
  }
  if (action.count >= 4) return;
  action.bindings[action.count++] = {static_cast<int32_t>(key), static_cast<int32_t>(kb_scancode_from_name(item.c_str())),
                                     mods};
}

const char* key_display_name(int32_t key, char* one) {
  const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(key));
  if (!name || !*name) return "?";
  if (name[1] != '\0') return name;
  switch (name[0]) {
    case '"':
    case '\'':
      return "APOS";
    case '+':
      return "PLUS";
    case ',':
    case '<':
      return "COMMA";
    case '-':
    case '_':
      return "MINUS";
    case '.':
    case '>':
      return "DOT";
    case '/':
    case '?':
      return "SLASH";
    case ':':
    case ';':
      return "SEMI";
    case '=':
      return "EQUAL";
    case '[':
    case '{':
      return "LBRK";
    case '\\':
    case '|':
      return "BSLH";
    case ']':
    case '}':
      return "RBRK";
    case '`':
    case '~':
      return "GRAVE";
    default:
      one[0] = name[0];
      one[1] = '\0';
      return one;
  }
}

void append(char* buffer, int size, const char* text, bool upper) {
  size_t len = std::strlen(buffer);
  for (const char* p = text; *p && len + 1 < static_cast<size_t>(size); ++p) {
    char c = *p;
    if (upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 90) c = '?';
    }
    buffer[len++] = c;
  }
  buffer[len] = '\0';
}

}  // namespace

void host_keymap_load(const char* path) {
  for (Action& a : s_actions) a.count = 0;
  // An action whose last line has an empty value is unbound on purpose (the
  // launcher writes a cleared hotkey so); other actions left without a
  // binding take their defaults.
  bool unbound[HK_ACTION_COUNT] = {};
  std::string text, reason;
  if (path && *path && KestromV4::read_text_file(path, text, reason)) {
    config_ini_read_section(text, "KeyMap", [&](const std::string& name, const std::string& line_value) {
      int a = -1;
      for (int i = 0; i < HK_ACTION_COUNT; ++i)
        if (!name.empty() && iequals(name, kNames[i])) a = i;
      if (a < 0) return true;
      s_actions[a].count = 0;
      unbound[a] = line_value.empty();
      for (const std::string& item : bind_item_names(line_value.substr(0, 255))) add_item(s_actions[a], item);
      return true;
    });
  }
  for (int a = 0; a < HK_ACTION_COUNT; ++a)
    if (s_actions[a].count == 0 && !unbound[a]) apply_defaults(a);
}

int host_keymap_match_event(int action, int32_t key_code, int32_t scan_code, uint32_t modifiers) {
  if (action < 0 || action >= HK_ACTION_COUNT) return 0;
  const uint32_t g = groups(modifiers);
  for (int i = 0; i < s_actions[action].count; ++i) {
    const Binding& b = s_actions[action].bindings[i];
    if (b.mods != g) continue;
    if (scan_code > 0 ? (b.key == key_code || b.scan == scan_code) : b.key == key_code) return 1;
  }
  return 0;
}

int host_keymap_match(int action, int32_t key_code, uint32_t modifiers) {
  if (action < 0 || action >= HK_ACTION_COUNT) return 0;
  const uint32_t g = groups(modifiers);
  for (int i = 0; i < s_actions[action].count; ++i)
    if (s_actions[action].bindings[i].key == key_code && s_actions[action].bindings[i].mods == g) return 1;
  return 0;
}

int host_keymap_down(int action, const uint8_t* state, uint32_t modifiers) {
  if (!state || action < 0 || action >= HK_ACTION_COUNT) return 0;
  const uint32_t g = groups(modifiers);
  for (int i = 0; i < s_actions[action].count; ++i) {
    const Binding& b = s_actions[action].bindings[i];
    if (b.scan >= 1 && b.scan <= 511 && state[b.scan] && b.mods == g) return 1;
  }
  return 0;
}

const char* host_keymap_label(int action, char* buffer, int size) {
  if (!buffer || size <= 0) return "";
  buffer[0] = '\0';
  if (action < 0 || action >= HK_ACTION_COUNT) return buffer;
  if (s_actions[action].count == 0) {
    if (action == HK_SAVE_STATE_MENU) append(buffer, size, "F7", false);
    return buffer;
  }
  const Binding& b = s_actions[action].bindings[0];
  if (b.mods & kCtrl) append(buffer, size, "Ctrl+", false);
  if (b.mods & kAlt) append(buffer, size, "Alt+", false);
  if (b.mods & kShift) append(buffer, size, "Shift+", false);
  char one[2];
  append(buffer, size, key_display_name(b.key, one), true);
  return buffer;
}

int hotkey_pad_binding_down(int code) {
  SDL_GameController* c = g_players[0].controller;
  if (!c || code == 0) return 0;
  auto down = [&](int button) { return SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(button)) != 0; };
  if (code > 1000) {
    const uint32_t mask = static_cast<uint32_t>(code - 1000) & 0x1FFFFFu;
    if (mask == 0) return 0;
    for (int b = 0; b <= 20; ++b)
      if ((mask & (1u << b)) && !down(b)) return 0;
    return 1;
  }
  if (code < 1 || code > 999 || !down(4)) return 0;
  if (code <= 21) return down(code - 1);
  if (code >= 100 && code <= 111) {
    const int value = SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(code / 2 - 50));
    return (code & 1) ? value > 16000 : value < -16000;
  }
  return 0;
}

int host_keymap_binding_count(int action) {
  return action >= 0 && action < HK_ACTION_COUNT ? s_actions[action].count : 0;
}
