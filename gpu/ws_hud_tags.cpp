// Sprite tags, the backdrop decision, the full-screen backdrop stretch and the
// HUD shift by thirds. Frames are the low 32 bits of the host frame counter;
// every age is an unsigned difference.
#include "gpu/ws_hud_tags.h"

#include <algorithm>

#include "core/cpu_state.h"
#include "core/frame_count.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_state.h"
#include "gpu/ws_mode.h"
#include "gpu/ws_viewport.h"

int ws_nw_hud_tag_rects = 0;
// Starts zeroed, so every slot begins empty. No code here clears a slot again; entries go stale by
// age and are then overwritten.
WsTagSlot ws_tags[kWsTagSlots];
WsBgPhase g_ws_bg_phase;

int g_dbg_mode = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0;
uint16_t g_dbg_clut = 0;
int g_dbg_match_n = 0, g_dbg_match_tagged = 0;
uint32_t g_bdg_src_lo = 0, g_bdg_src_hi = 0, bdg_src_frame = 0xFFFFFFFFu;

namespace {

constexpr uint32_t kNoSource = 0xFFFFFFFFu;
// Keeps bits 2 to 20, an address within 2 MB rounded down to a word: 0x80123456 becomes 0x123454.
// Tagging and lookup must use the same mask for their keys to meet.
constexpr uint32_t kPacketMask = 0x1FFFFCu;
// Insertion and lookup share this count. If insertion probed further than lookup, some tags could
// not be found.
constexpr int kProbes = 8;
// A tag counts for the frame it was written in and the two after it.
constexpr uint32_t kFreshFrames = 2;

// Matches of the debug selection in the running frame.
int s_dbg_match_n = 0;
int s_dbg_match_tagged = 0;

inline uint32_t frame_now(void) { return (uint32_t)s_frame_count; }
// The low two bits are dropped because packets are word-aligned. The mask works as a modulo only
// while kWsTagSlots is a power of two. Packets 0x4000 bytes apart share a home slot.
inline uint32_t home_slot(uint32_t packet) { return (packet >> 2) & (kWsTagSlots - 1); }
inline uint32_t probe_slot(uint32_t home, int i) { return (home + (uint32_t)i) & (kWsTagSlots - 1); }
// Unsigned subtraction keeps this right when the counter wraps: a tag from frame 0xFFFFFFFF seen
// in frame 1 has age 2 and still counts.
inline bool fresh(const WsTagSlot& s, uint32_t f) { return f - s.frame <= kFreshFrames; }

// Index of the fresh slot holding key, or -1.
int find_fresh(uint32_t key, uint32_t f) {
  // Empty slots hold packet 0, so a zero key would match them.
  if (key == 0) return -1;
  const uint32_t h = home_slot(key);
  for (int i = 0; i < kProbes; i++) {
    const WsTagSlot& s = ws_tags[probe_slot(h, i)];
    if (s.packet == key && fresh(s, f)) return (int)probe_slot(h, i);
  }
  return -1;
}

// The tag of the current command's packet: first the packet whose header
// precedes the command, then a tag on the command word itself.
int current_tag(void) {
  const uint32_t src = gp0_cmd_source_addr;
  if (ws_mode == 0 || src == kNoSource) return -1;
  const uint32_t f = frame_now();
  // A packet starts with one header word, so a command read at 0x100104 belongs to the packet
  // tagged at 0x100100.
  const int slot = find_fresh((src - 4) & kPacketMask, f);
  return slot >= 0 ? slot : find_fresh(src & kPacketMask, f);
}

void reset_phase(uint32_t f) {
  g_ws_bg_phase.frame = f;
  g_ws_bg_phase.over = 0;
}

void note_source_range(uint32_t src, uint32_t f) {
  if (src == kNoSource) return;
  // The first address of a new frame sets both bounds; later ones in that frame can only widen the
  // range.
  if (bdg_src_frame != f) {
    bdg_src_frame = f;
    g_bdg_src_lo = g_bdg_src_hi = src;
    return;
  }
  g_bdg_src_lo = std::min(g_bdg_src_lo, src);
  g_bdg_src_hi = std::max(g_bdg_src_hi, src);
}

// Bit 2 of a polygon opcode marks texture mapping: 0x2C passes and 0x28 does not.
inline bool textured_polygon(uint8_t op) { return op >= 0x20 && op <= 0x3F && (op & 0x04); }

// The debug selection: 1 (and counted) when the primitive is selected.
int debug_selection(uint8_t op, uint32_t src) {
  const bool textured = textured_polygon(op) || (op >= 0x64 && op <= 0x67);
  const bool tagged = current_tag() >= 0;
  bool selected = false;
  switch (g_dbg_mode) {
    // Both ends are included here, unlike the HUD packet range, which leaves out its upper end.
    case 1: selected = g_dbg_lo < g_dbg_hi && src != kNoSource && src >= g_dbg_lo && src <= g_dbg_hi; break;
    case 2: selected = textured && (uint16_t)(gp0_cmd_buf[2] >> 16) == g_dbg_clut; break;
    case 3: selected = textured && ((gp0_cmd_buf[4] >> 16) & 0x1FF) == (g_dbg_clut & 0x1FFu); break;
    case 4: selected = tagged; break;
    case 5: selected = textured && !tagged; break;
    case 6: selected = textured; break;
    case 7: selected = true; break;
    case 8: selected = !textured; break;
    default: break;
  }
  if (!selected) return 0;
  s_dbg_match_n++;
  if (tagged) s_dbg_match_tagged++;
  return 1;
}

}  // namespace

int gpu_ws_set_nw_hud_tag_rects(int on) {
  ws_nw_hud_tag_rects = on ? 1 : 0;
  return ws_nw_hud_tag_rects;
}

int gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }

void psx_ws_sprite_tag(CPUState* cpu) {
  if (ws_mode == 0 || ws_anchor_addr == 0) return;
  const uint32_t p = cpu->gpr[4] & kPacketMask;
  if (p == 0) return;
  // Only the low halfword counts, and it is signed: 0xFFF0 gives an anchor of -16.
  const int32_t anchor = (int16_t)(cpu->read32(ws_anchor_addr) & 0xFFFF);
  const uint32_t f = frame_now();
  const uint32_t h = home_slot(p);
  int use = -1;
  // Takes the first probed slot that is empty or already holds this packet, so tagging a packet
  // again refreshes its entry.
  for (int i = 0; i < kProbes && use < 0; i++) {
    const uint32_t s = probe_slot(h, i);
    if (ws_tags[s].packet == p || ws_tags[s].packet == 0) use = (int)s;
  }
  if (use < 0) {
    // All eight hold other packets: the farthest stale one, else home.
    use = (int)h;
    // Later matches overwrite earlier ones, which is how the farthest stale slot wins. If none is
    // stale, the entry in the home slot is lost.
    for (int i = 1; i < kProbes; i++)
      if (!fresh(ws_tags[probe_slot(h, i)], f)) use = (int)probe_slot(h, i);
  }
  ws_tags[use] = {p, f, anchor};
  ws_last_tag_stamp = (int)f;
}

int psx_ws_prim_is_tagged(void) { return current_tag() >= 0 ? 1 : 0; }

int ws_tagged_anchor(int32_t* anchor) {
  // With equal scale terms there is no squash to apply. The anchor is written only when the result
  // is 1, and the pointer may be null.
  if (ws_xnum == ws_xden || gpu_ws_present_native_43()) return 0;
  const int slot = current_tag();
  if (slot < 0) return 0;
  if (anchor) *anchor = ws_tags[slot].anchor;
  return 1;
}

int psx_ws_prim_in_backdrop(void) {
  const uint32_t src = gp0_cmd_source_addr, f = frame_now();
  const uint8_t op = (uint8_t)(gp0_cmd_buf[0] >> 24);
  // Recorded before any early return, so the address range covers primitives in debug mode too.
  note_source_range(src, f);
  if (g_dbg_mode != 0) return debug_selection(op, src);
  // This answer comes before the phase test, so such a polygon neither resets nor consults the
  // phase record.
  if (ws_nw_textured_edges && textured_polygon(op)) return 2;
  if (g_ws_bg_phase.frame != f) {
    reset_phase(f);
    if (ws_nw_phase_backdrop) return 1;
  }
  // In phase mode tags play no part: everything before the first shaded polygon is backdrop.
  // Otherwise a primitive must also be tagged.
  if (ws_nw_phase_backdrop) return g_ws_bg_phase.over ? 0 : 1;
  if (g_ws_bg_phase.over) return 0;
  return current_tag() >= 0 ? 1 : 0;
}

void psx_ws_dbg_gate_frame_snapshot(void) {
  g_dbg_match_n = s_dbg_match_n;
  g_dbg_match_tagged = s_dbg_match_tagged;
  s_dbg_match_n = s_dbg_match_tagged = 0;
}

uint32_t ws_bg_phase_note(uint8_t op) {
  const uint32_t f = frame_now();
  if (g_ws_bg_phase.frame != f) reset_phase(f);
  // Opcodes 0x30 to 0x3F are the shaded polygons. Once set, the flag stays until the frame number
  // changes.
  if (op >= 0x30 && op < 0x40) g_ws_bg_phase.over = 1;
  return f;
}

void ws_nw_backdrop_stretch_quad(int32_t* xs, const int32_t* ys) {
  const int32_t o = ws_nw_offset();
  if (o < 1) return;
  int32_t b0 = 0;
  const int32_t w = ws_view_width(&b0);
  const int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  const int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  // Only a quad that reaches within 24 pixels of both view sides and is at least 64 high goes on.
  // The loop below then requires each corner to lie near a corner of the bounding box, which
  // rejects slanted shapes.
  if (x0 > b0 + 24 || x1 < b0 + w - 24 || y1 - y0 < 64) return;
  for (int i = 0; i < 4; i++) {
    const bool near_x = std::abs(xs[i] - x0) <= 24 || std::abs(xs[i] - x1) <= 24;
    const bool near_y = std::abs(ys[i] - y0) <= 24 || std::abs(ys[i] - y1) <= 24;
    if (!near_x || !near_y) return;
  }
  const int32_t c = b0 + w / 2;
  // Widens about the view centre. With a base of 0, width 320 and offset 53, x = 0 becomes -53 and
  // x = 320 becomes 373.
  for (int i = 0; i < 4; i++) xs[i] = ws_scale_about(xs[i], c, w + 2 * o, w);
}

int32_t ws_nw_hud_shift(int32_t x, int32_t width) {
  const int32_t g = ws_nw_offset();
  if (g <= 0) return 0;
  const uint32_t src = gp0_cmd_source_addr & 0x1FFFFFFFu;
  const uint32_t lo = ws_nw_left_hud_packet_lo & 0x1FFFFFFFu, hi = ws_nw_left_hud_packet_hi & 0x1FFFFFFFu;
  const bool hud = (lo < hi && src >= lo && src < hi) || ws_nw_hud_corners;
  if (!hud) return 0;
  // A tagged packet stays where it is, unless the debug switch asks for tagged packets to move as
  // well.
  if (ws_anchor_addr != 0 && !ws_nw_hud_tag_rects && current_tag() >= 0) return 0;
  int32_t base = 0;
  const int32_t w = ws_view_width(&base);
  // This is six times the distance from the left edge to the primitive's centre, so thirds compare
  // without fractions. With width 320 and base 0, x = 10 and width 20 give 120, below 640, and
  // shift left; x = 150 gives 960 and stays.
  const int32_t r = 6 * (x - base) + 3 * width;
  if (r < 2 * w) return -g;
  if (r > 4 * w) return g;
  return 0;
}
