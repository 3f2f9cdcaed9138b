#pragma once
// The launcher's fallback keyboard bindings (keybinds.ini for the profiles
// without a store of their own): two players of 16 buttons, SDL scancodes.
// Changes reach the file only through corvane_keybinds_save. Loading and
// writing print "[Keybinds] Loaded <path>" / "[Keybinds] Wrote <path>" on
// standard output. Main thread only.
#include <cstdint>

// Chooses keybinds.ini in the folder of path (the current folder for null or
// a bare name) and loads it, or creates it from the current table.
void corvane_keybinds_init(const char* path);
// Player 1's 16 scancodes, then player 2's.
uint32_t* corvane_keybinds_get();
int corvane_keybinds_button_count();
// "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left",
// "right", "l2", "r2", "l3", "r3"; "?" past the end.
const char* corvane_keybinds_button_name(int index);
// Player 2 is the second table, any other player the first.
uint32_t corvane_keybinds_get_button(int player, int index);
void corvane_keybinds_set_button(int player, int index, uint32_t scancode);
void corvane_keybinds_reset_player(int player);
void corvane_keybinds_save();
// The SNES joypad bits of the player's held buttons (bit 11 b, 10 y,
// 9 select, 8 start, 7 up, 6 down, 5 left, 4 right, 3 a, 2 x, 1 l, 0 r) from
// a keyboard state indexed by scancode; 0 for a null state.
uint16_t corvane_keybinds_read_player(const uint8_t* keyboard_state, int player);
