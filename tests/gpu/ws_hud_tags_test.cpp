// Sprite tags, the backdrop decision, the full-screen backdrop stretch and the
// HUD shift. Expected values are worked out by hand from the rules: 16:10 on
// a 320-pixel display gives a native-wide offset of 32 on each side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "tests/gpu/gpu_recorder.h"
#include "tests/gpu/ws_hud_fixture.h"

namespace {

// The guest word at the sprite anchor address, read by the tag hook.
uint32_t s_anchor_word = 0;
uint32_t read_anchor(uint32_t) { return s_anchor_word; }

constexpr uint32_t kAnchorAddr = 0x80090000u;

class WsHudTags : public WsHudFixture {
 protected:
  // Tags the packet at guest address packet (a0) with anchor word value.
  void tag(uint32_t packet, uint32_t anchor_word = 0) {
    CPUState cpu{};
    cpu.gpr[4] = packet;
    cpu.read32 = read_anchor;
    s_anchor_word = anchor_word;
    psx_ws_sprite_tag(&cpu);
  }
  // Whether the command whose first word follows packet's header is tagged.
  static int tagged(uint32_t packet) {
    current_command(0x64, (packet & 0x1FFFFFFFu) + 4);
    return psx_ws_prim_is_tagged();
  }
};

TEST_F(WsHudTags, PacketsSharingAHomeSlotBothStayFindable) {
  wide_16_10(2, kAnchorAddr);
  tag(0x80100000u, 0x0001FFF0u);  // the anchor is the low halfword, signed: -16
  tag(0x80104000u, 40);
  EXPECT_EQ(ws_tags[0].packet, 0x100000u);  // both hash to slot 0
  EXPECT_EQ(ws_tags[1].packet, 0x104000u);
  EXPECT_EQ(tagged(0x80100000u), 1);
  EXPECT_EQ(tagged(0x80104000u), 1);
  EXPECT_EQ(tagged(0x80108000u), 0);
  EXPECT_EQ(ws_last_tag_stamp, 100);
  // The command word itself may carry the tag too.
  current_command(0x64, 0x104000u);
  EXPECT_EQ(psx_ws_prim_is_tagged(), 1);

  gpu_ws_configure(16, 10, kAnchorAddr, 0, 1);  // squash: anchors count
  int32_t anchor = 0;
  current_command(0x64, 0x100004u);
  ASSERT_EQ(ws_tagged_anchor(&anchor), 1);
  EXPECT_EQ(anchor, -16);
  current_command(0x64, 0x104004u);
  ASSERT_EQ(ws_tagged_anchor(&anchor), 1);
  EXPECT_EQ(anchor, 40);
}

TEST_F(WsHudTags, ATagThreeFramesOldNoLongerCounts) {
  wide_16_10(2, kAnchorAddr);
  tag(0x80100000u);
  for (uint64_t f : {100, 101, 102}) {
    s_frame_count = f;
    EXPECT_EQ(tagged(0x80100000u), 1) << f;
  }
  s_frame_count = 103;
  EXPECT_EQ(tagged(0x80100000u), 0);
}

TEST_F(WsHudTags, ANinthCollidingPacketReplacesTheFarthestStaleSlotElseHome) {
  wide_16_10(2, kAnchorAddr);
  // Eight packets with home slot 0; those in slots 2 and 5 are stale by frame 103.
  for (uint32_t i = 0; i < 8; i++) {
    s_frame_count = (i == 2 || i == 5) ? 100 : 103;
    tag(0x80100000u + i * 0x4000u);
  }
  s_frame_count = 103;
  tag(0x80120000u);
  EXPECT_EQ(ws_tags[5].packet, 0x120000u);
  EXPECT_EQ(ws_tags[2].packet, 0x108000u);
  EXPECT_EQ(tagged(0x80120000u), 1);
  tag(0x80124000u);  // slot 2 is the one stale slot left
  EXPECT_EQ(ws_tags[2].packet, 0x124000u);
  // All eight fresh now: the home slot goes.
  tag(0x80128000u);
  EXPECT_EQ(ws_tags[0].packet, 0x128000u);
  EXPECT_EQ(tagged(0x80100000u), 0);
  EXPECT_EQ(tagged(0x80128000u), 1);
  EXPECT_EQ(tagged(0x80104000u), 1);
}

TEST_F(WsHudTags, NothingIsTaggedWithTheModeOffOrNoAnchorAddress) {
  tag(0x80100000u);  // mode 0
  wide_16_10(2, 0);
  tag(0x80100000u);  // no anchor address
  EXPECT_EQ(ws_tags[0].packet, 0u);
  wide_16_10(2, kAnchorAddr);
  tag(0x80000000u);  // packet address 0
  EXPECT_EQ(ws_tags[0].packet, 0u);
  EXPECT_EQ(ws_last_tag_stamp, -1000);
}

TEST_F(WsHudTags, PhaseBackdropEndsAtTheFirstShadedPolygonForThatFrameOnly) {
  wide_16_10(2);
  gpu_ws_set_nw_phase_backdrop(1);
  current_command(0x2C, 0x1000u);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  EXPECT_EQ(ws_bg_phase_note(0x38), 100u);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
  s_frame_count = 101;
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  // Textured edges take textured polygons first.
  gpu_ws_set_nw_textured_edges(1, 200);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 2);
  current_command(0x28, 0x1000u);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
}

TEST_F(WsHudTags, WithoutThePhaseSwitchOnlyTaggedPacketsAreBackdrop) {
  wide_16_10(2, kAnchorAddr);
  tag(0x80100000u);
  current_command(0x2C, 0x100004u);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  current_command(0x2C, 0x100404u);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
  current_command(0x2C, 0xFFFFFFFFu);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
  ws_bg_phase_note(0x30);  // after the first shaded polygon nothing is
  current_command(0x2C, 0x100004u);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
}

TEST_F(WsHudTags, DebugSelectionsCountWhatTheySelect) {
  wide_16_10(2, kAnchorAddr);
  tag(0x80100000u);
  struct Row {
    int mode;
    uint8_t op;
    uint32_t src;
    int expected;
  } rows[] = {
      {1, 0x28, 0x100200u, 1}, {1, 0x28, 0x100400u, 0},  // source in [0x100100, 0x100300]
      {2, 0x2C, 0x100200u, 1}, {2, 0x28, 0x100200u, 0},  // CLUT halfword 0x7ABC
      {3, 0x2C, 0x100200u, 1}, {3, 0x64, 0x100200u, 1},  // page halfword 0xFEBC: low 9 bits 0x0BC
      {4, 0x28, 0x100004u, 1}, {4, 0x28, 0x100200u, 0},
      {5, 0x2C, 0x100004u, 0}, {5, 0x2C, 0x100200u, 1},
      {6, 0x24, 0x100200u, 1}, {6, 0x20, 0x100200u, 0},
      {7, 0x02, 0x100200u, 1}, {8, 0x60, 0x100200u, 1}, {8, 0x65, 0x100200u, 0},
      {9, 0x2C, 0x100200u, 0},
  };
  g_dbg_lo = 0x100100u;
  g_dbg_hi = 0x100300u;
  g_dbg_clut = 0x7ABC;
  psx_ws_dbg_gate_frame_snapshot();
  int selected = 0, selected_tagged = 0;
  for (const Row& r : rows) {
    g_dbg_mode = r.mode;
    current_command(r.op, r.src);
    gp0_cmd_buf[2] = 0x7ABC0000u;
    gp0_cmd_buf[4] = 0xFEBC0000u;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), r.expected) << "mode " << r.mode << " op " << std::hex << (int)r.op;
    selected += r.expected;
    selected_tagged += r.expected && r.src == 0x100004u;
  }
  psx_ws_dbg_gate_frame_snapshot();
  EXPECT_EQ(g_dbg_match_n, selected);
  EXPECT_EQ(g_dbg_match_tagged, selected_tagged);
  psx_ws_dbg_gate_frame_snapshot();
  EXPECT_EQ(g_dbg_match_n, 0);
}

TEST_F(WsHudTags, FullScreenBackdropQuadsAreStretchedOverTheMargins) {
  wide_16_10(2);
  ASSERT_EQ(ws_nw_offset(), 32);
  struct Row {
    int32_t xs[4], ys[4], out[4];
  } rows[] = {
      {{0, 319, 0, 319}, {0, 0, 239, 239}, {-32, 351, -32, 351}},
      {{0, 319, 0, 319}, {0, 0, 63, 63}, {0, 319, 0, 319}},          // 63 lines tall
      {{20, 300, 20, 300}, {0, 0, 239, 239}, {-8, 328, -8, 328}},    // edges within 24
      {{30, 319, 0, 319}, {0, 0, 239, 239}, {30, 319, 0, 319}},      // box from 0, vertex 30 away
      {{25, 319, 25, 319}, {0, 0, 239, 239}, {25, 319, 25, 319}},    // left edge 25 in
  };
  for (const Row& r : rows) {
    int32_t xs[4] = {r.xs[0], r.xs[1], r.xs[2], r.xs[3]};
    ws_nw_backdrop_stretch_quad(xs, r.ys);
    for (int i = 0; i < 4; i++) EXPECT_EQ(xs[i], r.out[i]) << r.xs[0] << "," << r.ys[2] << " vertex " << i;
  }
  gpu_ws_configure(16, 10, 0, 0, 1);  // squash: no native-wide offset, nothing moves
  int32_t xs[4] = {0, 319, 0, 319};
  const int32_t ys[4] = {0, 0, 239, 239};
  ws_nw_backdrop_stretch_quad(xs, ys);
  EXPECT_EQ(xs[0], 0);
  EXPECT_EQ(xs[1], 319);
}

TEST_F(WsHudTags, HudPacketsMoveByThirds) {
  wide_16_10(2, kAnchorAddr);
  gpu_ws_set_nw_left_hud_packet_range(0x80100000u, 0x80101000u);
  struct Row {
    uint32_t src;
    int32_t x, w, shift;
  } rows[] = {
      {0x100010u, 0, 50, -32},  {0x100010u, 150, 20, 0}, {0x100010u, 300, 16, 32},
      {0x100FFCu, 106, 1, -32}, {0x100FFCu, 107, 0, 0},  // 6x + 3w against 640
      {0x101000u, 0, 50, 0},    {0x0FFFFCu, 300, 16, 0},  // outside [lo, hi)
  };
  for (const Row& r : rows) {
    current_command(0x60, r.src);
    EXPECT_EQ(ws_nw_hud_shift(r.x, r.w), r.shift) << std::hex << r.src << std::dec << " x " << r.x;
  }
  // With hud corners every packet is a HUD packet; a tagged one stays unless
  // tagged rectangles are shifted too.
  gpu_ws_set_nw_hud_corners(1);
  current_command(0x60, 0x200010u);
  EXPECT_EQ(ws_nw_hud_shift(300, 16), 32);
  tag(0x8020000Cu);
  EXPECT_EQ(ws_nw_hud_shift(300, 16), 0);
  EXPECT_EQ(gpu_ws_set_nw_hud_tag_rects(1), 1);
  EXPECT_EQ(ws_nw_hud_shift(300, 16), 32);
  // 4:3 presents nothing wide.
  gpu_ws_configure(4, 3, kAnchorAddr, 0, 2);
  EXPECT_EQ(ws_nw_hud_shift(300, 16), 0);
}

}  // namespace

// ---- through GP0 and GP1 -------------------------------------------------------

namespace {

class WsHudThroughGpu : public WsHudFixture {
 protected:
  void SetUp() override {
    WsHudFixture::SetUp();
    g_b = gr_recording_backend();
    gr_recorded_calls().clear();
  }
  void TearDown() override {
    gpu_ws_set_clear_reveal(0);
    gpu_ws_set_nw_backdrop(0);
    WsHudFixture::TearDown();
    gr_set_backend(GR_BACKEND_SOFTWARE);
  }
  static std::vector<std::string> calls(const std::string& name) {
    std::vector<std::string> out;
    for (const GrCall& c : gr_recorded_calls())
      if (c.name == name) out.push_back(gr_call_text(c));
    return out;
  }
  static void gp0_from(uint32_t src, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      gpu_set_gp0_source(src);
      gpu_write_gp0(w);
      src += 4;
    }
  }
};

TEST_F(WsHudThroughGpu, HudRectanglesShiftAndBackdropQuadsStretchWhenDrawn) {
  wide_16_10(2);
  gpu_ws_set_nw_hud_corners(1);
  gpu_ws_set_nw_backdrop(1);
  gp0_from(0x100004u, {0x600000FFu, 200u << 16 | 300u, 8u << 16 | 16u});  // red, 16 wide at 300: right third
  gp0_from(0x100104u, {0x28000000u, 0, 319, 239u << 16, 239u << 16 | 319u});
  EXPECT_EQ(calls("draw_flat_rect"), (std::vector<std::string>{"draw_flat_rect 332 200 16 8 31"}));
  // The flat quad is stretched to -32..351 and kept inside the widened bounds.
  const std::vector<std::string> tris = calls("draw_flat_triangle");
  ASSERT_EQ(tris.size(), 2u);
  EXPECT_EQ(tris[0], "draw_flat_triangle -32 0 351 0 -32 239 0");
  EXPECT_EQ(tris[1], "draw_flat_triangle -32 239 351 0 351 239 0");
}

TEST_F(WsHudThroughGpu, DisplayOffClearsTheWideMarginsOfEveryFramebuffer) {
  ws_fb_n = 0;
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x05000000 | 320u);
  wide_16_10(2);
  gpu_write_gp1(0x03000001);  // clear-reveal off: nothing cleared
  gpu_write_gp1(0x03000000);
  gpu_ws_set_clear_reveal(1);
  gpu_write_gp1(0x03000001);
  gpu_write_gp1(0x03000001);  // already off
  EXPECT_EQ(calls("wide_clear_margins"),
            (std::vector<std::string>{"wide_clear_margins 0 0 512 0 3", "wide_clear_margins 320 0 512 0 3"}));
  gpu_write_gp1(0x03000000);
  gr_recorded_calls().clear();
  wide_16_10(1);  // squash mode reveals nothing
  gpu_write_gp1(0x03000001);
  EXPECT_TRUE(calls("wide_clear_margins").empty());
}

}  // namespace
