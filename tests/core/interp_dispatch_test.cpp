// The fallback dispatch and precise slicing with no translated unit linked:
// a ROM booted by the interpreter alone through the thread scheduler, the
// instruction guard, unsupported instructions, the exception-return
// sentinel, fetches at the ends of RAM and ROM, the ROM exception vector,
// interrupts taken at a dispatch entry, BREAK and the slicing decision.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_scheduler.h"
#include "debug/diag_hooks.h"
#include "tests/core/interp_asm.h"
#include "tests/core/interp_harness.h"
#include "tests/core/timing_fakes.h"

using namespace mips;

namespace {

constexpr uint32_t kProg = 0x80100000u;

class InterpDispatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1); }
  void SetUp() override { m.boot(); }
  void TearDown() override { g_psx_precise_slice = 0; }
  InterpMachine m;
};

// ---- booting a ROM ------------------------------------------------------------

// Boots the fixture ROM through the scheduler loop and checks what it left.
void boot_rom_and_check(InterpMachine& m) {
  std::vector<uint8_t> rom;
  ASSERT_TRUE(kestrom_read_file(kestrom_fixture_path("boot_rom", "rom"), &rom));
  m.boot(rom);
  ASSERT_TRUE(m.load("boot_rom", false));
  ASSERT_EQ(m.ctx.pc, PSX_RESET_VECTOR);
  const uint64_t insns = g_dirty_ram_insns_run;
  const uint64_t table_hits = g_dispatch_static_hits;
  psx_scheduler_run(&m.ctx);
  EXPECT_EQ(g_in_scheduler_run, 0u);
  EXPECT_EQ(g_sched_escape.code, (uint32_t)PSX_SCHED_ESC_END) << "the run loop ended cleanly";
  constexpr uint32_t kSig = 0x80003000u;
  EXPECT_EQ(m.word(kSig + 0), 0x600DB007u) << "the first thread resumed after the switch";
  EXPECT_EQ(m.word(kSig + 4), 5050u) << "the routine copied to RAM ran";
  EXPECT_EQ(m.word(kSig + 8), 1u) << "the handler ran once";
  EXPECT_EQ(m.word(kSig + 12), 0x100u) << "Cause: interrupt (code 0), software request 0";
  EXPECT_EQ(m.word(kSig + 16), m.symbol("swi_return")) << "EPC: the instruction after the MTC0";
  EXPECT_EQ(m.word(kSig + 20), 0x101u) << "RFE gave SR back";
  EXPECT_EQ(m.word(kSig + 24), 0x11111111u) << "a ROM load is not visible to the next instruction";
  EXPECT_EQ(m.word(kSig + 28), 0x12345678u) << "... and visible to the one after";
  EXPECT_EQ(m.word(kSig + 32), 0x7EAD0002u) << "the second thread ran";
  EXPECT_EQ(m.word(kSig + 36), 0x801F8000u) << "on the stack of its TCB";
  EXPECT_EQ(g_dispatch_static_hits, table_hits) << "no generated table served anything";
  EXPECT_GT(g_dirty_ram_insns_run, insns + 500) << "everything ran in the interpreter";
  EXPECT_EQ(g_dirty_interp_active, 0);
  EXPECT_EQ(g_exec_phase, 0);
}

TEST_F(InterpDispatch, RomBootsThroughTheInterpreterAloneDeterministic) {
  if (env_is("PSX_HLE_SCHEDULER", "0")) GTEST_SKIP() << "the fiber variant runs this way";
  const uint32_t switches = g_sched_escape_seq;
  boot_rom_and_check(m);
  EXPECT_EQ(g_sched_escape_seq - switches, 2u) << "to the second thread and back when it returned";
}

TEST_F(InterpDispatch, RomBootsThroughTheInterpreterAloneOnHostFibers) {
  if (!env_is("PSX_HLE_SCHEDULER", "0")) {
    EXPECT_TRUE(rerun_with_env("InterpDispatch.RomBootsThroughTheInterpreterAloneOnHostFibers",
                               "PSX_HLE_SCHEDULER", "0"));
    return;
  }
  ASSERT_EQ(psx_hle_scheduler_enabled(), 0);
  boot_rom_and_check(m);
}

// ---- the run itself -----------------------------------------------------------

TEST_F(InterpDispatch, RunawayLoopIsCutByTheGuardAndEnteredAgainAtTheSamePc) {
  // t0 = 0x180000 passes of addiu/bne: 1 + 2 x 1,572,864 + 1 instructions.
  m.put_words(kProg, {lui(t0, 0x18), addiu(t0, t0, -1), bne(t0, zero, -2), nop(), jr(zero), nop()});
  const uint64_t yields = g_dirty_ram_guard_yields;
  m.run(kProg);
  EXPECT_EQ(m.ctx.gpr[t0], 0u);
  EXPECT_EQ(m.ctx.pc, 0u);
  EXPECT_EQ(g_dirty_ram_guard_yields, yields + 3) << "cut after each million";
  // The millionth instruction of every run is an addiu, so each run yields at
  // the bne, and that is where the dispatcher enters again.
  const DirtyRamPcEntry* again = dirty_ram_pc_table_find(0x00100008u);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->dispatches, 3u);
  EXPECT_EQ(again->noncontinuations, 0u) << "each entry continued the run that yielded";
  EXPECT_EQ(again->insns, 2u * DIRTY_RAM_INSN_GUARD + 145730u) << "two whole runs and the last one";
  EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
  EXPECT_EQ(g_dirty_ram_last_unsupported_pc, 0x80100008u);
  EXPECT_EQ(g_dirty_ram_last_unsupported_insn, bne(t0, zero, -2));
}

// The overlay capture's executed-PC bits: every instruction the run loop runs
// (a delay slot too) and none it skips; a store into the page forgets the bits
// of what ran before it, and what runs after it is noted again.
TEST_F(InterpDispatch, RunNotesEachExecutedPcOfItsPage) {
  constexpr uint32_t kAt = 0x80160000u;  // RAM page 0x160, entered by no other test
  constexpr uint32_t kPage = (kAt & PSX_RAM_MASK) >> PSX_RAM_PAGE_SHIFT;
  struct Case {
    const char* what;
    uint32_t store;     // the instruction at +0x10
    uint32_t expected;  // bit n: the word at +4n ran (since the last store into the page)
  };
  const Case cases[] = {
      {"no store: +0, +4, the slot +8, +10, +14, +18, +1C; +C skipped", nop(), 0xF7u},
      {"a store at +10 into the page: only +14, +18, +1C remain", sw(zero, 0x7C, t0), 0xE0u},
  };
  for (const Case& c : cases) {
    m.put_words(kAt, {lui(t0, kAt >> 16), beq(zero, zero, 2), addiu(t1, zero, 2), addiu(t2, zero, 3), c.store,
                      addiu(t3, zero, 4), jr(zero), nop()});
    g_dirty_ram_exec_pc_bitmap[kPage * PSX_PAGE_PC_WORDS] = 0;
    psx_page_bit_clear(g_dirty_ram_exec_page_bitmap, kPage);
    m.run(kAt);
    EXPECT_EQ(m.ctx.gpr[t1], 2u) << c.what;
    EXPECT_EQ(m.ctx.gpr[t2], 0u) << c.what;
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[kPage * PSX_PAGE_PC_WORDS], c.expected) << c.what;
    EXPECT_TRUE(psx_page_bit_test(g_dirty_ram_exec_page_bitmap, kPage)) << c.what;
  }
}

// A line run a second time has its bits set already and is not asked again;
// a store into the page in its middle forgets them, so that what follows the
// store is noted again on that same pass.
TEST_F(InterpDispatch, StoreInARunLineNotedBeforeForgetsItsBits) {
  constexpr uint32_t kAt = 0x80161000u;     // RAM page 0x161, entered by no other test
  constexpr uint32_t kAside = 0x80170000u;  // the first pass stores into page 0x171
  constexpr uint32_t kPage = (kAt & PSX_RAM_MASK) >> PSX_RAM_PAGE_SHIFT;
  // Two passes of +C .. +20; the store at +10 (0x107C past t0) hits page 0x171
  // first, then this page.
  m.put_words(kAt, {lui(t0, kAside >> 16), lui(t1, kAt >> 16), addiu(t3, zero, 2), addiu(t3, t3, -1),
                    sw(zero, 0x1000 + 0x7C, t0), addiu(t4, zero, 1), addiu(t5, zero, 1), addu(t0, t1, zero),
                    bne(t3, zero, -6), nop(), jr(zero), nop()});
  m.run(kAt);
  EXPECT_EQ(m.ctx.gpr[t3], 0u);
  // Since the store of the second pass: +14, +18, +1C, +20, the slot +24, +28, +2C.
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[kPage * PSX_PAGE_PC_WORDS], 0xFE0u);
  EXPECT_TRUE(psx_page_bit_test(g_dirty_ram_exec_page_bitmap, kPage));
}

// A branch back to below the words a line has noted: its target is noted
// too. The second run finds its words in the instruction cache, so that
// nothing but the branch sends the line back to the executed-PC bits.
TEST_F(InterpDispatch, BranchBackBelowTheNotedWordsNotesItsTarget) {
  constexpr uint32_t kAt = 0x80162000u;  // RAM page 0x162, entered by no other test
  constexpr uint32_t kPage = (kAt & PSX_RAM_MASK) >> PSX_RAM_PAGE_SHIFT;
  // Entered at +8; +C branches back to +0, whose JR at +4 ends the run with
  // +8 as its slot.
  m.put_words(kAt, {addiu(t2, zero, 5), jr(zero), addiu(t1, t1, 1), beq(zero, zero, -4), nop()});
  // With idle skipping decided off (as start-up decides it), the interrupt
  // check at the branch is the quiet one, and the line itself follows it.
  const int idle_skip = g_idle_skip_enabled;
  g_idle_skip_enabled = 0;
  for (int pass = 0; pass < 2; pass++) {
    g_dirty_ram_exec_pc_bitmap[kPage * PSX_PAGE_PC_WORDS] = 0;
    psx_page_bit_clear(g_dirty_ram_exec_page_bitmap, kPage);
    m.ctx.gpr[t1] = 0;
    m.ctx.gpr[t2] = 0;
    m.run(kAt + 8);
    EXPECT_EQ(m.ctx.gpr[t2], 5u) << pass;
    EXPECT_EQ(m.ctx.gpr[t1], 2u) << "+8 ran as the entry and as the slot; " << pass;
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[kPage * PSX_PAGE_PC_WORDS], 0x1Fu) << "+0 .. +10 all ran; " << pass;
  }
  g_idle_skip_enabled = idle_skip;
}

TEST_F(InterpDispatch, ByteLoadsReadRamButNotItsKseg2Alias) {
  // RAM bytes 0x10 and 0x11 are 9C and 7F. The same offset seen through KSEG2
  // is not RAM: the bus ignores the read and gives 0.
  m.put_word(0x80000010u, 0x00007F9Cu);
  m.put_words(kProg, {lui(a0, 0xC000), lui(a1, 0x8000), lbu(t0, 0x10, a0), lb(t1, 0x10, a1), lbu(t2, 0x11, a1),
                      lbu(t3, 0x10, a1), jr(zero), nop()});
  const uint64_t ignored = g_kseg2_ignored_reads;
  m.run(kProg);
  EXPECT_EQ(m.ctx.gpr[t0], 0u);
  EXPECT_EQ(m.ctx.gpr[t1], 0xFFFFFF9Cu) << "LB extends the sign";
  EXPECT_EQ(m.ctx.gpr[t2], 0x7Fu);
  EXPECT_EQ(m.ctx.gpr[t3], 0x9Cu) << "LBU does not";
  EXPECT_EQ(g_kseg2_ignored_reads - ignored, 1u);
}

TEST_F(InterpDispatch, UnsupportedFirstInstructionDeclinesButIsCounted) {
  constexpr uint32_t kAt = 0x80140000u;  // entered by no other test
  m.put_words(kAt, {cop1()});
  const uint64_t window = g_dirty_window_dispatches;
  const uint64_t aborts = g_dirty_ram_aborts;
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, kAt, 0), 0);
  EXPECT_EQ(g_dirty_window_dispatches, window + 1);
  EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
  EXPECT_STREQ(g_unsupported_reason, "primary opcode");
  const DirtyRamPcEntry* e = dirty_ram_pc_table_find(kAt & 0x1FFFFFFFu);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->dispatches, 1u);
  EXPECT_EQ(g_dirty_interp_active, 0) << "the flag is put back on declining";
}

TEST_F(InterpDispatch, UnsupportedInstructionLaterEndsTheRunWithPcZero) {
  m.put_words(kProg, {addiu(t0, zero, 1), cop1()});
  m.ctx.gpr[ra] = 0x80123450u;
  const uint64_t midblock = g_dirty_ram_unsupported_midblock;
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, kProg, 0), 1);
  EXPECT_EQ(m.ctx.pc, 0u);
  EXPECT_EQ(m.ctx.gpr[t0], 1u);
  EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock + 1);
  EXPECT_EQ(g_dirty_ram_last_unsupported_entry, kProg);
  EXPECT_EQ(g_dirty_ram_last_unsupported_entry_ra, 0x80123450u);
  EXPECT_EQ(g_dirty_ram_last_unsupported_pc, kProg + 4);
  EXPECT_EQ(g_dirty_ram_last_unsupported_insn, cop1());
  EXPECT_EQ(g_dirty_ram_last_unsupported_insns, 1u);
  EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "primary opcode");
  // The crash report reads the same record through the diagnostics' hooks.
  ASSERT_NE(g_diag_hooks.interp_unsupported, nullptr);
  DiagInterpUnsupported u{};
  g_diag_hooks.interp_unsupported(&u);
  EXPECT_EQ(u.midblock_count, midblock + 1);
  EXPECT_EQ(u.pc, kProg + 4);
  EXPECT_EQ(u.insn, cop1());
  EXPECT_EQ(u.block_entry, kProg);
  EXPECT_EQ(u.entry_ra, 0x80123450u);
  EXPECT_EQ(u.insns_into_block, 1u);
  EXPECT_STREQ(u.reason, "primary opcode");
  ASSERT_NE(g_diag_hooks.interp_active, nullptr);
  EXPECT_EQ(g_diag_hooks.interp_active(), 0);
}

TEST_F(InterpDispatch, SentinelOutsideAHandlerEndsTheDispatchAndLatchesOnce) {
  g_pczero_latched = 0;
  const uint64_t dirty = g_sentinel_reach_dirty;
  const uint64_t traps = g_sentinel_reach_traps;
  const uint64_t zero_count = g_pczero_count;
  m.ctx.gpr[ra] = 0x80011110u;
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, PSX_EXC_RETURN_SENTINEL, 0), 1);
  EXPECT_EQ(m.ctx.pc, 0u);
  m.ctx.gpr[ra] = 0x80022220u;
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, PSX_EXC_RETURN_SENTINEL, 0), 1);
  EXPECT_EQ(g_sentinel_reach_dirty, dirty + 2);
  EXPECT_EQ(g_sentinel_reach_traps, traps + 2);
  EXPECT_EQ(g_pczero_count, zero_count + 2);
  EXPECT_EQ(g_pczero_latched, 1u);
  EXPECT_EQ(g_pczero_addr, PSX_EXC_RETURN_SENTINEL);
  EXPECT_EQ(g_pczero_ra, 0x80011110u) << "only the first end is latched";
}

// ---- the ends of RAM and ROM --------------------------------------------------

TEST_F(InterpDispatch, DelaySlotPastTheLastRamWordWrapsToTheFirst) {
  m.put_words(0x801FFFF8u, {addiu(t0, zero, 1), j(kProg)});
  m.put_words(0x80000000u, {addiu(t1, zero, 7)});  // the jump's slot, through the mirror
  m.put_words(kProg, {jr(zero), nop()});
  m.run(0x801FFFF8u);
  EXPECT_EQ(m.ctx.gpr[t0], 1u);
  EXPECT_EQ(m.ctx.gpr[t1], 7u);
  EXPECT_EQ(m.ctx.pc, 0u);
}

TEST_F(InterpDispatch, DelaySlotInTheNextPageRuns) {
  constexpr uint32_t kLastWord = kProg + 0xFFC;
  m.put_words(kLastWord - 4, {addiu(t1, zero, 1), j(kProg)});
  m.put_words(kLastWord + 4, {addiu(t1, t1, 8)});  // the slot, first word of the next page
  m.put_words(kProg, {jr(zero), addiu(t2, zero, 5)});
  m.run(kLastWord - 4);
  EXPECT_EQ(m.ctx.gpr[t1], 9u);
  EXPECT_EQ(m.ctx.gpr[t2], 5u);
  EXPECT_EQ(m.ctx.pc, 0u);
}

TEST_F(InterpDispatch, StraightLinePastTheLastRamWordContinuesInTheMirror) {
  m.put_words(0x801FFFFCu, {addiu(t0, zero, 3)});
  m.put_words(0x80000000u, {addiu(t1, zero, 4), jr(zero), nop()});
  m.run(0x801FFFFCu);
  EXPECT_EQ(m.ctx.gpr[t0], 3u);
  EXPECT_EQ(m.ctx.gpr[t1], 4u);
  EXPECT_EQ(m.ctx.pc, 0u);
}

TEST_F(InterpDispatch, JumpInTheLastRomWordTakesItsSlotFromTheBus) {
  std::vector<uint8_t> rom(PSX_BIOS_ROM_SIZE, 0);
  const uint32_t words[] = {addiu(t0, zero, 1), jr(zero)};
  for (uint32_t i = 0; i < 2; i++) {
    for (uint32_t b = 0; b < 4; b++) rom[PSX_BIOS_ROM_SIZE - 8 + 4 * i + b] = (uint8_t)(words[i] >> (8 * b));
  }
  m.boot(rom);
  m.run(0xBFC7FFF8u);
  EXPECT_EQ(m.ctx.gpr[t0], 1u);
  EXPECT_EQ(m.ctx.pc, 0u);
}

// ---- exceptions ----------------------------------------------------------------

TEST_F(InterpDispatch, MisalignedJrWithBevSetContinuesAtTheRomVector) {
  std::vector<uint8_t> rom(PSX_BIOS_ROM_SIZE, 0);
  const uint32_t handler[] = {addiu(v1, zero, 0x55), jr(zero), nop()};
  for (uint32_t i = 0; i < 3; i++) {
    for (uint32_t b = 0; b < 4; b++) rom[0x180 + 4 * i + b] = (uint8_t)(handler[i] >> (8 * b));
  }
  m.boot(rom);
  ASSERT_EQ(m.ctx.cop0[PSX_COP0_SR], PSX_SR_AT_RESET);
  m.put_words(kProg, {lui(t0, 0x8010), ori(t0, t0, 0x0102), jr(t0), addiu(v1, zero, 1)});
  m.run(kProg);
  EXPECT_EQ(m.ctx.gpr[v1], 0x55u) << "the ROM handler ran; the slot did not";
  EXPECT_EQ(m.ctx.cop0[PSX_COP0_EPC], kProg + 8);
  EXPECT_EQ(m.ctx.cop0[PSX_COP0_CAUSE], 0x10u);
  EXPECT_EQ(m.ctx.cop0[8], 0x80100102u) << "BadVAddr";
  EXPECT_EQ(m.ctx.pc, 0u);
}

TEST_F(InterpDispatch, PendingInterruptIsTakenAtTheDispatchEntry) {
  // Handler at 0x80001000: note EPC, acknowledge every line, return with RFE.
  m.put_words(0x80000080u, {lui(k0, 0x8000), addiu(k0, k0, 0x1000), jr(k0), nop()});
  m.put_words(0x80001000u, {mfc0(k0, 14), nop(), lui(k1, 0x8000), sw(k0, 0x2000, k1), lui(k1, 0x1F80),
                            sw(zero, 0x1070, k1), mfc0(k0, 14), nop(), jr(k0), rfe()});
  m.put_words(kProg, {addiu(v0, zero, 9), jr(zero), nop()});
  m.ctx.cop0[PSX_COP0_SR] = 0x401;
  i_mask = 1u << PSX_IRQ_VBLANK;
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  m.run(kProg);
  EXPECT_EQ(m.word(0x80002000u), kProg) << "taken before the first instruction";
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(m.ctx.gpr[v0], 9u) << "the dispatch went on at its target";
  EXPECT_EQ(m.ctx.cop0[PSX_COP0_SR], 0x401u);
}

TEST_F(InterpDispatch, BreakStopsTheRunWithItsCode) {
  TempDir dir;
  m.put_words(kProg, {break_(0x15)});
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) std::exit(3);
        m.run(kProg);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  std::vector<uint8_t> text;
  ASSERT_TRUE(kestrom_read_file(dir.file("psx_crash.txt"), &text));
  EXPECT_EQ(std::string(text.begin(), text.end()), "BREAK @ PC=0x80100000, code=0x00015\n");
}

// ---- the recursion guard -------------------------------------------------------

// A dispatch at depth `limit` runs; one level deeper stops the program.
void expect_recursion_limit(InterpMachine& m, int32_t limit) {
  m.put_words(kProg, {jr(zero), nop()});
  g_psx_dispatch_depth = limit;
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, kProg, 0), 1);
  EXPECT_EXIT(
      {
        g_psx_dispatch_depth = limit + 1;
        dirty_ram_dispatch(&m.ctx, kProg, 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  g_psx_dispatch_depth = 0;
}

TEST_F(InterpDispatch, RecursionDeeperThanTheLimitStops) {
  // PSX_RECURSION_LIMIT=5 counts as 32: depth 33 stops, 32 does not.
  if (!env_is("PSX_RECURSION_LIMIT", "5")) {
    EXPECT_TRUE(
        rerun_with_env("InterpDispatch.RecursionDeeperThanTheLimitStops", "PSX_RECURSION_LIMIT", "5"));
    return;
  }
  expect_recursion_limit(m, 32);
}

TEST_F(InterpDispatch, RecursionLimitIs256WhenUnset) {
  if (std::getenv("PSX_RECURSION_LIMIT")) GTEST_SKIP() << "set in this environment";
  expect_recursion_limit(m, 256);
}

// ---- precise slicing -----------------------------------------------------------

// Nine instructions of game text, then a jump to 0 (outside the text).
void nine_instruction_block(InterpMachine& m) {
  for (uint32_t i = 0; i < 9; i++) m.put_word(kProg + 4 * i, addiu(v0, v0, 1));
  m.put_words(kProg + 36, {jr(zero), nop()});
}

// The next device event 100 cycles away, no interrupt pending.
void event_in_100_cycles() {
  i_mask = 1u << PSX_IRQ_VBLANK;
  interrupts_set_cycles_since_vblank(vblank_cycles - 100);
}

TEST_F(InterpDispatch, SliceOnlyWhenTheNextEventFallsInsideTheWindow) {
  if (std::getenv("PSX_PRECISE_MARGIN") || std::getenv("PSX_PRECISE_ALWAYS")) GTEST_SKIP();
  nine_instruction_block(m);
  event_in_100_cycles();
  ASSERT_EQ(cycles_to_next_event(), 100u);
  g_psx_precise_slice = 1;
  EXPECT_EQ(psx_slice_block_impl(&m.ctx, kProg, 9, 0), 0) << "9 < 100: native";
  EXPECT_EQ(psx_slice_block_impl(&m.ctx, kProg, 99, 0), 0);
  const uint64_t fired = g_slice_fired;
  EXPECT_EQ(psx_slice_block_impl(&m.ctx, kProg, 100, 0), 1) << "100 >= 100: sliced";
  EXPECT_EQ(g_slice_fired, fired + 1);
  EXPECT_EQ(m.ctx.gpr[v0], 9u);
  EXPECT_EQ(m.ctx.pc, 0u);
  EXPECT_EQ(g_slice_exit_reason, 1u) << "stopped where native code can resume";
  EXPECT_EQ(g_slice_exit_iter, 10u) << "nine instructions and the jump (its slot runs with it)";
  EXPECT_EQ(g_slice_exit_pc, kProg + 36);
  EXPECT_EQ(g_precise_mode, 0);
  m.ctx.gpr[v0] = 0;
  EXPECT_EQ(psx_slice_block_impl(&m.ctx, kProg, 9, 1), 1) << "forced";
  EXPECT_EQ(m.ctx.gpr[v0], 9u);
  g_psx_precise_slice = 0;
  EXPECT_EQ(psx_slice_block_impl(&m.ctx, kProg, 1000, 1), 0) << "slicing off";
}

TEST_F(InterpDispatch, SliceMarginWidensTheWindow) {
  if (!env_is("PSX_PRECISE_MARGIN", "100")) {
    EXPECT_TRUE(rerun_with_env("InterpDispatch.SliceMarginWidensTheWindow", "PSX_PRECISE_MARGIN", "100"));
    return;
  }
  nine_instruction_block(m);
  event_in_100_cycles();
  g_psx_precise_slice = 1;
  EXPECT_EQ(psx_slice_block_impl(&m.ctx, kProg, 9, 0), 1) << "9 + 100 >= 100";
  EXPECT_EQ(m.ctx.gpr[v0], 9u);
}

TEST_F(InterpDispatch, SliceAlwaysWhenAsked) {
  if (!env_is("PSX_PRECISE_ALWAYS", "1")) {
    EXPECT_TRUE(rerun_with_env("InterpDispatch.SliceAlwaysWhenAsked", "PSX_PRECISE_ALWAYS", "1"));
    return;
  }
  nine_instruction_block(m);
  g_psx_precise_slice = 1;
  EXPECT_EQ(psx_slice_block_impl(&m.ctx, kProg, 9, 0), 1) << "no event at all, sliced anyway";
}

TEST_F(InterpDispatch, PreciseSliceSwitchFollowsTheEnvironment) {
  // On exactly when the value begins with "1".
  struct Case {
    const char* value;
    int on;
  };
  static constexpr Case kCases[] = {{"1", 1}, {"10", 1}, {"yes", 0}, {"0", 0}, {"01", 0}};
  const char* v = std::getenv("PSX_PRECISE_SLICE");
  if (v == nullptr) {
    EXPECT_EQ(psx_precise_slice_init_from_env(), 0);
    for (const Case& c : kCases) {
      EXPECT_TRUE(rerun_with_env("InterpDispatch.PreciseSliceSwitchFollowsTheEnvironment",
                                 "PSX_PRECISE_SLICE", c.value))
          << c.value;
    }
    return;
  }
  const Case* c = nullptr;
  for (const Case& k : kCases) {
    if (std::strcmp(k.value, v) == 0) c = &k;
  }
  ASSERT_NE(c, nullptr) << "PSX_PRECISE_SLICE=" << v << " is not one of this test's cases";
  EXPECT_EQ(psx_precise_slice_init_from_env(), c->on);
  EXPECT_EQ(g_psx_precise_slice, c->on);
}

}  // namespace
