/*
 * Holds the key bindings of two players in one in-memory table and mirrors it in a small INI text
 * file. Initialisation settles the path, then either lays the file's lines over the table or, when
 * the read does not succeed, writes the table out. The setters and the reset change memory alone,
 * so a caller that wants them kept must save afterwards. The input reader looks at the same table
 * on each call, so a changed binding counts from the next call on.
 */
#include "launcher/keybinds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/file_replace.h"
#include "config/value_parsers.h"
#include "launcher/psx_kb_format.h"
#include "launcher/replaceable_file.h"
#include "launcher/line_file.h"

namespace {

constexpr int kButtons = 16;
constexpr uint32_t kKeyboardStateSize = 512;  // SDL's scancode count
const char* const kButtonNames[kButtons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                            "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// Runs parallel to kButtonNames: a is 27, b is 29. The 0 for l3 and r3 means unbound.
constexpr uint32_t kPlayer1Defaults[kButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

// Player 1's defaults and player 2 unbound, before any file is read.
struct Table {
  uint32_t code[2 * kButtons];
};
constexpr Table initial_table() {
  Table t{};
  for (int i = 0; i < kButtons; i++) t.code[i] = kPlayer1Defaults[i];
  return t;
}
Table s_table = initial_table();
uint32_t* const s_binds = s_table.code;
std::string s_ini_path;

uint32_t* table_of(int player) { return s_binds + (player == 2 ? kButtons : 0); }

// Lays the file over the table: a button without a line keeps its value, and of two lines for one
// button the later wins.
void load(const std::vector<std::string>& pieces) {
  uint32_t* table = nullptr;
  for (const std::string& piece : pieces) {
    const std::string line = KestromV4::trim_space(piece);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[player1]" the closing bracket is at 8, so 7 characters are taken; without one, the
      // rest of the line is the name.
      const std::string name = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
      // An unknown section clears the table pointer, so its keys are skipped.
      table = name == "player1" ? table_of(1) : name == "player2" ? table_of(2) : nullptr;
      continue;
    }
    const size_t eq = line.find('=');
    if (!table || eq == std::string::npos) continue;
    const std::string name = KestromV4::lower_ascii(KestromV4::trim_space(line.substr(0, eq)));
    for (int i = 0; i < kButtons; i++)
      if (name == kButtonNames[i]) table[i] = kb_scancode_from_name(line.c_str() + eq + 1);
  }
}

}  // namespace

void corvane_keybinds_init(const char* path) {
  s_ini_path = "keybinds.ini";
  if (path) {
    const std::string p = path;
    const size_t sep = p.find_last_of("/\\");
    // The whole path may have 511 characters, 12 of them the file name; a longer folder falls back
    // to the current one.
    if (sep != std::string::npos && sep + 1 + std::strlen("keybinds.ini") <= 511)
      s_ini_path = p.substr(0, sep + 1) + "keybinds.ini";
  }
  std::vector<std::string> pieces;
  const LauncherTextRead read = launcher_read_pieces(s_ini_path.c_str(), 255, pieces);
  if (read == LauncherTextRead::kRead) {
    load(pieces);
    std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
    std::fflush(stdout);
  } else {
    corvane_keybinds_save();
  }
}

// Hands out the live table, not a copy: a write through the pointer takes effect at once.
uint32_t* corvane_keybinds_get() { return s_binds; }

int corvane_keybinds_button_count() { return kButtons; }

const char* corvane_keybinds_button_name(int index) {
  return (index >= 0 && index < kButtons) ? kButtonNames[index] : "?";
}

uint32_t corvane_keybinds_get_button(int player, int index) {
  return (index >= 0 && index < kButtons) ? table_of(player)[index] : 0;
}

void corvane_keybinds_set_button(int player, int index, uint32_t scancode) {
  if (index >= 0 && index < kButtons) table_of(player)[index] = scancode;
}

void corvane_keybinds_reset_player(int player) {
  if (player == 2)
    std::memset(table_of(2), 0, kButtons * sizeof(uint32_t));
  else
    std::memcpy(table_of(1), kPlayer1Defaults, sizeof kPlayer1Defaults);
}

void corvane_keybinds_save() {
  if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
  const char* path = s_ini_path.c_str();
  if (!launcher_file_replaceable(path)) return;
  // The text is rebuilt from scratch, so comments or unknown keys a user added are dropped.
  std::string text =
      "# Controller Keybinds\n"
      "# Edit values to customize. Restart the game to apply.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
      "#\n"
      "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
      "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
      "#\n"
      "# Player 2 is unbound by default \xE2\x80\x94 fill in keys to enable a second\n"
      "# keyboard player.\n"
      "\n";
  char line[96];
  for (int p = 1; p <= 2; p++) {
    text += "[player" + std::to_string(p) + "]\n";
    for (int i = 0; i < kButtons; i++) {
      // Pads the name to 7 columns; load trims that padding off again.
      std::snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[i], kb_scancode_name(table_of(p)[i]));
      text += line;
    }
    text += "\n";
  }
  if (!KestromV4::replace_file(path, text)) return;
  std::printf("[Keybinds] Wrote %s\n", path);
  std::fflush(stdout);
}

uint16_t corvane_keybinds_read_player(const uint8_t* keyboard_state, int player) {
  if (!keyboard_state) return 0;
  // Button index of each mask bit, from bit 0 (r) to bit 11 (b).
  static const int kBitButton[12] = {5, 4, 2, 0, 11, 10, 9, 8, 6, 7, 3, 1};
  const uint32_t* table = table_of(player);
  uint16_t mask = 0;
  for (int bit = 0; bit < 12; bit++) {
    const uint32_t code = table[kBitButton[bit]];
    // Code 0 is an unbound button, and the upper limit keeps the read inside the 512 entries the
    // state must have. With the defaults, player 1 holding scancode 29 (b) sets bit 11, giving
    // 0x800.
    if (code != 0 && code < kKeyboardStateSize && keyboard_state[code]) mask = static_cast<uint16_t>(mask | (1u << bit));
  }
  return mask;
}
