#pragma once
// Widescreen site tables and cull adjustments: guest instructions whose
// results are widened when the picture is wider than 4:3. The MIPS
// interpreter asks these tables at every instruction of the kinds below; with
// a margin of 0 every hook returns the unwidened result.
#include <cstdint>

#include "gpu/ws_mode.h"

// Site lists (addresses masked to their low 29 bits), each with its length;
// the interpreter asks a list only while it is non-empty.
extern uint32_t ws_explicit_bias_sites[64];
extern uint32_t ws_explicit_slti_sites[64];
extern uint32_t ws_explicit_range_sites[64];
extern uint32_t ws_explicit_slti_lower_sites[64];
extern uint32_t ws_explicit_negsub_sites[64];
extern uint32_t ws_explicit_vxrange_sites[64];
extern uint32_t ws_explicit_depth_sites[64];
extern uint32_t ws_explicit_plane_nx_sites[64];
extern uint32_t ws_explicit_xclip_load_sites[64];
struct WsCullKeepEntry {
  uint32_t address;
  uint32_t expected;  // the instruction word
  uint32_t result;    // forced result, 0 or 1
};
extern WsCullKeepEntry ws_cull_keep_sites[64];
extern uint32_t ws_signed_bound_addr[64];
extern uint32_t ws_signed_bound_expected[64];
// Screen width and height immediates of the automatic detection.
extern int32_t ws_cull_w_imms[8];
extern int ws_cull_w_n;
extern int32_t ws_cull_h_imms[8];
extern int ws_cull_h_n;
extern int ws_explicit_bias_n;
extern int ws_explicit_slti_n;
extern int ws_explicit_range_n;
extern int ws_explicit_slti_lower_n;
extern int ws_explicit_negsub_n;
extern int ws_explicit_vxrange_n;
extern int ws_explicit_depth_n;
extern int ws_explicit_plane_nx_n;
extern int ws_explicit_xclip_load_n;
extern int ws_cull_keep_n;
extern int ws_signed_bound_count;
extern int ws_auto_cull_on_cfg;
extern int ws_auto_backdrop_on_cfg;

// Rebuilds every site table and the site filter from the game configuration
// (angle and cone tables included) and recomputes the interpreter's hook word.
void ws_sites_rebuild(void);

// 0 when no configured site of any kind can be at pc; 1 when one may be.
// A hash bit per address: it spares the list scans for the instructions of
// the forms with sites that are no site.
extern uint64_t ws_site_filter[1024];
inline int ws_site_filter_hit(uint32_t pc) {
  const uint32_t h = (((pc & 0x1FFFFFFFu) >> 2) * 0x9E3779B1u) >> 16;
  return (int)((ws_site_filter[h >> 6] >> (h & 63)) & 1u);
}

// Membership tests (addresses compared on their low 29 bits).
int psx_ws_is_cull_bias_site(uint32_t address);
int psx_ws_is_cull_slti_site(uint32_t address);
int psx_ws_is_cull_range_site(uint32_t address);
int psx_ws_is_cull_slti_lower_site(uint32_t address);
int psx_ws_is_cull_negsub_site(uint32_t address);
int psx_ws_is_cull_vxrange_site(uint32_t address);
int psx_ws_is_cull_depth_site(uint32_t address);
int psx_ws_is_cull_plane_nx_site(uint32_t address);
int psx_ws_is_cull_xclip_load_site(uint32_t address);
int psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t word);
int psx_ws_is_cull_w_imm(int32_t imm);
int psx_ws_auto_cull_on(void);
// 1 when (address, word) is a keep site, with its result through out.
int psx_ws_cull_keep_site(uint32_t address, uint32_t word, uint32_t plain, uint32_t* out);

// Widened tests and bounds.
uint32_t psx_ws_cull_slti(int32_t v, int32_t b);
uint32_t psx_ws_cull_slti_lower(int32_t v, uint32_t w);
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t b);
uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t r);
int psx_ws_cull_bltz(int32_t v);
int32_t psx_ws_xclip_bound(int32_t b);
int32_t psx_ws_player_x_bound(int32_t b);
int32_t psx_ws_depth_bound(int32_t b);
int32_t psx_ws_plane_nx(int32_t n);
uint32_t psx_ws_cull_keep_result(uint32_t plain, uint32_t forced);

// Automatic detection of screen-cull tests in guest code: 1 when the code
// around pc compares against both a screen width and a screen height
// (cached per pc, code generation and instruction word).
int ws_cull_site(uint32_t pc);
int psx_ws_func_has_screen_cull(const uint32_t* words, int n);
int psx_ws_cull_bltz_at(const uint32_t* words, int n, int index);
