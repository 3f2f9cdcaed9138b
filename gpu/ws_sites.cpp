// Widescreen site tables in their resting state: no site is configured, no
// automatic detection is switched on and the margin is 0, so every hook gives
// the unwidened result of the instruction it stands for.
#include "gpu/ws_sites.h"

int ws_explicit_bias_n = 0;
int ws_explicit_slti_n = 0;
int ws_explicit_range_n = 0;
int ws_explicit_slti_lower_n = 0;
int ws_explicit_negsub_n = 0;
int ws_explicit_vxrange_n = 0;
int ws_explicit_depth_n = 0;
int ws_explicit_plane_nx_n = 0;
int ws_explicit_xclip_load_n = 0;
int ws_cull_keep_n = 0;
int ws_signed_bound_count = 0;
int ws_auto_cull_on_cfg = 0;
int ws_auto_backdrop_on_cfg = 0;

int32_t psx_ws_x_margin(void) { return 0; }

int psx_ws_is_cull_bias_site(uint32_t) { return 0; }
int psx_ws_is_cull_slti_site(uint32_t) { return 0; }
int psx_ws_is_cull_range_site(uint32_t) { return 0; }
int psx_ws_is_cull_slti_lower_site(uint32_t) { return 0; }
int psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
int psx_ws_is_cull_vxrange_site(uint32_t) { return 0; }
int psx_ws_is_cull_depth_site(uint32_t) { return 0; }
int psx_ws_is_cull_plane_nx_site(uint32_t) { return 0; }
int psx_ws_is_cull_xclip_load_site(uint32_t) { return 0; }
int psx_ws_is_signed_x_bound_site(uint32_t, uint32_t) { return 0; }
int psx_ws_is_cull_w_imm(int32_t) { return 0; }
int psx_ws_auto_cull_on(void) { return ws_auto_cull_on_cfg; }
int psx_ws_cull_keep_site(uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }

uint32_t psx_ws_cull_slti(int32_t v, int32_t b) { return v < b ? 1u : 0u; }
uint32_t psx_ws_cull_slti_lower(int32_t v, uint32_t w) { return v < (int32_t)(int16_t)(w & 0xFFFF) ? 1u : 0u; }
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t b) { return (uint32_t)(int32_t)(int16_t)(v & 0xFFFF) < b ? 1u : 0u; }
uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t r) {
  return (uint16_t)v < (uint32_t)(int32_t)(int16_t)(r & 0xFFFF) ? 1u : 0u;
}
int psx_ws_cull_bltz(int32_t v) { return v < 0 ? 1 : 0; }
int32_t psx_ws_xclip_bound(int32_t b) { return b; }
int32_t psx_ws_player_x_bound(int32_t b) { return b; }
int32_t psx_ws_depth_bound(int32_t b) { return b; }
int32_t psx_ws_plane_nx(int32_t n) { return n; }
uint32_t psx_ws_cull_keep_result(uint32_t plain, uint32_t) { return plain; }
int32_t psx_ws_activation_margin(void) { return 0; }

int ws_cull_site(uint32_t) { return 0; }
int psx_ws_func_has_screen_cull(const uint32_t*, int) { return 0; }
int psx_ws_cull_bltz_at(const uint32_t*, int, int) { return 0; }
