/*
 * Declares the operations that buttons on the settings pages call on a shared LauncherModel. The
 * cycles and toggles take a mutable model and write to its settings record, while the labels take
 * a const model, so drawing a button cannot step a value. The predicates that end in offered are
 * the link to model start-up: launcher_model_init asks them whether a saved number is one a cycle
 * could have produced, and replaces it if not. A value added to a cycle must therefore be accepted
 * by its predicate too, or the user's choice is lost at the next start.
 */
#pragma once
// Display, audio and system settings of the launcher model: for each setting
// a cycle or toggle that steps the value in the settings record and a label
// that formats it for a button. A cycle whose feature the game description
// does not offer does nothing.
#include "launcher/launcher_model.h"

void launcher_model_cycle_scale(LauncherModel* model);
void launcher_model_toggle_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
void launcher_model_cycle_view_mode(LauncherModel* model);
void launcher_model_cycle_aspect(LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
// Start-up keeps the stored cell count within 1 to 16 and reads 0 as unset, which becomes 8, where
// the system profile offers cells.
int launcher_model_ws_cells_delta(LauncherModel* model, int delta);
void launcher_model_cycle_freq(LauncherModel* model);
void launcher_model_volume_delta(LauncherModel* model, int delta);
void launcher_model_cycle_window_size(LauncherModel* model);
void launcher_model_toggle_renderer(LauncherModel* model);
// Start-up clamps the stored factor to 1 through 4 when the feature is offered.
void launcher_model_cycle_supersampling(LauncherModel* model);
void launcher_model_cycle_aa(LauncherModel* model);
void launcher_model_toggle_texture_filter(LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
int launcher_model_toggle_geometry_correction(LauncherModel* model);
int launcher_model_geometry_correction_inert(const LauncherModel* model);
void launcher_model_toggle_perspective_texturing(LauncherModel* model);
int launcher_model_cycle_screen_kind(LauncherModel* model);
int launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model);
void launcher_model_toggle_spu_hq(LauncherModel* model);
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
void launcher_model_cycle_vsync(LauncherModel* model);
int launcher_model_toggle_skip_fmv(LauncherModel* model);
int launcher_model_toggle_turbo_loads(LauncherModel* model);
void launcher_model_cycle_fullscreen(LauncherModel* model);
int launcher_model_toggle_fullscreen(LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
// Start-up rounds the stored percentage down to a multiple of 5, at most 50, and copies the first
// pad's value to the second.
int launcher_model_cycle_deadzone_pct(LauncherModel* model);

// Whether a stored value is one the cycles offer.
bool launcher_rewind_depth_offered(int depth);
// A refused interval is replaced with 15 when settings are loaded or defaults restored.
bool launcher_rewind_interval_offered(int interval);
// A refused width becomes 960 at start-up, provided the game offers a window size.
bool launcher_window_width_offered(int width);
// A refused rate becomes 0 at start-up, provided frame interpolation is offered.
bool launcher_interp_fps_offered(int fps);

const char* launcher_model_scale_label(const LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
const char* launcher_model_display_layout_label(const LauncherModel* model);
const char* launcher_model_ws_cells_label(const LauncherModel* model);
const char* launcher_model_freq_label(const LauncherModel* model);
const char* launcher_model_window_size_label(const LauncherModel* model);
const char* launcher_model_renderer_label(const LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);
int launcher_model_aspect_offered(const LauncherModel* model, int i);
