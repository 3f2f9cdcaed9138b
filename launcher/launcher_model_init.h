#pragma once
// Start and end of a launcher run's model: filling it from the game
// description and the caller's settings (clamped to what the game offers),
// copying the edited settings back on PLAY, and restoring the factory
// defaults a game description may carry.
#include "launcher/launcher_model.h"

// settings and game_info may be null; initial_path is the image to preselect.
void launcher_model_init(LauncherModel* model, const CorvaneLauncherCSettings* settings,
                         const CorvaneLauncherCGameInfo* game_info, const char* initial_path);
// Copies the model's settings whole into the caller's record (null is ignored).
void launcher_model_commit(const LauncherModel* model, CorvaneLauncherCSettings* settings);

int launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);

// Case-insensitive comparison of ASCII letters; other bytes must be equal.
bool lps_streq_ci(const char* a, const char* b);

// Why the mods are off or the last mod change failed, from the mod provider
// ("" when nothing is wrong); the mods page and the footer show it.
const char* launcher_mods_problem(const LauncherModel* model);
