#pragma once
// The settings page's audio panel: sample rate, volume, output device,
// high-quality SPU, MSU-1 music and the game's language.
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// Whether the profile lets the user choose the output rate (its audio_panel
// value non-zero hides the choice).
bool audio_sample_rate_shown(const LauncherModel* model);
// The named devices the device list offers after "(system default)", in
// list order (null and empty names left out).
std::vector<const char*> audio_device_items(const LauncherModel* model);

void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
