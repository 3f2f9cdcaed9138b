#pragma once
// The launcher's frame loop inside the open launcher window: runs until the
// model's result is set (1 PLAY, 3 PLAY and relaunch, 2 quit) or the window
// asks to close (result 2), and returns the result. On 1 and 3 it prepares
// the PS1 controllers for the game.
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"

int launcher_backend_run(LauncherPlatformWindow* window, LauncherModel* model, const LauncherTheme* theme);
