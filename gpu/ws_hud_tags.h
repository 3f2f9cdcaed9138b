#pragma once
// Native-wide HUD shift, full-screen backdrop stretch, sprite tags and the
// background phase of a frame. Guest sprite functions tag the GPU packets
// they build; the primitive executors and the renderers ask these for every
// primitive whether it is tagged, belongs to the backdrop, must be stretched
// over the wide margins or moved out to the new screen edges.
#include <cstdint>

#include "gpu/ws_config.h"

struct CPUState;

// Switches from the game configuration (stored by the ws_config setters).
inline int& ws_nw_backdrop = g_ws_config.nw_backdrop;                // stretch full-screen backdrop quads
inline int& ws_nw_flat_backdrop = g_ws_config.nw_flat_backdrop;      // flat backdrops in the OpenGL renderer
inline int& ws_nw_phase_backdrop = g_ws_config.nw_phase_backdrop;    // all before the first shaded polygon
inline int& ws_nw_textured_edges = g_ws_config.nw_textured_edges;    // textured polygons are edge primitives
inline int32_t& g_ws_tex_edge_pct = g_ws_config.nw_textured_edge_scale;
inline int& ws_nw_hud_corners = g_ws_config.nw_hud_corners;          // every packet is a HUD packet
inline uint32_t& ws_nw_left_hud_packet_lo = g_ws_config.nw_left_hud_packet_lo;  // HUD packets' [lo, hi)
inline uint32_t& ws_nw_left_hud_packet_hi = g_ws_config.nw_left_hud_packet_hi;
inline int& ws_clear_reveal = g_ws_config.clear_reveal;  // clear the wide margins when the display goes off
// Tagged packets are shifted as HUD too (debug server only).
extern int ws_nw_hud_tag_rects;
int gpu_ws_set_nw_hud_tag_rects(int on);
int gpu_ws_nw_flat_backdrop_enabled(void);

// Sprite-tag table: packet address (physical, word-aligned; 0 = empty), the
// frame it was tagged in and the anchor value read at tagging time.
struct WsTagSlot {
  uint32_t packet;
  uint32_t frame;
  int32_t anchor;
};
constexpr int kWsTagSlots = 4096;
extern WsTagSlot ws_tags[kWsTagSlots];

// Background phase: the frame it belongs to and whether the frame's first
// shaded polygon has been drawn.
// One record, shared by the GPU and its tests.
struct WsBgPhase {
  uint32_t frame = 0xFFFFFFFFu;
  int over = 0;
};
extern WsBgPhase g_ws_bg_phase;

// Debug selection of the backdrop test (debug server only): mode 0 off, 1..8;
// the source range, the CLUT or page halfword; matches of the last frame.
extern int g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi;
extern uint16_t g_dbg_clut;
extern int g_dbg_match_n, g_dbg_match_tagged;
// Lowest and highest command source address seen in frame bdg_src_frame.
extern uint32_t g_bdg_src_lo, g_bdg_src_hi, bdg_src_frame;

// Tags the packet whose address is in a0 (the shard callback of the game's
// sprite functions).
void psx_ws_sprite_tag(CPUState* cpu);
// 1 when the current command's packet is tagged and fresh.
int psx_ws_prim_is_tagged(void);
// In squash mode: 1 and the tag's anchor when the current packet is tagged.
int ws_tagged_anchor(int32_t* anchor);
// For the renderers: 0 not backdrop, 1 backdrop, 2 textured edge primitive.
int psx_ws_prim_in_backdrop(void);
// Moves the per-frame debug match counters into their snapshots.
void psx_ws_dbg_gate_frame_snapshot(void);
// Ends the background phase for a shaded-polygon opcode; returns the frame.
uint32_t ws_bg_phase_note(uint8_t op);
// Stretches the four x of a full-screen backdrop quad in place.
void ws_nw_backdrop_stretch_quad(int32_t* xs, const int32_t* ys);
// Horizontal shift of a HUD primitive spanning [x, x + width).
int32_t ws_nw_hud_shift(int32_t x, int32_t width);

// c + (x - c) * num / den, rounded half away from zero.
inline int32_t ws_scale_about(int32_t x, int32_t c, int32_t num, int32_t den) {
  const int64_t d = (int64_t)(x - c) * num;
  const int64_t half = d >= 0 ? den / 2 : -(den / 2);
  return c + (int32_t)((d + half) / den);
}
