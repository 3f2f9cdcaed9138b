// The vertical-blank tick and the deferred host frame. The netplay flag is the
// core's, the memory card's turns are the test's own through the machine's and
// the GPU's ports, and the interrupt check's answers and the mod runtime's
// turn through the linker's --wrap, so a running netplay session, a guest
// exception handler and the guest position of a check can be staged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/machine_ports.h"
#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_diag.h"

namespace {
uint32_t s_in_exception = 0;
uint32_t s_resume_pc = 0;
uint32_t s_check_pc = 0;
int s_card_hold = 0;
std::vector<std::string> s_log;
}  // namespace

extern "C" uint32_t __wrap__Z20psx_get_in_exceptionv() { return s_in_exception; }
extern "C" uint32_t __wrap__Z26psx_compiled_irq_resume_pcv() { return s_resume_pc; }
extern "C" uint32_t __wrap__Z21psx_last_irq_check_pcv() { return s_check_pc; }
extern "C" void __wrap__Z21mod_runtime_on_vblankv() { s_log.push_back("mod"); }

namespace {

int s_frames = 0;
void host_frame() {
  s_frames++;
  s_log.push_back("frame irq=" + std::to_string(i_stat & 1) + " lcf=" + std::to_string(lcf));
}

class VblankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_init();
    gpu_vblank_clear_deferred_present();
    gpu_set_vblank_callback(host_frame);
    PsxMachinePorts machine = *psx_machine_unwired_ports();
    machine.sio_card_unstick_pump = [] { s_log.push_back("card"); };
    psx_machine_set_ports(&machine);
    gpu_set_machine_ports(nullptr);
    GpuMachinePorts ports = g_gpu_machine_ports;
    ports.hold_present_for_card = [] { return s_card_hold; };
    gpu_set_machine_ports(&ports);
    g_psx_netplay_active = 0;
    s_in_exception = 0;
    s_resume_pc = s_check_pc = 0;
    s_card_hold = 0;
    s_frames = 0;
    s_log.clear();
    i_stat = 0;
  }
  void TearDown() override {
    gpu_set_vblank_callback(nullptr);
    psx_machine_set_ports(nullptr);
    gpu_set_machine_ports(nullptr);
    g_psx_netplay_active = 0;
  }
};

TEST_F(VblankTest, TickOrderEndsWithTheHostFrame) {
  gpu_read_gpustat();
  gpu_vblank_tick();
  EXPECT_EQ(s_log, (std::vector<std::string>{"mod", "card", "frame irq=1 lcf=1"}));
  EXPECT_EQ(gpustat_poll_count, 0u);
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
  gpu_vblank_tick();
  EXPECT_EQ(s_frames, 2);
  EXPECT_EQ(lcf, 0u);
}

TEST_F(VblankTest, WithoutCallbackTheTickStillWorks) {
  gpu_set_vblank_callback(nullptr);
  gpu_vblank_tick();
  EXPECT_EQ(s_log, (std::vector<std::string>{"mod", "card"}));
  EXPECT_EQ(lcf, 1u);
  EXPECT_EQ(i_stat & 1, 1u);
}

TEST_F(VblankTest, InterlaceFieldFollowsTheOldFlagOnlyWhenInterlaced) {
  for (int i = 0; i < 3; i++) {
    gpu_vblank_tick();
    EXPECT_EQ(interlace_field, 0u);
  }
  gpu_write_gp1(0x08000020);  // interlace on; lcf is 1 now
  gpu_vblank_tick();
  EXPECT_EQ(interlace_field, 1u);
  EXPECT_EQ(lcf, 0u);
  gpu_vblank_tick();
  EXPECT_EQ(interlace_field, 0u);
}

TEST_F(VblankTest, NetplayDefersOneFrameUntilTheNextCheck) {
  g_psx_netplay_active = 1;
  gpu_vblank_tick();
  gpu_vblank_tick();
  EXPECT_EQ(s_frames, 0);
  EXPECT_EQ(gpu_vblank_present_pending(), 1);
  EXPECT_EQ(gpu_vblank_arm_deferred_present(), 1);  // still one, not two
  gpu_vblank_flush_present();
  EXPECT_EQ(s_frames, 1);
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
  gpu_vblank_flush_present();
  EXPECT_EQ(s_frames, 1);
}

TEST_F(VblankTest, NoFlushInsideAGuestExceptionHandler) {
  g_psx_netplay_active = 1;
  gpu_vblank_tick();
  s_in_exception = 1;
  gpu_vblank_flush_present();
  EXPECT_EQ(s_frames, 0);
  EXPECT_EQ(gpu_vblank_present_pending(), 1);
  s_in_exception = 0;
  gpu_vblank_flush_present();
  EXPECT_EQ(s_frames, 1);
}

TEST_F(VblankTest, NoFlushAtTheTwoGuestPositions) {
  g_psx_netplay_active = 1;
  gpu_vblank_tick();
  struct Case {
    uint32_t resume, check;
    int runs;
  } cases[] = {
      {0x8006CD54, 0x80001000, 0},  // the compiled resume pc decides first
      {0, 0x800768C8, 0},           // else the pc of the last check
      {0, 0x8006CD54, 0},
      {0x80001000, 0x8006CD54, 1},  // elsewhere: runs
  };
  for (const Case& c : cases) {
    s_resume_pc = c.resume;
    s_check_pc = c.check;
    gpu_vblank_flush_present();
    EXPECT_EQ(s_frames, c.runs) << std::hex << c.resume << " " << c.check;
  }
}

TEST_F(VblankTest, MemoryCardHoldsTheFrame) {
  g_psx_netplay_active = 1;
  gpu_vblank_tick();
  s_card_hold = 1;
  gpu_vblank_flush_present();
  EXPECT_EQ(s_frames, 0);
  s_card_hold = 0;
  gpu_vblank_flush_present();
  EXPECT_EQ(s_frames, 1);
}

// A host frame that arms another present has it run by the same flush; a
// flush from inside the host frame does not recurse.
int s_rearms = 0;
void rearming_frame() {
  s_frames++;
  gpu_vblank_flush_present();  // the guard stops this one
  if (s_rearms-- > 0) gpu_vblank_arm_deferred_present();
}

TEST_F(VblankTest, FlushLoopRunsRearmedFramesWithoutRecursion) {
  gpu_set_vblank_callback(rearming_frame);
  s_rearms = 2;
  EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
  gpu_vblank_flush_present();
  EXPECT_EQ(s_frames, 3);
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

TEST_F(VblankTest, FlushWithoutCallbackDropsThePendingFrame) {
  gpu_vblank_arm_deferred_present();
  gpu_set_vblank_callback(nullptr);
  gpu_vblank_flush_present();
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

TEST_F(VblankTest, ClearAndGuardRelease) {
  gpu_vblank_arm_deferred_present();
  gpu_vblank_clear_deferred_present();
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
  gpu_vblank_flush_present();
  EXPECT_EQ(s_frames, 0);
  gpu_vblank_release_present_flush_guard();
  gpu_vblank_arm_deferred_present();
  gpu_vblank_flush_present();
  EXPECT_EQ(s_frames, 1);
}

TEST_F(VblankTest, PollAidIsOffByDefault) {
  unsetenv("PSX_POLLHACK_VBLANK");
  const uint64_t pulses = g_pollhack_vblank_count;
  for (int i = 0; i < 2500; i++) gpu_read_gpustat();
  EXPECT_EQ(g_pollhack_vblank_count, pulses);
  EXPECT_EQ(gpu_read_gpustat() >> 31, 0u);
  EXPECT_EQ(i_stat & 1, 0u);
}

// With PSX_POLLHACK_VBLANK=1, the 1000th GPUSTAT read without a vertical
// blank raises one vertical blank and flips bit 31; the 1001st read starts a
// new count. The switch is read once, so this runs in a fresh process.
TEST_F(VblankTest, PollAidPulsesEveryThousandReads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("PSX_POLLHACK_VBLANK", "1", 1);
        gpu_init();
        i_stat = 0;
        for (int i = 0; i < 999; i++)
          if (gpu_read_gpustat() >> 31) std::exit(2);
        if (i_stat & 1) std::exit(3);
        if (!(gpu_read_gpustat() >> 31) || !(i_stat & 1) || g_pollhack_vblank_count != 1) std::exit(4);
        i_stat = 0;
        for (int i = 0; i < 999; i++) gpu_read_gpustat();
        if (i_stat & 1) std::exit(5);
        if (gpu_read_gpustat() >> 31 || !(i_stat & 1)) std::exit(6);  // second pulse flips back
        // A vertical blank restarts the count.
        for (int i = 0; i < 500; i++) gpu_read_gpustat();
        gpu_set_vblank_callback(nullptr);
        gpu_vblank_tick();
        const uint64_t pulses = g_pollhack_vblank_count;
        for (int i = 0; i < 999; i++) gpu_read_gpustat();
        std::exit(g_pollhack_vblank_count == pulses ? 0 : 7);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
