#pragma once
// Pad sampling: the host's controllers and keyboard into the two emulated
// pads on the serial port, once per emulated frame; and the players' hold on
// SDL game controllers.
#include <cstdint>
#include <string>

#include "host/input_map.h"
#include "host/psx_netplay.h"

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

struct PlayerInput {
  uint32_t source;  // 0 none, 1 keyboard, 2 controller
  char device_guid[40];
  uint32_t pad_mode;  // 1 analog, 2 digital
  int32_t deadzone;   // 0 or less: controller_deadzone (its controller's input.ini section may set its own)
  SDL_GameController* controller;
  int32_t instance_id;
  uint8_t rumble_small, rumble_large, rumble_known, rumble_error_reported;
};

extern PlayerInput g_players[2];

struct PadSources {
  uint8_t own_device;
  uint8_t keyboard;
  uint8_t all_controllers;
};

// A save-state load or a closed menu holds the pads released until the first
// of these millisecond ticks passes, and until the second while a confirming
// key or button is still down. Ticks are compared as signed differences, so
// every value (0 and the wrap included) is a valid end; whether the guard is
// on at all is the flag's business alone.
extern uint32_t g_savestate_input_guard_min_until;
extern uint32_t g_savestate_input_guard_max_until;
extern bool g_savestate_input_guard_active;

// Arms the guard from the pad clock's now: +90 ms and +700 ms.
void savestate_input_guard_arm(void);
// Switches the guard off; both ends return to 0.
void savestate_input_guard_clear(void);
// The millisecond clock of host input: the guard, and the save-state menu's
// held-direction steps (SDL_GetTicks unless a test gives its own; null
// restores it).
void pad_sampling_set_clock(uint32_t (*clock_ms)(void));
uint32_t pad_sampling_now_ms(void);

void sample_pad_into_sio(void);
void apply_input_override_to_sio(uint16_t buttons);
// The pad word a debug client injects (set_input, press, input routes) put on
// port 0 after the frame's own sampling. The frame's first sampling
// (frame_start) takes the word and counts the override down by one frame; a
// resample later in the same frame puts the same word again.
void apply_debug_input_override(bool frame_start);
// How player 1 presents an injected pad word: 1 analog (the word's d-pad bits
// then drive the left stick, stored through left_x/left_y; 0x80 otherwise),
// 0 digital. Asks the port-0 mod policy like live sampling does.
int override_pad_presentation(uint16_t buttons, uint8_t* left_x, uint8_t* left_y);
void refresh_player_devices(void);
// Stops a running rumble, closes the player's controller (handle cleared,
// instance id -1) and clears the player's rumble fields.
void close_player_controller(PlayerInput& player);
int effective_player_mode_for_sio(const PlayerInput& player, int port);
bool dev_any_input_enabled(void);
int controller_pad_buttons(const ControllerRows& rows, SDL_GameController* controller, bool analog,
                           int32_t threshold);
void pad_sticks_for(const PlayerInput& player, uint8_t sticks[4]);
void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone, int32_t anti_deadzone, uint8_t* out_x,
                            uint8_t* out_y);
int controller_policy_resolve_mode(int slot, int player, int requested, const PadSources& sources,
                                   const PlayerInput& p, uint16_t buttons, const uint8_t sticks[4]);
int capture_pad_slot_exclusive(int slot, PsxNetPad* pad, int port);

namespace KestromV4 {
// 0 for empty or "none", 1 for "keyboard", 2 for anything else.
int launcher_source_from_device(const std::string& text);
}  // namespace KestromV4
