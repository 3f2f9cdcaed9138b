/*
 * Moves the launcher's display, sound, rewind and similar settings to their next choice and gives
 * the text that shows the current one. Fixed choices sit in small tables; cycling walks a table
 * and the offered checks search it, so both follow a change to its entries. Choices supplied by
 * the game or console are stepped by index instead. Labels take a const model: an odd stored value
 * is shown clamped or as a default, and stays stored until an operation replaces it.
 */
#include "launcher/launcher_model_display.h"

#include <cstdio>
#include <cstring>

namespace {

const int kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
const char* const kScreenKindNames[] = {"Raw", "CRT", "Composite", "Trinitron"};
const char* const kAspectLabels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kFullscreenNames[] = {"Off", "Borderless", "Exclusive"};
// Table order is cycling order: 48000 is followed by 32040, which wraps to 32000.
const int kSampleRates[] = {32000, 44100, 48000, 32040};
const int kWindowWidths[] = {960, 1280, 1600, 1920};
const int kAaSamples[] = {0, 2, 4, 8};
const int kFmvFilters[] = {1, 2, 3, 4};
const int kRewindDepths[] = {50, 100, 150, 200};
const int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
const int kVsyncModes[] = {1, 2, 3};

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The entry after v in a cyclic table; a value not in it goes to other.
template <int N>
int step_cycle(const int (&table)[N], int v, int other) {
  // The modulo joins the last entry to the first: with the window widths, 1600 gives 1920 and 1920
  // gives 960.
  for (int i = 0; i < N; ++i)
    if (table[i] == v) return table[(i + 1) % N];
  return other;
}

template <int N>
bool in_table(const int (&table)[N], int v) {
  for (int x : table)
    if (x == v) return true;
  return false;
}

// Index after i in a list of n entries; a negative index counts as 0.
int step_index(int i, int n) { return ((i < 0 ? 0 : i) + 1) % n; }

// Every nonzero value counts as on and becomes 0, so the result is 0 or 1.
void flip(int32_t& v) { v = v ? 0 : 1; }

bool has_list(const char* const* names, int count) { return names && count > 0; }

// Needs a non-null list with at least one entry, since the clamp's upper end is count - 1; callers
// check has_list first or pass a built-in table. A null entry reads as an empty text.
const char* list_name(const char* const* names, int count, int i) {
  const char* name = names[clamp_int(i, 0, count - 1)];
  return name ? name : "";
}

// A stored adaptive_view setting has no effect in a game that does not offer the feature.
bool adaptive_on(const LauncherModel* m) { return m->adaptive_view_offered && m->settings.adaptive_view; }
// Bits 1 and 2 stand for the 16:9 and 21:9 entries of kAspectLabels, so a bit number is also an
// aspect index.
bool mask_bit(const LauncherModel* m, int bit) { return (m->aspect_mask >> bit) & 1u; }

int screen_kind_count(const LauncherModel* m) {
  const LauncherSystemProfile* p = m->profile;
  // The fallback 4 is the length of kScreenKindNames, which the label uses under the same
  // condition.
  return p && has_list(p->screen_kinds, p->screen_kind_count) ? p->screen_kind_count : 4;
}

// The next offered ratio after index i without an aspect-name list, or -1 past the last.
int next_offered_ratio(const LauncherModel* m, int i) {
  // With only bit 2 set, index 0 skips straight to 2, and 2 then gives -1. Callers choose what
  // follows the last ratio.
  if (i <= 0 && mask_bit(m, 1)) return 1;
  if (i <= 1 && mask_bit(m, 2)) return 2;
  return -1;
}

}  // namespace

// These checks accept exactly the values in the matching cycle's table, so 100 is an offered depth
// and 120 is not.
bool launcher_rewind_depth_offered(int depth) { return in_table(kRewindDepths, depth); }
bool launcher_rewind_interval_offered(int interval) { return in_table(kRewindIntervals, interval); }
bool launcher_window_width_offered(int width) { return in_table(kWindowWidths, width); }
bool launcher_interp_fps_offered(int fps) { return in_table(kInterpFpsTable, fps); }

void launcher_model_cycle_scale(LauncherModel* m) {
  if (!m) return;
  int32_t& v = m->settings.window_scale;
  // Scale 5 goes to 6, and 6 wraps to 1.
  v = v <= 5 ? v + 1 : 1;
}

void launcher_model_toggle_filter(LauncherModel* m) {
  if (!m) return;
  flip(m->settings.linear_filter);
  // The filter label tests sharp_scaling first, so leaving it set would hide the linear filter
  // just switched on.
  if (m->settings.linear_filter && m->sharp_scaling_offered) m->settings.sharp_scaling = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel* m) {
  if (!m || !m->sharp_scaling_offered) return;
  CorvaneLauncherCSettings& s = m->settings;
  // Two flags hold three states, stepped Nearest, Linear, Sharp fractional and back to Nearest.
  // Each branch leaves at most one flag set.
  if (s.sharp_scaling) {
    s.sharp_scaling = 0;
    s.linear_filter = 0;
  } else if (s.linear_filter) {
    s.sharp_scaling = 1;
    s.linear_filter = 0;
  } else {
    s.linear_filter = 1;
  }
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
  if (m && m->affine_smoothing_offered) flip(m->settings.affine_smoothing);
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
  if (m && m->widescreen_offered) flip(m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
  if (m && m->adaptive_view_offered) flip(m->settings.adaptive_view);
}

// Walks the fixed ratios first, then adaptive view if it is offered, then starts again. The ratios
// come from the aspect-name list if there is one, else from aspect_mask, else from the widescreen
// flag. The label function tests the same sources in the same order, so a change here needs one
// there.
void launcher_model_cycle_view_mode(LauncherModel* m) {
  if (!m) return;
  CorvaneLauncherCSettings& s = m->settings;
  const bool adaptive_offered = m->adaptive_view_offered;
  if (adaptive_on(m)) {
    // From adaptive view back to the first ratio (Native without a mask).
    s.adaptive_view = 0;
    // Reset the field that the active source uses: aspect_index for a list or mask, the widescreen
    // flag otherwise.
    if (has_list(m->aspect_names, m->aspect_name_count) || m->aspect_mask) {
      s.aspect_index = 0;
    } else {
      s.widescreen = 0;
    }
    return;
  }
  if (has_list(m->aspect_names, m->aspect_name_count)) {
    const int next = (s.aspect_index < 0 ? 0 : s.aspect_index) + 1;
    // With three names and adaptive view offered, the steps are 0, 1, 2, adaptive, 0. The index
    // stays at 2 during adaptive view and is reset on leaving it.
    if (next < m->aspect_name_count)
      s.aspect_index = next;
    else if (adaptive_offered)
      s.adaptive_view = 1;
    else
      s.aspect_index = 0;
    return;
  }
  if (m->aspect_mask == 0) {
    // With both features offered the steps are Native, 16:9 fixed, Adaptive, Native. Widescreen is
    // cleared on the way into adaptive view, so the two are not left on together here.
    if (s.widescreen) {
      s.widescreen = 0;
      if (adaptive_offered) s.adaptive_view = 1;
    } else if (m->widescreen_offered) {
      s.widescreen = 1;
    } else if (adaptive_offered) {
      s.adaptive_view = 1;
    }
    return;
  }
  // With mask 6 the steps are 4:3, 16:9, 21:9, then adaptive view or 4:3 again.
  const int next = next_offered_ratio(m, s.aspect_index);
  if (next >= 0)
    s.aspect_index = next;
  else if (adaptive_offered)
    s.adaptive_view = 1;
  else
    s.aspect_index = 0;
}

void launcher_model_cycle_aspect(LauncherModel* m) {
  if (!m) return;
  CorvaneLauncherCSettings& s = m->settings;
  // The ratio is left alone while adaptive view is on in either fullscreen mode; in a window it
  // can still be stepped. Unlike the view-mode cycle, this one does not touch adaptive_view.
  if (adaptive_on(m) && s.fullscreen != 0) return;
  if (has_list(m->aspect_names, m->aspect_name_count)) {
    s.aspect_index = step_index(s.aspect_index, m->aspect_name_count);
  } else if (m->aspect_mask) {
    const int next = next_offered_ratio(m, s.aspect_index);
    s.aspect_index = next >= 0 ? next : 0;
  }
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
  if (!m || !has_list(m->layout_names, m->layout_count)) return;
  m->settings.layout_index = step_index(m->settings.layout_index, m->layout_count);
}

int launcher_model_ws_cells_delta(LauncherModel* m, int delta) {
  if (!m || !m->profile || !m->profile->ws_cells_offered) return 0;
  // A stored 0 stands for the default of 8 cells, so a delta of 1 from there stores 9. The stored
  // result lies in 1..16, which leaves a return value of 0 to mean that nothing was changed.
  const int cells = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
  m->settings.ws_cells = clamp_int(cells + delta, 1, 16);
  return m->settings.ws_cells;
}

void launcher_model_cycle_freq(LauncherModel* m) {
  if (m) m->settings.sample_rate = step_cycle(kSampleRates, m->settings.sample_rate, 32000);
}

void launcher_model_volume_delta(LauncherModel* m, int delta) {
  // The sum stops at the ends instead of wrapping: 95 plus 10 gives 100.
  if (m) m->settings.volume = clamp_int(m->settings.volume + delta, 0, 100);
}

void launcher_model_cycle_window_size(LauncherModel* m) {
  // The label shows a width of 0 or less as 960, and the fallback 1280 is the entry after that.
  if (m) m->settings.window_width = step_cycle(kWindowWidths, m->settings.window_width, 1280);
}

void launcher_model_toggle_renderer(LauncherModel* m) {
  if (!m) return;
  int32_t& r = m->settings.renderer;
  if (has_list(m->renderer_names, m->renderer_name_count))
    r = step_index(r, m->renderer_name_count);
  else
    flip(r);
}

void launcher_model_cycle_supersampling(LauncherModel* m) {
  if (!m) return;
  int32_t& v = m->settings.supersampling;
  // Runs 1, 2, 3, 4 and back to 1. A value of 0 or less is displayed as 1x, so it goes to 2 just
  // as 1 does.
  v = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

void launcher_model_cycle_aa(LauncherModel* m) {
  if (m) m->settings.antialiasing = step_cycle(kAaSamples, m->settings.antialiasing, 0);
}

void launcher_model_toggle_texture_filter(LauncherModel* m) {
  if (m) flip(m->settings.texture_filter);
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
  // An unlisted value is displayed as Bicubic, the label of the last entry, so it moves on to 1 as
  // 4 does.
  if (m && m->fmv_filter_offered) m->settings.fmv_filter = step_cycle(kFmvFilters, m->settings.fmv_filter, 1);
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
  if (!m || !m->shader_offered) return;
  std::snprintf(m->settings.shader_path, sizeof m->settings.shader_path, "%s", path ? path : "");
  // A non-empty path also forces present_mode 2 and renderer 1. An empty or null path only empties
  // the text, and clearing the path later does not bring the earlier two values back.
  if (m->settings.shader_path[0]) {
    m->settings.present_mode = 2;
    m->settings.renderer = 1;
  }
}

void launcher_model_clear_shader_path(LauncherModel* m) {
  if (m && m->shader_offered) m->settings.shader_path[0] = '\0';
}

int launcher_model_toggle_geometry_correction(LauncherModel* m) {
  if (!m) return 0;
  flip(m->settings.geometry_correction);
  return m->settings.geometry_correction;
}

// Tells the caller that geometry correction is switched on while supersampling is below 2; the
// setting itself is kept.
int launcher_model_geometry_correction_inert(const LauncherModel* m) {
  return m && m->settings.geometry_correction && m->settings.supersampling < 2 ? 1 : 0;
}

void launcher_model_toggle_perspective_texturing(LauncherModel* m) {
  if (m) flip(m->settings.perspective_texturing);
}

int launcher_model_cycle_screen_kind(LauncherModel* m) {
  if (!m) return 0;
  m->settings.screen_kind = step_index(m->settings.screen_kind, screen_kind_count(m));
  // The result is not the new index: it is 1 when the cycle has come round to the first kind, as
  // from 3 to 0 with the built-in four, and 0 otherwise.
  return m->settings.screen_kind == 0 ? 1 : 0;
}

int launcher_model_toggle_frame_interp(LauncherModel* m) {
  if (!m) return 0;
  flip(m->settings.frame_interp);
  return m->settings.frame_interp;
}

void launcher_model_cycle_interp_fps(LauncherModel* m) {
  // After 240 comes 0, the display's own refresh rate, and then 90.
  if (m) m->settings.interp_fps = step_cycle(kInterpFpsTable, m->settings.interp_fps, 90);
}

void launcher_model_toggle_spu_hq(LauncherModel* m) {
  if (m) flip(m->settings.spu_hq);
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
  if (m && m->rewind_offered) flip(m->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
  // An unlisted depth is displayed as 50, so the step goes to 100, the entry after it. The
  // interval cycle pairs 15 with 30 in the same way; changing a label's default means changing the
  // fallback too.
  if (m && m->rewind_offered) m->settings.rewind_depth = step_cycle(kRewindDepths, m->settings.rewind_depth, 100);
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
  if (m && m->rewind_offered)
    m->settings.rewind_interval = step_cycle(kRewindIntervals, m->settings.rewind_interval, 30);
}

void launcher_model_cycle_vsync(LauncherModel* m) {
  // Steps On, Off, Adaptive. An unlisted mode reads as On and therefore goes to 2, which is Off.
  if (m && m->vsync_offered) m->settings.vsync = step_cycle(kVsyncModes, m->settings.vsync, 2);
}

int launcher_model_toggle_skip_fmv(LauncherModel* m) {
  if (!m) return 0;
  flip(m->settings.skip_fmv);
  return m->settings.skip_fmv;
}

int launcher_model_toggle_turbo_loads(LauncherModel* m) {
  if (!m) return 0;
  flip(m->settings.turbo_loads);
  return m->settings.turbo_loads;
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
  if (!m) return;
  int32_t& v = m->settings.fullscreen;
  // Steps Off, Borderless, Exclusive and back; a negative value is displayed as Off and so goes to
  // 1.
  v = v < 0 ? 1 : v >= 2 ? 0 : v + 1;
}

int launcher_model_toggle_fullscreen(LauncherModel* m) {
  if (!m) return 0;
  // Either fullscreen mode turns to Off, and Off turns to Borderless; Exclusive is reached only
  // through the cycle.
  m->settings.fullscreen = m->settings.fullscreen ? 0 : 1;
  return m->settings.fullscreen;
}

void launcher_model_cycle_language(LauncherModel* m) {
  if (!m || !has_list(m->language_names, m->language_count)) return;
  m->settings.language = step_index(m->settings.language, m->language_count);
}

int launcher_model_cycle_deadzone_pct(LauncherModel* m) {
  if (!m) return 0;
  // Integer division rounds down to a multiple of 5 before the step, so 12 gives 15 and 47 gives
  // 50. From 50 the sum is 55, which wraps to 0.
  int v = clamp_int(m->settings.deadzone_pct[0], 0, 50) / 5 * 5 + 5;
  if (v > 50) v = 0;
  // Both entries get the same value, and the label and the next step read only the first.
  m->settings.deadzone_pct[0] = m->settings.deadzone_pct[1] = v;
  return v;
}

const char* launcher_model_scale_label(const LauncherModel* m) {
  // Six digits, the "x" and the terminating zero fill these 8 bytes exactly.
  static char text[8];
  if (!m) return "";
  // Scales are 1..6; the cap only keeps the text inside its buffer.
  std::snprintf(text, sizeof text, "%dx", clamp_int(m->settings.window_scale, 1, 999999));
  return text;
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
  if (!m) return "";
  return m->settings.sharp_scaling ? "Sharp fractional" : m->settings.linear_filter ? "Linear" : "Nearest";
}

const char* launcher_model_view_mode_label(const LauncherModel* m) {
  if (!m) return "Native";
  // Adaptive view is tested first because aspect_index keeps its old ratio while adaptive view is
  // on.
  if (adaptive_on(m)) return "Adaptive";
  if (has_list(m->aspect_names, m->aspect_name_count))
    return list_name(m->aspect_names, m->aspect_name_count, m->settings.aspect_index);
  if (m->aspect_mask == 0) return m->settings.widescreen ? "16:9 fixed" : "Native";
  return kAspectLabels[clamp_int(m->settings.aspect_index, 0, 2)];
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
  if (!m) return "";
  if (has_list(m->aspect_names, m->aspect_name_count))
    return list_name(m->aspect_names, m->aspect_name_count, m->settings.aspect_index);
  return kAspectLabels[clamp_int(m->settings.aspect_index, 0, 2)];
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
  if (!m) return "";
  if (has_list(m->layout_names, m->layout_count))
    return list_name(m->layout_names, m->layout_count, m->settings.layout_index);
  return "Default";
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
  static char text[16];
  if (!m) return "";
  // Stored 0 is displayed as 8 cells, the same default that the delta operation starts from.
  const int cells = m->settings.ws_cells == 0 ? 8 : clamp_int(m->settings.ws_cells, 1, 16);
  std::snprintf(text, sizeof text, "%d cells", cells);
  return text;
}

const char* launcher_model_freq_label(const LauncherModel* m) {
  static char text[16];
  if (!m) return "";
  std::snprintf(text, sizeof text, "%d Hz", m->settings.sample_rate);
  return text;
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
  static char text[32];
  if (!m) return "";
  const int width = m->settings.window_width <= 0 ? 960 : m->settings.window_width;
  const int aspect = m->settings.aspect_index;
  // Width 1280 gives 960 for 4:3, 720 for 16:9 and 548 for 21:9, with the fraction dropped.
  // Indices above 2 also use 21:9. The LL factor makes the product 64-bit, so a large width cannot
  // overflow it.
  const long long height = aspect <= 0   ? width * 3LL / 4
                           : aspect == 1 ? width * 9LL / 16
                                         : width * 9LL / 21;
  // The two escaped bytes are the UTF-8 multiplication sign.
  std::snprintf(text, sizeof text, "%d \xC3\x97 %lld", width, height);
  return text;
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
  if (!m) return "";
  const int r = m->settings.renderer;
  if (has_list(m->renderer_names, m->renderer_name_count))
    return list_name(m->renderer_names, m->renderer_name_count, r);
  // The game's own renderer names win over the console's pair of labels, and the built-in texts
  // come last. In both pairs a nonzero renderer takes the second text.
  if (m->profile && m->profile->renderer_labels) return m->profile->renderer_labels[r == 0 ? 0 : 1];
  return r == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
  static char text[24];
  if (!m) return "";
  const int v = m->settings.supersampling;
  std::snprintf(text, sizeof text, "%dx", v > 1 ? (v < 4 ? v : 4) : 1);
  return text;
}

const char* launcher_model_aa_label(const LauncherModel* m) {
  if (!m) return "";
  switch (m->settings.antialiasing) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // A sample count outside the table reads as "On", though the next cycle step turns it to 0,
    // which is Off.
    default: return "On";
  }
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
  if (!m) return "";
  return m->settings.texture_filter ? "Bilinear" : "Nearest";
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
  // A null model is treated as value 0 and so gives "Bicubic", not an empty text.
  switch (m ? m->settings.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
  if (!m) return "";
  const LauncherSystemProfile* p = m->profile;
  if (p && has_list(p->screen_kinds, p->screen_kind_count))
    return list_name(p->screen_kinds, p->screen_kind_count, m->settings.screen_kind);
  return list_name(kScreenKindNames, 4, m->settings.screen_kind);
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
  static char text[24];
  if (!m) return "";
  // 0 is a real choice in the table, not a missing value, so it gets its own text instead of "0
  // fps".
  if (m->settings.interp_fps == 0) return "Display refresh";
  std::snprintf(text, sizeof text, "%d fps", m->settings.interp_fps);
  return text;
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
  static char text[16];
  if (!m) return "";
  const int v = m->settings.rewind_depth;
  std::snprintf(text, sizeof text, "%d", in_table(kRewindDepths, v) ? v : 50);
  return text;
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
  static char text[16];
  if (!m) return "";
  const int v = m->settings.rewind_interval;
  std::snprintf(text, sizeof text, "%d", in_table(kRewindIntervals, v) ? v : 15);
  return text;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
  if (!m) return "";
  return m->settings.vsync == 2 ? "Off" : m->settings.vsync == 3 ? "Adaptive" : "On";
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
  if (!m) return "";
  return kFullscreenNames[clamp_int(m->settings.fullscreen, 0, 2)];
}

const char* launcher_model_language_label(const LauncherModel* m) {
  if (!m || !has_list(m->language_names, m->language_count)) return "";
  return list_name(m->language_names, m->language_count, m->settings.language);
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
  static char text[8];
  if (!m) return "";
  // The value is clamped but not rounded to 5, so a stored 12 is displayed as 12% until the next
  // step makes it 15.
  std::snprintf(text, sizeof text, "%d%%", clamp_int(m->settings.deadzone_pct[0], 0, 50));
  return text;
}

int launcher_model_aspect_offered(const LauncherModel* m, int i) {
  if (!m) return 0;
  // Index 0, the native 4:3 ratio, is offered whatever the mask says. With mask 2, index 1 gives 1
  // and index 2 gives 0. Aspect names supplied by the game are not consulted.
  if (i == 0) return 1;
  if (i == 1 || i == 2) return mask_bit(m, i) ? 1 : 0;
  return 0;
}
