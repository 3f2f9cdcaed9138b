/*
 * Defines the widescreen configuration record and declares the functions that fill it. A single
 * instance, g_ws_config, is shared in place: ws_hud_tags.h binds references to several of its
 * fields, so a stored value is visible there at once. The field initialisers are the state that
 * holds when a setter is not called, which is off or empty except for the bg2d values and the two
 * lists of screen immediates.
 */
#pragma once
// The widescreen switches and site lists of the game configuration, handed
// over by start-up once before the GPU is initialised. Every setter copies
// what it is given (counts and pixel values clamped) and rebuilds the site
// tables that depend on it; the widescreen adaptations read the record.
#include <cstdint>
#include <vector>

#include "core/game_constants.h"

// Setters keep the switches at 0 or 1. Code that writes a site list directly has to run the
// matching rebuild itself, or the derived tables keep describing the old list. The references in
// ws_hud_tags.h need the exact field types, so changing a type here means changing it there.
struct WsConfig {
  int auto_ui_squash = 0;
  int full_2d = 0;
  uint32_t bg2d[8] = {GAME_BG2D_LAYER_BASE, GAME_BG2D_RING_BASE, GAME_BG2D_MAP_SIZE_ADDR,
                      GAME_BG2D_LAYER_STRIDE_ADDR, GAME_BG2D_RING_COLS, GAME_BG2D_LAYER_COUNT,
                      GAME_BG2D_LAYER_STRUCT_STRIDE, GAME_BG2D_PACKET_CAP};
  int gte_game_mode = 0;
  int precise_nclip = 0;
  uint32_t gameplay_state_addr = 0;
  std::vector<uint32_t> gameplay_state_values;  // at most 16
  int nw_hud_corners = 0;
  // The defaults form an empty range, because the HUD test requires lo to be below hi.
  uint32_t nw_left_hud_packet_lo = 0, nw_left_hud_packet_hi = 0;
  int nw_backdrop = 0, nw_flat_backdrop = 0, nw_phase_backdrop = 0;
  int nw_textured_edges = 0;
  int32_t nw_textured_edge_scale = 0;
  std::vector<uint32_t> signed_x_bound_addrs, signed_x_bound_words;
  int clear_reveal = 0;
  int32_t cull_guard_pixels = 0, activation_guard_pixels = 0;
  // These address lists and those on the next line are stored as given, without masking, whereas
  // angle and cone addresses are reduced to 29 bits.
  std::vector<uint32_t> bias_sites, slti_sites, range_sites;
  std::vector<uint32_t> slti_lower_sites, negsub_sites, vxrange_sites, depth_sites, plane_nx_sites, xclip_load_sites;
  // The result is kept as 0 or 1, the two values that a set-less-than instruction can produce; the
  // setter turns any nonzero input into 1.
  struct KeepSite {
    uint32_t address, word, result;
  };
  std::vector<KeepSite> cull_keep;
  // The address has its top three bits cleared, so a full pc such as 0x80012340 must be masked the
  // same way before it is compared.
  struct AngleSite {
    uint32_t address, word;
  };
  std::vector<AngleSite> angle_sites;  // at most 64
  // The four register fields hold general register numbers from 0 to 31. A 0 also stands for an
  // array the caller did not give, so it cannot be told apart from a deliberate register 0.
  struct ConeSite {
    uint32_t address, word, threshold, object_reg, x_reg, z_reg, y_reg;
    bool queue_guard;
  };
  std::vector<ConeSite> aspect_cone;  // at most 64
  uint32_t cone_forward_addr = 0, cone_object_type_offset = 0, cone_hysteresis_pixels = 0, cone_queue_reserve = 0;
  uint32_t cone_queue_count_addrs[3] = {}, cone_queue_capacities[3] = {}, cone_queue_type_masks[3] = {};
  // Two widths cover both ways of writing one bound: for integers, x < 321 is the same test as x
  // <= 320.
  std::vector<uint32_t> screen_w_imms = {320, 321};  // at most 8 each
  std::vector<uint32_t> screen_h_imms = {224, 241};
  std::vector<uint32_t> backdrop_sites;  // at most 16, low 29 bits
};

extern WsConfig g_ws_config;

void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_full_2d(int on);
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_precise_nclip(int on);
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count);
void gpu_ws_set_nw_hud_corners(int on);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on, int32_t scale);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* words, int count);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_cull_guard_pixels(int32_t px);
void gpu_ws_set_activation_guard_pixels(int32_t px);
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_n, const uint32_t* slti, int slti_n,
                                    const uint32_t* range, int range_n);
// For this and the next five setters, a null list or a count of zero or less clears the stored
// list.
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* list, int n);
void gpu_ws_set_negsub_cull_sites(const uint32_t* list, int n);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* list, int n);
void gpu_ws_set_depth_cull_sites(const uint32_t* list, int n);
void gpu_ws_set_plane_nx_sites(const uint32_t* list, int n);
void gpu_ws_set_xclip_load_sites(const uint32_t* list, int n);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* words, const uint32_t* results, int count);
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* words, int count);
// The arrays from addresses to queue_guards need count entries each where given, but the last
// three pointers need exactly three entries each, whatever count is.
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* words, const uint32_t* thresholds,
                            const uint32_t* object_regs, const uint32_t* x_regs, const uint32_t* z_regs,
                            const uint32_t* y_regs, const uint8_t* queue_guards, int count, uint32_t forward_addr,
                            uint32_t object_type_offset, uint32_t hysteresis_pixels, uint32_t queue_reserve,
                            const uint32_t* queue_count_addrs, const uint32_t* queue_capacities,
                            const uint32_t* queue_type_masks);
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop);
void gpu_ws_set_cull_imms(const uint32_t* widths, int width_n, const uint32_t* heights, int height_n);
void psx_ws_set_backdrop_sites(const uint32_t* list, int n);

// The local split-screen viewport of a netplay session (off: 0, 0).
void gpu_ws_set_netplay_local_viewport(int on, int slot);
extern int g_ws_netplay_local_viewport;
extern int g_ws_netplay_local_slot;
