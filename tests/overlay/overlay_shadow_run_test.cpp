// Shadow-diff mode on a guest program of our own that calls the loop
// function (whose shard is faithful) and a function whose shard leaves a
// different v0, on a shard whose native part takes the exception handler's
// whole-context escape, and on one that hands the rest of its function back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/diag_hooks.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_region_load.h"
#include "tests/overlay/mips/overlay_diff_code.h"
#include "tests/overlay/mips/overlay_loop_code.h"
#include "tests/overlay/overlay_shadow_fixture.h"

namespace {

using ShadowRun = ShadowMachine;

// The sums the program leaves, worked out from the functions' rules: v = v *
// 33 + i, 8 times, and a0 + a1 with a1 = 3.
uint32_t expected_loop_sum(void) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < OVERLAY_DIFF_CALLS; i++) {
    uint32_t v = 0;
    for (int k = 0; k < OVERLAY_DIFF_LOOP_ITERS; k++) v = v * 33 + i;
    sum += v;
  }
  return sum;
}
constexpr uint32_t kWrongSum = OVERLAY_DIFF_CALLS * 3 + OVERLAY_DIFF_CALLS * (OVERLAY_DIFF_CALLS - 1) / 2;

TEST_F(ShadowRun, TheDivergentShardIsCaughtOnceAndTheFaithfulOneIsTrustedAfter32Passes) {
  put_loop_shard();
  put_diff_shard({overlay_wrong_code()});
  setenv("PSX_OVERLAY_NATIVE_OFF", "1", 1);
  const ProgramRun interpreted = run_program();
  unsetenv("PSX_OVERLAY_NATIVE_OFF");
  setenv("PSX_OVERLAY_DIFF", "1", 1);
  const uint64_t ring_before = overlay_native_ring_record(0).sequence;
  const ProgramRun shadowed = run_program();

  EXPECT_EQ(interpreted.loop_sum, expected_loop_sum());
  EXPECT_EQ(interpreted.wrong_sum, kWrongSum);
  EXPECT_EQ(shadowed.loop_sum, expected_loop_sum());
  EXPECT_EQ(shadowed.wrong_sum, kWrongSum) << "the interpreter's results stay";
  EXPECT_TRUE(shadowed.ram == interpreted.ram) << "the guest's RAM equals the interpreted run's";

  // One record: kind 2 at v0 with both values, from the second shadow call
  // (the loop's first call came before).
  ASSERT_EQ(overlay_shadow_divergence_count(), 1);
  const ShadowDivergence& d = *overlay_shadow_divergence_at(0);
  EXPECT_EQ(d.kind, SHADOW_DIV_GPR);
  EXPECT_EQ(d.index, 2);
  EXPECT_EQ(d.reg, 2);
  EXPECT_EQ(d.addr, OVERLAY_WRONG_ADDR & 0x1FFFFFFFu);
  EXPECT_EQ(d.reg_native, 4u) << "0 + 3 + 1";
  EXPECT_EQ(d.reg_interp, 3u) << "0 + 3";
  EXPECT_EQ(d.seq, 2u);
  EXPECT_EQ(d.hi, 0);
  EXPECT_EQ(d.lo, 0);
  EXPECT_EQ(d.ram_off, -1);

  // The divergent candidate never ran natively; the faithful one ran
  // natively for every call after its 32 passes.
  const OverlayCandidate& wrong = *overlay_candidate_at(candidate_at(OVERLAY_WRONG_ADDR));
  const OverlayCandidate& loop = *overlay_candidate_at(candidate_at(OVERLAY_LOOP_ADDR));
  EXPECT_EQ(wrong.device_touch, 1);
  EXPECT_EQ(wrong.shadow_passes, 0u);
  EXPECT_EQ(loop.device_touch, 0);
  EXPECT_EQ(loop.shadow_passes, 32u);
  const OverlayShadowStats& s = overlay_shadow_stats();
  EXPECT_EQ(s.calls, 33u);
  EXPECT_EQ(s.divergences, 1u);
  EXPECT_EQ(s.skipped_device, 0u);
  EXPECT_EQ(shadowed.native, (uint64_t)(OVERLAY_DIFF_CALLS - 32));
  for (uint32_t back = 0; back < OVERLAY_DIFF_CALLS - 32; back++)
    EXPECT_EQ(overlay_native_ring_record(back).address, OVERLAY_LOOP_ADDR & 0x1FFFFFFFu) << back;
  EXPECT_EQ(overlay_native_ring_record(0).sequence - ring_before, (uint64_t)(OVERLAY_DIFF_CALLS - 32))
      << "no other native call";

  uint64_t calls = 0, divergences = 0;
  uint32_t captured = 0;
  overlay_loader_get_shadow_summary(&calls, &divergences, &captured);
  EXPECT_EQ(calls, 33u);
  EXPECT_EQ(divergences, 1u);
  EXPECT_EQ(captured, OVERLAY_WRONG_ADDR & 0x1FFFFFFFu);
  const OverlayShadowDetail& detail = overlay_shadow_detail();
  EXPECT_EQ(detail.native_gpr[2], 4u);
  EXPECT_EQ(detail.interp_gpr[2], 3u);
}

// The interrupt handler's start is the escaping function: a real delivery
// runs it in a handler run, where a dispatcher hands it to a shadow run (a
// wrapper around the loader's dispatch step stands in for that dispatcher
// here, since the loader's own never shadow-runs inside an exception). Its
// native part reloads a whole context, which unwinds to the handler run past
// the shadow run.
int s_escape_candidate = -1;
CPUState* s_escape_ctx = nullptr;
bool s_escape_armed = false;

int (*s_loader_dispatch)(CPUState*, uint32_t) = nullptr;

int shadow_at_handler_entry(CPUState* ctx, uint32_t pc) {
  if (s_escape_armed && pc == OVERLAY_ESCAPE_ADDR && !overlay_shadow_in_progress()) {
    s_escape_armed = false;
    run_shadow_diff(s_escape_ctx, s_escape_candidate, pc);
  }
  return s_loader_dispatch(ctx, pc);
}

TEST_F(ShadowRun, AGuestExceptionInTheNativePartEndsTheRunThroughTheEscapeCleanUp) {
  put_words(overlay_escape_code());
  put_diff_shard({overlay_escape_code()});
  setenv("PSX_OVERLAY_DIFF", "1", 1);
  start_loader();
  ASSERT_EQ(try_load_region(OVERLAY_ESCAPE_ADDR & 0x1FFFFFFFu), 1);
  s_escape_candidate = candidate_at(OVERLAY_ESCAPE_ADDR);
  ASSERT_GE(s_escape_candidate, 0);

  // Vector stub to the function; the function returns to code that ends the
  // handler: mfc0 k0, EPC / nop / jr k0 / rfe.
  psx_write_word(0x80000080u, 0x3C1A8010u);  // lui k0, 0x8010
  psx_write_word(0x80000084u, 0x275A1100u);  // addiu k0, k0, 0x1100
  const uint32_t tail[] = {0x401A7000u, 0x00000000u, 0x03400008u, 0x42000010u};
  for (uint32_t i = 0; i < 4; i++) psx_write_word(0x80000400u + 4 * i, tail[i]);
  psx_write_word(OVERLAY_ESCAPE_STORE, 0);
  psx_advance_cycles(1000000);  // past the quiet time after an earlier delivery

  s_loader_dispatch = g_exec_hooks.overlay_dispatch;
  g_exec_hooks.overlay_dispatch = shadow_at_handler_entry;
  s_escape_ctx = &s_ctx;
  s_escape_armed = true;
  s_ctx.gpr[4] = 0x1234u;
  s_ctx.gpr[31] = 0x80000400u;
  i_mask = 1;
  i_stat = 1;
  psx_irq_refresh_cause_ip2();
  s_ctx.cop0[PSX_COP0_SR] = 0x401;
  psx_check_interrupts_at(&s_ctx, kReturn);
  g_exec_hooks.overlay_dispatch = s_loader_dispatch;
  i_stat = 0;
  i_mask = 0;
  s_ctx.cop0[PSX_COP0_SR] = 0;

  EXPECT_FALSE(s_escape_armed) << "the handler reached the function";
  EXPECT_EQ(psx_read_word(OVERLAY_ESCAPE_STORE), 0x1234u) << "the interpreted store stands";
  const OverlayCandidate& c = *overlay_candidate_at(s_escape_candidate);
  EXPECT_EQ(c.device_touch, 1);
  EXPECT_EQ(c.shadow_passes, 0u);
  const OverlayShadowStats& s = overlay_shadow_stats();
  EXPECT_EQ(s.calls, 1u);
  EXPECT_EQ(s.escapes, 1u);
  EXPECT_EQ(s.escapes_native, 1u);
  EXPECT_EQ(s.divergences, 0u);
  EXPECT_EQ(overlay_shadow_in_progress(), 0);
  EXPECT_EQ(overlay_shadow_candidate(), -1);
  EXPECT_EQ(overlay_loader_get_native_exec(), 1) << "the switches are put back";
  EXPECT_EQ(g_exec_hooks.overlay_flush_pending_cycles, nullptr);
  EXPECT_EQ(g_exec_hooks.overlay_shadow_mmio_watch, 0);

  // From then on the interpreter runs it, shadow-diff mode or not.
  psx_write_word(OVERLAY_ESCAPE_STORE, 0);
  ASSERT_EQ(dispatch(OVERLAY_ESCAPE_ADDR, 0x5678u), 0);
  EXPECT_EQ(overlay_shadow_stats().calls, 1u);
}

// A native part that hands the rest of its function back is continued
// through the dispatcher inside the function: no call enters it there, so
// the call-entry listeners hear nothing of it.
std::vector<uint32_t> s_call_entries;
void note_call_entry(CPUState*, uint32_t target) { s_call_entries.push_back(target); }

TEST_F(ShadowRun, AContinuedNativePartIsNoCallToItsListeners) {
  put_words(overlay_continue_code());
  put_diff_shard({overlay_continue_code()});
  setenv("PSX_OVERLAY_DIFF", "1", 1);
  setenv("PSX_OVERLAY_DIFF_ADDR", "0x80101200", 1);
  start_loader();
  s_call_entries.clear();
  exec_hooks_set_call_entry(EXEC_CALL_ENTRY_MODS, note_call_entry);
  const int taken = dispatch(OVERLAY_CONTINUE_ADDR, 7);
  exec_hooks_set_call_entry(EXEC_CALL_ENTRY_MODS, nullptr);
  ASSERT_EQ(taken, 1);
  EXPECT_EQ(overlay_shadow_stats().calls, 1u);
  EXPECT_EQ(s_ctx.gpr[2], 10u) << "the interpreted run stands: v0 = a0 + 3";
  EXPECT_EQ(s_call_entries, std::vector<uint32_t>{});
}

}  // namespace
