#pragma once
// Host hotkeys: the keys that act on the front end (full screen, fast forward,
// volume, frame-rate readout, rewind, save-state menu, scanlines), read from
// the "KeyMap" section of config.ini, and the gamepad hotkey codes of
// player 1's controller.
#include <cstdint>

enum HostKeyAction : int {
  HK_FULLSCREEN = 0,
  HK_TURBO = 1,
  HK_VOLUME_UP = 2,
  HK_VOLUME_DOWN = 3,
  HK_DISPLAY_PERF = 4,
  HK_REWIND = 5,
  HK_SAVE_STATE_MENU = 6,
  HK_SCANLINES = 7,
  HK_ACTION_COUNT = 8,
};

// Rebuilds the table from the defaults and the file (null, empty or
// unreadable: the defaults). A line with an empty value leaves its action
// unbound; a line naming no usable key keeps the defaults.
void host_keymap_load(const char* path);
int host_keymap_match_event(int action, int32_t key_code, int32_t scan_code, uint32_t modifiers);
int host_keymap_match(int action, int32_t key_code, uint32_t modifiers);
int host_keymap_down(int action, const uint8_t* keyboard_state, uint32_t modifiers);
const char* host_keymap_label(int action, char* buffer, int size);
// 1 when the gamepad hotkey code is held on player 1's open controller.
int hotkey_pad_binding_down(int code);
// Number of bindings of an action (0..4), for tests and the menu.
int host_keymap_binding_count(int action);
