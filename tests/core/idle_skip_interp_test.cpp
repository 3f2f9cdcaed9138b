// Idle loops of our own assembly run through the dispatcher and the
// interpreter, whose interrupt checks after every branch feed the detector.
// The vertical blank (564,480 cycles after boot) is the event; a stand-in for
// the GPU's vblank work sets a RAM flag, as a handler would.
#include <gtest/gtest.h>

#include <vector>

#include "core/dirty_ram_interp.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "tests/core/idle_skip_reset.h"
#include "tests/core/interp_harness.h"

namespace {

constexpr uint32_t kFlag = 0x80080000u;
constexpr uint32_t kA0 = 4, kA1 = 5;
constexpr uint64_t kVblank = PSX_NTSC_FRAME_CYCLES;

uint32_t s_vblanks = 0;
std::vector<uint64_t> s_distance_queries;  // clock of every query made with I_MASK

void vblank_sets_flag(void) {
  s_vblanks++;
  ram[kFlag & PSX_RAM_MASK] = 1;
}

// The device scheduler asks with all ones; the idle detector with I_MASK.
uint32_t timers_watched(uint32_t mask) {
  if (mask != 0xFFFFFFFFu) s_distance_queries.push_back(psx_get_cycle_count());
  return psx_scheduler_default_devices()->timers_cycles_to_irq(mask);
}

class IdleInterpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.boot();
    ASSERT_TRUE(m.load("idle_loops"));
    devices_ = *psx_scheduler_default_devices();
    devices_.gpu_vblank_tick = vblank_sets_flag;
    devices_.timers_cycles_to_irq = timers_watched;
    psx_scheduler_set_devices(&devices_);
    interrupts_set_vblank_cycles(PSX_NTSC_FRAME_CYCLES);
    s_vblanks = 0;
    s_distance_queries.clear();
    m.put_word(kFlag, 0);
    idle_skip_test_reset(1);
  }
  void TearDown() override {
    g_idle_skip_enabled = -1;
    psx_scheduler_set_devices(nullptr);
  }

  InterpMachine m;
  PsxSchedulerDevices devices_;
};

TEST_F(IdleInterpTest, RamPollLoopIsSkippedOnTheSixthVisit) {
  m.ctx.gpr[kA0] = kFlag;
  const uint64_t insns = g_dirty_ram_insns_run;
  m.run(m.symbol("poll_wait"));
  EXPECT_EQ(m.ctx.pc, 0u);
  EXPECT_EQ(s_vblanks, 1u);
  EXPECT_EQ(g_idle_skip_count, 1u);
  EXPECT_EQ(g_idle_skip_last_quantum, 40u) << "the loop's period, worked out in the fixture";
  EXPECT_EQ(g_idle_skip_last_pc, m.symbol("poll_wait_loop"));
  // Six iterations before the skip, the one that sees the flag, and the
  // entry nop and the return with its delay slot: 38 instructions each.
  EXPECT_EQ(g_dirty_ram_insns_run - insns, 1u + 7 * 38 + 2);
  // The skip lands on the vblank or within one iteration after it.
  ASSERT_EQ(s_distance_queries.size(), 1u);
  const uint64_t visit = s_distance_queries[0];
  EXPECT_EQ(g_idle_skip_cycles, 40 * ((kVblank - visit + 39) / 40));
  EXPECT_GE(visit + g_idle_skip_cycles, kVblank);
  EXPECT_LT(visit + g_idle_skip_cycles, kVblank + 40);
}

TEST_F(IdleInterpTest, CountdownLoopStopsOneIterationShort) {
  // a0 is 100 at the sixth visit; the vblank is about 14,000 iterations away.
  m.ctx.gpr[kA0] = 106;
  m.ctx.gpr[kA1] = kFlag;
  const uint64_t insns = g_dirty_ram_insns_run;
  m.run(m.symbol("countdown_wait"));
  EXPECT_EQ(m.ctx.pc, 0u);
  EXPECT_EQ(g_idle_skip_count, 1u);
  EXPECT_EQ(g_idle_skip_last_quantum, 40u);
  EXPECT_EQ(g_idle_skip_last_pc, m.symbol("countdown_wait_loop"));
  EXPECT_EQ(g_idle_skip_cycles, 99u * 40) << "a0 100 -> 1";
  EXPECT_EQ(m.ctx.gpr[kA0], 0u);
  EXPECT_EQ(g_dirty_ram_insns_run - insns, 1u + 7 * 38 + 2) << "one real iteration after the skip";
  EXPECT_EQ(s_vblanks, 0u);
}

TEST_F(IdleInterpTest, LoopReadingAnIoRegisterIsNeverSkipped) {
  m.ctx.gpr[kA0] = 0x1F801070u;  // I_STAT: set by the vblank
  m.run(m.symbol("poll_wait"));
  EXPECT_EQ(m.ctx.pc, 0u);
  EXPECT_EQ(g_idle_skip_count, 0u);
  EXPECT_GE(psx_cycle_count, kVblank) << "the loop ran until the vblank for real";
}

TEST_F(IdleInterpTest, SwitchedOffTheLoopRunsToTheEvent) {
  g_idle_skip_enabled = 0;
  m.ctx.gpr[kA0] = kFlag;
  const uint64_t insns = g_dirty_ram_insns_run;
  m.run(m.symbol("poll_wait"));
  EXPECT_EQ(g_idle_skip_count, 0u);
  EXPECT_EQ(s_vblanks, 1u);
  EXPECT_GT(g_dirty_ram_insns_run - insns, 14000u * 38) << "every iteration interpreted";
}

}  // namespace
