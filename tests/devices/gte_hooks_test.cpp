// The side paths of the perspective transform and NCLIP, seen through
// gte_execute on a CPU record: the widescreen squash and its far-depth and
// dome rules, the dome sites and probe, the depth statistics, the replay
// sandbox, the geometry-correction table with the precision timeline, and
// the precise NCLIP sign.
//
// Most projections here use H = 2000 with depths of at most 1000, so the
// divide overflows to q = 0x1FFFF exactly and X = IR1 * q is known by hand:
// IR1 = 100 gives X = 13107100 (199.998 pixels).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/frame_count.h"
#include "core/psx_cycles.h"
#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "devices/gte_ws_config.h"
#include "devices/pgxp.h"
#include "devices/zq_intro_ot.h"
#include "gpu/ws_mode.h"
#include "machine/machine_assembly.h"

namespace {

constexpr int64_t kX100 = 100 * 0x1FFFF;  // 13107100

class GteHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&cpu, 0, sizeof cpu);
    machine_assemble();  // the GPU's precision switch reaches the GTE's shadow
    psx_cycles_reset_for_boot();
    while (gte_replay_side_effects_begin() == 0) gte_replay_side_effects_end();
    gte_replay_side_effects_end();
    gte_set_display_aspect(4, 3);
    gte_ws_set_far_threshold(900);
    gte_ws_set_suppress(0);
    gte_ws_set_dome_expand(0, 0, 0);
    gte_dome_probe(0, 4000);
    gte_ws_configure_dome_sites(nullptr, 0);
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    gte_geometry_correction_set(0);
    ws_mode = 0;
    ws_precise_nclip_cfg = 0;
    ctrl(0, 0x1000);  // RT = identity
    ctrl(2, 0x1000);
    ctrl(4, 0x1000);
    ctrl(26, 2000);   // H
  }
  void TearDown() override {
    gte_set_display_aspect(4, 3);
    gte_ws_set_suppress(0);
    gte_ws_set_dome_expand(0, 0, 0);
    gte_dome_probe(0, 4000);
    gte_ws_configure_dome_sites(nullptr, 0);
    gte_geometry_correction_set(0);
    ws_mode = 0;
    ws_precise_nclip_cfg = 0;
  }
  void data(uint32_t reg, uint32_t v) { gte_write_data(&cpu, reg, v); }
  void ctrl(uint32_t reg, uint32_t v) { gte_write_ctrl(&cpu, reg, v); }
  uint32_t data(uint32_t reg) { return gte_read_data(&cpu, reg); }

  // RTPS (sf) of V0 = (x, y, z); returns the precise x handed to the shadow.
  int32_t project(int16_t x, int16_t y, uint16_t z) {
    data(0, (uint32_t)(uint16_t)y << 16 | (uint16_t)x);
    data(1, z);
    gte_execute(&cpu, 0x0180001);
    int32_t px = 0, py = 0;
    EXPECT_EQ(pgxp_get_gte_sxy(2, &px, &py), 1);
    return px;
  }
  int16_t screen_x() { return (int16_t)(data(14) & 0xFFFF); }

  CPUState cpu;
};

struct AspectCase {
  int num, den;
  int16_t ir1;
  int32_t x;  // precise x after the squash
};

TEST_F(GteHooks, DisplayAspectSetsTheSquash) {
  const AspectCase cases[] = {
      {16, 9, 100, 9830325},     // 3/4
      {4, 3, 100, 13107100},     // 1/1
      {21, 9, 100, 7489771},     // 4/7: 52428400 / 7 = 7489771.43
      {21, 9, -100, -7489771},   // truncated towards zero
      {0, 9, 100, 13107100},     // invalid: 1/1
      {16, -9, 100, 13107100},
  };
  for (const AspectCase& c : cases) {
    gte_set_display_aspect(c.num, c.den);
    EXPECT_EQ(project(c.ir1, 0, 500), c.x) << c.num << ":" << c.den << " ir1 " << c.ir1;
    // The guest's screen x follows the scaled value.
    EXPECT_EQ(screen_x(), (int16_t)(c.x >> 16)) << c.num << ":" << c.den;
  }
}

struct FarCase {
  const char* name;
  int suppress;
  int dome_on, dome_num, dome_den;
  uint16_t sz3;
  int32_t x;
};

TEST_F(GteHooks, SquashFarExceptionAndDome) {
  gte_set_display_aspect(16, 9);
  const FarCase cases[] = {
      {"squash", 0, 0, 0, 0, 900, 9830325},
      {"near squashed", 1, 0, 0, 0, 899, 9830325},
      {"far kept", 1, 0, 0, 0, 900, 13107100},
      {"far domed", 1, 1, 16, 9, 900, 17476133},   // 48/36 of X, truncated
      {"near not domed", 1, 1, 16, 9, 899, 9830325},
      {"dome ratio 1", 1, 1, 4, 3, 900, 13107100},
      {"dome without den", 1, 1, 16, 0, 900, 13107100},
  };
  for (const FarCase& c : cases) {
    gte_ws_set_suppress(c.suppress);
    gte_ws_set_dome_expand(c.dome_on, c.dome_num, c.dome_den);
    EXPECT_EQ(project(100, 0, c.sz3), c.x) << c.name;
  }
}

TEST_F(GteHooks, DomeWithoutSquashWidensFarVerticesOnly) {
  gte_ws_set_dome_expand(1, 16, 9);
  EXPECT_EQ(project(100, 0, 899), kX100);
  EXPECT_EQ(project(100, 0, 900), 17476133);
  gte_ws_set_far_threshold(950);
  EXPECT_EQ(gte_ws_get_far_threshold(), 950);
  EXPECT_EQ(project(100, 0, 900), kX100);
}

TEST_F(GteHooks, DepthStatisticsCountWhileFarVerticesAreKept) {
  int mn = -1, mx = -1;
  uint32_t n = 9, far = 9;
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  EXPECT_EQ((std::vector<int64_t>{mn, mx, n, far}), (std::vector<int64_t>{0, 0, 0, 0}));

  gte_set_display_aspect(16, 9);
  gte_ws_set_suppress(1);
  project(100, 0, 899);
  project(100, 0, 900);
  project(100, 0, 950);
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  EXPECT_EQ((std::vector<int64_t>{mn, mx, n, far}), (std::vector<int64_t>{899, 950, 3, 2}));
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);  // reset by the previous read
  EXPECT_EQ((std::vector<int64_t>{mn, mx, n, far}), (std::vector<int64_t>{0, 0, 0, 0}));

  // A far vertex that the dome widens is still one vertex.
  gte_ws_set_dome_expand(1, 16, 9);
  project(100, 0, 900);
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  EXPECT_EQ((std::vector<int64_t>{mn, mx, n, far}), (std::vector<int64_t>{900, 900, 1, 1}));
}

TEST_F(GteHooks, DomeSitesAreStoredMaskedAndCapped) {
  std::vector<uint32_t> sites(40);
  for (uint32_t i = 0; i < 40; i++) sites[i] = 0x80012345u + 4 * i;
  gte_ws_configure_dome_sites(sites.data(), 40);
  EXPECT_EQ(g_gte_ws_dome_site_count, 32);
  EXPECT_EQ(g_gte_ws_dome_sites[0], 0x00012345u);
  EXPECT_EQ(g_gte_ws_dome_sites[31], 0x00012345u + 4 * 31);
}

TEST_F(GteHooks, ProjectionFromADomeSiteKeepsItsWidth) {
  gte_set_display_aspect(16, 9);
  // The caller latch holds no return address in this system (0), so the
  // site it names is (0 - 8) masked to 29 bits.
  const uint32_t other = 0x80012345u;
  gte_ws_configure_dome_sites(&other, 1);
  EXPECT_EQ(project(100, 0, 500), 9830325);
  const uint32_t sites[2] = {other, 0xFFFFFFF8u};
  gte_ws_configure_dome_sites(sites, 2);
  EXPECT_EQ(project(100, 0, 500), kX100);
}

TEST_F(GteHooks, DomeProbeRecordsDeepProjectionsPerSite) {
  gte_dome_probe(1, 950);
  project(100, 0, 949);
  project(100, 0, 980);
  project(100, 0, 960);
  uint32_t site = 7, hits = 0;
  int32_t max_sz = 0;
  EXPECT_EQ(gte_dome_probe_dump(&site, &hits, &max_sz, 0), 0);
  EXPECT_EQ(gte_dome_probe_dump(&site, &hits, &max_sz, 4), 1);
  EXPECT_EQ(site, 0u);
  EXPECT_EQ(hits, 2u);
  EXPECT_EQ(max_sz, 980);
  // Turning it on again empties the buckets.
  gte_dome_probe(1, 0);
  EXPECT_EQ(gte_dome_probe_dump(&site, &hits, &max_sz, 4), 0);
}

TEST_F(GteHooks, ReplaySandboxKeepsSideEffectsOut) {
  gte_set_display_aspect(16, 9);
  gte_ws_set_suppress(1);
  const int32_t before = project(100, 0, 500);
  PGXPStats s0{};
  pgxp_get_stats(&s0);
  EXPECT_EQ(gte_replay_side_effects_begin(), 1);
  EXPECT_EQ(gte_replay_side_effects_begin(), 0);
  EXPECT_EQ(pgxp_test_suppress_depth(), 1u);
  data(0, 60);  // V0 = (60, 0)
  data(1, 500);
  gte_execute(&cpu, 0x0180001);
  // The guest still sees the squashed result...
  EXPECT_EQ(screen_x(), (int16_t)((60 * 0x1FFFF * 3 / 4) >> 16));
  // ...but nothing was pushed or counted.
  PGXPStats s1{};
  pgxp_get_stats(&s1);
  EXPECT_EQ(s1.produced, s0.produced);
  int32_t px = 0;
  ASSERT_EQ(pgxp_get_gte_sxy(2, &px, nullptr), 1);
  EXPECT_EQ(px, before);
  gte_replay_side_effects_end();
  EXPECT_EQ(pgxp_test_suppress_depth(), 0u);
  int mn, mx;
  uint32_t n, far;
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  EXPECT_EQ(n, 1u);  // only the projection outside the sandbox
}

// Geometry correction: records keyed by native screen position.
class GeometryCorrection : public GteHooks {
 protected:
  void SetUp() override {
    GteHooks::SetUp();
    gte_geometry_correction_set(1);
    ASSERT_EQ(gte_geometry_correction_enabled(), 1);
  }
  // RTPS of V0 = (100, 0, 500) with OFX = ofx: SX 199, SY 0.
  void record(int32_t ofx) {
    ctrl(24, (uint32_t)ofx);
    project(100, 0, 500);
    ASSERT_EQ(data(14), 199u);
  }
  int lookup(int32_t* x = nullptr, int32_t* y = nullptr) {
    return gte_geometry_correction_lookup(199u, x, y);
  }
  std::vector<uint32_t> stats() {
    uint32_t l, h, u, a;
    gte_geometry_correction_stats(&l, &h, &u, &a);
    return {l, h, u, a};
  }
};

TEST_F(GeometryCorrection, RecordedPositionIsFoundAgain) {
  EXPECT_EQ(pgxp_enabled(), 1);  // the switch brings the shadow with it
  record(0);
  int32_t x = 0, y = 0;
  EXPECT_EQ(lookup(&x, &y), 1);
  EXPECT_EQ(x, kX100);
  EXPECT_EQ(y, 0);
  // The same precise position again keeps the entry good.
  record(0);
  EXPECT_EQ(lookup(), 1);
  EXPECT_EQ(gte_geometry_correction_lookup(200u, nullptr, nullptr), 0);       // never written
  EXPECT_EQ(gte_geometry_correction_lookup(0x00000400u, nullptr, nullptr), 0);  // x 1024: not counted
  EXPECT_EQ(stats(), (std::vector<uint32_t>{3, 2, 1, 0}));
  EXPECT_EQ(gte_geometry_correction_hits(), 2u);
}

TEST_F(GeometryCorrection, TwoPositionsAtOnePixelAreAmbiguousUntilInvalidated) {
  record(0);
  record(-0x100);  // 199.994: same pixel, different position
  EXPECT_EQ(lookup(), 0);
  EXPECT_EQ(stats(), (std::vector<uint32_t>{1, 0, 0, 1}));
  gte_precision_timeline_invalidate();
  EXPECT_EQ(lookup(), 0);
  EXPECT_EQ(stats(), (std::vector<uint32_t>{2, 0, 1, 1}));
  record(-0x100);
  int32_t x = 0;
  EXPECT_EQ(lookup(&x), 1);
  EXPECT_EQ(x, kX100 - 0x100);
}

// Each frame starts a generation: a pixel that saw another position in an
// earlier frame takes the new one; an entry serves its own frame and the
// next, then expires.
TEST_F(GeometryCorrection, EachFrameStartsAGeneration) {
  record(0);
  s_frame_count++;
  record(-0x100);  // a frame later at the same pixel: not ambiguous
  int32_t x = 0;
  EXPECT_EQ(lookup(&x), 1);
  EXPECT_EQ(x, kX100 - 0x100);
  s_frame_count++;
  EXPECT_EQ(lookup(&x), 1) << "recorded in the frame before";
  EXPECT_EQ(x, kX100 - 0x100);
  s_frame_count++;
  EXPECT_EQ(lookup(), 0) << "two frames old";
  record(0);
  s_frame_count += 2;  // frames skipped: nothing older is used
  EXPECT_EQ(lookup(), 0);
  EXPECT_EQ(stats(), (std::vector<uint32_t>{4, 2, 2, 0}));
}

TEST_F(GeometryCorrection, InvalidationInsideSpeculationWaitsForTheOutermostClose) {
  record(0);
  gte_precision_speculative_begin();
  gte_precision_speculative_begin();
  EXPECT_EQ(lookup(), 0);  // nothing is looked up while speculating
  gte_precision_speculative_end();
  gte_precision_speculative_end();
  EXPECT_EQ(lookup(), 1);  // brackets without an invalidation change nothing

  gte_precision_speculative_begin();
  gte_precision_speculative_begin();
  gte_precision_timeline_invalidate();
  gte_precision_speculative_end();
  EXPECT_EQ(pgxp_test_suppress_depth(), 1u);
  gte_precision_speculative_end();
  EXPECT_EQ(pgxp_test_suppress_depth(), 0u);
  EXPECT_EQ(lookup(), 0);
  uint32_t unrec = 0;
  gte_geometry_correction_stats(nullptr, nullptr, &unrec, nullptr);
  EXPECT_EQ(unrec, 1u);
  gte_precision_speculative_end();  // nothing open: no effect
  EXPECT_EQ(pgxp_test_suppress_depth(), 0u);
}

TEST_F(GeometryCorrection, ProjectionsInsideSpeculationAreNotRecorded) {
  gte_precision_speculative_begin();
  record(0);
  gte_precision_speculative_end();
  EXPECT_EQ(lookup(), 0);
}

TEST_F(GeometryCorrection, SwitchingOffForgetsAndStopsLookups) {
  record(0);
  gte_geometry_correction_set(0);
  EXPECT_EQ(gte_geometry_correction_enabled(), 0);
  EXPECT_EQ(pgxp_enabled(), 0);
  EXPECT_EQ(lookup(), 0);
  EXPECT_EQ(stats(), (std::vector<uint32_t>{0, 0, 0, 0}));
  gte_geometry_correction_set(1);
  EXPECT_EQ(lookup(), 0);  // a new generation
  EXPECT_EQ(stats(), (std::vector<uint32_t>{1, 0, 1, 0}));
}

// Precise NCLIP: the sign of the precise triangle beside the native MAC0.
class PreciseNclip : public GteHooks {
 protected:
  void SetUp() override {
    GteHooks::SetUp();
    // Squash mode at 16:9 (ratio 3/4) with a 2D game's frames always wide:
    // precise NCLIP needs a ratio other than 1:1 and a frame the gate widens.
    ws_mode = 1;
    ws_xnum = 3;
    ws_xden = 4;
    g_ws_config.full_2d = 1;
    ws_precise_nclip_cfg = 1;
  }
  void TearDown() override {
    ws_mode = 0;
    ws_xnum = ws_xden = 1;
    g_ws_config.full_2d = 0;
    ws_precise_nclip_cfg = 0;
    GteHooks::TearDown();
  }
  // Native screen words all (10, 10): MAC0 = 0.
  void nclip(const int32_t (&px)[3], const int32_t (&py)[3], uint32_t seeded_native = 0x000A000Au) {
    for (uint32_t i = 0; i < 3; i++) data(12 + i, 0x000A000Au);
    for (uint32_t i = 0; i < 3; i++) pgxp_test_seed_gte_sxy(i, seeded_native, px[i], py[i], 0, 1);
    gte_execute(&cpu, 0x1400006);
    ASSERT_EQ(data(24), 0u);
  }
  std::vector<uint64_t> stats() {
    uint64_t h, f, d;
    gte_nclip_precise_stats(&h, &f, &d);
    return {h, f, d};
  }
};

TEST_F(PreciseNclip, PreciseSignDecidesWhereTheNativeAreaIsZero) {
  const std::vector<uint64_t> s0 = stats();
  // (10, 10), (10.5, 10), (10, 10.5): anticlockwise, positive.
  nclip({0xA0000, 0xA8000, 0xA0000}, {0xA0000, 0xA0000, 0xA8000});
  EXPECT_EQ(gte_nclip_precise_bltz(0), 0);
  // Swapped: negative, where the native value's sign bit says 0.
  nclip({0xA0000, 0xA0000, 0xA8000}, {0xA0000, 0xA8000, 0xA0000});
  EXPECT_EQ(gte_nclip_precise_bltz(0), 1);
  // Only the value NCLIP produced takes the precise sign.
  EXPECT_EQ(gte_nclip_precise_bltz(5), 0);
  EXPECT_EQ(gte_nclip_precise_bltz(0x80000000u), 1);
  const std::vector<uint64_t> s1 = stats();
  EXPECT_EQ(s1[0] - s0[0], 2u);  // hits
  EXPECT_EQ(s1[1] - s0[1], 0u);
  EXPECT_EQ(s1[2] - s0[2], 2u);  // both disagree with MAC0 = 0
  EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0u);  // FLAG untouched
}

TEST_F(PreciseNclip, StaleOrForeignPreciseValuesFallBack) {
  const std::vector<uint64_t> s0 = stats();
  nclip({0xA0000, 0xA0000, 0xA8000}, {0xA0000, 0xA8000, 0xA0000}, 0x000B000Au);
  EXPECT_EQ(gte_nclip_precise_bltz(0), 0);
  const std::vector<uint64_t> s1 = stats();
  EXPECT_EQ(s1[0] - s0[0], 0u);
  EXPECT_EQ(s1[1] - s0[1], 1u);
  // Switched off: neither a hit nor a fallback.
  ws_precise_nclip_cfg = 0;
  nclip({0xA0000, 0xA0000, 0xA8000}, {0xA0000, 0xA8000, 0xA0000});
  EXPECT_EQ(gte_nclip_precise_bltz(0), 0);
  EXPECT_EQ(stats(), s1);
}

TEST(GteHooksDiagnostics, EmptyRingsAndDumps) {
  EXPECT_EQ(gte_rtp_ring_total() + gte_latch_total() + gte_intpl_ring_total() + gte_get_exec_count(), 0u);
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(gte_rtp_ring_dump_json(buf, 4, 10), 0);
  EXPECT_EQ(buf[0], '\0');
  buf[0] = 'x';
  EXPECT_EQ(gte_fstat_dump_json(buf, 0), 0);
  EXPECT_EQ(buf[0], 'x');  // a zero size writes nothing
}

// Ordering-table hints: word-aligned addresses in 0x800F0000..0x800F7FFF.
TEST(ZqIntroOt, OnlyQualifyingAddressesAreNoted) {
  const uint32_t tag_code = 'C' | 'O' << 8 | 'D' << 16 | 'E' << 24;
  const uint32_t tag_glow = 'G' | 'L' << 8 | 'O' << 16 | 'W' << 24;
  const uint32_t tag_box = 'B' | 'O' << 8 | 'X' << 16 | '_' << 24;
  EXPECT_EQ(psx_zq_wood_batch_ot(), 0u);
  psx_zq_note_wood_batch_ot(0x800F8000u);
  psx_zq_note_wood_batch_ot(0x800F0002u);
  psx_zq_note_wood_batch_ot(0x800EFFFCu);
  EXPECT_EQ(psx_zq_wood_batch_ot(), 0u);
  psx_zq_note_wood_batch_ot(0x800F7FFCu);
  EXPECT_EQ(psx_zq_wood_batch_ot(), 0x800F7FFCu);
  psx_zq_note_wood_batch_ot_tagged(0x800F0100u, tag_box);
  EXPECT_EQ(psx_zq_wood_batch_ot(), 0x800F0100u);
  psx_zq_note_wood_batch_ot_tagged(0x800F0200u, tag_glow);
  EXPECT_EQ(psx_zq_wood_batch_ot(), 0x800F0200u);
  psx_zq_note_wood_batch_ot_tagged(0x800F0300u, tag_code);
  EXPECT_EQ(psx_zq_wood_batch_ot(), 0x800F0300u);
  // CODE wins over a later generic note.
  psx_zq_note_wood_batch_ot_tagged(0x800F0400u, 0x12345678u);
  EXPECT_EQ(psx_zq_wood_batch_ot(), 0x800F0300u);
  psx_zq_note_wood_batch_ot_tagged(0x800F9000u, tag_glow);
  EXPECT_EQ(psx_zq_wood_batch_ot(), 0x800F0300u);
  EXPECT_EQ(psx_zq_sibling_ot_hint(), 0u);
  psx_zq_note_sibling_ot_hint(0x800F0001u);
  EXPECT_EQ(psx_zq_sibling_ot_hint(), 0u);
  psx_zq_note_sibling_ot_hint(0x800F0004u);
  EXPECT_EQ(psx_zq_sibling_ot_hint(), 0x800F0004u);
}

}  // namespace
