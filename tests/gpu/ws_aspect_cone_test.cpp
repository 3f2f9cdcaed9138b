// Angle widening and the aspect cone. Expected values are worked out by hand
// from the geometry: widening by m pixels scales horizontal tangents by
// (160 + m) / 160; the cone of cosine threshold 819/1024 has the half-angle
// tangent t = sqrt(1 - c²) / c = 0.7505.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/memory.h"
#include "gpu/ws_aspect_cone.h"
#include "gpu/ws_sites.h"
#include "tests/gpu/ws_mode_fixture.h"

namespace {

constexpr uint32_t kSite = 0x80050000u;
constexpr uint32_t kSiteWord = 0x28820333u;  // slti v0, a0, 819
constexpr uint32_t kForward = 0x80001000u;
constexpr uint32_t kQueueCount = 0x80001010u;
constexpr uint32_t kObject = 0x80002000u;
constexpr uint32_t kTypeOffset = 0x40;

class WsCone : public WsModeFixture {
 protected:
  void SetUp() override {
    WsModeFixture::SetUp();
    psx_write_half(kForward, 0);
    psx_write_half(kForward + 2, 4096);
    psx_write_half(kForward + 4, 0);
    psx_write_half(kQueueCount, 0);
    psx_write_byte(kObject + kTypeOffset, 3);
    configure(1);
  }
  void TearDown() override {
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                           nullptr, nullptr, nullptr);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    WsModeFixture::TearDown();
  }
  // One site: object in a0, x in a1, z in a2, y in a3; hysteresis 16 pixels;
  // queue 1 holds type 3 with capacity 40 and reserve 8.
  static void configure(uint8_t queue_guard) {
    const uint32_t addr[] = {kSite}, word[] = {kSiteWord}, thr[] = {819};
    const uint32_t obj[] = {4}, x[] = {5}, z[] = {6}, y[] = {7};
    const uint8_t guard[] = {queue_guard};
    const uint32_t counts[] = {0, kQueueCount, 0}, caps[] = {100, 40, 100}, masks[] = {1u << 1, 1u << 3, 1u << 5};
    gpu_ws_set_aspect_cone(addr, word, thr, obj, x, z, y, guard, 1, kForward, kTypeOffset, 16, 8, counts, caps, masks);
  }
  static uint32_t cone(uint32_t plain, uint32_t object, int32_t x) {
    return psx_ws_aspect_cone_result(kSite, plain, object, x, 1000, 0);
  }
};

struct AngleRow {
  int32_t angle, margin, widened;
};

TEST_F(WsCone, WidenedAngles) {
  const AngleRow rows[] = {
      {512, 32, 571},    // atan(1.2) = 50.19 degrees
      {512, 53, 604},    // atan(1.33125) = 53.09 degrees
      {256, 53, 329},    // atan(0.41421 x 1.33125) = 28.87 degrees
      {512, 0, 512},     // no margin
      {0, 53, 0},        // no angle
      {1023, 53, 1023},  // the right angle's edge stays
      {1500, 53, 1023},  // beyond it: clamped
      {-5, 53, 1023},    // negative angles compare unsigned
      {1, 53, 1},        // never below 1
  };
  for (const AngleRow& r : rows)
    EXPECT_EQ(psx_ws_widen_angle_q12(r.angle, r.margin), r.widened) << r.angle << " at " << r.margin;
}

TEST_F(WsCone, AngleSitesWidenTheirImmediateUnderAMargin) {
  const uint32_t addr[] = {0x80060000u}, word[] = {0x24040200u};  // addiu a0, zero, 512
  gpu_ws_set_angle_sites(addr, word, 1);
  uint32_t out = 0;
  EXPECT_EQ(psx_ws_angle_site(0xA0060000u, 0x24050200u, &out), 0);  // another word
  EXPECT_EQ(psx_ws_angle_site(0xA0060000u, 0x24040200u, &out), 1);
  EXPECT_EQ(out, 512u);
  EXPECT_EQ(ws_angle_43_identity, 1u);
  wide(16, 10, 1);
  EXPECT_EQ(psx_ws_angle_site(0x00060000u, 0x24040200u, &out), 1);
  EXPECT_EQ(out, 571u);
  EXPECT_EQ(ws_angle_calls, 2u);
  EXPECT_EQ(ws_angle_max_vanilla, 512u);
  EXPECT_EQ(ws_angle_max_widened, 571u);
  EXPECT_EQ(psx_ws_angle_widen(512), 571);
  EXPECT_EQ(ws_angle_calls, 3u);
  gpu_ws_set_angle_sites(addr, word, 1);  // a new table starts the counters again
  EXPECT_EQ(ws_angle_calls, 0u);
  EXPECT_EQ(ws_angle_max_widened, 0u);
}

TEST_F(WsCone, ThePlainAndTheWidenedCone) {
  // Forward (0, 4096, 0): depth = z, horizontal = x; the plain cone reaches
  // |x| <= 750.5 at z 1000, at margin 32 |x| <= 900.6.
  EXPECT_EQ(psx_ws_aspect_cone_contains(800, 1000, 0, 0, 4096, 0, 819, 0), 0);
  EXPECT_EQ(psx_ws_aspect_cone_contains(800, 1000, 0, 0, 4096, 0, 819, 32), 1);
  EXPECT_EQ(psx_ws_aspect_cone_contains(-800, 1000, 0, 0, 4096, 0, 819, 32), 1);
  EXPECT_EQ(psx_ws_aspect_cone_contains(950, 1000, 0, 0, 4096, 0, 819, 32), 0);
  EXPECT_EQ(psx_ws_aspect_cone_contains(750, 1000, 0, 0, 4096, 0, 819, 0), 1);
  // The vertical extent is not widened: y 800 at z 1000 stays outside.
  EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 800, 0, 4096, 0, 819, 100), 0);
  for (int32_t threshold : {1, 512, 1023}) {
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, threshold, 0), 1) << threshold;
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, -1000, 0, 0, 4096, 0, threshold, 200), 0) << threshold;
  }
  EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 0, 0), 0);
  EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 1024, 0), 0);
  EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 819, -1), 0);
  EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 0, 4096, 819, 0), 0);  // no horizontal forward
  // Forward along x: horizontal = -z, depth = x.
  EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 800, 0, 4096, 0, 0, 819, 32), 1);
  EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 950, 0, 4096, 0, 0, 819, 32), 0);
}

// Margin 32 (16:10 squash, no guard pixels): the cone reaches 900.6, the
// hysteresis band (48 pixels) |x| <= 975.7.
TEST_F(WsCone, HysteresisKeepsOnlyWhatWasInside) {
  configure(0);
  wide(16, 10, 1);
  EXPECT_EQ(cone(1, kObject, 920), 1u);  // first seen in the hysteresis band
  EXPECT_EQ(ws_aspect_cone_outside_reject, 1u);
  const uint32_t other = kObject + 0x100;
  EXPECT_EQ(cone(1, other, 800), 0u);  // visible
  EXPECT_EQ(cone(1, other, 920), 0u);  // was inside: kept
  EXPECT_EQ(ws_aspect_cone_hysteresis_keep, 1u);
  EXPECT_EQ(cone(1, other, 990), 1u);  // beyond the band
  EXPECT_EQ(cone(1, other, 920), 1u);  // now it was outside
  EXPECT_EQ(cone(0, kObject, 5000), 0u);  // the game keeps it: so do we
  EXPECT_EQ(ws_aspect_cone_vanilla_keep, 1u);
  EXPECT_EQ(ws_aspect_cone_calls, 6u);

  WsAspectConeSiteDebug d{};
  EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0xA0050000u, &d), 1);
  EXPECT_EQ(d.address, 0x80050000u);
  EXPECT_EQ(d.calls, 6u);
  EXPECT_EQ(d.visible_keep, 1u);
  EXPECT_EQ(d.outside_reject, 3u);
  EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x80050004u, &d), 0);
  EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, nullptr), 0);
}

TEST_F(WsCone, NoMarginGivesThePlainResultAndForgetsTheBand) {
  wide(16, 10, 1);
  EXPECT_EQ(cone(1, kObject, 800), 0u);  // inside at margin 32
  gpu_ws_set_full_2d(0);                 // the gate says 4:3: margin 0
  EXPECT_EQ(cone(1, kObject, 800), 1u);
  EXPECT_EQ(cone(0, kObject, 800), 0u);
  EXPECT_EQ(ws_aspect_cone_43_identity, 2u);
  gpu_ws_set_full_2d(1);
  EXPECT_EQ(cone(1, kObject, 920), 1u);  // the inside flag went with the band
}

// 16 guard pixels: margin 48; visible up to 900.6 (margin 32), the guard
// band up to 975.7.
TEST_F(WsCone, TheQueueGuardRefusesObjectsTheBandAloneAdmits) {
  configure(1);
  wide(16, 10, 1);
  gpu_ws_set_cull_guard_pixels(16);
  ASSERT_EQ(psx_ws_x_margin(), 48);
  psx_write_half(kQueueCount, 32);  // 40 - 8 reached
  EXPECT_EQ(cone(1, kObject, 940), 1u);  // guard band only: refused
  EXPECT_EQ(ws_aspect_cone_queue_reject, 1u);
  EXPECT_EQ(cone(1, kObject, 700), 0u);  // plainly visible: no queue check
  EXPECT_EQ(ws_aspect_cone_queue_highwater[1], 32u);
  psx_write_half(kQueueCount, 31);
  EXPECT_EQ(cone(1, kObject, 940), 0u);
  EXPECT_EQ(ws_aspect_cone_guard_keep, 1u);
  EXPECT_EQ(cone(1, 0, 940), 1u);  // no object pointer
  psx_write_byte(kObject + kTypeOffset, 4);  // a type no queue holds
  psx_write_half(kQueueCount, 40);
  EXPECT_EQ(cone(1, kObject, 940), 0u);
  configure(0);  // without the guard the band admits it
  psx_write_byte(kObject + kTypeOffset, 3);
  EXPECT_EQ(cone(1, kObject, 940), 0u);
  EXPECT_EQ(ws_aspect_cone_queue_reject, 0u);  // configuring clears the counters
}

TEST_F(WsCone, ConeSitesReadTheGuestRegisters) {
  wide(16, 10, 1);
  CPUState cpu{};
  cpu.gpr[4] = kObject;
  cpu.gpr[5] = 0xFFFFFCE0u;  // x -800 (low 16 bits)
  cpu.gpr[6] = 0x000103E8u;  // z 1000 (low 16 bits)
  cpu.gpr[7] = 0;
  uint32_t out = 9;
  EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kSite, kSiteWord + 1, 1, &out), 0);  // another word
  EXPECT_EQ(out, 9u);
  EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, 0x00050000u, 0, 1, &out), 1);  // word 0: address alone
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kSite, kSiteWord, 1, nullptr), 1);
  EXPECT_EQ(ws_aspect_cone_calls, 1u);
  EXPECT_EQ(psx_ws_aspect_cone_result(0x80050008u, 1, kObject, 0, 1000, 0), 1u);  // no site: plain
}

}  // namespace
