#pragma once
// The controller configuration view (view 2) for the selected player: its
// input source with the gamepad's rename and delete actions and the stick
// deadzone, the Transfer Pak tile, mouse settings, the live motion-sensor
// meter, a camera mod's key table, the binding tables, the Zapper options
// and the assist or host shortcuts. Each section shows only when the game
// offers it.
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"

void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);

// Player 1's motion sensor as the meter shows it: the pad found for player 1
// among the polled ones, its rate (rad/s) and the scaled output.
struct GyroReading {
  bool pad_found;
  bool has_gyro;
  float rate;
  float output;  // -1536..1536
  const char* status;  // untranslated
};
// -128 x rate x sensitivity, clamped to -1536..1536.
float gyro_meter_output(float rate, float sensitivity);
GyroReading gyro_reading(const LauncherModel* model, const LauncherGamepadInfo* pads, int count);

// The first feature of the mod provider that is enabled and brings camera
// controls; -1 when none (or the provider cannot list features).
int camera_feature_index(const CorvaneLauncherCModProvider* provider);

// The motion and camera sections (player 1 only).
void draw_config_motion(LauncherModel* model, const LauncherTheme& theme);
void draw_config_camera(LauncherModel* model, const LauncherTheme& theme);
