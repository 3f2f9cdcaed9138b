// Backdrop x-sites, the widened backdrop x, the parallax recogniser, the
// backdrop value and the ring with its JSON. Expected values are worked out
// by hand: 16:10 on a 320-pixel display gives a native-wide offset of 32 and
// a squash ratio of 5/6.
#include <gtest/gtest.h>

#include <vector>

#include "core/exec_hooks.h"
#include "gpu/ws_backdrop.h"
#include "gpu/ws_interp.h"
#include "gpu/ws_sites.h"
#include "tests/gpu/ws_hud_fixture.h"
#include "tests/gpu/ws_parallax_code.h"

namespace {

// Adds the backdrop globals to the HUD fixture. The automatic-hook switch, the site list and the
// margin outlive a test, so TearDown puts them back before the base fixture restores the mode.
class WsBackdrop : public WsHudFixture {
 protected:
  void TearDown() override {
    gpu_ws_set_auto_hooks(0, 0);
    psx_ws_set_backdrop_sites(nullptr, 0);
    g_ws_bd_margin = 0;
    WsHudFixture::TearDown();
  }
};

TEST_F(WsBackdrop, BackdropXWidensAboutTheDisplayCentre) {
  struct Row {
    int mode;
    // Only the low halfword of in counts, read as signed: 0x1FFFF enters as -1, and 0x18000 comes
    // out as -32768 even with the mode off.
    int32_t in, out;
  } rows[] = {
      {2, 0, -32},   {2, 319, 351}, {2, 160, 160}, {2, 0x1FFFF, -33},  // 160 + round(-161 x 1.2)
      {1, 0, 27},    {1, 300, 277}, {1, 40, 60},                     // 160 + round((x - 160) x 5/6)
      {0, 0, 0},     {0, 0x18000, -32768},
  };
  for (const Row& r : rows) {
    wide_16_10(r.mode);
    EXPECT_EQ(psx_ws_backdrop_x(r.in), r.out) << "mode " << r.mode << " x " << r.in;
  }
}

TEST_F(WsBackdrop, SiteListKeepsSixteenMaskedAndSwitchesTheStoreHook) {
  gpu_ws_register_exec_hooks();
  std::vector<uint32_t> sites;
  // One site more than the list holds. Lookups ignore the segment bits, so 0xA004003C finds the
  // sixteenth entry, 0x8004003C.
  for (uint32_t i = 0; i < 17; i++) sites.push_back(0x80040000u + 4 * i);
  psx_ws_set_backdrop_sites(sites.data(), (int)sites.size());
  EXPECT_EQ(ws_backdrop_site_n, 16);
  EXPECT_EQ(psx_ws_is_backdrop_site(0x00040000u), 1);
  EXPECT_EQ(psx_ws_is_backdrop_site(0xA004003Cu), 1);
  EXPECT_EQ(psx_ws_is_backdrop_site(0x80040040u), 0);  // the seventeenth
  EXPECT_NE(g_exec_hooks.ws_forms & EXEC_WS_SH, 0u);
  // The count alone empties the list, although the pointer is still valid, and the store hook's
  // bit goes with the last site.
  psx_ws_set_backdrop_sites(sites.data(), 0);
  EXPECT_EQ(ws_backdrop_site_n, 0);
  EXPECT_EQ(psx_ws_is_backdrop_site(0x80040000u), 0);
  EXPECT_EQ(g_exec_hooks.ws_forms & EXEC_WS_SH, 0u);
}

// ---- parallax recogniser ----

using namespace mips;

constexpr uint32_t kBase = 0x80010000u;

// Asks what the instruction at target is within a block loaded at kBase: 2 if its result moves up
// by the margin, 1 if it moves down, 0 if it is neither the copy nor the sum. The offset receives
// the constant's magnitude, or 0 when nothing matches.
int kind_at(const std::vector<uint32_t>& words, uint32_t target, int* offset) {
  return psx_ws_backdrop_kind_at((int)words.size(), words.data(), kBase, target, offset);
}

// The two results bound a range that must grow outwards, so the sign of the constant picks the
// sides. With -16 the sum is the lower bound and moves down while the copy moves up; with 16 the
// roles swap.
TEST_F(WsBackdrop, ParallaxCopyAndAddGetOppositeKinds) {
  struct Row {
    int32_t w;
    int copy_kind, add_kind;
  } rows[] = {{-16, 2, 1}, {16, 1, 2}};
  for (const Row& r : rows) {
    const std::vector<uint32_t> words = ws_parallax_code(r.w);
    int offset = -1;
    EXPECT_EQ(kind_at(words, kBase + 28, &offset), r.copy_kind) << r.w;
    EXPECT_EQ(offset, 16);
    EXPECT_EQ(kind_at(words, kBase + 32, &offset), r.add_kind) << r.w;
    EXPECT_EQ(offset, 16);
    EXPECT_EQ(kind_at(words, kBase + 24, &offset), 0);
    EXPECT_EQ(offset, 0);
  }
}

// The pattern divides by 80 through a multiplication: the high word of x times 0x66666667 is about
// 2x/5, and a shift by 5 finishes it, so 800 gives 320 and then 10. A shift by 4 would divide by
// 40. Each row replaces one word, and both the copy and the sum must then go unrecognised.
TEST_F(WsBackdrop, ParallaxNeedsEveryPartOfThePattern) {
  struct Row {
    const char* what;
    int index;
    uint32_t word;
  } rows[] = {
      {"no one-fifth constant", 0, lui(v1, 0x6665)},
      {"ori into another register", 1, ori(a2, v1, 0x6667)},
      {"load from another field", 2, itype(0x21, s0, a0, 376)},
      {"mult of one register", 3, rtype(v1, v1, 0, 0, 0x18)},
      {"branch before the shift", 4, beq(zero, zero, 2)},
      {"shift by 4", 5, rtype(0, t0, t1, 4, 0x03)},
      {"constant 0", 8, addiu(a2, a1, 0)},
  };
  for (const Row& r : rows) {
    std::vector<uint32_t> words = ws_parallax_code(-16);
    words[(size_t)r.index] = r.word;
    int offset = -1;
    EXPECT_EQ(kind_at(words, kBase + 28, &offset), 0) << r.what;
    EXPECT_EQ(kind_at(words, kBase + 32, &offset), 0) << r.what;
  }
  // LHU loads the field as well, and the constant may follow the copy's source.
  std::vector<uint32_t> words = ws_parallax_code(-16);
  words[2] = itype(0x25, s0, a0, 374);
  // 0xFFF0 sign-extends to -16, so the sum is still the side that moves down and the offset stays
  // 16.
  words[8] = itype(0x08, t1, a2, 0xFFF0);  // addi a2, t1, -16
  int offset = 0;
  EXPECT_EQ(kind_at(words, kBase + 32, &offset), 1);
  EXPECT_EQ(offset, 16);
}

// ---- backdrop value and ring ----

TEST_F(WsBackdrop, ValueFollowsTheMarginOnlyWhileAutomaticWideningApplies) {
  gpu_ws_set_auto_hooks(0, 1);
  wide_16_10(2);
  ASSERT_EQ(psx_ws_backdrop_preload(), 1);
  // A margin of -1 ignores the value and gives the extremes, 0x7FFF on the add side and 0 on the
  // other.
  struct Row {
    int margin, add_side;
    int32_t out;
  } rows[] = {{0, 1, 100}, {0, 0, 100}, {10, 1, 110}, {10, 0, 90}, {-1, 1, 0x7FFF}, {-1, 0, 0}};
  for (const Row& r : rows) {
    g_ws_bd_margin = r.margin;
    EXPECT_EQ(psx_ws_backdrop_value(100, r.add_side, -7), r.out) << r.margin << "/" << r.add_side;
  }
  // With a margin of 10 in force, a result of 100 instead of 110 shows that the mode and the
  // switch each block the widening on their own.
  g_ws_bd_margin = 10;
  wide_16_10(1);  // squash: no automatic widening
  EXPECT_EQ(psx_ws_backdrop_preload(), 0);
  EXPECT_EQ(psx_ws_backdrop_value(100, 1, 7), 100);
  wide_16_10(2);
  gpu_ws_set_auto_hooks(0, 0);
  EXPECT_EQ(psx_ws_backdrop_value(100, 1, 7), 100);
}

TEST_F(WsBackdrop, RingLogsShardCallsButNotInterpreterCallsOldestFirst) {
  gpu_ws_set_auto_hooks(0, 1);
  wide_16_10(2);
  g_ws_bd_margin = 5;
  // Records are listed oldest first, and 4096 bytes hold only some 35 of them, so the two newest
  // appear at the end only while the ring is short. The test that fills it therefore comes last.
  char buf[4096];
  psx_ws_backdrop_ring_json(buf, sizeof buf);
  unsigned seq = 0;
  // The ring keeps its records between tests, so the count is taken relative to the current seq.
  ASSERT_EQ(std::sscanf(buf, "\"seq\":%u,", &seq), 1);
  s_frame_count = 200;
  // The returned value keeps all its bits, but the record stores halfwords: 70000 - 65536 = 4464,
  // and 4469 after the margin. The width -9 is logged as 9.
  EXPECT_EQ(psx_ws_backdrop_value(70000, 1, -9), 70005);  // logged, halfwords signed
  // The flag covers a single call, which clears it. The interpreter's decisions are logged with
  // their pc, and a second record from here would duplicate them.
  g_ws_bd_from_interp = 1;
  EXPECT_EQ(psx_ws_backdrop_value(30, 0, 3), 25);  // not logged
  EXPECT_EQ(g_ws_bd_from_interp, 0);
  psx_ws_backdrop_ring_note(0x80012340u, 2, 4, -5, 6, 7, 8, 9, 0x801F0000u, 0x80100000u);
  psx_ws_backdrop_ring_json(buf, sizeof buf);
  EXPECT_EQ(python_json_eval(buf, "(d['seq'], d['ents'][-2], d['ents'][-1])"),
            "(" + std::to_string(seq + 2) +
                ", {'f': 200, 'pc': '00000000', 'k': 2, 'wc': 9, 'o': 4464, 'fin': 4469, 'ext': 0, 'cam': 0, "
                "'cnt': 0, 'base': '00000000', 'dl': '00000000'}, {'f': 200, 'pc': '80012340', 'k': 2, 'wc': 4, "
                "'o': -5, 'fin': 6, 'ext': 7, 'cam': 8, 'cnt': 9, 'base': '801f0000', 'dl': '80100000'})");
}

TEST_F(WsBackdrop, RingJsonParsesFullAndInSmallBuffers) {
  // More notes than the 512 records push out whatever earlier tests logged, leaving 600 - 512 = 88
  // (0x58) as the oldest. As o equals the pc, four listed records end at 88 + 3 = 91.
  for (int i = 0; i < 600; i++) psx_ws_backdrop_ring_note((uint32_t)i, 1, 2, i, i + 1, 0, 0, 0, 0, 0);
  const std::vector<std::string> docs = written_members(psx_ws_backdrop_ring_json, {1 << 17, 260, 600, 1000});
  // The full ring holds pcs 88..599. In the small buffers the header takes
  // 26 or 27 bytes and each of the oldest records 112 (113 after a comma),
  // listed while 200 bytes remain: 259 - 27 leaves room for 1 record, 599 - 27
  // for 4 and 999 - 27 for 7.
  EXPECT_EQ(python_json_eval(docs, "(d['n'], len(d['ents']), d['ents'][0]['pc'], d['ents'][-1]['o'])"),
            "(512, 512, '00000058', 599)\n(512, 1, '00000058', 88)\n(512, 4, '00000058', 91)\n"
            "(512, 7, '00000058', 94)");
}

}  // namespace
