/*
 * Reads the [widescreen] table of game.toml into GameConfig and checks it on the way.
 * read_widescreen_tables takes the main keys first, then the cull, bg2d, backdrop and dome
 * sub-tables. Several site entries pair an address with the MIPS instruction word expected there,
 * and that word is decoded to make sure it has the right form. A failed check throws, which leaves
 * the fields read before it already changed, so a config must not be used after an exception.
 */
#include "config/widescreen_tables.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>

#include "config/toml_access.h"

namespace KestromV4 {
namespace {

using cfg::get_hex;
using cfg::get_hex_list;
using cfg::get_int;
using cfg::has;
using cfg::read_bool;

// Messages of this reader start with the path of game.toml.
struct Reader {
  // Only a reference, so the string must outlive the Reader; read_widescreen_tables keeps both as
  // locals.
  const std::string& where;

  // It does not return, so code after a failed check can rely on the checked condition.
  [[noreturn]] void fail(const std::string& rest) const {
    throw std::runtime_error(fmt::format("{}: {}", where, rest));
  }
};

bool in_u(int64_t v, uint64_t lo, uint64_t hi) {
  // Unsigned range test: a negative value wraps far above every bound.
  const uint64_t u = static_cast<uint64_t>(v);
  return u >= lo && u <= hi;
}

// The top six bits of a MIPS instruction word select the operation: 0x3C010001 >> 26 is 0x0F, LUI.
uint32_t opcode(uint32_t word) { return word >> 26; }
// Drops the three segment bits of a MIPS address, so the cached and uncached views of one location
// compare equal: 0x80010000 and 0xA0010000 both give 0x00010000.
uint32_t phys(uint32_t address) { return address & 0x1FFFFFFFu; }

// Appends each [[widescreen.signed_x_bound]] entry once its instruction word and address have been
// checked. Without the key, the list stays as it is.
void read_signed_x_bounds(const Reader& r, const toml::value& ws, GameConfig& c) {
  if (!has(ws, "signed_x_bound")) return;
  std::set<uint32_t> seen;
  for (const toml::value& e : cfg::at(ws, "signed_x_bound").as_array()) {
    WidescreenSignedBoundSite s;
    s.address = get_hex(e, "address", "widescreen.signed_x_bound.address");
    s.expected = get_hex(e, "expected", "widescreen.signed_x_bound.expected");
    if (opcode(s.expected) != 0x0F) r.fail("[[widescreen.signed_x_bound]] expected must be LUI");
    // insert() reports false in `second` when the key was already there. The physical address is
    // the key, so one location written through two segments is still a duplicate; the message
    // shows the address as it was written.
    if (!seen.insert(phys(s.address)).second) {
      r.fail(fmt::format("duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", s.address));
    }
    c.signed_x_bounds.push_back(s);
  }
}

// Reads the keys that sit directly in [widescreen]. Switches go through read_bool; keys that
// depend on each other are checked together before their values are used.
void read_widescreen_main(const Reader& r, const toml::value& ws, GameConfig& c) {
  if (has(ws, "sprite_tag_funcs")) {
    c.sprite_tag_funcs = get_hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs");
  }
  if (has(ws, "sprite_anchor_addr")) {
    c.sprite_anchor_addr = get_hex(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr");
  }
  // Address 0 stands for "not set", so writing 0 in the file beside a non-empty function list is
  // refused just like leaving the key out.
  if (!c.sprite_tag_funcs.empty() && c.sprite_anchor_addr == 0) {
    r.fail("[widescreen] sprite_tag_funcs requires sprite_anchor_addr");
  }
  read_bool(ws, "hud_sprt_squash", c.hud_sprt_squash);
  read_bool(ws, "auto_ui_squash", c.auto_ui_squash);
  read_bool(ws, "full_2d", c.full_2d);
  read_bool(ws, "gte_game_mode", c.gte_game_mode);
  read_bool(ws, "precise_nclip", c.precise_nclip);
  const bool state_addr = has(ws, "gameplay_state_addr");
  const bool state_values = has(ws, "gameplay_state_values");
  // After this check the two keys are both present or both absent, so testing one of them below is
  // enough.
  if (state_addr != state_values) {
    r.fail("[widescreen] gameplay_state_addr and gameplay_state_values must be set together");
  }
  if (state_addr) {
    c.gameplay_state_addr = get_hex(ws, "gameplay_state_addr", "widescreen.gameplay_state_addr");
    c.gameplay_state_values =
        get_hex_list(ws, "gameplay_state_values", "widescreen.gameplay_state_values");
    // Presence alone does not do: an array with no entries passes the pairing check above and is
    // refused here.
    if (c.gameplay_state_values.empty()) r.fail("[widescreen] gameplay_state_values must not be empty");
  }
  read_bool(ws, "native_wide", c.native_wide);
  read_bool(ws, "nw_hud_corners", c.nw_hud_corners);
  const bool lo = has(ws, "nw_left_hud_packet_lo");
  const bool hi = has(ws, "nw_left_hud_packet_hi");
  if (lo != hi) {
    r.fail("[widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together");
  }
  if (lo) {
    c.nw_left_hud_packet_lo =
        get_hex(ws, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
    c.nw_left_hud_packet_hi =
        get_hex(ws, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
    // Equal bounds count as an empty range, so the low end must be strictly below the high end.
    if (c.nw_left_hud_packet_lo >= c.nw_left_hud_packet_hi) {
      r.fail("[widescreen] nw_left_hud_packet range is empty or reversed");
    }
  }
  read_bool(ws, "nw_backdrop", c.nw_backdrop);
  read_bool(ws, "clear_reveal", c.clear_reveal);
  read_bool(ws, "nw_flat_backdrop", c.nw_flat_backdrop);
  read_bool(ws, "nw_phase_backdrop", c.nw_phase_backdrop);
  read_bool(ws, "nw_textured_edges", c.nw_textured_edges);
  if (has(ws, "nw_textured_edge_scale")) {
    const int64_t v = get_int(ws, "nw_textured_edge_scale");
    // Zero is allowed as a special case beside the range; 50 and 401 are refused. The test runs on
    // the 64-bit value, before the cast, so a huge number cannot wrap into range.
    if (v != 0 && !(v >= 100 && v <= 400)) {
      r.fail("[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]");
    }
    c.nw_textured_edge_scale = static_cast<int32_t>(v);
  }
  read_bool(ws, "nw_full_mirror", c.nw_full_mirror);
  read_signed_x_bounds(r, ws, c);
  read_bool(ws, "offer", c.ws_offer);
  read_bool(ws, "offer_ultrawide", c.offer_ultrawide);
  read_bool(ws, "adaptive_view", c.adaptive_view);
}

// append_cull_hex_list: the key's hex strings appended to the list.
void append_cull_hex_list(const toml::value& cull, const char* key, std::vector<uint32_t>& list) {
  // Values are added after those already in the list, in file order; an absent key adds nothing.
  if (!has(cull, key)) return;
  for (uint32_t v : get_hex_list(cull, key, fmt::format("widescreen.cull.{}", key))) list.push_back(v);
}

// Accepts the four MIPS set-on-less-than forms. 0x28420140 has opcode 0x0A and passes as SLTI;
// 0x0043082A has opcode 0 and low bits 0x2A and passes as SLT.
bool is_keep_compare(uint32_t w) {
  const uint32_t op = opcode(w);
  if (op == 0x0A || op == 0x0B) return true;  // SLTI, SLTIU
  // Register-form instructions share opcode 0 and are told apart by the low six bits, so these
  // bits mean something only when op is 0.
  const uint32_t funct = w & 0x3Fu;
  return op == 0 && (funct == 0x2A || funct == 0x2B);  // SLT, SLTU
}

// Reads the [[widescreen.cull.keep]] entries: an address, the compare instruction expected there
// and a fixed result for it.
void read_cull_keep(const Reader& r, const toml::value& cull, GameConfig& c) {
  if (!has(cull, "keep")) return;
  std::set<uint32_t> seen;
  for (const toml::value& e : cfg::at(cull, "keep").as_array()) {
    WidescreenCullKeepSite s;
    s.address = get_hex(e, "address", "widescreen.cull.keep.address");
    s.expected = get_hex(e, "expected", "widescreen.cull.keep.expected");
    const int64_t result = get_int(e, "result");
    if (!is_keep_compare(s.expected)) r.fail("[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU");
    // A set-on-less-than instruction yields only 0 or 1, so no other result is accepted.
    if (result != 0 && result != 1) r.fail("[[widescreen.cull.keep]] result must be 0 or 1");
    s.result = static_cast<uint32_t>(result);
    if (!seen.insert(phys(s.address)).second) {
      r.fail(fmt::format("duplicate [[widescreen.cull.keep]] address 0x{:08X}", s.address));
    }
    c.cull_keep.push_back(s);
  }
}

// Reads the [[widescreen.cull.angle]] entries, each naming an instruction that loads a small
// constant.
void read_cull_angle(const Reader& r, const toml::value& cull, GameConfig& c) {
  if (!has(cull, "angle")) return;
  std::set<uint32_t> seen;
  for (const toml::value& e : cfg::at(cull, "angle").as_array()) {
    WidescreenAngleSite s;
    s.address = get_hex(e, "address", "widescreen.cull.angle.address");
    s.expected = get_hex(e, "expected", "widescreen.cull.angle.expected");
    const uint32_t op = opcode(s.expected);
    // Bits 21 to 25 hold the source register. With register zero there, ADDI or ADDIU simply loads
    // its immediate: 0x24020155 has opcode 0x09, rs 0 and immediate 341, so it is accepted.
    const uint32_t rs = (s.expected >> 21) & 0x1Fu;
    // The immediate is taken as unsigned, so a negative one such as 0xFFFF reads as 65535 and
    // fails the upper limit.
    const uint32_t imm = s.expected & 0xFFFFu;
    if ((op != 0x08 && op != 0x09) || rs != 0 || imm < 1 || imm > 1023) {
      r.fail("[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]");
    }
    // MIPS instructions are four bytes long and start on a multiple of four.
    if (s.address % 4 != 0) {
      r.fail(fmt::format("cull-angle address 0x{:08X} is not instruction-aligned", s.address));
    }
    if (!seen.insert(phys(s.address)).second) {
      r.fail(fmt::format("duplicate cull-angle address 0x{:08X}", s.address));
    }
    c.cull_angle.push_back(s);
  }
}

// read_cone_triple: exactly three hex strings.
void read_cone_triple(const Reader& r, const toml::value& cone, const char* key, uint32_t (&out)[3]) {
  const std::vector<std::string> items = cfg::get_strings(cone, key);
  // The count must be checked first, because the loop below indexes three items without looking at
  // the size.
  if (items.size() != 3) {
    r.fail(fmt::format("[widescreen.cull.aspect_cone] {} must contain exactly three values", key));
  }
  const std::string field = fmt::format("widescreen.cull.aspect_cone.{}", key);
  for (int i = 0; i < 3; ++i) out[i] = parse_hex(items[i], field);
}

// read_cone_site_register: the key as a register number, or the default.
uint32_t read_cone_site_register(const Reader& r, const toml::value& site, const char* key,
                                 uint32_t fallback) {
  // The fallback is returned unchecked; read_cone_site passes the register of the whole cone,
  // which read_aspect_cone has already limited to 0..31.
  if (!has(site, key)) return fallback;
  const int64_t v = get_int(site, key);
  if (!in_u(v, 0, 31)) {
    r.fail(fmt::format("[[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", key));
  }
  return static_cast<uint32_t>(v);
}

// An optional integer whose other types count as absent.
bool optional_int(const toml::value& t, const char* key, int64_t& out) {
  // A value of the wrong type is skipped without an error: hysteresis_pixels = "8" is a string, so
  // the caller keeps its default.
  if (!has(t, key) || !cfg::at(t, key).is_integer()) return false;
  out = cfg::at(t, key).as_integer();
  return true;
}

// Reads one site of the aspect cone. The register fields of `cone` must already be filled in,
// since they are the defaults here, and `seen` must be the same set for all sites so that
// duplicates between entries are found.
void read_cone_site(const Reader& r, const toml::value& e, WidescreenAspectCone& cone,
                    std::set<uint32_t>& seen) {
  WidescreenAspectConeSite s;
  s.address = get_hex(e, "address", "widescreen.cull.aspect_cone.sites.address");
  s.expected = get_hex(e, "expected", "widescreen.cull.aspect_cone.sites.expected");
  // The mask keeps the opcode, the shift field and the function code and ignores the three
  // registers, so any SLT matches. Unlike is_keep_compare, this refuses the unsigned compares SLTU
  // and SLTIU.
  const bool slt = (s.expected & 0xFC0007FFu) == 0x2Au;
  if (!slt && opcode(s.expected) != 0x0A) {
    r.fail("[[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT");
  }
  int64_t threshold = 0;
  const bool given = optional_int(e, "cosine_threshold", threshold);
  if (!given) {
    // An SLTI's immediate read as unsigned is the default; an SLT has none.
    threshold = slt ? 0 : static_cast<int64_t>(s.expected & 0xFFFFu);
  }
  // Also catches the defaults. An SLT without a threshold arrives as 0 and is refused; an SLTI
  // with immediate 0x02C0 arrives as 704 and passes; a negative immediate such as 0xFFF0 arrives
  // as 65520 and is refused.
  if (!in_u(threshold, 1, 1023)) {
    r.fail(
        "[[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is "
        "required for SLT)");
  }
  s.cosine_threshold = static_cast<uint32_t>(threshold);
  // A site may name its own registers; each key it leaves out takes the value given for the whole
  // cone.
  s.object_reg = read_cone_site_register(r, e, "object_reg", cone.object_reg);
  s.x_reg = read_cone_site_register(r, e, "x_reg", cone.x_reg);
  s.z_reg = read_cone_site_register(r, e, "z_reg", cone.z_reg);
  s.y_reg = read_cone_site_register(r, e, "y_reg", cone.y_reg);
  // As with optional_int, a value that is not a boolean is passed over and the field keeps its
  // default.
  if (has(e, "queue_guard") && cfg::at(e, "queue_guard").is_boolean()) {
    s.queue_guard = cfg::at(e, "queue_guard").as_boolean();
  }
  if (s.address % 4 != 0) {
    r.fail(fmt::format("aspect-cone address 0x{:08X} is not instruction-aligned", s.address));
  }
  if (!seen.insert(phys(s.address)).second) {
    r.fail(fmt::format("duplicate aspect-cone address 0x{:08X}", s.address));
  }
  cone.sites.push_back(s);
}

// Reads the cone-wide values, then the three queues, then the sites. The order matters: the queue
// checks need queue_reserve, and the sites take their default registers from `cone`.
void read_aspect_cone(const Reader& r, const toml::value& t, WidescreenAspectCone& cone) {
  const std::string prefix = "[widescreen.cull.aspect_cone] ";
  cone.forward_addr = get_hex(t, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
  const int64_t type_offset = get_int(t, "object_type_offset");
  // Kept as 64-bit values until the range checks are done; casting first could turn an
  // out-of-range number into a valid register. The order here must match the assignments from
  // regs[0] to regs[3] below.
  const int64_t regs[4] = {get_int(t, "object_reg"), get_int(t, "x_reg"), get_int(t, "z_reg"),
                           get_int(t, "y_reg")};
  // Both are optional and stay 0 when the key is absent.
  int64_t hysteresis = 0;
  int64_t reserve = 0;
  optional_int(t, "hysteresis_pixels", hysteresis);
  optional_int(t, "queue_reserve", reserve);
  if (!in_u(type_offset, 0, 65535)) r.fail(prefix + "object_type_offset must be in [0, 65535]");
  for (int64_t reg : regs) {
    if (!in_u(reg, 0, 31)) r.fail(prefix + "register indices must be in [0, 31]");
  }
  if (!in_u(hysteresis, 0, 256) || !in_u(reserve, 0, 256)) {
    r.fail(prefix + "hysteresis_pixels and queue_reserve must be in [0, 256]");
  }
  // A 16-bit load on MIPS needs an even address.
  if (cone.forward_addr % 2 != 0) r.fail(prefix + "forward_addr must be halfword-aligned");
  cone.object_type_offset = static_cast<uint32_t>(type_offset);
  cone.object_reg = static_cast<uint32_t>(regs[0]);
  cone.x_reg = static_cast<uint32_t>(regs[1]);
  cone.z_reg = static_cast<uint32_t>(regs[2]);
  cone.y_reg = static_cast<uint32_t>(regs[3]);
  cone.hysteresis_pixels = static_cast<uint32_t>(hysteresis);
  cone.queue_reserve = static_cast<uint32_t>(reserve);

  read_cone_triple(r, t, "queue_count_addrs", cone.queue_count_addrs);
  const std::vector<int64_t> capacities = cfg::get_ints(t, "queue_capacities");
  if (capacities.size() != 3) r.fail(prefix + "queue_capacities must contain exactly three values");
  // Gives negative capacities a message of their own. The range check in the queue loop would
  // refuse them too, but with the general wording.
  for (int64_t cap : capacities) {
    if (cap < 0) r.fail(prefix + "queue_capacities values must be non-negative");
  }
  read_cone_triple(r, t, "queue_type_masks", cone.queue_type_masks);

  // Collects the bits claimed by earlier queues, so one test per queue finds an overlap with any
  // of them. Masks 0x1, 0x2 and 0x3 fail at the third queue, because 0x3 & (0x1 | 0x2) is not 0.
  uint32_t masks_before = 0;
  for (int q = 0; q < 3; ++q) {
    if (cone.queue_count_addrs[q] % 2 != 0) {
      r.fail(prefix + "queue_count_addrs values must be halfword-aligned");
    }
    if (!in_u(capacities[q], 1, 32767)) r.fail(prefix + "queue_capacities values must be in [1, 32767]");
    cone.queue_capacities[q] = static_cast<uint32_t>(capacities[q]);
    // The reserve must leave at least one usable entry: with a reserve of 16, a capacity of 16 is
    // refused and 17 is accepted.
    if (static_cast<int64_t>(cone.queue_reserve) >= capacities[q]) {
      r.fail(prefix + "queue_reserve must be smaller than every queue capacity");
    }
    if (q > 0 && (cone.queue_type_masks[q] & masks_before) != 0) {
      r.fail(prefix + "queue_type_masks must not overlap");
    }
    masks_before |= cone.queue_type_masks[q];
  }

  // A missing key and an empty array are treated alike, so an accepted cone has at least one site.
  if (!has(t, "sites") || cfg::at(t, "sites").as_array().empty()) {
    r.fail(prefix + "requires at least one [[...sites]] entry");
  }
  std::set<uint32_t> seen;
  for (const toml::value& e : cfg::at(t, "sites").as_array()) read_cone_site(r, e, cone, seen);
}

// Stores a guard width in 0..256; an absent key leaves `out` as the caller had it.
void read_guard(const Reader& r, const toml::value& cull, const char* key, uint32_t& out) {
  if (!has(cull, key)) return;
  const int64_t v = get_int(cull, key);
  if (!in_u(v, 0, 256)) r.fail(fmt::format("[widescreen.cull] {} must be in [0, 256]", key));
  out = static_cast<uint32_t>(v);
}

void read_cull(const Reader& r, const toml::value& cull, GameConfig& c) {
  // Pairs each key with the list it fills, so a further plain address list needs only a row here.
  // The pointers refer to fields of `c` and are used only within this call.
  const std::pair<const char*, std::vector<uint32_t>*> lists[] = {
      {"bias_sites", &c.cull_bias_sites},
      {"range_sites", &c.cull_range_sites},
      {"a1_sites", &c.cull_a1_sites},
      {"screen_x_sites", &c.cull_screen_x_sites},
      {"slti_sites", &c.cull_slti_sites},
      {"slti_lower_sites", &c.cull_slti_lower_sites},
      {"bltz_sites", &c.cull_bltz_sites},
      {"negsub_sites", &c.cull_negsub_sites},
      {"vxrange_sites", &c.cull_vxrange_sites},
      {"depth_sites", &c.cull_depth_sites},
      {"plane_nx_sites", &c.cull_plane_nx_sites},
      {"xclip_load_sites", &c.cull_xclip_load_sites},
      {"nclip_keep_sites", &c.cull_nclip_keep_sites},
      {"nclip_exact_sites", &c.cull_nclip_exact_sites},
      {"branch_keep_sites", &c.cull_branch_keep_sites},
  };
  for (const auto& [key, list] : lists) append_cull_hex_list(cull, key, *list);
  read_cull_keep(r, cull, c);
  read_cull_angle(r, cull, c);
  // Unlike the list readers above, read_aspect_cone does not test for its own table, so the test
  // is made here.
  if (has(cull, "aspect_cone")) read_aspect_cone(r, cfg::at(cull, "aspect_cone"), c.aspect_cone);
  read_guard(r, cull, "guard_pixels", c.cull_guard_pixels);
  read_guard(r, cull, "activation_guard_pixels", c.cull_activation_guard_pixels);
  // The list is replaced as a whole, whereas the site lists above are appended to. The same goes
  // for screen_h_imms.
  if (has(cull, "screen_w_imms")) {
    c.screen_w_imms = get_hex_list(cull, "screen_w_imms", "widescreen.cull.screen_w_imms");
  }
  if (has(cull, "screen_h_imms")) {
    c.screen_h_imms = get_hex_list(cull, "screen_h_imms", "widescreen.cull.screen_h_imms");
  }
  read_bool(cull, "auto_screen_x", c.auto_screen_x);
  read_bool(cull, "auto_backdrop", c.auto_backdrop);
}

// read_bg2d_hex: the key as hex, or the default when absent.
uint32_t read_bg2d_hex(const toml::value& t, const char* key, uint32_t fallback) {
  // The fallback is the field's present value in all the calls from read_bg2d, so an absent key
  // changes nothing.
  return has(t, key) ? get_hex(t, key, fmt::format("widescreen.bg2d.{}", key)) : fallback;
}

// read_bg2d_positive: the key as an integer in 1..4294967295, or the default.
uint32_t read_bg2d_positive(const toml::value& t, const char* key, uint32_t fallback) {
  if (!has(t, key)) return fallback;
  const int64_t v = get_int(t, key);
  // Refusing 0 matters for ring_cols, because 0 would pass the power-of-two test in read_bg2d. The
  // upper limit keeps the cast below from dropping bits.
  if (v < 1 || v > 0xFFFFFFFFll) {
    throw std::runtime_error(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
  }
  return static_cast<uint32_t>(v);
}

// Reads the [widescreen.bg2d] keys, then checks the ring size and layer count. The checks use the
// final field values, so they also cover a mix of values from the file and values already in the
// config.
void read_bg2d(const toml::value& t, GameConfig& c) {
  c.bg2d_count_site = read_bg2d_hex(t, "count_site", c.bg2d_count_site);
  c.bg2d_startcol_site = read_bg2d_hex(t, "startcol_site", c.bg2d_startcol_site);
  c.bg2d_startx_site = read_bg2d_hex(t, "startx_site", c.bg2d_startx_site);
  c.bg2d_stream_left_site = read_bg2d_hex(t, "stream_left_site", c.bg2d_stream_left_site);
  c.bg2d_stream_right_site = read_bg2d_hex(t, "stream_right_site", c.bg2d_stream_right_site);
  c.bg2d_bufbase_site = read_bg2d_hex(t, "bufbase_site", c.bg2d_bufbase_site);
  c.bg2d_cap_site = read_bg2d_hex(t, "cap_site", c.bg2d_cap_site);
  c.bg2d_layer_base = read_bg2d_hex(t, "layer_base", c.bg2d_layer_base);
  c.bg2d_ring_base = read_bg2d_hex(t, "ring_base", c.bg2d_ring_base);
  c.bg2d_map_size_addr = read_bg2d_hex(t, "map_size_addr", c.bg2d_map_size_addr);
  c.bg2d_layer_stride_addr = read_bg2d_hex(t, "layer_stride_addr", c.bg2d_layer_stride_addr);
  c.bg2d_ring_cols = read_bg2d_positive(t, "ring_cols", c.bg2d_ring_cols);
  c.bg2d_layer_count = read_bg2d_positive(t, "layer_count", c.bg2d_layer_count);
  c.bg2d_layer_struct_stride = read_bg2d_positive(t, "layer_struct_stride", c.bg2d_layer_struct_stride);
  c.bg2d_packet_cap = read_bg2d_positive(t, "packet_cap", c.bg2d_packet_cap);
  // A power of two has a single bit set, and subtracting 1 clears it and sets those below: 64 & 63
  // is 0, while 48 & 47 is 32 and is refused.
  if ((c.bg2d_ring_cols & (c.bg2d_ring_cols - 1)) != 0) {
    throw std::runtime_error("widescreen.bg2d.ring_cols must be a power of two");
  }
  // Each layer's column ring (32 rows of ring_cols 16-bit entries) lives in
  // main RAM; a count whose rings cannot fit there names no real layout and
  // would only make every refill walk layers that cannot exist.
  constexpr uint64_t kRamBytes = 2u * 1024u * 1024u;
  // 32 rows of 2-byte entries make 64 bytes per column. A ring of 64 columns takes 4096 bytes, so
  // 512 layers just fill the 2 MiB and 513 are refused.
  const uint64_t ring_bytes = uint64_t{c.bg2d_ring_cols} * 64u;
  if (uint64_t{c.bg2d_layer_count} * ring_bytes > kRamBytes) {
    throw std::runtime_error(
        fmt::format("widescreen.bg2d.layer_count {} is too large: its rings of {} columns need {} bytes, "
                    "more than the {} bytes of main RAM",
                    c.bg2d_layer_count, c.bg2d_ring_cols, uint64_t{c.bg2d_layer_count} * ring_bytes, kRamBytes));
  }
  c.bg2d_init_func = read_bg2d_hex(t, "init_func", c.bg2d_init_func);
}

}  // namespace

// Entry point of the reader. Without a [widescreen] table the config stays as it was. config_path
// must be set beforehand, since the error messages of Reader begin with it.
void read_widescreen_tables(const toml::value& root, GameConfig& c) {
  if (!has(root, "widescreen")) return;
  const std::string where = c.config_path.string();
  // Holds a reference to `where`, which is why the path text is stored in a local first and not
  // passed as a temporary.
  const Reader r{where};
  const toml::value& ws = cfg::at(root, "widescreen");
  read_widescreen_main(r, ws, c);
  if (has(ws, "cull")) read_cull(r, cfg::at(ws, "cull"), c);
  if (has(ws, "bg2d")) read_bg2d(cfg::at(ws, "bg2d"), c);
  // The backdrop and dome tables hold only address lists, with no rules between keys, so they are
  // read in place. A key that is present replaces its list.
  if (has(ws, "backdrop")) {
    const toml::value& b = cfg::at(ws, "backdrop");
    if (has(b, "x_sites")) c.backdrop_x_sites = get_hex_list(b, "x_sites", "widescreen.backdrop.x_sites");
    if (has(b, "unsquash_funcs")) {
      c.backdrop_unsquash_funcs =
          get_hex_list(b, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs");
    }
  }
  if (has(ws, "dome")) {
    const toml::value& d = cfg::at(ws, "dome");
    if (has(d, "call_sites")) c.dome_call_sites = get_hex_list(d, "call_sites", "widescreen.dome.call_sites");
  }
}

}  // namespace KestromV4
