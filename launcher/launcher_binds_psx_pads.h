#pragma once
// PS1 controller assignment: keeps the launcher model's gamepad players and
// the controller profiles of input.ini in agreement. Every function does
// nothing unless the model's profile is "psx". Players are 1..8 unless
// stated. Launcher thread only.
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

// "Controller …" and the GUID's last 8 characters; "Controller <guid>" for
// a shorter GUID, "Controller" for none. out holds 64 bytes.
void psx_fallback_pad_label(const char* guid, char* out);

// Every launcher frame, after the controllers were polled: gives gamepad
// players without a controller one, and follows names and connections.
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
// Before the game starts: every gamepad player gets a controller, and each
// controller's name and dead zone are stored in input.ini.
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
// player_index 0-based.
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player_index);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, unsigned player, const char* name);
void launcher_binds_save_psx_gamepad(LauncherModel* model, unsigned player);
// Deletes the player's controller profile; every player using that
// controller becomes a keyboard player.
void launcher_binds_delete_psx_gamepad(LauncherModel* model, unsigned player);
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int index, char* guid, int guid_cap, char* name, int name_cap);
int launcher_binds_psx_name_is_custom(const char* guid);
