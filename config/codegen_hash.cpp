#include "config/codegen_hash.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace KestromV4 {
namespace {

class ConfigHash {
 public:
  void byte(uint8_t b) { h_ = (h_ ^ b) * 16777619u; }
  void tag(const char* text) {
    for (const char* p = text; *p; ++p) byte(static_cast<uint8_t>(*p));
    byte(0);
  }
  void word(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void flag(bool b) { word(b ? 1u : 0u); }
  void count(size_t n) { word(static_cast<uint32_t>(n)); }

  // A named set of words: sorted, repeats dropped, counted.
  void words(const char* name, std::vector<uint32_t> list) {
    tag(name);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    count(list.size());
    for (uint32_t v : list) word(v);
  }

  uint32_t value() const { return h_; }

 private:
  uint32_t h_ = 0x811C9DC5u;
};

template <typename T, typename Key>
std::vector<T> sorted_by(std::vector<T> list, Key key) {
  std::sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
  return list;
}

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
  ConfigHash h;
  h.tag("kestrom-overlay-config-v1");
  h.words("sprite_tag_funcs", c.sprite_tag_funcs);
  h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
  h.words("cull_bias", c.cull_bias_sites);
  h.words("cull_range", c.cull_range_sites);
  h.words("cull_a1", c.cull_a1_sites);
  h.words("cull_screen_x", c.cull_screen_x_sites);
  h.words("cull_slti", c.cull_slti_sites);
  h.words("cull_slti_lower", c.cull_slti_lower_sites);
  h.words("cull_bltz", c.cull_bltz_sites);
  h.words("cull_negsub", c.cull_negsub_sites);
  h.words("cull_vxrange", c.cull_vxrange_sites);
  h.words("cull_depth", c.cull_depth_sites);
  h.words("cull_plane_nx", c.cull_plane_nx_sites);
  h.words("cull_xclip_load", c.cull_xclip_load_sites);
  h.words("cull_nclip_keep", c.cull_nclip_keep_sites);
  h.words("cull_nclip_exact", c.cull_nclip_exact_sites);
  h.words("cull_branch_keep", c.cull_branch_keep_sites);
  h.words("cull_w_imms", c.screen_w_imms);
  h.words("cull_h_imms", c.screen_h_imms);
  h.words("backdrop_x", c.backdrop_x_sites);
  h.words("backdrop_unsquash", c.backdrop_unsquash_funcs);

  h.tag("flags");
  h.flag(c.auto_screen_x);
  h.flag(c.auto_backdrop);
  h.word(c.bg2d_init_func);
  h.word(c.cull_guard_pixels);
  h.word(c.cull_activation_guard_pixels);

  h.tag("signed_x_bounds");
  h.count(c.signed_x_bounds.size());
  for (const WidescreenSignedBoundSite& s : sorted_by(
           c.signed_x_bounds, [](const auto& s) { return std::tie(s.address, s.expected); })) {
    h.word(s.address);
    h.word(s.expected);
  }

  h.tag("cull_keep");
  h.count(c.cull_keep.size());
  for (const WidescreenCullKeepSite& s : sorted_by(
           c.cull_keep, [](const auto& s) { return std::tie(s.address, s.expected, s.result); })) {
    h.word(s.address);
    h.word(s.expected);
    h.word(s.result);
  }

  h.tag("cull_angle");
  h.count(c.cull_angle.size());
  for (const WidescreenAngleSite& s :
       sorted_by(c.cull_angle, [](const auto& s) { return std::tie(s.address, s.expected); })) {
    h.word(s.address);
    h.word(s.expected);
  }

  const WidescreenAspectCone& cone = c.aspect_cone;
  h.tag("aspect_cone");
  h.count(cone.sites.size());
  for (const WidescreenAspectConeSite& s :
       sorted_by(cone.sites, [](const auto& s) { return std::tie(s.address, s.expected); })) {
    h.word(s.address);
    h.word(s.expected);
    h.word(s.cosine_threshold);
    h.word(s.object_reg);
    h.word(s.x_reg);
    h.word(s.z_reg);
    h.word(s.y_reg);
    h.flag(s.queue_guard);
  }
  h.word(cone.forward_addr);
  h.word(cone.object_type_offset);
  h.word(cone.object_reg);
  h.word(cone.x_reg);
  h.word(cone.z_reg);
  h.word(cone.y_reg);
  h.word(cone.hysteresis_pixels);
  h.word(cone.queue_reserve);
  for (uint32_t v : cone.queue_count_addrs) h.word(v);
  for (uint32_t v : cone.queue_capacities) h.word(v);
  for (uint32_t v : cone.queue_type_masks) h.word(v);

  h.tag("instruction_patches");
  h.count(c.patches.size());
  for (const RecompilerPatch& p : sorted_by(c.patches, [](const auto& p) {
         return std::make_tuple(p.address & 0x1FFFFFFFu, p.expected, p.replacement);
       })) {
    h.word(p.address & 0x1FFFFFFFu);
    h.word(p.expected);
    h.word(p.replacement);
  }

  h.tag("load_charge_batch");
  h.flag(c.load_charge_batch);
  std::vector<uint32_t> batch = c.load_charge_batch_funcs;
  std::sort(batch.begin(), batch.end());
  h.count(batch.size());
  for (uint32_t v : batch) h.word(v);

  return h.value();
}

}  // namespace KestromV4
