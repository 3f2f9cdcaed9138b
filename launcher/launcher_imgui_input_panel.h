#pragma once
// The settings page's input panel: the switches that change how the emulated
// controllers are wired (multitap, analog sticks on multitap seats, the
// virtual stylus). Its registry availability is avail_input.
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

void draw_input_controls(LauncherModel* model, const LauncherTheme& theme);
