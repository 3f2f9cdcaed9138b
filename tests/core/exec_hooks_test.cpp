// The execution-hook table as the interpreter and the dispatcher use it: the
// hooked step calls exactly the entries whose switch or instruction form is
// on, the plain step none, and the dispatcher hands calls to the overlay
// and the call-entry listeners through the table. The hooks here are fakes that
// record where they were called and change results in ways the R3000 rules
// never would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/exec_hooks.h"
#include "tests/core/interp_asm.h"
#include "tests/core/interp_harness.h"

using namespace mips;

namespace {

constexpr uint32_t kProg = 0x80100000u;

struct Calls {
  std::vector<uint32_t> lui, slti, alu, mod_entry, capture_entry, overlay;
  uint32_t forms = 0;
  int pgxp_on = 0;
};
Calls* s_calls = nullptr;

uint32_t fake_forms() { return s_calls->forms; }
int fake_pgxp_enabled() { return s_calls->pgxp_on; }
uint32_t fake_lui(uint32_t pc, uint32_t, uint32_t value) {
  s_calls->lui.push_back(pc);
  return value | 0x5A;
}
bool fake_slti(CPUState*, uint32_t pc, uint32_t, uint32_t* out) {
  s_calls->slti.push_back(pc);
  *out = 7;
  return true;
}
void fake_alu(CPUState*, uint32_t insn, uint32_t, uint32_t, uint32_t) { s_calls->alu.push_back(insn); }
void fake_mod_entry(CPUState*, uint32_t pc) { s_calls->mod_entry.push_back(pc); }
void fake_capture_entry(CPUState*, uint32_t pc) { s_calls->capture_entry.push_back(pc); }
int fake_overlay_dispatch(CPUState* ctx, uint32_t pc) {
  s_calls->overlay.push_back(pc);
  ctx->pc = 0;  // the native overlay function returned to the caller's r31
  return 1;
}
int fake_overlay_off(void) { return 0; }

class ExecHooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1); }
  void SetUp() override {
    saved_ = g_exec_hooks;
    g_exec_hooks = ExecHookState{};
    s_calls = &calls_;
    g_exec_hooks.ws_site_forms = fake_forms;
    g_exec_hooks.ws_lui = fake_lui;
    g_exec_hooks.ws_slti = fake_slti;
    g_exec_hooks.pgxp_enabled = fake_pgxp_enabled;
    g_exec_hooks.pgxp_alu = fake_alu;
    m.boot();
    // LUI, SLTI and ADDU, then the return that ends the dispatch.
    m.put_words(kProg, {lui(t0, 0x1234), itype(0x0A, zero, t1, 5), addu(t2, t0, t1), jr(zero), nop()});
  }
  void TearDown() override {
    g_exec_hooks = saved_;
    s_calls = nullptr;
  }
  ExecHookState saved_{};
  Calls calls_;
  InterpMachine m;
};

// Which widescreen forms are on decides which site hooks run; nothing on
// leaves the R3000 results (LUI 0x12340000, SLTI 0 < 5 = 1).
TEST_F(ExecHooks, TheHookedStepAsksOnlyTheFormsThatAreOn) {
  struct Row {
    uint32_t forms;
    uint32_t t0, t1;
    size_t lui_calls, slti_calls;
  };
  for (const Row& r : {Row{0, 0x12340000u, 1u, 0, 0}, Row{EXEC_WS_LUI, 0x1234005Au, 1u, 1, 0},
                       Row{EXEC_WS_SLTI, 0x12340000u, 7u, 0, 1},
                       Row{EXEC_WS_LUI | EXEC_WS_SLTI, 0x1234005Au, 7u, 1, 1},
                       Row{EXEC_WS_SLTIU | EXEC_WS_LW, 0x12340000u, 1u, 0, 0}}) {
    calls_ = Calls{};
    calls_.forms = r.forms;
    m.run(kProg);
    EXPECT_EQ(m.ctx.pc, 0u);
    EXPECT_EQ(m.ctx.gpr[t0], r.t0) << r.forms;
    EXPECT_EQ(m.ctx.gpr[t1], r.t1) << r.forms;
    EXPECT_EQ(m.ctx.gpr[t2], r.t0 + r.t1) << r.forms;
    ASSERT_EQ(calls_.lui.size(), r.lui_calls) << r.forms;
    ASSERT_EQ(calls_.slti.size(), r.slti_calls) << r.forms;
    if (r.lui_calls) {
      EXPECT_EQ(calls_.lui[0], kProg);
    }
    if (r.slti_calls) {
      EXPECT_EQ(calls_.slti[0], kProg + 4);
    }
    EXPECT_TRUE(calls_.alu.empty()) << "the PGXP layer is off";
  }
}

// The PGXP hooks follow results while the layer is live, and only then.
TEST_F(ExecHooks, PgxpHooksRunWhileTheLayerIsLive) {
  calls_.pgxp_on = 1;
  g_exec_hooks.pgxp_live = 1;
  m.run(kProg);
  EXPECT_EQ(m.ctx.gpr[t2], 0x12340001u) << "the layer never changes a result";
  const std::vector<uint32_t> want = {lui(t0, 0x1234), itype(0x0A, zero, t1, 5), addu(t2, t0, t1)};
  ASSERT_GE(calls_.alu.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(calls_.alu[i], want[i]) << i;

  // Switched on but suppressed: the hooked step runs and asks pgxp_live.
  calls_.alu.clear();
  g_exec_hooks.pgxp_live = 0;
  m.run(kProg);
  EXPECT_TRUE(calls_.alu.empty());

  exec_hooks_refresh();
  EXPECT_EQ(g_exec_hooks.active, (uint32_t)EXEC_HOOK_PGXP);
  calls_.pgxp_on = 0;
  exec_hooks_refresh();
  EXPECT_EQ(g_exec_hooks.active, 0u);
}

// The call-entry listeners run where interpreted code calls a function
// (JAL and JALR), before its first instruction, and never for the dispatch
// that started the run nor at the return point. Both listeners run when both
// are set; none set leaves the slot empty.
TEST_F(ExecHooks, CallEntryListenersRunAtCallsOnly) {
  constexpr uint32_t kCaller = kProg + 0x80, kCallee = kProg + 0x40, kCallee2 = kProg + 0x60;
  m.put_words(kCallee, {lui(t0, 0x1234), jr(ra), nop()});
  m.put_words(kCallee2, {addiu(t0, t0, 1), jr(ra), nop()});
  m.put_words(kCaller, {move(s0, ra), jal(kCallee), nop(), lui(t1, kCallee2 >> 16), ori(t1, t1, kCallee2 & 0xFFFF),
                        jalr(ra, t1), nop(), jr(s0), nop()});
  exec_hooks_set_call_entry(EXEC_CALL_ENTRY_MODS, fake_mod_entry);
  m.run(kCaller);
  EXPECT_EQ(m.ctx.gpr[t0], 0x12340001u) << "both callees ran";
  EXPECT_EQ(calls_.mod_entry, (std::vector<uint32_t>{kCallee, kCallee2}));
  EXPECT_TRUE(calls_.capture_entry.empty());

  calls_ = Calls{};
  exec_hooks_set_call_entry(EXEC_CALL_ENTRY_CAPTURE, fake_capture_entry);
  m.run(kCaller);
  EXPECT_EQ(calls_.mod_entry, (std::vector<uint32_t>{kCallee, kCallee2}));
  EXPECT_EQ(calls_.capture_entry, (std::vector<uint32_t>{kCallee, kCallee2}));

  exec_hooks_set_call_entry(EXEC_CALL_ENTRY_MODS, nullptr);
  EXPECT_EQ(g_exec_hooks.call_entry, &fake_capture_entry);
  exec_hooks_set_call_entry(EXEC_CALL_ENTRY_CAPTURE, nullptr);
  EXPECT_EQ(g_exec_hooks.call_entry, nullptr);
  calls_ = Calls{};
  m.run(kCaller);
  EXPECT_TRUE(calls_.mod_entry.empty());
  EXPECT_TRUE(calls_.capture_entry.empty());
}

// An overlay function that claims a dispatch runs instead of the interpreter.
TEST_F(ExecHooks, DispatchHandsOffToTheOverlay) {
  g_exec_hooks.overlay_dispatch = fake_overlay_dispatch;
  g_exec_hooks.overlay_trace_enabled = fake_overlay_off;
  m.run(kProg);
  ASSERT_EQ(calls_.overlay.size(), 1u);
  EXPECT_EQ(calls_.overlay[0], kProg);
  EXPECT_EQ(m.ctx.gpr[t0], 0u) << "the overlay ran the call, not the interpreter";
}

}  // namespace
