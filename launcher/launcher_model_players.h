#pragma once
// Players, input sources and binding capture in the launcher model. A capture
// is a small state machine: a view starts it, the frame loop delivers the next
// key or gamepad input to launcher_model_set_captured_key/_pad, and the view
// then saves the binding through the binding glue. "player" is clamped to
// 0..7 unless an operation says otherwise.
#include "launcher/launcher_model.h"

enum {
  LAUNCHER_SOURCE_NONE = 0,
  LAUNCHER_SOURCE_KEYBOARD = 1,
  LAUNCHER_SOURCE_GAMEPAD = 2,
};

// Players 0 and 1 only (negative counts as 0); a higher player changes nothing.
void launcher_model_set_pad_mode(LauncherModel* model, int player, int mode);
// player_count clamped to 1..8; on the PlayStation profile 2 unless the
// multitap is on. 0 for a null model.
int launcher_model_visible_player_count(const LauncherModel* model);
int launcher_model_active_button_count(const LauncherModel* model, int player);
int launcher_model_cycle_player_src(LauncherModel* model, int player);
void launcher_model_deadzone_delta(LauncherModel* model, int player, int delta);
void launcher_model_set_source(LauncherModel* model, int player, int kind, int32_t instance, const char* name,
                               const char* guid);
void launcher_model_set_mouse_source(LauncherModel* model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float sensitivity);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int button, int input);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float sensitivity);
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);

// Start a capture of pad input i of the selected player: 1 when started,
// otherwise the button limit (nothing changes).
int launcher_model_begin_capture(LauncherModel* model, int i);
int launcher_model_begin_capture_slot(LauncherModel* model, int i, int slot);
int launcher_model_begin_pad_capture(LauncherModel* model, int i);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
void launcher_model_begin_assist_capture(LauncherModel* model, int i, int from_pad);
void launcher_model_set_captured_key(LauncherModel* model, int32_t code);
void launcher_model_set_captured_pad(LauncherModel* model, int32_t code);
void launcher_model_reset_player_bindings(LauncherModel* model, int player);
void launcher_model_reset_assist_bindings(LauncherModel* model);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int i);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int i);
void launcher_model_cancel_camera_capture(LauncherModel* model);
const char* launcher_model_player_src_label(const LauncherModel* model, int player);
