/*
 * Turns C-style arguments into the one global widescreen record: switches are reduced to 0 or 1,
 * and pointer-and-count lists are copied into vectors that the record owns. Setters that change a
 * site list store first and then call ws_sites_rebuild, so the derived tables follow the record;
 * the angle and cone setters run their own rebuild before that one. Plain switches and numbers are
 * mostly just stored. The automatic-scan flags and the netplay viewport are kept in separate
 * globals, outside the record.
 */
#include "gpu/ws_config.h"

#include <algorithm>

#include "gpu/gpu.h"
#include "gpu/ws_aspect_cone.h"
#include "gpu/ws_mode.h"
#include "gpu/ws_sites.h"

WsConfig g_ws_config;

namespace {

// Gives an empty vector for a null pointer or a count of zero or less, so passing either one
// clears a list. Longer input is cut without notice: 70 entries with a max of 64 yield the first
// 64. With the default max, the largest int, nothing is cut.
std::vector<uint32_t> copy_list(const uint32_t* list, int n, int max = 0x7FFFFFFF) {
  if (!list || n <= 0) return {};
  return std::vector<uint32_t>(list, list + std::min(n, max));
}

int on_off(int on) { return on ? 1 : 0; }

// Shared cap of the site lists set below; entries past the 64th are dropped.
constexpr int kMaxSites = 64;

std::vector<uint32_t> site_list(const uint32_t* list, int n) { return copy_list(list, n, kMaxSites); }

// The list has to be replaced before the rebuild, which takes no arguments and so can only work
// from stored state.
void set_site_list(std::vector<uint32_t>& dst, const uint32_t* list, int n) {
  dst = site_list(list, n);
  ws_sites_rebuild();
}

}  // namespace

void gpu_ws_set_full_2d(int on) { g_ws_config.full_2d = on_off(on); }

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap) {
  // The array order is the index order of bg2d. A reader that indexes the record depends on it, so
  // a reordering here must be matched by the defaults in WsConfig.
  const uint32_t values[8] = {layer_base, ring_base,   map_size_addr,       layer_stride_addr,
                              ring_cols,  layer_count, layer_struct_stride, packet_cap};
  std::copy(values, values + 8, g_ws_config.bg2d);
}

void gpu_ws_set_gte_game_mode(int on) { g_ws_config.gte_game_mode = on_off(on); }
void gpu_ws_set_precise_nclip(int on) {
  g_ws_config.precise_nclip = on_off(on);
  gpu_pgxp_rederive_enable();
}

// The count is limited to 0 to 16, so -3 gives an empty list and 20 keeps the first 16 values. The
// address is stored even when the list ends up empty.
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count) {
  g_ws_config.gameplay_state_addr = addr;
  g_ws_config.gameplay_state_values = copy_list(values, std::clamp(count, 0, 16));
}

void gpu_ws_set_nw_hud_corners(int on) { g_ws_config.nw_hud_corners = on_off(on); }

void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
  g_ws_config.nw_left_hud_packet_lo = lo;
  g_ws_config.nw_left_hud_packet_hi = hi;
}

void gpu_ws_set_nw_backdrop(int on) { g_ws_config.nw_backdrop = on_off(on); }
void gpu_ws_set_nw_flat_backdrop(int on) { g_ws_config.nw_flat_backdrop = on_off(on); }
void gpu_ws_set_nw_phase_backdrop(int on) { g_ws_config.nw_phase_backdrop = on_off(on); }

void gpu_ws_set_nw_textured_edges(int on, int32_t scale) {
  g_ws_config.nw_textured_edges = on_off(on);
  g_ws_config.nw_textured_edge_scale = scale;
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* words, int count) {
  g_ws_config.signed_x_bound_addrs = site_list(addresses, count);
  g_ws_config.signed_x_bound_words = site_list(words, count);
  ws_sites_rebuild();
}

void gpu_ws_set_clear_reveal(int on) { g_ws_config.clear_reveal = on_off(on); }
// Values outside the range move to the nearest limit: -5 is stored as 0 and 300 as 256.
void gpu_ws_set_cull_guard_pixels(int32_t px) { g_ws_config.cull_guard_pixels = std::clamp(px, 0, 256); }
void gpu_ws_set_activation_guard_pixels(int32_t px) { g_ws_config.activation_guard_pixels = std::clamp(px, 0, 256); }

// All three lists are stored before the single rebuild, so the tables are not built from a mix of
// old and new lists.
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_n, const uint32_t* slti, int slti_n,
                                    const uint32_t* range, int range_n) {
  g_ws_config.bias_sites = site_list(bias, bias_n);
  g_ws_config.slti_sites = site_list(slti, slti_n);
  g_ws_config.range_sites = site_list(range, range_n);
  ws_sites_rebuild();
}

void gpu_ws_set_slti_lower_cull_sites(const uint32_t* list, int n) {
  set_site_list(g_ws_config.slti_lower_sites, list, n);
}
void gpu_ws_set_negsub_cull_sites(const uint32_t* list, int n) { set_site_list(g_ws_config.negsub_sites, list, n); }
void gpu_ws_set_vxrange_cull_sites(const uint32_t* list, int n) { set_site_list(g_ws_config.vxrange_sites, list, n); }
void gpu_ws_set_depth_cull_sites(const uint32_t* list, int n) { set_site_list(g_ws_config.depth_sites, list, n); }
void gpu_ws_set_plane_nx_sites(const uint32_t* list, int n) { set_site_list(g_ws_config.plane_nx_sites, list, n); }
void gpu_ws_set_xclip_load_sites(const uint32_t* list, int n) { set_site_list(g_ws_config.xclip_load_sites, list, n); }

void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* words, const uint32_t* results, int count) {
  // Clearing first means that a null in any of the three arrays leaves the list empty instead of
  // keeping old sites. The rebuild runs in that case too.
  g_ws_config.cull_keep.clear();
  if (addresses && words && results) {
    for (int i = 0; i < std::clamp(count, 0, kMaxSites); ++i)
      g_ws_config.cull_keep.push_back({addresses[i], words[i], results[i] != 0 ? 1u : 0u});
  }
  ws_sites_rebuild();
}

// Keeps only the low 29 bits of each address, which drops the MIPS segment: 0x80012340 and
// 0xA0012340 are both stored as 0x00012340. The words are kept in full.
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* words, int count) {
  g_ws_config.angle_sites.clear();
  if (addresses && words) {
    for (int i = 0; i < std::clamp(count, 0, kMaxSites); ++i)
      g_ws_config.angle_sites.push_back({addresses[i] & 0x1FFFFFFFu, words[i]});
  }
  ws_angle_sites_rebuild();
  ws_sites_rebuild();
}

void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* words, const uint32_t* thresholds,
                            const uint32_t* object_regs, const uint32_t* x_regs, const uint32_t* z_regs,
                            const uint32_t* y_regs, const uint8_t* queue_guards, int count, uint32_t forward_addr,
                            uint32_t object_type_offset, uint32_t hysteresis_pixels, uint32_t queue_reserve,
                            const uint32_t* queue_count_addrs, const uint32_t* queue_capacities,
                            const uint32_t* queue_type_masks) {
  // A missing register array gives register 0. Otherwise the number is masked to 0 to 31, the
  // width of a MIPS register field, so 0x24 becomes 4.
  auto reg = [](const uint32_t* list, int i) { return list ? (list[i] & 0x1Fu) : 0u; };
  g_ws_config.aspect_cone.clear();
  // Only addresses and words are required. A missing threshold array gives 0, while a missing
  // guard array turns the queue guard on for the site.
  if (addresses && words) {
    for (int i = 0; i < std::clamp(count, 0, kMaxSites); ++i) {
      g_ws_config.aspect_cone.push_back({addresses[i] & 0x1FFFFFFFu, words[i], thresholds ? thresholds[i] : 0u,
                                         reg(object_regs, i), reg(x_regs, i), reg(z_regs, i), reg(y_regs, i),
                                         queue_guards ? queue_guards[i] != 0 : true});
    }
  }
  g_ws_config.cone_forward_addr = forward_addr;
  g_ws_config.cone_object_type_offset = object_type_offset;
  g_ws_config.cone_hysteresis_pixels = hysteresis_pixels;
  g_ws_config.cone_queue_reserve = queue_reserve;
  // These entries are written even when no site was stored, and a null array resets its three
  // entries to 0 instead of leaving the previous ones.
  for (int i = 0; i < 3; ++i) {
    g_ws_config.cone_queue_count_addrs[i] = queue_count_addrs ? queue_count_addrs[i] : 0;
    g_ws_config.cone_queue_capacities[i] = queue_capacities ? queue_capacities[i] : 0;
    g_ws_config.cone_queue_type_masks[i] = queue_type_masks ? queue_type_masks[i] : 0;
  }
  ws_aspect_cone_rebuild();
  ws_sites_rebuild();
}

void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop) {
  ws_auto_cull_on_cfg = on_off(auto_cull);
  ws_auto_backdrop_on_cfg = on_off(auto_backdrop);
  ws_sites_rebuild();
}

// Unlike the site setters, a null or empty list here leaves the current values alone, so the
// defaults survive a call that gives only the other list.
void gpu_ws_set_cull_imms(const uint32_t* widths, int width_n, const uint32_t* heights, int height_n) {
  if (widths && width_n > 0) g_ws_config.screen_w_imms = copy_list(widths, width_n, 8);
  if (heights && height_n > 0) g_ws_config.screen_h_imms = copy_list(heights, height_n, 8);
  ws_sites_rebuild();
}


int g_ws_netplay_local_viewport = 0;
int g_ws_netplay_local_slot = 0;

void gpu_ws_set_netplay_local_viewport(int on, int slot) {
  g_ws_netplay_local_viewport = on_off(on);
  // Any slot other than 1 becomes 0. Both globals are set before ws_nw_sync_target, which receives
  // no arguments.
  g_ws_netplay_local_slot = slot == 1 ? 1 : 0;
  ws_nw_sync_target();
}
