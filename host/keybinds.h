#pragma once
// Keyboard (and mouse-button) bindings of up to five keyboard players: the
// runtime side of keybinds.ini. Each of a player's 24 inputs has a first and
// an optional second binding. Binding codes: 0 unbound, 1..511 an SDL
// scancode, 513..517 mouse buttons 1..5.
#include <cstdint>

#include "launcher/psx_kb_format.h"

inline constexpr int kKeybindPlayers = kPsxKbPlayers;
inline constexpr int kKeybindRows = kPsxKbInputs;

// Finds the file in the executable's folder and reads it, or writes it with
// the bindings in memory when it does not exist. A file that exists but
// cannot be read is kept as it is (and never saved over); the run uses the
// bindings in memory and says why on stderr.
void psx_keybinds_init(const char* argv0);
// The same for a given file path.
void psx_keybinds_init_path(const char* path);
// Active-low pad word of player 1..5 in the low 16 bits (higher bits 1); -1
// for a player out of range or null keys (SDL's keyboard state).
int psx_keybinds_pad_word(const uint8_t* keys, int player);
// Held stick-direction rows set their stick byte (0x00 / 0xFF); others keep
// what out holds. Right wins over left, down over up.
void psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t out[4]);
int psx_keybinds_dpad_active(const uint8_t* keys, int player);

const int32_t (*psx_keybinds_get(void))[kKeybindRows];
int psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int row);
const char* psx_keybinds_button_label(int row);
int32_t psx_keybinds_get_button(int player, int row);
void psx_keybinds_set_button(int player, int row, int32_t code);
// A player outside 1..5 addresses player 1's second bindings.
int32_t psx_keybinds_get_button_alt(int player, int row);
void psx_keybinds_set_button_alt(int player, int row, int32_t code);
void psx_keybinds_reset_player(int player);
void psx_keybinds_save(void);
// The file's path ("keybinds.ini" until init derived it).
const char* psx_keybinds_path(void);
// Binding code of a key name: SDL's scancode names, then the aliases
// (enter, esc, lmb, mouse1..5, ...); 0 when neither knows it.
int32_t psx_keybinds_code_from_name(const char* name);
