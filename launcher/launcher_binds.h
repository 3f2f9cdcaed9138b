#pragma once
// The binding glue between the launcher model and the binding stores: picks
// the store from the model's console profile, loads the stores, turns the
// stored bindings into the model's display texts, forwards captured keys,
// mouse buttons and controller inputs to the right store, resets players,
// and keeps the host hotkeys in the [KeyMap] section of config.ini.
// Players are 1..8 unless stated. Launcher thread only.
#include <cstdint>

#include "launcher/launcher_model.h"

// The configuration file ("config.ini" when null or empty) and the active
// profile's binding file (the profile's default when null or empty), set by
// launcher_binds_load.
extern const char* g_launcher_config_path;
extern const char* g_launcher_keybinds_path;

// input.ini in the folder of the keybinds path (the later of its last '/'
// and '\'); "input.ini" when the path is null, empty or has no separator. A
// static buffer that each call overwrites.
const char* psx_input_ini_path();

// "(unbound)" for 0 and for a code SDL cannot name, "Mouse1".."Mouse5" for
// 513..517, else SDL's scancode name; at most 31 characters.
const char* launcher_binds_key_display_name(uint32_t code);

// The [KeyMap] key of hotkey index 0..15 and its default text.
extern const char* const kHotkeyKey[16];
extern const char* const kHotkeyDef[16];

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* model);
void reload_player_display(LauncherModel* model, int player);
void launcher_binds_refresh_camera(LauncherModel* model);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_set_camera(LauncherModel* model, unsigned index, unsigned code);
void launcher_binds_set_zapper(int mouse, int crosshair);
int launcher_binds_wants_pad_capture(LauncherModel* model, unsigned player);

void launcher_binds_set_button_slot(LauncherModel* model, unsigned player, unsigned input, int slot, unsigned code);
void launcher_binds_set_button(LauncherModel* model, unsigned player, unsigned input, unsigned code);
void launcher_binds_set_field(LauncherModel* model, unsigned player, unsigned input, int slot, int kind, int code);
// kind 1 a controller button, kind 2 an axis with the sign of its deflection.
void launcher_binds_set_pad_button(LauncherModel* model, unsigned player, unsigned input, int kind, int code,
                                   int sign);
void launcher_binds_reset_player(LauncherModel* model, unsigned player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, unsigned player);

// Stores the key text ("Ctrl+", "Alt+", "Shift+" and SDL's key name; empty
// for keycode 0) of hotkey index 0..15 in config.ini and the model.
void launcher_binds_set_hotkey(LauncherModel* model, unsigned index, int keycode, int mods);
