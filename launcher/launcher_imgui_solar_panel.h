#pragma once
// The solar sensor settings: where the cartridge's light sensor reads from
// (the live sunlight at the user's postal code, or a fixed level) and the
// irradiance that counts as full sun.
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// The full-sun value shown and edited: 900 W/m² when none is stored (0 or less).
int solar_full_sun_shown(const LauncherModel* model);

// The panel's body (the postal code and country keep their edit buffers
// between frames while being edited).
void draw_solar_controls(LauncherModel* model, const LauncherTheme& theme);
