#pragma once
// The settings page's hotkeys panel: the host hotkeys the game's profile uses,
// each with a button that starts a capture of the key to bind (the frame loop
// takes that key).
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// Bit i set when hotkey i is listed: the profile's mask (0x7FF, hotkeys
// 0..10, without a profile), plus the three solar hotkeys when the game has
// a solar sensor.
uint32_t hotkeys_mask(const LauncherModel* model);
// Table columns for an available width: one per 280 pixels, 1..3.
int hotkeys_columns(float avail_width);

void draw_hotkeys_controls(LauncherModel* model, const LauncherTheme& theme);
