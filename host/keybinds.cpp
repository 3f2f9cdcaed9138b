#include "host/keybinds.h"

#include <SDL2/SDL.h>
#include <strings.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/file_replace.h"
#include "config/text_file.h"
#include "host/runtime_paths.h"
#include "launcher/psx_kb_format.h"

namespace {

struct ButtonRow {
  const char* key;
  const char* label;
  uint16_t pad_bit;
};

const ButtonRow s_buttons[kKeybindRows] = {
    {"up", "Up", 0x0010},          {"down", "Down", 0x0040},           {"left", "Left", 0x0080},
    {"right", "Right", 0x0020},    {"cross", "Cross (X)", 0x4000},     {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},  {"triangle", "Triangle", 0x1000},   {"l1", "L1", 0x0400},
    {"r1", "R1", 0x0800},          {"l2", "L2", 0x0100},               {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},  {"r3", "R3 (stick)", 0x0004},       {"start", "Start", 0x0008},
    {"select", "Select", 0x0001},  {"ls_up", "L-Stick Up", 0},         {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0}, {"ls_right", "L-Stick Right", 0},  {"rs_up", "R-Stick Up", 0},
    {"rs_down", "R-Stick Down", 0}, {"rs_left", "R-Stick Left", 0},    {"rs_right", "R-Stick Right", 0},
};

const int32_t s_default_binds[kKeybindRows] = {82, 81, 80, 79, 27, 22, 29, 4,  20, 26, 8, 21,
                                               23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};

int32_t s_binds[kKeybindPlayers][kKeybindRows];
int32_t s_alt_binds[kKeybindPlayers][kKeybindRows];
char s_ini_path[1024] = "";
// The file exists but could not be read: it is never replaced.
bool s_unreadable = false;

const char* const kHeader[] = {
    "# Kestrom Keyboard Keybinds (keyboard -> DualShock).",
    "# Edit values and restart, or rebind live in the launcher's Controls page.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
    "# Each input accepts an optional SECOND binding after a comma - both",
    "# assert the input:  cross = X, Mouse1",
    "#",
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
    "#",
    "# Every player slot defaults to the same keyboard map. Rebind per slot",
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
    "",
};

struct InitDefaults {
  InitDefaults() {
    for (auto& player : s_binds) std::memcpy(player, s_default_binds, sizeof player);
  }
} s_init_defaults;

bool held(const uint8_t* keys, int32_t code) {
  if (code >= 513 && code <= 517) return (SDL_GetMouseState(nullptr, nullptr) & (1u << (code - 513))) != 0;
  return code >= 1 && code <= 511 && keys[code] != 0;
}

bool row_held(const uint8_t* keys, int player, int row) {
  return held(keys, s_binds[player - 1][row]) || held(keys, s_alt_binds[player - 1][row]);
}

void derive_ini_path(const char* argv0) {
  // The executable's folder, as every other runtime file; deriving it from the
  // text of argv0 would take a program named without an extension for a folder.
  const std::string path =
      (argv0 && *argv0) ? (exe_dir_from_argv(argv0) / "keybinds.ini").string() : std::string("keybinds.ini");
  std::snprintf(s_ini_path, sizeof s_ini_path, "%s", path.c_str());
}

void write_ini() {
  std::string text;
  for (const char* line : kHeader) text += std::string(line) + "\n";
  char row[128];
  for (int p = 0; p < kKeybindPlayers; ++p) {
    std::snprintf(row, sizeof row, "[player%d]\n", p + 1);
    text += row;
    for (int r = 0; r < kKeybindRows; ++r) {
      psx_kb_format_line(row, sizeof row, s_buttons[r].key, static_cast<uint32_t>(s_binds[p][r]),
                         static_cast<uint32_t>(s_alt_binds[p][r]));
      text += row;
    }
    text += "\n";
  }
  // Through a temporary file, so a failed write keeps the old bindings; a
  // failure is not reported, as one to open the file never was.
  if (!KestromV4::replace_file(s_ini_path, text)) return;
  std::printf("[Keybinds] Wrote %s\n", s_ini_path);
  std::fflush(stdout);
}

// One key line of the file: input names in any case; other names are skipped.
void on_key(void*, int player, const char* name, uint32_t primary, uint32_t alternate) {
  for (int r = 0; r < kKeybindRows; ++r) {
    if (strcasecmp(name, s_buttons[r].key) != 0) continue;
    s_binds[player - 1][r] = static_cast<int32_t>(primary);
    s_alt_binds[player - 1][r] = static_cast<int32_t>(alternate);
    return;
  }
}

}  // namespace

int32_t psx_keybinds_code_from_name(const char* name) {
  return static_cast<int32_t>(psx_kb_code_from_name(name));
}

void psx_keybinds_init(const char* argv0) {
  derive_ini_path(argv0);
  psx_keybinds_init_path(s_ini_path);
}

void psx_keybinds_init_path(const char* path) {
  if (path != s_ini_path) std::snprintf(s_ini_path, sizeof s_ini_path, "%s", path ? path : "keybinds.ini");
  s_unreadable = false;
  std::string reason;
  const int fd = KestromV4::open_regular_file(s_ini_path, reason);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "r");
  if (!f) {
    if (fd < 0 && errno == ENOENT) {
      write_ini();
      return;
    }
    if (fd >= 0) {
      reason = std::strerror(errno);
      ::close(fd);
    }
    // What the file holds is the user's: it is kept, and this run plays
    // with the bindings in memory.
    s_unreadable = true;
    std::fprintf(stderr, "[Keybinds] Cannot read %s: %s; using the default bindings for this run\n", s_ini_path,
                 reason.c_str());
    return;
  }
  psx_kb_read(f, on_key, nullptr);
  std::fclose(f);
  for (auto& player : s_binds) {
    bool any = false;
    for (int32_t code : player) any = any || code != 0;
    if (!any) std::memcpy(player, s_default_binds, sizeof player);
  }
  std::printf("[Keybinds] Loaded %s\n", s_ini_path);
  std::fflush(stdout);
}

int psx_keybinds_pad_word(const uint8_t* keys, int player) {
  if (!keys || player < 1 || player > kKeybindPlayers) return -1;
  int word = -1;
  for (int r = 0; r < 16; ++r)
    if (s_buttons[r].pad_bit && row_held(keys, player, r)) word &= ~static_cast<int>(s_buttons[r].pad_bit);
  return word;
}

void psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t out[4]) {
  if (!keys || !out || player < 1 || player > kKeybindPlayers) return;
  // Row, stick byte, value, in order: later rows win.
  static const struct {
    int row, index;
    uint8_t value;
  } kSteps[] = {{18, 0, 0x00}, {19, 0, 0xFF}, {16, 1, 0x00}, {17, 1, 0xFF},
                {22, 2, 0x00}, {23, 2, 0xFF}, {20, 3, 0x00}, {21, 3, 0xFF}};
  for (const auto& s : kSteps)
    if (row_held(keys, player, s.row)) out[s.index] = s.value;
}

int psx_keybinds_dpad_active(const uint8_t* keys, int player) {
  if (!keys || player < 1 || player > kKeybindPlayers) return 0;
  for (int r = 0; r < 4; ++r)
    if (row_held(keys, player, r)) return 1;
  return 0;
}

const int32_t (*psx_keybinds_get(void))[kKeybindRows] { return s_binds; }
int psx_keybinds_button_count(void) { return kKeybindRows; }
const char* psx_keybinds_button_name(int row) { return row >= 0 && row < kKeybindRows ? s_buttons[row].key : "?"; }
const char* psx_keybinds_button_label(int row) { return row >= 0 && row < kKeybindRows ? s_buttons[row].label : "?"; }

int32_t psx_keybinds_get_button(int player, int row) {
  if (row < 0 || row >= kKeybindRows || player < 1 || player > kKeybindPlayers) return 0;
  return s_binds[player - 1][row];
}

void psx_keybinds_set_button(int player, int row, int32_t code) {
  if (row < 0 || row >= kKeybindRows || player < 1 || player > kKeybindPlayers) return;
  s_binds[player - 1][row] = code;
}

int32_t psx_keybinds_get_button_alt(int player, int row) {
  if (row < 0 || row >= kKeybindRows) return 0;
  if (player < 1 || player > kKeybindPlayers) player = 1;
  return s_alt_binds[player - 1][row];
}

void psx_keybinds_set_button_alt(int player, int row, int32_t code) {
  if (row < 0 || row >= kKeybindRows) return;
  if (player < 1 || player > kKeybindPlayers) player = 1;
  s_alt_binds[player - 1][row] = code;
}

void psx_keybinds_reset_player(int player) {
  if (player < 1 || player > kKeybindPlayers) return;
  std::memcpy(s_binds[player - 1], s_default_binds, sizeof s_default_binds);
  std::memset(s_alt_binds[player - 1], 0, sizeof s_alt_binds[player - 1]);
}

void psx_keybinds_save(void) {
  if (!s_ini_path[0]) std::snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
  if (s_unreadable) {
    std::fprintf(stderr, "[Keybinds] Not saved: %s could not be read at start\n", s_ini_path);
    return;
  }
  write_ini();
}

const char* psx_keybinds_path(void) { return s_ini_path[0] ? s_ini_path : "keybinds.ini"; }
