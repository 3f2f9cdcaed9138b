#pragma once
// Widescreen modes and the present gate: the mode, the squash ratio, the
// activity stamps that decide frame by frame whether the picture is gameplay
// that may be widened, the margin every widened culling test derives from,
// the width of the picture being widened and the synchronisation of the
// renderer's wide target. Main thread only.
#include <cstdint>

#include "gpu/ws_config.h"

// Mode (0 off, 1 squash, 2 native-wide), target aspect and squash ratio.
extern int ws_mode;
extern int ws_cfg_num;
extern int ws_cfg_den;
extern int ws_xnum;
extern int ws_xden;
// Guest word read by the sprite-tag hook; 0 = no HUD anchor configured.
extern uint32_t ws_anchor_addr;
// Squash fixed-size HUD sprites by thirds.
extern int ws_hud_sprt;
// Precise normal-clip test in squash mode (the configured switch).
inline int& ws_precise_nclip_cfg = g_ws_config.precise_nclip;
// Margin in pixels when >= 0 (debug server only); -1 selects the computed one.
extern int ws_margin_override;

// Stores the mode, the aspect (a part <= 0 becomes 4 or 3), the sprite anchor
// and the HUD-sprite switch, derives the squash ratio and synchronises the
// renderer's wide target.
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
void gpu_ws_set_margin_override(int px);

// Activity stamps: low 32 bits of the host frame counter; -1000 at start.
extern int ws_last_3d_stamp;
extern int ws_ovh_count;
extern int ws_ovh_frame;  // -1 at start
extern int ws_ovh_prev;
extern int ws_last_ovh_stamp;
extern int ws_sust_ovh_stamp;
// Empties the per-frame cache of the movie test (a GPU reset does).
void ws_fmv_cache_reset(void);
// Frame of the last tagged sprite packet (-1000 at start).
extern int ws_last_tag_stamp;
// Projections of the current frame, its frame (-1 at start) and the count of
// the previous frame (0 unless that was the frame just before).
extern int ws_gte_count;
extern int ws_gte_frame;
extern int ws_gte_prev_verts;
// Last frame with 3 or more projections (game mode only), last frame with 48
// or more, and last such frame that directly followed another.
extern int ws_last_gte_stamp;
extern int ws_last_world3d_stamp;
extern int ws_sust_world3d_stamp;

// What the diagnostics see of the widescreen layer for the current frame.
struct WidescreenDebugInfo {
  int32_t squash_ratio_active;  // the squash ratio differs from 1:1
  int32_t squash_wide_now;      // ... and the gate does not force 4:3
  int32_t gate_match;           // the gate's gameplay test matched
  int32_t present_native_43;    // gpu_ws_present_native_43()
  int32_t x_margin;
  int32_t activation_margin;
  int32_t xnum, xden;
  int32_t mode;
  int32_t nw_extra;  // twice the native-wide offset
  uint64_t frame;    // host frame counter
  int32_t last_tag_stamp, last_3d_stamp;
  int32_t gte_prev_verts;
  int32_t sust_world3d_stamp;
  int32_t ovh_prev;
  int32_t sust_ovh_stamp;
  int32_t auto_ui_squash, auto_ui_dense;
  int32_t ui_prepass_rank;  // -1 when none
  uint64_t ui_candidates, ui_transforms;
  uint64_t cone_calls, cone_43_identity, cone_vanilla_keep, cone_visible_keep, cone_guard_keep,
      cone_hysteresis_keep, cone_outside_reject, cone_queue_reject;
  uint32_t cone_queue_highwater[3];
  uint64_t angle_calls, angle_43_identity;
  uint32_t angle_max_vanilla, angle_max_widened;
};
// Fills the record; null is ignored.
void gpu_ws_get_debug(WidescreenDebugInfo* info);

// 1 when the current frame must be presented as native 4:3 (0 with the mode off).
int gpu_ws_present_native_43(void);
// Width in GPU pixels of the picture being widened.
int ws_disp_w(void);
// Native-wide extra width on each side (0 unless native-wide is in force),
// twice that, and the width of the presented native-wide picture.
int ws_nw_offset(void);
int ws_nw_extra(void);
int ws_nw_present_width(void);
// 1 when the mode is native-wide and the gate allows widening.
int ws_native_wide_active(void);
// 1 (and the display x through x, which may be null) when native-wide is in
// force and the draw area overlaps the displayed rectangle.
int ws_display_viewport_draw_target(int32_t* x);
// Horizontal margin in screen pixels of the 4:3 picture (0: no widening),
// and the margin plus the activation guard (0 when the margin is not positive).
int32_t psx_ws_x_margin(void);
int32_t psx_ws_activation_margin(void);
// Reconfigures the renderer's wide surface for the current draw area.
void ws_nw_sync_target(void);
// 1 when precise NCLIP is configured, the squash ratio differs from 1:1 and
// the gate allows widening.
int gpu_ws_precise_nclip_enabled(void);
