// Lockstep replay checks driven by hand-written native units
// (lockstep_units.cpp) that claim the functions of mips/lockstep.S, some
// faithfully and some not. The units run through the dispatcher or from
// interpreted code; each check replays them in the interpreter and reports
// the first divergence. The expected reports are worked out by hand from the
// MIPS code and the units' differences.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/dispatch_tables.h"
#include "core/exec_probes.h"
#include "core/interrupt_check_state.h"
#include "core/lockstep_replay.h"
#include "core/lockstep_replay_internal.h"
#include "core/ls_shadow.h"
#include "core/ls_shadow_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/diag_hooks.h"
#include "debug/fntrace.h"
#include "tests/core/interp_asm.h"
#include "tests/core/interp_harness.h"
#include "tests/core/load_slot_cases.h"

namespace {

constexpr uint32_t kWriteVal = 0x80010000u, kBlock = 0x80010100u, kFaithful = 0x80010200u, kGpr = 0x80010300u,
                   kHi = 0x80010380u, kLo = 0x800103C0u, kLoop = 0x80010400u, kShort = 0x80010500u,
                   kUnsupported = 0x80010580u, kKernelCall = 0x80010600u, kKernelCallLwl = 0x80010680u,
                   kNoLeaders = 0x80010700u, kManyLoads = 0x80010780u, kCaller = 0x80010800u,
                   kRoutineCall = 0x80010880u, kReturnPad = 0x80010FF0u;
constexpr uint32_t kV0 = 2, kV1 = 3, kA0 = 4, kT1 = 9, kS0 = 16;

uint64_t g_frame = 3;

void lockstep_reset() {
  ls_shadow_abort();
  ls_set_window(0, 0);
  ls_set_record_only(0);
  ls_func_set_window(0, 0);
  ls_func_set_record_only(0);
  g_lockstep.div = LsBlockDivergence{};
  g_lockstep.func_div = LsFuncDivergence{};
  g_lockstep.div_trace_n = g_lockstep.func_div_trace_n = 0;
  g_lockstep.div_idx = g_lockstep.func_div_idx = 0;
  g_ls_arm.prev_valid = 0;
  g_ls_arm.func_active = g_ls_arm.func_recording = g_ls_arm.func_saw_irq = 0;
  g_ls_shadow.trace_n = g_ls_shadow.trace_idx = 0;
  g_ls_shadow.overflow = g_ls_shadow.mismatch = 0;
  g_ls_mode = 0;
}

std::string block_json() {
  char buf[4096];
  const int n = ls_get_diverge_json(buf, sizeof buf);
  EXPECT_EQ(n, (int)strlen(buf));
  return buf;
}

std::string func_json() {
  char buf[8192];
  const int n = ls_get_func_json(buf, sizeof buf);
  EXPECT_EQ(n, (int)strlen(buf));
  return buf;
}

class Lockstep : public ::testing::Test {
 protected:
  void SetUp() override {
    m.boot();
    ASSERT_TRUE(m.load("lockstep"));
    // The game text as loaded is the reference the native code was made from.
    text_.assign(ram + 0x10000, ram + 0x11000);
    dirty_ram_register_text_image(0x10000, text_.data(), (uint32_t)text_.size());
    copy_words(m.symbol("kernel_ld"), 0x80008000u, 6);
    copy_words(m.symbol("kernel_lwl"), 0x80008100u, 7);
    m.put_word(0x80040000u, 0x2A);
    m.put_word(0x80040010u, 0x2A);
    m.put_word(0x80040020u, 0x15);
    m.put_word(0x80040028u, 0x100);
    m.put_word(0x8004002Cu, 0x200);
    m.put_word(0x80040030u, 0x55);
    m.put_word(0x80040034u, 0xAABBCCDDu);
    g_frame = 3;
    saved_frame_count_ = g_diag_hooks.frame_count;
    g_diag_hooks.frame_count = [] { return g_frame; };
    lockstep_reset();
  }
  void TearDown() override {
    lockstep_reset();
    g_diag_hooks.frame_count = saved_frame_count_;
  }
  uint64_t (*saved_frame_count_)(void) = nullptr;

  void copy_words(uint32_t from, uint32_t to, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) m.put_word(to + 4 * i, m.word(from + 4 * i));
  }

  // A dispatch call of fn that returns to the pad: the dispatcher runs the
  // native unit (entry and exit hooks around it). Unless a block recording
  // is meant to stay open, the log is idle afterwards.
  void call(uint32_t fn, bool idle_after = true) {
    m.ctx.gpr[29] = 0x801FFF00u;
    m.ctx.gpr[31] = kReturnPad;
    psx_dispatch_call(&m.ctx, fn, kReturnPad);
    if (idle_after) {
      EXPECT_EQ(g_ls_mode, 0);
    }
    EXPECT_EQ(g_ls_replay_active, 0);
  }
  // The same through interpreted code that calls fn with JALR.
  void call_from_interpreter(uint32_t fn) {
    m.ctx.gpr[kS0] = fn;
    call(kCaller);
  }

  InterpMachine m;
  std::vector<uint8_t> text_;
};

// The diagnostics judge the game text through the core's own hooks: native
// text intact in RAM starts the game.
TEST_F(Lockstep, NativeGameTextStartsTheGameThroughTheCoresHooks) {
  ASSERT_NE(g_diag_hooks.game_address_in_text, nullptr);
  ASSERT_NE(g_diag_hooks.game_text_native_ok, nullptr);
  EXPECT_EQ(g_diag_hooks.game_address_in_text(kFaithful), 1);
  EXPECT_EQ(g_diag_hooks.game_text_native_ok(kFaithful), 1);
  const uint32_t first = m.word(kFaithful);
  psx_write_word(kFaithful, first ^ 1);  // the guest changed the code
  EXPECT_EQ(g_diag_hooks.game_text_native_ok(kFaithful), 0);
  psx_write_word(kFaithful, first);
  fntrace_set_game_range(kReturnPad, 0);  // another entry: only the native-text rule can fire
  ASSERT_EQ(fntrace_is_game_started(), 0);
  fntrace_maybe_mark_game_started(&m.ctx, kFaithful);
  EXPECT_EQ(fntrace_is_game_started(), 1);
  fntrace_set_game_range(0, 0);
}

TEST_F(Lockstep, FixtureAddressesAreTheOnesTheUnitsClaim) {
  const std::pair<const char*, uint32_t> names[] = {
      {"fn_write_val", kWriteVal}, {"fn_block", kBlock},       {"fn_block_second", 0x80010118u},
      {"fn_faithful", kFaithful},  {"fn_gpr", kGpr},           {"fn_hi", kHi},
      {"fn_lo", kLo},              {"fn_loop", kLoop},         {"fn_short", kShort},
      {"fn_unsupported", kUnsupported}, {"fn_kernel_call", kKernelCall},
      {"fn_kernel_call_back", kKernelCall + 16}, {"fn_kernel_call_lwl", kKernelCallLwl},
      {"fn_kernel_call_lwl_back", kKernelCallLwl + 16}, {"fn_no_leaders", kNoLeaders},
      {"fn_many_loads", kManyLoads}, {"caller", kCaller},      {"return_pad", kReturnPad},
      {"fn_routine_call", kRoutineCall}, {"fn_routine_call_back", kRoutineCall + 16},
  };
  for (const auto& [name, addr] : names) EXPECT_EQ(m.symbol(name), addr) << name;
  EXPECT_EQ(psx_game_text_native_ok(kWriteVal), 1);
}

// ---- block-level check ---------------------------------------------------------------

struct LeaderCase {
  uint32_t address;
  bool recorded;
};

class LockstepLeader : public Lockstep, public ::testing::WithParamInterface<LeaderCase> {};

TEST_P(LockstepLeader, OnlyLeadersInTheGameAreaAreRecorded) {
  ls_set_window(2, 4);
  ls_at_leader(GetParam().address, &m.ctx);
  EXPECT_EQ(g_ls_arm.prev_valid, GetParam().recorded ? 1 : 0);
  EXPECT_EQ(g_ls_mode, GetParam().recorded ? 1 : 0);
  if (GetParam().recorded) {
    EXPECT_EQ(g_lockstep.block, GetParam().address);
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, LockstepLeader,
                         ::testing::Values(LeaderCase{0x0000F000u, false}, LeaderCase{0x0000FFFCu, false},
                                           LeaderCase{0x00010000u, true}, LeaderCase{0x001FFFFCu, true},
                                           LeaderCase{0x00200000u, false}));

TEST_F(Lockstep, BlockThatStoresElsewhereIsReportedAtTheNextLeader) {
  ls_set_window(2, 4);
  call(kBlock);
  // Replay of 80010100: lui t0; lw t1, 16(t0) takes the logged 0x2A from
  // 80040010; sw t1, 20(t0) asks for 80040014 where the log has the native
  // store at 80040018: a store out of place, the cursor stays at 1.
  EXPECT_EQ(block_json(),
            "{\"found\":1,\"kind\":\"write-addr\",\"frame\":3,\"block\":\"0x00010100\",\"pc\":\"0x80010108\","
            "\"addr\":\"0x80040014\",\"interp_expected\":\"0x80040014\",\"compiled_actual\":\"0x80040018\","
            "\"reg\":0,\"blocks_checked\":1,\"window\":[2,4],\"div_idx\":1,"
            "\"trace\":[\"R4:80040010=0000002A\",\"W4:80040018=0000002A\"]}");
  EXPECT_EQ(m.word(0x80040018u), 0x2Au) << "the native store happened";
  EXPECT_EQ(m.word(0x80040014u), 0u) << "the replay stored nothing";
  EXPECT_EQ(g_ls_arm.prev_valid, 0);
  // A found divergence ends the check: later leaders record nothing.
  ls_at_leader(0x00010200u, &m.ctx);
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(g_lockstep.div.blocks_checked, 1u);
}

TEST_F(Lockstep, FaithfulBlockIsCheckedWithoutDivergence) {
  ls_set_window(2, 4);
  call(kFaithful, false);
  // The block of 80010200 is still being recorded: the next leader ends it.
  ASSERT_EQ(g_ls_arm.prev_valid, 1);
  ASSERT_EQ(g_ls_mode, 1);
  ls_at_leader(0x00010FF0u, &m.ctx);
  EXPECT_EQ(g_lockstep.div.found, 0);
  EXPECT_EQ(g_lockstep.div.blocks_checked, 1u);
  EXPECT_EQ(g_lockstep.block, 0x00010FF0u) << "the next block is being recorded";
  EXPECT_EQ(block_json(),
            "{\"found\":0,\"kind\":\"none\",\"frame\":0,\"block\":\"0x00000000\",\"pc\":\"0x00000000\","
            "\"addr\":\"0x00000000\",\"interp_expected\":\"0x00000000\",\"compiled_actual\":\"0x00000000\","
            "\"reg\":0,\"blocks_checked\":1,\"window\":[2,4],\"div_idx\":0,\"trace\":[]}");
  ls_set_window(0, 0);
  EXPECT_EQ(g_ls_mode, 0) << "switching the check off ends the recording";
  EXPECT_EQ(g_ls_arm.prev_valid, 0);
}

TEST_F(Lockstep, RecordOnlyBlocksAreCountedNotReplayed) {
  ls_set_window(2, 4);
  ls_set_record_only(1);
  call(kBlock, false);
  EXPECT_EQ(g_lockstep.div.found, 0);
  EXPECT_EQ(g_lockstep.div.blocks_checked, 1u);
}

TEST_F(Lockstep, OutsideTheWindowNothingIsRecordedAndARecordingIsCancelled) {
  ls_set_window(2, 4);
  g_frame = 5;
  call(kBlock);
  EXPECT_EQ(g_lockstep.div.blocks_checked, 0u);
  EXPECT_EQ(g_ls_arm.prev_valid, 0);
  g_frame = 4;
  ls_at_leader(0x00010000u, &m.ctx);
  EXPECT_EQ(g_ls_mode, 1);
  g_frame = 5;
  ls_at_leader(0x00010100u, &m.ctx);
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(g_ls_arm.prev_valid, 0);
  EXPECT_EQ(g_lockstep.div.blocks_checked, 0u);
}

TEST_F(Lockstep, OpenShadowRunKeepsItsLog) {
  ls_set_window(2, 4);
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  psx_write_word(0x80040100u, 7);
  ls_at_leader(0x00010000u, &m.ctx);
  EXPECT_EQ(g_ls_arm.prev_valid, 0);
  int count = 0;
  EXPECT_EQ(ls_shadow_record_end(&count, nullptr), 1);
  EXPECT_EQ(count, 1);
}

// ---- function-level check --------------------------------------------------------------

TEST_F(Lockstep, FunctionThatStoresAnotherValueIsReportedAtItsExit) {
  ls_func_set_window(2, 4);
  call_from_interpreter(kWriteVal);
  // Replay of 80010000 from its leader: lui t0; lw t1, 0(t0) takes 0x2A;
  // addiu makes 0x2B; sw t1, 4(t0) stores 0x2B where the native code stored
  // 0x2C: a store value mismatch after 4 instructions, the cursor past it.
  EXPECT_EQ(func_json(),
            "{\"found\":1,\"kind\":\"write-val\",\"frame\":3,\"entry\":\"0x80010000\",\"pc\":\"0x8001000C\","
            "\"addr\":\"0x80040004\",\"interp_expected\":\"0x0000002B\",\"compiled_actual\":\"0x0000002C\","
            "\"reg\":0,\"segments_checked\":1,\"skipped_irq\":0,\"skipped_overflow\":0,\"skipped_unhandled\":0,"
            "\"skipped_conflict\":0,\"skipped_disabled\":0,\"window\":[2,4],\"trace_ops\":2,\"replay_ops\":2,"
            "\"steps\":4,\"div_idx\":2,\"trace\":[\"R4:80040000=0000002A\",\"W4:80040004=0000002C\"]}");
  EXPECT_EQ(m.word(0x80040004u), 0x2Cu) << "memory as the native run left it";
  EXPECT_EQ(m.ctx.gpr[31], kReturnPad) << "the interpreted caller returned";
  // The first divergence is the only one: later segments are not looked at.
  call(kGpr);
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 1u);
  EXPECT_EQ(g_lockstep.func_div.kind, 5);
}

TEST_F(Lockstep, EndlessLoopReportsPathCap) {
  ls_func_set_window(2, 4);
  call(kLoop);
  // The native unit returned to the pad; the MIPS code never leaves 80010400.
  EXPECT_EQ(func_json(),
            "{\"found\":1,\"kind\":\"path-cap\",\"frame\":3,\"entry\":\"0x80010400\",\"pc\":\"0x80010400\","
            "\"addr\":\"0x00000000\",\"interp_expected\":\"0x80010FF0\",\"compiled_actual\":\"0x80010400\","
            "\"reg\":0,\"segments_checked\":1,\"skipped_irq\":0,\"skipped_overflow\":0,\"skipped_unhandled\":0,"
            "\"skipped_conflict\":0,\"skipped_disabled\":0,\"window\":[2,4],\"trace_ops\":0,\"replay_ops\":0,"
            "\"steps\":250000,\"div_idx\":0,\"trace\":[]}");
}

TEST_F(Lockstep, FaithfulFunctionsPass) {
  ls_func_set_window(2, 4);
  call(kFaithful);
  EXPECT_EQ(m.ctx.gpr[kV0], 0x2Au);
  call_from_interpreter(kFaithful);
  EXPECT_EQ(g_lockstep.func_div.found, 0);
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 2u);
  const std::string json = func_json();
  EXPECT_EQ(json.substr(0, 28), "{\"found\":0,\"kind\":\"none\",\"fr");
  EXPECT_NE(json.find("\"segments_checked\":2,"), std::string::npos);
}

struct RegisterCase {
  const char* name;
  uint32_t fn;
  const char* kind;
  int reg;
  uint32_t expected, actual;  // replay value, native value (a0 = 0x100)
  int steps;
};

class LockstepRegister : public Lockstep, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(LockstepRegister, ExitStateIsCompared) {
  const RegisterCase& c = GetParam();
  ls_func_set_window(2, 4);
  m.ctx.gpr[kA0] = 0x100;
  call(c.fn);
  const std::string json = func_json();
  EXPECT_NE(json.find(std::string("\"kind\":\"") + c.kind + "\""), std::string::npos) << json;
  EXPECT_EQ(g_lockstep.func_div.reg, c.reg);
  EXPECT_EQ(g_lockstep.func_div.interp_value, c.expected);
  EXPECT_EQ(g_lockstep.func_div.compiled_value, c.actual);
  EXPECT_EQ(g_lockstep.func_div.pc, kReturnPad) << "compared at the exit";
  EXPECT_EQ(g_lockstep.func_div.steps, (uint32_t)c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LockstepRegister,
    ::testing::Values(RegisterCase{"gpr", kGpr, "gpr", 2, 0x105u, 0x106u, 2},
                      RegisterCase{"hi", kHi, "hi", 0, 0x100u, 0x101u, 2},
                      RegisterCase{"lo", kLo, "lo", 0, 0x100u, 0x101u, 2}),
    [](const ::testing::TestParamInfo<RegisterCase>& i) { return std::string(i.param.name); });

TEST_F(Lockstep, ReplayNeedingMoreThanTheLogIsTraceExhausted) {
  ls_func_set_window(2, 4);
  call(kShort);
  // The second load (at 80010508) finds the log used up; the replay stops
  // before the next instruction.
  EXPECT_NE(func_json().find("\"kind\":\"trace-exhausted\""), std::string::npos);
  EXPECT_EQ(g_lockstep.func_div.pc, 0x8001050Cu);
  EXPECT_EQ(g_lockstep.func_div.interp_value, 1u);   // log entries
  EXPECT_EQ(g_lockstep.func_div.compiled_value, 1u); // cursor
  EXPECT_EQ(g_lockstep.func_div.steps, 3u);
}

TEST_F(Lockstep, UnsupportedInstructionStopsTheReplay) {
  g_unsupported_seen = 0;
  g_unsupported_pc = 0x12345678u;
  const uint64_t aborts = g_dirty_ram_aborts;
  ls_func_set_window(2, 4);
  call(kUnsupported);
  EXPECT_NE(func_json().find("\"kind\":\"unsupported\""), std::string::npos);
  EXPECT_EQ(g_lockstep.func_div.pc, kUnsupported);
  EXPECT_EQ(g_lockstep.func_div.compiled_value, 0x44000000u);
  EXPECT_EQ(g_lockstep.func_div.steps, 1u);
  // The interpreter's own record of unsupported instructions is left alone.
  EXPECT_EQ(g_unsupported_seen, 0);
  EXPECT_EQ(g_unsupported_pc, 0x12345678u);
  EXPECT_EQ(g_dirty_ram_aborts, aborts);
}

// The routine in the kernel area sees its loaded word one instruction late,
// in the live run (the interpreter) and in the replay alike.
TEST_F(Lockstep, KernelAreaLoadDelayIsReplayed) {
  ls_func_set_window(2, 4);
  m.ctx.gpr[kT1] = 0x11;
  call(kKernelCall);
  EXPECT_EQ(m.ctx.gpr[kV0], 0x11u) << "addu right after the load saw the old t1";
  EXPECT_EQ(m.ctx.gpr[kV1], 0x55u);
  EXPECT_EQ(g_lockstep.func_div.found, 0) << func_json();
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 1u);
}

// The live run and the replay share one load-delay model: a kernel-area
// load whose word equals the register's old value is still a load, and a
// delay slot that writes the same register drops it in both runs.
TEST_F(Lockstep, KernelAreaLoadOfTheSameValueGivesWayToItsSlotInBothRuns) {
  using namespace mips;
  m.put_words(0x80008000u, {lui(t0, 0x8004), lw(t1, 48, t0), addiu(t1, zero, 9), addu(v1, t1, zero), jr(ra), nop()});
  ls_func_set_window(2, 4);
  m.ctx.gpr[kT1] = 0x55;  // the word at 80040030
  call(kKernelCall);
  EXPECT_EQ(m.ctx.gpr[kV1], 9u) << "the addiu in the load's slot wrote last";
  EXPECT_EQ(g_lockstep.func_div.found, 0) << func_json();
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 1u);
}

// Every routine of the load-slot table, called from a game function whose
// unit runs it through the dispatcher: the live run leaves the table's
// registers and byte, and the function replay's copy of the load delay
// agrees with it on every register and store.
class LockstepLoadSlot : public Lockstep, public ::testing::WithParamInterface<load_slot::Param> {};

TEST_P(LockstepLoadSlot, ReplayAgreesWithTheLiveRun) {
  const load_slot::Case& c = load_slot::case_of(GetParam());
  const load_slot::Place& place = load_slot::place_of(GetParam());
  load_slot::set_up(c, place, &m.ctx);
  ls_func_set_window(2, 4);
  call(kRoutineCall);
  load_slot::check(c, place, m.ctx);
  EXPECT_EQ(g_lockstep.func_div.found, 0) << func_json();
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockstepLoadSlot, load_slot::every_case_and_place(), load_slot::param_name);

// A replay leaves the live clock as it was: cycles the caller has charged
// but not yet committed (its native frame still open) stay pending while the
// replay charges its own.
TEST_F(Lockstep, ReplayKeepsTheLiveCycleBatchPending) {
  ls_func_set_window(2, 4);
  ls_func_enter(kFaithful, &m.ctx);
  ls_at_leader(kFaithful & 0x1FFFFFFFu, &m.ctx);  // recording starts here
  psx_next_service_cycle = psx_cycle_count + 100000;  // no device due meanwhile
  g_psx_cyc_bb_defer = 1;
  psx_cyc_charge(40);
  ASSERT_EQ(g_psx_cyc_batch, 40u);
  const uint64_t now = psx_get_cycle_count();
  ls_func_exit(kFaithful, &m.ctx, 1);  // replays the function (its log is empty)
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 1u) << "the replay ran";
  EXPECT_EQ(g_psx_cyc_batch, 40u) << "still pending";
  EXPECT_EQ(psx_get_cycle_count(), now) << "the live clock did not move";
  g_psx_cyc_bb_defer = 0;
  psx_cyc_batch_flush();
}

TEST_F(Lockstep, KernelAreaLwlMergesIntoThePendingLoad) {
  ls_func_set_window(2, 4);
  m.ctx.gpr[kT1] = 0x11;
  call(kKernelCallLwl);
  // lwl t1, 53(t0): aligned word AABBCCDD, offset 1: its low half goes into
  // the upper half of the pending 0x55.
  EXPECT_EQ(m.ctx.gpr[kV0], 0x55u);
  EXPECT_EQ(m.ctx.gpr[kV1], 0xCCDD0055u);
  EXPECT_EQ(g_lockstep.func_div.found, 0) << func_json();
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 1u);
}

TEST_F(Lockstep, RecordOnlyFunctionsAreCountedNotReplayed) {
  ls_func_set_window(2, 4);
  ls_func_set_record_only(1);
  call(kWriteVal);
  EXPECT_EQ(g_lockstep.func_div.found, 0);
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 1u);
}

TEST_F(Lockstep, CodeWithoutLeaderReportsIsUnhandled) {
  ls_func_set_window(2, 4);
  call(kNoLeaders);
  EXPECT_EQ(m.ctx.gpr[kV0], 9u);
  EXPECT_EQ(g_lockstep.func_div.skipped_unhandled, 1u);
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 0u);
  EXPECT_EQ(g_ls_arm.func_active, 0);
}

TEST_F(Lockstep, OverflowingSegmentIsSkipped) {
  ls_func_set_window(2, 4);
  call(kManyLoads);
  EXPECT_EQ(g_ls_shadow.overflow, 1);
  EXPECT_EQ(g_lockstep.func_div.skipped_overflow, 1u);
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 0u);
  EXPECT_EQ(g_lockstep.func_div.found, 0);
}

TEST_F(Lockstep, FramesOutsideTheWindowAreSkipped) {
  ls_func_set_window(2, 4);
  g_frame = 1;
  call(kWriteVal);
  g_frame = 5;
  call(kWriteVal);
  EXPECT_EQ(g_lockstep.func_div.skipped_disabled, 2u);
  EXPECT_EQ(g_lockstep.func_div.found, 0);
  ls_func_set_window(2, 0);  // off: not even counted
  g_frame = 3;
  call(kWriteVal);
  EXPECT_EQ(g_lockstep.func_div.skipped_disabled, 2u);
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 0u);
}

TEST_F(Lockstep, EntryHooksCountConflictsAndInterrupts) {
  ls_func_set_window(2, 4);
  // Outside the game area: not armed, not counted.
  ls_func_enter(0x80008000u, &m.ctx);
  EXPECT_EQ(g_ls_arm.func_active, 0);
  // A mode already set is a conflict.
  g_ls_mode = 1;
  ls_func_enter(kWriteVal, &m.ctx);
  g_ls_mode = 0;
  EXPECT_EQ(g_lockstep.func_div.skipped_conflict, 1u);
  // A second entry while one is armed, then an exit of another address.
  ls_func_enter(kWriteVal, &m.ctx);
  EXPECT_EQ(g_ls_arm.func_active, 1);
  ls_func_enter(kFaithful, &m.ctx);
  EXPECT_EQ(g_lockstep.func_div.skipped_conflict, 2u);
  ls_at_leader(0x00010000u, &m.ctx);
  EXPECT_EQ(g_ls_mode, 1);
  ls_func_exit(kFaithful, &m.ctx, 1);
  EXPECT_EQ(g_lockstep.func_div.skipped_conflict, 3u);
  EXPECT_EQ(g_ls_arm.func_active, 0);
  EXPECT_EQ(g_ls_mode, 0);
  // An exit with nothing armed does nothing.
  ls_func_exit(kWriteVal, &m.ctx, 1);
  EXPECT_EQ(g_lockstep.func_div.skipped_conflict, 3u);
  // Inside an exception handler.
  g_irqchk.in_exception = 1;
  ls_func_enter(kWriteVal, &m.ctx);
  g_irqchk.in_exception = 0;
  EXPECT_EQ(g_lockstep.func_div.skipped_irq, 1u);
  // An exception delivered while recording.
  ls_func_enter(kWriteVal, &m.ctx);
  ls_at_leader(0x00010000u, &m.ctx);
  ls_note_exception_entry();
  ls_func_exit(kWriteVal, &m.ctx, 1);
  EXPECT_EQ(g_lockstep.func_div.skipped_irq, 2u);
  // Compiled code that did not run.
  ls_func_enter(kWriteVal, &m.ctx);
  ls_at_leader(0x00010000u, &m.ctx);
  ls_func_exit(kWriteVal, &m.ctx, 0);
  EXPECT_EQ(g_lockstep.func_div.skipped_unhandled, 1u);
  EXPECT_EQ(g_lockstep.func_div.segments_checked, 0u);
  EXPECT_EQ(g_ls_mode, 0);
}

// ---- call/return ring ------------------------------------------------------------------

// The interpreted JALR at 80010808 calls the native unit of 80010200, which
// leaves with pc = its return address: outcome 3 in the ring.
TEST_F(Lockstep, InterpretedJalrInTheWindowIsRecordedInTheCallReturnRing) {
  g_callret_seq = 0;
  g_callret_lo = kCaller;
  g_callret_hi = kCaller + 0x20;
  call_from_interpreter(kFaithful);
  g_callret_lo = g_callret_hi = 0;
  ASSERT_EQ(g_callret_seq, 1u);
  const CallRetEntry& e = g_callret_ring[0];
  EXPECT_EQ(e.f, 3u);
  EXPECT_EQ(e.pc, kCaller + 8);
  EXPECT_EQ(e.tgt, kFaithful);
  EXPECT_EQ(e.sp_b, 0x801FFEF8u);
  EXPECT_EQ(e.ra_b, kCaller + 16);
  EXPECT_EQ(e.path, 3u);
  EXPECT_EQ(e.pc_a, kCaller + 16);
  EXPECT_EQ(e.ra_a, kCaller + 16);
  EXPECT_EQ(e.v0_a, 0x2Au);
  EXPECT_EQ(e.bail, 0u);
  EXPECT_EQ(e.in_exc, 0u);
  // Outside the window nothing is recorded.
  g_callret_lo = kCaller + 0x10;
  g_callret_hi = kCaller + 0x20;
  call_from_interpreter(kFaithful);
  g_callret_lo = g_callret_hi = 0;
  EXPECT_EQ(g_callret_seq, 1u);
}

// ---- reports ---------------------------------------------------------------------------

TEST_F(Lockstep, TraceStringsStopBeforeTheLast48Bytes) {
  g_lockstep.div.found = 1;
  g_lockstep.div.kind = 99;  // beyond the names: printed as none
  g_lockstep.frame_lo = 1;
  g_lockstep.frame_hi = 9;
  g_lockstep.div_trace_n = 3;
  for (int i = 0; i < 3; i++) g_lockstep.div_trace[i] = {1, 2, 0x80001000u + 2u * (uint32_t)i, 0xBEEFu};
  const std::string head =
      "{\"found\":1,\"kind\":\"none\",\"frame\":0,\"block\":\"0x00000000\",\"pc\":\"0x00000000\","
      "\"addr\":\"0x00000000\",\"interp_expected\":\"0x00000000\",\"compiled_actual\":\"0x00000000\","
      "\"reg\":0,\"blocks_checked\":0,\"window\":[1,9],\"div_idx\":0,\"trace\":[";
  const std::string e0 = "\"W2:80001000=0000BEEF\"", e1 = ",\"W2:80001002=0000BEEF\"",
                    e2 = ",\"W2:80001004=0000BEEF\"";
  EXPECT_EQ(block_json(), head + e0 + e1 + e2 + "]}");
  std::vector<char> buf(1024);
  // Before the second string the text is 1 byte shorter than size - 48.
  int size = (int)(head.size() + e0.size()) + 49;
  ls_get_diverge_json(buf.data(), size);
  EXPECT_EQ(std::string(buf.data()), head + e0 + e1 + "]}");
  // Not shorter: the trace ends after the first string.
  size -= 1;
  ls_get_diverge_json(buf.data(), size);
  EXPECT_EQ(std::string(buf.data()), head + e0 + "]}");
  // A tiny buffer is cut, never overrun.
  std::vector<char> tiny(16, 'Z');
  EXPECT_EQ(ls_get_diverge_json(tiny.data(), 10), 9);
  EXPECT_EQ(std::string(tiny.data()), head.substr(0, 9));
  EXPECT_EQ(tiny[10], 'Z');
}

}  // namespace
