// Widescreen site tables, their membership tests and the widened results.
// Every widened test evaluates the margin itself and gives the plain
// instruction's result while the margin is not positive.
#include "gpu/ws_sites.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/exec_hooks.h"
#include "gpu/ws_aspect_cone.h"
#include "gpu/ws_config.h"

uint32_t ws_explicit_bias_sites[64];
uint32_t ws_explicit_slti_sites[64];
uint32_t ws_explicit_range_sites[64];
uint32_t ws_explicit_slti_lower_sites[64];
uint32_t ws_explicit_negsub_sites[64];
uint32_t ws_explicit_vxrange_sites[64];
uint32_t ws_explicit_depth_sites[64];
uint32_t ws_explicit_plane_nx_sites[64];
uint32_t ws_explicit_xclip_load_sites[64];
int ws_explicit_bias_n = 0;
int ws_explicit_slti_n = 0;
int ws_explicit_range_n = 0;
int ws_explicit_slti_lower_n = 0;
int ws_explicit_negsub_n = 0;
int ws_explicit_vxrange_n = 0;
int ws_explicit_depth_n = 0;
int ws_explicit_plane_nx_n = 0;
int ws_explicit_xclip_load_n = 0;
WsCullKeepEntry ws_cull_keep_sites[64];
int ws_cull_keep_n = 0;
uint32_t ws_signed_bound_addr[64];
uint32_t ws_signed_bound_expected[64];
int ws_signed_bound_count = 0;
int32_t ws_cull_w_imms[8] = {320, 321};
int ws_cull_w_n = 2;
int32_t ws_cull_h_imms[8] = {224, 241};
int ws_cull_h_n = 2;
int ws_auto_cull_on_cfg = 0;
int ws_auto_backdrop_on_cfg = 0;
uint64_t ws_site_filter[1024];

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int kMaxSites = 64;
constexpr int kMaxImms = 8;

int fill(uint32_t* dst, const std::vector<uint32_t>& src) {
  const int n = (int)(src.size() < kMaxSites ? src.size() : kMaxSites);
  for (int i = 0; i < n; i++) dst[i] = src[i] & kPhysMask;
  return n;
}

int fill_imms(int32_t* dst, const std::vector<uint32_t>& src) {
  const int n = (int)(src.size() < kMaxImms ? src.size() : kMaxImms);
  for (int i = 0; i < n; i++) dst[i] = (int32_t)src[i];
  return n;
}

void filter_add(uint32_t address) {
  const uint32_t h = (((address & kPhysMask) >> 2) * 0x9E3779B1u) >> 16;
  ws_site_filter[h >> 6] |= uint64_t{1} << (h & 63);
}

void filter_add_list(const uint32_t* list, int n) {
  for (int i = 0; i < n; i++) filter_add(list[i]);
}

bool in_list(const uint32_t* list, int n, uint32_t address) {
  const uint32_t a = address & kPhysMask;
  for (int i = 0; i < n; i++)
    if (list[i] == a) return true;
  return false;
}

bool in_imms(const int32_t* list, int n, int32_t imm) {
  for (int i = 0; i < n; i++)
    if (list[i] == imm) return true;
  return false;
}

// b x num / den rounded half away from zero.
int32_t scale_rounded(int32_t b, int64_t num, int64_t den) {
  const int64_t p = (int64_t)b * num;
  const int64_t q = (std::llabs(p) * 2 + den) / (2 * den);
  return (int32_t)(p < 0 ? -q : q);
}

inline bool is_slti_or_sltiu(uint32_t w) { return (w >> 26) == 0x0A || (w >> 26) == 0x0B; }

inline bool width_test(uint32_t w) { return is_slti_or_sltiu(w) && psx_ws_is_cull_w_imm((int32_t)(w & 0xFFFF)); }

}  // namespace

void ws_sites_rebuild(void) {
  const WsConfig& c = g_ws_config;
  ws_explicit_bias_n = fill(ws_explicit_bias_sites, c.bias_sites);
  ws_explicit_slti_n = fill(ws_explicit_slti_sites, c.slti_sites);
  ws_explicit_range_n = fill(ws_explicit_range_sites, c.range_sites);
  ws_explicit_slti_lower_n = fill(ws_explicit_slti_lower_sites, c.slti_lower_sites);
  ws_explicit_negsub_n = fill(ws_explicit_negsub_sites, c.negsub_sites);
  ws_explicit_vxrange_n = fill(ws_explicit_vxrange_sites, c.vxrange_sites);
  ws_explicit_depth_n = fill(ws_explicit_depth_sites, c.depth_sites);
  ws_explicit_plane_nx_n = fill(ws_explicit_plane_nx_sites, c.plane_nx_sites);
  ws_explicit_xclip_load_n = fill(ws_explicit_xclip_load_sites, c.xclip_load_sites);
  ws_cull_keep_n = (int)(c.cull_keep.size() < kMaxSites ? c.cull_keep.size() : kMaxSites);
  for (int i = 0; i < ws_cull_keep_n; i++)
    ws_cull_keep_sites[i] = {c.cull_keep[i].address & kPhysMask, c.cull_keep[i].word, c.cull_keep[i].result};
  ws_signed_bound_count = fill(ws_signed_bound_addr, c.signed_x_bound_addrs);
  if ((int)c.signed_x_bound_words.size() < ws_signed_bound_count)
    ws_signed_bound_count = (int)c.signed_x_bound_words.size();
  for (int i = 0; i < ws_signed_bound_count; i++) ws_signed_bound_expected[i] = c.signed_x_bound_words[i];
  ws_cull_w_n = fill_imms(ws_cull_w_imms, c.screen_w_imms);
  ws_cull_h_n = fill_imms(ws_cull_h_imms, c.screen_h_imms);

  std::memset(ws_site_filter, 0, sizeof ws_site_filter);
  filter_add_list(ws_explicit_bias_sites, ws_explicit_bias_n);
  filter_add_list(ws_explicit_slti_sites, ws_explicit_slti_n);
  filter_add_list(ws_explicit_range_sites, ws_explicit_range_n);
  filter_add_list(ws_explicit_slti_lower_sites, ws_explicit_slti_lower_n);
  filter_add_list(ws_explicit_negsub_sites, ws_explicit_negsub_n);
  filter_add_list(ws_explicit_vxrange_sites, ws_explicit_vxrange_n);
  filter_add_list(ws_explicit_depth_sites, ws_explicit_depth_n);
  filter_add_list(ws_explicit_plane_nx_sites, ws_explicit_plane_nx_n);
  filter_add_list(ws_explicit_xclip_load_sites, ws_explicit_xclip_load_n);
  filter_add_list(ws_signed_bound_addr, ws_signed_bound_count);
  for (int i = 0; i < ws_cull_keep_n; i++) filter_add(ws_cull_keep_sites[i].address);
  for (int i = 0; i < ws_angle_n; i++) filter_add(ws_angle_sites[i].address);
  for (int i = 0; i < ws_aspect_cone_n; i++) filter_add(ws_aspect_cone_sites[i].address);
  exec_hooks_refresh();
}

int psx_ws_is_cull_bias_site(uint32_t a) { return in_list(ws_explicit_bias_sites, ws_explicit_bias_n, a); }
int psx_ws_is_cull_slti_site(uint32_t a) { return in_list(ws_explicit_slti_sites, ws_explicit_slti_n, a); }
int psx_ws_is_cull_range_site(uint32_t a) { return in_list(ws_explicit_range_sites, ws_explicit_range_n, a); }
int psx_ws_is_cull_slti_lower_site(uint32_t a) {
  return in_list(ws_explicit_slti_lower_sites, ws_explicit_slti_lower_n, a);
}
int psx_ws_is_cull_negsub_site(uint32_t a) { return in_list(ws_explicit_negsub_sites, ws_explicit_negsub_n, a); }
int psx_ws_is_cull_vxrange_site(uint32_t a) { return in_list(ws_explicit_vxrange_sites, ws_explicit_vxrange_n, a); }
int psx_ws_is_cull_depth_site(uint32_t a) { return in_list(ws_explicit_depth_sites, ws_explicit_depth_n, a); }
int psx_ws_is_cull_plane_nx_site(uint32_t a) {
  return in_list(ws_explicit_plane_nx_sites, ws_explicit_plane_nx_n, a);
}
int psx_ws_is_cull_xclip_load_site(uint32_t a) {
  return in_list(ws_explicit_xclip_load_sites, ws_explicit_xclip_load_n, a);
}

int psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t word) {
  const uint32_t a = address & kPhysMask;
  for (int i = 0; i < ws_signed_bound_count; i++)
    if (ws_signed_bound_addr[i] == a && ws_signed_bound_expected[i] == word) return 1;
  return 0;
}

int psx_ws_is_cull_w_imm(int32_t imm) { return in_imms(ws_cull_w_imms, ws_cull_w_n, imm); }
int psx_ws_auto_cull_on(void) { return ws_auto_cull_on_cfg; }

int psx_ws_cull_keep_site(uint32_t address, uint32_t word, uint32_t plain, uint32_t* out) {
  const uint32_t a = address & kPhysMask;
  for (int i = 0; i < ws_cull_keep_n; i++) {
    const WsCullKeepEntry& e = ws_cull_keep_sites[i];
    if (e.address != a || e.expected != word) continue;
    if (out) *out = psx_ws_cull_keep_result(plain, e.result);
    return 1;
  }
  return 0;
}

uint32_t psx_ws_cull_slti(int32_t v, int32_t b) {
  const int32_t m = psx_ws_x_margin();
  return (int64_t)v < (int64_t)b + (m > 0 ? m : 0) ? 1u : 0u;
}

uint32_t psx_ws_cull_slti_lower(int32_t v, uint32_t w) {
  const int32_t imm = (int16_t)(w & 0xFFFF);
  const int32_t m = psx_ws_x_margin();
  return (int64_t)v < (int64_t)imm - (m > 0 ? m : 0) ? 1u : 0u;
}

uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t b) {
  const int32_t s = (int16_t)(v & 0xFFFF);
  const int32_t m = psx_ws_x_margin();
  if (m <= 0) return (uint32_t)s < b ? 1u : 0u;
  return (uint32_t)s + (uint32_t)m < b + 2u * (uint32_t)m ? 1u : 0u;
}

uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t r) {
  const int32_t t = (int16_t)(r & 0xFFFF);
  const int32_t m = psx_ws_x_margin();
  if (m <= 0) return (uint32_t)(uint16_t)v < (uint32_t)t ? 1u : 0u;
  return (uint32_t)(uint16_t)(v + (uint32_t)m) < (uint32_t)(t + 2 * m) ? 1u : 0u;
}

int psx_ws_cull_bltz(int32_t v) {
  const int32_t m = psx_ws_x_margin();
  return (int64_t)v < (m > 0 ? -(int64_t)m : 0) ? 1 : 0;
}

int32_t psx_ws_xclip_bound(int32_t b) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFF : b; }

int32_t psx_ws_player_x_bound(int32_t b) {
  const int32_t m = psx_ws_x_margin();
  if (m <= 0) return b;
  return (int32_t)((int64_t)b * (320 + 2 * (int64_t)m) / 320);
}

int32_t psx_ws_depth_bound(int32_t b) {
  if (psx_ws_x_margin() <= 0 || 4 * ws_cfg_den <= 0) return b;
  return scale_rounded(b, 3 * (int64_t)ws_cfg_num, 4 * (int64_t)ws_cfg_den);
}

int32_t psx_ws_plane_nx(int32_t n) {
  if (psx_ws_x_margin() <= 0 || 3 * ws_cfg_num <= 0) return n;
  return scale_rounded(n, 4 * (int64_t)ws_cfg_den, 3 * (int64_t)ws_cfg_num);
}

uint32_t psx_ws_cull_keep_result(uint32_t plain, uint32_t forced) {
  if (psx_ws_x_margin() <= 0) return plain;
  return forced != 0 ? 1u : 0u;
}

int psx_ws_func_has_screen_cull(const uint32_t* words, int n) {
  bool width = false, height = false;
  for (int i = 0; i < n; i++) {
    if (!is_slti_or_sltiu(words[i])) continue;
    const int32_t imm = (int32_t)(words[i] & 0xFFFF);
    if (psx_ws_is_cull_w_imm(imm))
      width = true;
    else if (in_imms(ws_cull_h_imms, ws_cull_h_n, imm))
      height = true;
    if (width && height) return 1;
  }
  return 0;
}

int psx_ws_cull_bltz_at(const uint32_t* words, int n, int i) {
  if (i < 0 || i >= n || (words[i] & 0xFC1F0000u) != 0x04000000u) return 0;
  if (i + 1 < n && width_test(words[i + 1])) return 1;  // x < 0 paired with x < w
  if (i == 0 || (words[i - 1] & 0xFC00003Fu) != 0x21u) return 0;
  // x + w < 0 then x - w against the width: the ADDU feeds the branch.
  const uint32_t add = words[i - 1];
  const uint32_t rs = (words[i] >> 21) & 31;
  if (((add >> 11) & 31) != rs) return 0;
  const uint32_t operands = add & 0x03FF0000u;
  for (int k = i + 1; k <= i + 4 && k < n; k++) {
    const uint32_t w = words[k];
    if ((w & 0xFC00003Fu) != 0x23u || (w & 0x03FF0000u) != operands) continue;
    for (int j = k + 1; j <= k + 2 && j < n; j++)
      if (width_test(words[j])) return 1;
  }
  return 0;
}
