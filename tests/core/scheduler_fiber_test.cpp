// The thread scheduler on host fibers: ChangeThread, threads returning to
// their starters, the 32-entry fiber table, the stack size switch, and long
// jumps raised on one fiber for a buffer armed on another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/dispatch.h"
#include "core/interrupt_check.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_fiber.h"
#include "core/psx_scheduler.h"
#include "core/psx_tcb.h"
#include "tests/core/irq_machine.h"

namespace {

const int kModeSet = setenv("PSX_HLE_SCHEDULER", "0", 1);

constexpr uint32_t kA1 = 5, kS0 = 16, kS1 = 17, kS2 = 18, kS6 = 22, kRa = 31;

class FiberSchedulerTest : public IrqMachine {
 protected:
  void SetUp() override {
    IrqMachine::SetUp();
    ASSERT_EQ(kModeSet, 0);
    ASSERT_EQ(psx_hle_scheduler_enabled(), 0);
  }

  const PsxHostThread* entry_for(uint32_t tcb) const {
    for (const PsxHostThread& e : g_psx_fibers.host_threads) {
      if (e.in_use && e.tcb == tcb) return &e;
    }
    return nullptr;
  }

  // Thread A loops over ChangeThread to TCB 1..n, each running the thread-B
  // unit and returning; then A ends.
  void loop_scene(uint32_t n) {
    install_kernel();
    make_tcb(0, 0x4000, kUnitThreadLoop, 0, {{kS1, tcb_addr(0)}, {kS6, tcb_addr(n)}, {kS2, 0}});
    for (uint32_t i = 1; i <= n; i++) make_tcb(i, 0x4000, kUnitThreadB, 0);
    set_current_tcb(tcb_addr(0));
  }
};

TEST_F(FiberSchedulerTest, ChangeThreadToCurrentTcbReturnsWithPcZero) {
  two_thread_scene(0, 0x4000);
  psx_scheduler_run(&ctx_);
  EXPECT_EQ(g_irq_log.entries[U_THREAD_B], 0u);
  EXPECT_EQ(g_irq_log.entries[U_THREAD_A_RESUME], 1u);
  EXPECT_EQ(ctx_.gpr[kS0], 105u);
  EXPECT_EQ(entry_for(tcb_addr(0)), nullptr);  // no fiber was needed
}

TEST_F(FiberSchedulerTest, ChangeThreadToFreshTcbRunsItOnItsFiberThenItsStarterContinues) {
  two_thread_scene(1, 0x4000);
  psx_scheduler_run(&ctx_);

  ASSERT_EQ(g_irq_log.entries[U_THREAD_B], 1u);
  EXPECT_EQ(g_irq_log.entries[U_THREAD_A_RESUME], 1u);
  EXPECT_EQ(tcb_pc(0), kUnitThreadAResume);
  EXPECT_EQ(ctx_.gpr[kS0], 105u);  // A's registers came back from its TCB
  EXPECT_EQ(current_tcb(), tcb_addr(0));
  EXPECT_EQ(g_sched_escape.code, (uint32_t)PSX_SCHED_ESC_END);

  const PsxHostThread* a = entry_for(tcb_addr(0));
  const PsxHostThread* b = entry_for(tcb_addr(1));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->fiber, g_psx_fibers.main_fiber);
  EXPECT_EQ(a->owns_fiber, 0u);
  EXPECT_EQ(b->owns_fiber, 1u);
  EXPECT_EQ(b->finished, 1u);
  EXPECT_EQ(b->return_fiber, g_psx_fibers.main_fiber);
  EXPECT_EQ(b->return_tcb, tcb_addr(0));
  EXPECT_NE(b->fiber, g_psx_fibers.main_fiber);
}

TEST_F(FiberSchedulerTest, ChangeThreadToFreeTcbResumesCallersSavedContext) {
  two_thread_scene(1, 0x1000);
  psx_scheduler_run(&ctx_);
  EXPECT_EQ(g_irq_log.entries[U_THREAD_B], 0u);
  EXPECT_EQ(g_irq_log.entries[U_THREAD_A_RESUME], 1u);
  // A was saved before the target was looked at: its saved a1 (B's address)
  // comes back with the rest.
  EXPECT_EQ(ctx_.gpr[kA1], tcb_addr(1));
  EXPECT_EQ(ctx_.gpr[kS0], 105u);
  EXPECT_EQ(entry_for(tcb_addr(1)), nullptr);
}

TEST_F(FiberSchedulerTest, ThirtyOneThreadsBesideTheFirstFitTheTable) {
  loop_scene(31);
  psx_scheduler_run(&ctx_);
  EXPECT_EQ(g_irq_log.entries[U_THREAD_B], 31u);
  EXPECT_EQ(current_tcb(), tcb_addr(0));
  EXPECT_EQ(g_sched_escape.code, (uint32_t)PSX_SCHED_ESC_END);
}

TEST_F(FiberSchedulerTest, ThirtyThirdThreadStops) {
  loop_scene(32);
  expect_stop([&] { psx_scheduler_run(&ctx_); }, "BIOS thread fiber table full");
}

TEST_F(FiberSchedulerTest, FinishedThreadStartsAfreshWhenSwitchedToAgain) {
  two_thread_scene(1, 0x4000);
  psx_scheduler_run(&ctx_);
  ASSERT_EQ(g_irq_log.entries[U_THREAD_B], 1u);
  ASSERT_EQ(entry_for(tcb_addr(1))->finished, 1u);
  // A starts over and switches to B again: B's ended fiber is replaced.
  make_tcb(0, 0x4000, kUnitThreadA, 0,
           {{kS0, 5}, {kS1, tcb_addr(1)}, {kS2, 0}, {20, kUnitThreadAResume}, {21, tcb_addr(0)}});
  psx_scheduler_run(&ctx_);
  EXPECT_EQ(g_irq_log.entries[U_THREAD_B], 2u);
  EXPECT_EQ(g_irq_log.entries[U_THREAD_A_RESUME], 2u);
  uint32_t b_entries = 0;
  for (const PsxHostThread& e : g_psx_fibers.host_threads) b_entries += e.in_use && e.tcb == tcb_addr(1);
  EXPECT_EQ(b_entries, 1u);
  EXPECT_EQ(entry_for(tcb_addr(1))->finished, 1u);
}

struct StackCase {
  const char* value;  // null: unset
  size_t kib;
};

class FiberStackTest : public FiberSchedulerTest, public ::testing::WithParamInterface<StackCase> {};

// Each case runs in a fresh process, where the switch is read for the first time.
TEST_P(FiberStackTest, StackSizeFromEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const StackCase& c = GetParam();
  EXPECT_EXIT(
      {
        if (c.value) {
          setenv("PSX_FIBER_STACK_KB", c.value, 1);
        } else {
          unsetenv("PSX_FIBER_STACK_KB");
        }
        two_thread_scene(1, 0x4000);
        psx_scheduler_run(&ctx_);
        const PsxHostThread* b = entry_for(tcb_addr(1));
        std::_Exit(b && plat_fiber_stack_size(b->fiber) == c.kib * 1024 && psx_fiber_stack_kb() == c.kib ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Values, FiberStackTest,
                         ::testing::Values(StackCase{"100", 256}, StackCase{nullptr, 1024}, StackCase{"", 1024},
                                           StackCase{"300", 300}, StackCase{"-5", 256}));

// ---- jumps raised on another fiber --------------------------------------------

PsxFiber g_other = nullptr;
uint32_t g_after_take = 0;

// A fiber that runs while a handler run armed on the main fiber is open, and
// leaves that run.
void leave_from_other_fiber(void*) { psx_exception_longjmp(); }

// Host hook of the idle unit running as the handler: runs the other fiber,
// then takes the jump it handed over.
void switch_on_first_turn(uint32_t turn) {
  if (turn != 1) return;
  psx_fiber_switch(g_other);
  psx_fiber_take_pending_jumps();
  g_after_take++;  // reached only when no jump was taken
}

class HandOverTest : public FiberSchedulerTest {
 protected:
  // The other fiber is freed here unless a guest thread took it over (the
  // machine's tear-down frees those).
  void TearDown() override {
    bool owned = false;
    for (const PsxHostThread& e : g_psx_fibers.host_threads)
      owned |= e.in_use && e.owns_fiber && e.fiber == g_other;
    FiberSchedulerTest::TearDown();
    if (!owned) psx_fiber_destroy(g_other);
    g_other = nullptr;
  }
  // Delivers an interrupt whose handler (the idle unit) switches to another
  // fiber, which leaves the handler run.
  void deliver_and_leave_from_other_fiber() {
    g_after_take = 0;
    g_other = psx_fiber_create(256 * 1024, leave_from_other_fiber, nullptr);
    ASSERT_NE(g_other, nullptr);
    set_word(0x80000080u, 0x3C1ABFC0u);  // lui k0, 0xBFC0
    set_word(0x80000084u, 0x275A7000u);  // addiu k0, k0, 0x7000
    i_mask = kIrqCdrom;
    i_stat = kIrqCdrom;
    ctx_.cop0[PSX_COP0_SR] = 0x401;
    ctx_.gpr[kS0] = 0x5150;
    g_irq_log.on_turn = switch_on_first_turn;
    psx_check_interrupts_at(&ctx_, kUnitMainNext);
    g_irq_log.on_turn = nullptr;
  }
};

TEST_F(HandOverTest, JumpIsTakenOnTheFiberThatArmedIt) {
  deliver_and_leave_from_other_fiber();
  EXPECT_EQ(g_irq_log.idle_turns, 1u);
  EXPECT_EQ(g_after_take, 0u);
  EXPECT_EQ(psx_get_in_exception(), 0u);
  EXPECT_EQ(g_pending_exception_longjmp, 0u);
  EXPECT_FALSE(plat_fiber_finished(g_other));  // still inside its hand-over
  EXPECT_EQ(ctx_.gpr[kS0], 0x5150u);
}

TEST_F(HandOverTest, ResumedFiberWithoutThreadNeverJumpsAcrossStacks) {
  deliver_and_leave_from_other_fiber();
  expect_stop([&] { psx_fiber_switch(g_other); }, "BIOS thread fiber resumed after handing over its long jump");
}

TEST_F(HandOverTest, ResumedThreadFiberContinuesItsThreadFromItsTcb) {
  install_kernel();
  make_tcb(0, 0x4000, kUnitIdle, 0);
  make_tcb(2, 0x4000, kUnitEnd, 0, {{kRa, 0}});
  set_current_tcb(tcb_addr(0));
  deliver_and_leave_from_other_fiber();
  PsxHostThread& e = g_psx_fibers.host_threads[0];
  e = PsxHostThread{tcb_addr(2), g_other, psx_fiber_self(), tcb_addr(0), &ctx_, 1, 1, 0};

  psx_fiber_switch(g_other);  // back here once the thread's code ended
  EXPECT_EQ(g_irq_log.entries[U_END], 1u);
  EXPECT_EQ(e.finished, 1u);
  EXPECT_EQ(current_tcb(), tcb_addr(0));
  EXPECT_EQ(g_after_take, 0u);
}

void lobby_tick(void) { psx_request_return_to_lobby(); }

// A lobby request raised on a thread's fiber reaches the loop on the main
// fiber through the hand-over.
TEST_F(FiberSchedulerTest, LobbyRequestFromAThreadFiberEndsTheLoop) {
  two_thread_scene(1, 0x4000);
  set_word(tcb_addr(1) + 0x88, kUnitIdle);  // B idles until the vblank
  fake_vblank(2000, lobby_tick);
  psx_scheduler_run(&ctx_);
  EXPECT_EQ(g_sched_escape.code, (uint32_t)PSX_SCHED_ESC_LOBBY);
  EXPECT_EQ(psx_return_to_lobby_requested(), 1u);
  EXPECT_GT(g_irq_log.idle_turns, 0u);
  EXPECT_EQ(psx_fiber_current(), g_psx_fibers.main_fiber);
  const PsxHostThread* b = entry_for(tcb_addr(1));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->finished, 0u);
  psx_clear_return_to_lobby();
}

}  // namespace
