// The phase sampler's tables fed with samples at seconds of the test's
// choosing: per-second sums over a window, and the hot tables' order and
// probe limit.
#include <gtest/gtest.h>

#include <cstdint>

#include "debug/phase_sampler.h"

namespace {

void sample(uint64_t sec, int phase, uint32_t native_fn = 0, uint32_t static_fn = 0, int exc = 0) {
  phase_sampler_record(PhaseSample{sec, phase, native_fn, static_fn, exc});
}

TEST(PhaseSampler, AWindowSumsTheWholeSecondsBeforeNow) {
  phase_sampler_reset();
  // Seconds 1000..1099, second s holding s mod 7 + 1 interpreter samples and
  // one GPU sample; the current second 1100 holds samples that never count.
  uint32_t per_second[1100] = {};
  for (uint64_t s = 1000; s < 1100; s++) {
    for (uint64_t k = 0; k < s % 7 + 1; k++) sample(s, 1);
    sample(s, 4, 0, 0, 1);
    per_second[s] = (uint32_t)(s % 7 + 2);
  }
  sample(1100, 1);
  struct Row {
    int window;
    int used;  // seconds summed
  };
  for (const Row r : {Row{0, 1}, Row{-4, 1}, Row{1, 1}, Row{10, 10}, Row{62, 62}, Row{100, 62}}) {
    const PhaseProfile p = phase_sampler_profile(1100, r.window);
    uint32_t want = 0;
    for (int k = 1; k <= r.used; k++) want += per_second[1100 - k];
    EXPECT_EQ(p.window, r.used) << r.window;
    EXPECT_EQ(p.samples, want) << r.window;
    EXPECT_EQ(p.gpu, (uint32_t)r.used);
    EXPECT_EQ(p.exc, (uint32_t)r.used);
    EXPECT_EQ(p.interp + p.gpu, p.samples);
    EXPECT_EQ(p.native + p.statics, 0u);
  }
  const PhaseProfile p = phase_sampler_profile(1100, 10);
  uint64_t all = 1;  // second 1100's sample
  for (uint64_t s = 1000; s < 1100; s++) all += s % 7 + 2;
  EXPECT_EQ(p.samples_total, all);
  EXPECT_EQ(p.interp_total, all - 100);
}

TEST(PhaseSampler, ASlotTakenOverByALaterSecondNoLongerCounts) {
  phase_sampler_reset();
  sample(500, 2);
  sample(564, 3);  // same slot, 64 seconds on
  EXPECT_EQ(phase_sampler_profile(501, 1).samples, 0u);
  const PhaseProfile p = phase_sampler_profile(565, 1);
  EXPECT_EQ(p.samples, 1u);
  EXPECT_EQ(p.statics, 1u);
  EXPECT_EQ(phase_sampler_profile(9, 62).samples, 0u) << "seconds before the clock's start hold nothing";
}

TEST(PhaseSampler, HotTablesSortByCountAndKeepTheEarlierOfEqualEntries) {
  phase_sampler_reset();
  // Native set: A 3, B 5, C 3, D 1 (slots in address order of the hash walk
  // do not matter for distinct counts; A and C tie).
  const uint32_t a = 0x80010000, b = 0x80010004, c = 0x80010008, d = 0x8001000C;
  for (int i = 0; i < 3; i++) sample(1, 2, a);
  for (int i = 0; i < 5; i++) sample(1, 2, b);
  for (int i = 0; i < 3; i++) sample(1, 2, c);
  sample(1, 2, d);
  sample(1, 2, 0);  // a native sample without a function
  sample(1, 3, 0, 0x80020000);
  PhaseHotEntry top[64];
  PhaseHotSet set;
  ASSERT_EQ(phase_sampler_hot(0, 64, top, &set), 4);
  EXPECT_EQ(set.phase_total, 13u);
  EXPECT_EQ(set.drops, 0u);
  EXPECT_EQ(top[0].addr, b);
  // The slot of an address is ((address >> 2) * 0x9E3779B1) mod 4,096, so the
  // tie goes to whichever of A and C sits in the lower slot.
  const uint32_t slot_a = ((a >> 2) * 0x9E3779B1u) % 4096, slot_c = ((c >> 2) * 0x9E3779B1u) % 4096;
  EXPECT_EQ(top[1].addr, slot_a < slot_c ? a : c);
  EXPECT_EQ(top[2].addr, slot_a < slot_c ? c : a);
  EXPECT_EQ(top[3].addr, d);
  ASSERT_EQ(phase_sampler_hot(0, 2, top, &set), 2);
  EXPECT_EQ(top[0].addr, b);
  EXPECT_EQ(top[1].samples, 3u);
  ASSERT_EQ(phase_sampler_hot(1, 20, top, &set), 1);
  EXPECT_EQ(top[0].addr, 0x80020000u);
  EXPECT_EQ(set.phase_total, 1u);
}

TEST(PhaseSampler, SeventeenAddressesOfOneSlotLoseTheLastToTheProbeLimit) {
  phase_sampler_reset();
  // Addresses 0x4000 apart share (address >> 2) mod 4,096 and so their start slot.
  for (uint32_t k = 0; k < 17; k++) sample(1, 3, 0, 0x80100000u + k * 0x4000u);
  sample(1, 3, 0, 0x80100000u);  // already held: counted
  PhaseHotEntry top[64];
  PhaseHotSet set;
  EXPECT_EQ(phase_sampler_hot(1, 64, top, &set), 16);
  EXPECT_EQ(set.drops, 1u);
  EXPECT_EQ(set.phase_total, 18u);
  EXPECT_EQ(top[0].addr, 0x80100000u);
  EXPECT_EQ(top[0].samples, 2u);
}

}  // namespace
