// Widescreen modes, the present gate, the margin and the wide-target
// synchronisation. Frames are the low 32 bits of the host frame counter and
// every staleness test subtracts unsigned, so the -1000 start stamps count as
// long ago.
#include "gpu/ws_mode.h"

#include "core/env_switch.h"
#include "core/frame_count.h"
#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/ws_aspect_cone.h"
#include "gpu/ws_ui_group.h"
#include "gpu/ws_viewport.h"

int ws_mode = 0;
int ws_cfg_num = 4;
int ws_cfg_den = 3;
int ws_xnum = 1;
int ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int ws_hud_sprt = 0;
int ws_margin_override = -1;

int ws_last_3d_stamp = -1000;
int ws_ovh_count = 0;
int ws_ovh_frame = -1;
int ws_ovh_prev = 0;
int ws_last_ovh_stamp = -1000;
int ws_sust_ovh_stamp = -1000;
int ws_last_tag_stamp = -1000;
int ws_gte_count = 0;
int ws_gte_frame = -1;
int ws_gte_prev_verts = 0;
int ws_last_gte_stamp = -1000;
int ws_last_world3d_stamp = -1000;
int ws_sust_world3d_stamp = -1000;

namespace {

// Per-frame cache of the movie test (frame -1: nothing cached).
int s_ws_fmv_frame_cache = -1;
int s_ws_fmv_cached = 0;
int s_ws_force_2d_env = -1;

// Game mode keeps a picture wide this many frames after a few projections;
// a tag or a sustained overhang counts for a shorter while.
constexpr uint32_t kGteHoldFrames = 45;
constexpr uint32_t kTagHoldFrames = 2;
constexpr uint32_t kOverhangHoldFrames = 6;
// Frames of guest cycles an MDEC decode keeps the picture a movie.
constexpr uint32_t kMovieFrames = 30;

inline uint32_t frame_now(void) { return (uint32_t)s_frame_count; }
inline uint32_t since(uint32_t f, int stamp) { return f - (uint32_t)stamp; }

bool force_2d(void) { return psx_env_begins_with_1(s_ws_force_2d_env, "PSX_WS_FORCE_2D"); }

// The target aspect is wider than 4:3.
inline bool wider_than_43(void) { return ws_cfg_den * 4 < ws_cfg_num * 3; }

bool state_gate_configured(void) {
  return g_ws_config.gameplay_state_addr != 0 && !g_ws_config.gameplay_state_values.empty();
}

bool state_word_matches(void) {
  const uint32_t word = psx_read_word(g_ws_config.gameplay_state_addr);
  for (uint32_t v : g_ws_config.gameplay_state_values)
    if (v == word) return true;
  return false;
}

// The gameplay test the gate starts with: the state word matched, or without
// a state gate some switch or recent activity marks the frame as gameplay.
bool gate_match(uint32_t f) {
  if (state_gate_configured()) return state_word_matches();
  return g_ws_config.full_2d || force_2d() ||
         (g_ws_config.gte_game_mode && since(f, ws_last_gte_stamp) <= kGteHoldFrames) ||
         since(f, ws_last_tag_stamp) <= kTagHoldFrames;
}

// Movie test, once per frame: a 24-bit display or a recent MDEC decode.
int movie_now(uint32_t f) {
  if ((uint32_t)s_ws_fmv_frame_cache == f) return s_ws_fmv_cached;
  s_ws_fmv_frame_cache = (int)f;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  s_ws_fmv_cached = info.is_24bit ? 1 : (g_gpu_machine_ports.mdec_recently_active(kMovieFrames) ? 1 : 0);
  return s_ws_fmv_cached;
}

// Native-wide offset without the gate: the local viewport's side margin, else
// W x (3·num - 4·den) / (8·den) rounded half up.
int nw_offset_ungated(void) {
  int32_t margin = 0;
  if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &margin)) return margin;
  const int w = ws_disp_w();
  return (ws_cfg_den * 4 + (ws_cfg_num * 3 - ws_cfg_den * 4) * w) / (ws_cfg_den * 8);
}

int gcd(int a, int b) {
  while (b != 0) {
    const int r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

void ws_fmv_cache_reset(void) {
  s_ws_fmv_frame_cache = -1;
  s_ws_fmv_cached = 0;
}

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
  ws_mode = mode;
  ws_cfg_num = num > 0 ? num : 4;
  ws_cfg_den = den > 0 ? den : 3;
  ws_anchor_addr = anchor_addr;
  ws_hud_sprt = hud_sprt;
  ws_xnum = ws_xden = 1;
  if (mode == 1) {
    const int a = ws_cfg_num * 3, b = ws_cfg_den * 4, g = gcd(a, b);
    ws_xnum = b / g;
    ws_xden = a / g;
  }
  ws_nw_sync_target();
}

void gpu_ws_set_margin_override(int px) { ws_margin_override = px; }

void psx_ws_note_gte_project(int n) {
  const uint32_t f = frame_now();
  if ((uint32_t)ws_gte_frame != f) {
    ws_gte_prev_verts = (uint32_t)ws_gte_frame + 1 == f ? ws_gte_count : 0;
    ws_gte_count = 0;
    ws_gte_frame = (int)f;
  }
  ws_gte_count += n;
  if (g_ws_config.gte_game_mode) {
    if (ws_gte_count < 3) return;
    ws_last_gte_stamp = (int)f;
  }
  if (ws_gte_count >= 48 && (uint32_t)ws_last_world3d_stamp != f) {
    const uint32_t old = (uint32_t)ws_last_world3d_stamp;
    ws_last_world3d_stamp = (int)f;
    if (old + 1 == f) ws_sust_world3d_stamp = (int)f;
  }
}

int gpu_ws_present_native_43(void) {
  if (ws_mode == 0) return 0;
  const uint32_t f = frame_now();
  if (!gate_match(f)) return 1;
  const bool gameplay_switch = g_ws_config.full_2d || force_2d() || g_ws_config.gte_game_mode;
  if (!gameplay_switch && since(f, ws_sust_ovh_stamp) > kOverhangHoldFrames) return 1;
  return movie_now(f);
}

int ws_native_wide_active(void) { return ws_mode == 2 && !gpu_ws_present_native_43() ? 1 : 0; }

int gpu_ws_precise_nclip_enabled(void) {
  return ws_precise_nclip_cfg && ws_xnum != ws_xden && !gpu_ws_present_native_43() ? 1 : 0;
}

int ws_disp_w(void) {
  int32_t half = 0;
  if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
  return (int)gpu_display_width();
}

int ws_nw_offset(void) {
  if (ws_mode != 2 || !wider_than_43() || gpu_ws_present_native_43()) return 0;
  return nw_offset_ungated();
}

int ws_nw_extra(void) { return 2 * ws_nw_offset(); }

int ws_nw_present_width(void) {
  int32_t total = 0;
  if (g_ws_netplay_local_viewport && ws_local_viewport_layout(nullptr, nullptr, &total, nullptr)) return total;
  const int w = (int)gpu_display_width();
  return (w != 0 ? w : 320) + ws_nw_extra();
}

int32_t psx_ws_x_margin(void) {
  if (ws_margin_override >= 0) return ws_margin_override;
  if (ws_mode == 2 && wider_than_43()) return nw_offset_ungated() + g_ws_config.cull_guard_pixels;
  if (ws_xnum == ws_xden || gpu_ws_present_native_43()) return 0;
  return ((ws_xden - ws_xnum) * 160 + ws_xnum / 2) / ws_xnum + g_ws_config.cull_guard_pixels;
}

int32_t psx_ws_activation_margin(void) {
  const int32_t m = psx_ws_x_margin();
  return m > 0 ? m + g_ws_config.activation_guard_pixels : 0;
}

int ws_display_viewport_draw_target(int32_t* x) {
  if (!ws_native_wide_active()) return 0;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (d.display_disabled || d.is_24bit || d.width == 0 || d.lines == 0) return 0;
  const bool overlap = draw_area_right >= d.x && draw_area_left < d.x + d.width && draw_area_bottom >= d.y &&
                       draw_area_top < d.y + d.lines;
  if (!overlap) return 0;
  if (x) *x = (int32_t)d.x;
  return 1;
}

void ws_nw_sync_target(void) {
  if (!ws_native_wide_active()) {
    gr_wide_disable_target();
    return;
  }
  const int offset = ws_nw_offset();
  int32_t total = 0;
  const bool local = ws_local_viewport_layout(nullptr, nullptr, &total, nullptr) != 0;
  gr_wide_configure(local ? total : ws_disp_w() + 2 * offset, offset);
  int32_t x = 0;
  bool target = false;
  if (local) {
    target = ws_local_viewport_draw_target(&x) != 0;
  } else if (!g_ws_netplay_local_viewport) {
    target = ws_display_viewport_draw_target(&x) != 0;
    for (int32_t i = 0; !target && i < ws_fb_n; i++) {
      if (ws_fb_base[i] == draw_area_left) {
        x = (int32_t)draw_area_left;
        target = true;
      }
    }
  }
  if (target)
    gr_wide_set_target(x);
  else
    gr_wide_disable_target();
}

void gpu_ws_get_debug(WidescreenDebugInfo* info) {
  if (!info) return;
  const uint32_t f = frame_now();
  *info = WidescreenDebugInfo{};
  const int native_43 = gpu_ws_present_native_43();
  info->squash_ratio_active = ws_xnum != ws_xden ? 1 : 0;
  info->squash_wide_now = ws_xnum != ws_xden && !native_43 ? 1 : 0;
  info->gate_match = gate_match(f) ? 1 : 0;
  info->present_native_43 = native_43;
  info->x_margin = psx_ws_x_margin();
  info->activation_margin = psx_ws_activation_margin();
  info->xnum = ws_xnum;
  info->xden = ws_xden;
  info->mode = ws_mode;
  info->nw_extra = ws_nw_extra();
  info->frame = s_frame_count;
  info->last_tag_stamp = ws_last_tag_stamp;
  info->last_3d_stamp = ws_last_3d_stamp;
  info->gte_prev_verts = ws_gte_prev_verts;
  info->sust_world3d_stamp = ws_sust_world3d_stamp;
  info->ovh_prev = ws_ovh_prev;
  info->sust_ovh_stamp = ws_sust_ovh_stamp;
  info->auto_ui_squash = ws_auto_ui_squash;
  info->auto_ui_dense = ws_auto_ui_dense;
  info->ui_prepass_rank = ws_ui_prepass_rank == 0xFFFF ? -1 : (int32_t)ws_ui_prepass_rank;
  info->ui_candidates = ws_auto_ui_candidate_count;
  info->ui_transforms = ws_auto_ui_transform_count;
  info->cone_calls = ws_aspect_cone_calls;
  info->cone_43_identity = ws_aspect_cone_43_identity;
  info->cone_vanilla_keep = ws_aspect_cone_vanilla_keep;
  info->cone_visible_keep = ws_aspect_cone_visible_keep;
  info->cone_guard_keep = ws_aspect_cone_guard_keep;
  info->cone_hysteresis_keep = ws_aspect_cone_hysteresis_keep;
  info->cone_outside_reject = ws_aspect_cone_outside_reject;
  info->cone_queue_reject = ws_aspect_cone_queue_reject;
  for (int q = 0; q < 3; q++) info->cone_queue_highwater[q] = ws_aspect_cone_queue_highwater[q];
  info->angle_calls = ws_angle_calls;
  info->angle_43_identity = ws_angle_43_identity;
  info->angle_max_vanilla = ws_angle_max_vanilla;
  info->angle_max_widened = ws_angle_max_widened;
}
