// CPU traps: stub following on a dispatch miss (stubs assembled into the
// trap_stubs fixture and copied into guest RAM), the fail-fast stop and its
// switch, the exception-return sentinel, the reports of BREAK, overflow,
// address errors and misaligned targets, the wild-jump ledger and the
// return-address tripwire.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/dirty_ram_interp.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_scheduler.h"
#include "core/traps.h"
#include "debug/crash_trace.h"
#include "tests/core/fake_guest_ram.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

namespace {

// Indexes into CPUState::gpr, following the standard MIPS register numbering. Register 9 ($t1) has
// no constant and is written as a bare index below.
constexpr uint32_t kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT3 = 11, kS0 = 16, kS1 = 17, kS2 = 18,
                   kT9 = 25, kSp = 29, kRa = 31;

// The stop's text as "psx_crash.txt" holds it: the text and one newline.
const char kFailFastTail[] =
    " \xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it "
    "\xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to "
    "survive-and-log instead)\n\n";

// Gives the fixed ten-character form that the reports print, zero-padded with uppercase digits:
// 0xA11 becomes "0x00000A11".
std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// Each test starts from reset guest RAM with the stub fixture loaded, and has its own folder. A
// stop ends the process, so it runs in a child that writes its files into dir_; the parent then
// reads them there. Process-wide counters are not reset, which is why tests take a count first and
// compare against it.
class TrapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ram::reset(&ctx_);
    const std::string elf = kestrom_fixture_path("trap_stubs", "elf");
    fake_ram::load_elf(elf);
    std::string error;
    // A fatal failure in SetUp makes gtest skip the test body, so sym() is not used on an image
    // that failed to load.
    ASSERT_TRUE(elf32_read(elf, &elf_, &error)) << error;
    // Both are globals and outlive a test. A leftover resume pc would make a sentinel dispatch
    // resume there instead of following a stub or stopping.
    g_dirty_safe_resume_pc = 0;
    g_pc0_reason = 0;
  }

  uint32_t sym(const char* name) const { return elf_.symbol(name); }

  // Returns a marker text when the file can't be read, so that a comparison fails with a readable
  // message instead of matching an empty string.
  std::string crash_file() const {
    std::vector<uint8_t> bytes;
    if (!kestrom_read_file(dir_.file("psx_crash.txt"), &bytes)) return "(no crash file)";
    return std::string(bytes.begin(), bytes.end());
  }

  bool report_written() const { return std::filesystem::exists(dir_.file("psx_last_run_report.json")); }

  TempDir dir_;
  CPUState ctx_;
  Elf32Image elf_;
};

// Runs stmt in a child working in the test's folder; the child must stop with
// exit code 1 and print what matches regex.
#define EXPECT_TRAP(stmt, regex)                                  \
  EXPECT_EXIT(                                                    \
      {                                                           \
        if (chdir(dir_.path().c_str()) != 0) std::_Exit(3);       \
        stmt;                                                     \
        std::_Exit(4);                                            \
      },                                                          \
      ::testing::ExitedWithCode(1), regex)

// ---- stub following ------------------------------------------------------------------

TEST_F(TrapsTest, ShortStubsAreFollowedWithoutAReport) {
  struct Row {
    const char* stub;
    uint32_t alias;  // OR-ed into the stub's address (a KSEG1 view for J)
    uint32_t want_pc;
  } rows[] = {
      {"stub_j", 0, 0x80031234u},             // top bits of the stub's address + index << 2
      {"stub_j", 0x20000000u, 0xA0031234u},   // ... from the address dispatched
      {"stub_jr", 0, 0x80045678u},            // t3
      {"stub_addiu_jr", 0, 0x000000B0u},      // the BIOS call vector
      {"stub_lui_addiu_jr", 0, 0x80049000u},  // 0x8005 << 16 + (-0x7000)
      {"stub_lui_ori_jr", 0, 0x80069000u},    // 0x8006 << 16 | 0x9000
      {"stub_table_nop", 0, 0x80040200u},     // jump_table[a0 = 2]
      {"stub_table", 0, 0x80040100u},         // jump_table[a1 = 1]
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stub);
    // Registers are loaded again for each row because a followed stub may write them:
    // stub_addiu_jr, for one, changes gpr[9].
    ctx_.gpr[kT3] = 0x80045678u;
    ctx_.gpr[kA0] = 2;
    ctx_.gpr[kA1] = 1;
    ctx_.gpr[9] = 0;
    // Compared after the call to show that a followed stub does not count as an unknown dispatch.
    const uint64_t misses = crash_trace_unknown_seq_get();
    // With the alias 0x20000000 a stub at 0x8xxxxxxx is dispatched as 0xAxxxxxxx. J takes its top
    // four bits from where it runs, so the same instruction word leads to 0xA0031234 instead of
    // 0x80031234.
    const uint32_t target = sym(row.stub) | row.alias;
    // The mask drops the three segment bits, so both views of a stub give the same physical
    // address.
    psx_unknown_dispatch(&ctx_, target, target & 0x1FFFFFFFu);
    EXPECT_EQ(ctx_.pc, row.want_pc);
    EXPECT_EQ(crash_trace_unknown_seq_get(), misses);
  }
  // The BIOS call stub's delay slot loads the function number.
  ctx_.gpr[9] = 0;
  // gpr[9] was cleared just before, so 0x3D can only come from this call: following a jump has to
  // carry out its delay slot as well as set pc.
  psx_unknown_dispatch(&ctx_, sym("stub_addiu_jr"), 0);
  EXPECT_EQ(ctx_.gpr[9], 0x3Du);
}

TEST_F(TrapsTest, FailFastWritesTheCrashFileAndExits1) {
  // The "fast" style forks at the death test, so the child inherits the registers, guest RAM and
  // folder prepared here. A re-executed child would run SetUp again, and its dir_ need not be the
  // folder the parent reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  ctx_.gpr[kRa] = 0x80013130u;
  ctx_.gpr[kA0] = 0xA0A0A0A0u;
  ctx_.gpr[kA1] = 0x00000A11u;
  // The register loaded is not the one jumped through, so the pair is not a form that gets
  // followed and the dispatch has to end in the stop.
  const uint32_t target = sym("stub_jr_other_reg");  // loads t2, jumps through t3
  // The empty regex accepts whatever is printed; the exact text is checked through the crash file
  // below.
  EXPECT_TRAP(psx_unknown_dispatch(&ctx_, target, target & 0x1FFFFFFFu), "");
  EXPECT_EQ(crash_file(), "FAIL-FAST unknown dispatch: addr=" + hex8(target) + " phys=" +
                              hex8(target & 0x1FFFFFFFu) + " ra=0x80013130 a0=0xA0A0A0A0 a1=0x00000A11" +
                              kFailFastTail);
  EXPECT_TRUE(report_written());
}

TEST_F(TrapsTest, SwitchOffSurvivesAndLogs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the switch
  // The child can't report gtest failures to the parent, so each failed check sets one bit and the
  // exit code carries them: 15 is 10 + 1 + 4, a wrong pc and a wrong miss count. The offset of 10
  // keeps these codes apart from the stop's exit code 1. This child does not change folder, so the
  // relative crash file path is where a stop would have written.
  EXPECT_EXIT(
      {
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        ctx_.gpr[kRa] = 0x80013130u;
        ctx_.gpr[kA0] = 0xA0u;
        ctx_.gpr[kA1] = 0xA1u;
        ctx_.pc = 0x1234;
        const uint64_t before = crash_trace_unknown_seq_get();
        psx_unknown_dispatch(&ctx_, 0x80077000u, 0x00077000u);
        UnknownDispatchEntry e;
        crash_trace_unknown_get(&e, uint32_t(before));
        int bad = 0;
        if (ctx_.pc != 0) bad |= 1;
        if (g_pc0_reason != PSX_PC0_UNKNOWN_DISPATCH) bad |= 2;
        if (crash_trace_unknown_seq_get() != before + 1) bad |= 4;
        if (e.addr != 0x80077000u || e.phys != 0x00077000u || e.ra != 0x80013130u || e.a0 != 0xA0u ||
            e.a1 != 0xA1u) {
          // The entry is fetched with the count taken before the call, which is the index of the
          // miss just logged. This one bit covers all five of its fields.
          bad |= 8;
        }
        if (std::filesystem::exists("psx_crash.txt")) bad |= 16;
        std::exit(bad == 0 ? 0 : 10 + bad);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- targets served before stub following --------------------------------------------

TEST_F(TrapsTest, TargetZeroAndTheEmptyKernelRoutineLeavePcZero) {
  const uint64_t misses = crash_trace_unknown_seq_get();
  // A non-zero start value, so that the zero expected below must have been stored by the call.
  ctx_.pc = 0x1234;
  psx_unknown_dispatch(&ctx_, 0, 0);
  EXPECT_EQ(ctx_.pc, 0u);
  EXPECT_EQ(g_pc0_reason, PSX_PC0_UNKNOWN_DISPATCH);
  // Cleared so that the next call can be seen to leave it alone: address 0xE10 also ends with pc
  // 0, but without the unknown-dispatch reason.
  g_pc0_reason = 0;
  ctx_.pc = 0x1234;
  psx_unknown_dispatch(&ctx_, 0x80000E10u, 0x00000E10u);
  EXPECT_EQ(ctx_.pc, 0u);
  EXPECT_EQ(g_pc0_reason, 0u);
  // Neither target is logged as a miss, not even address zero, which does set the reason.
  EXPECT_EQ(crash_trace_unknown_seq_get(), misses);
}

TEST_F(TrapsTest, SentinelOutsideAHandlerResumesTheInterpretersPc) {
  const uint64_t reach = g_sentinel_reach_traps;
  const uint64_t fired = g_async_rfe_fire_count;
  // A non-zero value here is what makes the sentinel resume; it becomes the new pc unchanged.
  g_dirty_safe_resume_pc = 0x80012340u;
  psx_unknown_dispatch(&ctx_, PSX_EXC_RETURN_SENTINEL, 0x48);
  EXPECT_EQ(ctx_.pc, 0x80012340u);
  EXPECT_EQ(g_sentinel_reach_traps, reach + 1);
  EXPECT_EQ(g_async_rfe_fire_count, fired + 1);

  // Without a resume pc a stub at the sentinel is followed.
  g_dirty_safe_resume_pc = 0;
  // Only the J word is copied. Its target depends on the 256 MB region and the index, not on the
  // exact location, so at 0x80000048 it still leads to 0x80031234.
  fake_ram::put(PSX_EXC_RETURN_SENTINEL, fake_ram::word(sym("stub_j")));
  psx_unknown_dispatch(&ctx_, PSX_EXC_RETURN_SENTINEL, 0x48);
  EXPECT_EQ(ctx_.pc, 0x80031234u);
  // The reach counter goes up on each arrival at the sentinel, the fire counter only when a resume
  // pc was taken.
  EXPECT_EQ(g_sentinel_reach_traps, reach + 2);
  EXPECT_EQ(g_async_rfe_fire_count, fired + 1);
}

TEST_F(TrapsTest, SentinelWithNothingToResumeStopsThroughFailFast) {
  GTEST_FLAG_SET(death_test_style, "fast");
  ctx_.gpr[kRa] = 0x80000048u;
  // SetUp cleared the resume pc and no stub is put at the sentinel, so both ways out tried in the
  // previous test are closed and the ordinary stop reports the address.
  EXPECT_TRAP(psx_unknown_dispatch(&ctx_, PSX_EXC_RETURN_SENTINEL, 0x48), "");
  EXPECT_EQ(crash_file(), std::string("FAIL-FAST unknown dispatch: addr=0x80000048 phys=0x00000048 "
                                      "ra=0x80000048 a0=0x00000000 a1=0x00000000") +
                              kFailFastTail);
}

// ---- reports ------------------------------------------------------------------------

TEST_F(TrapsTest, MisalignedTargetReport) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // Each register gets a different value, so a report line that reads the wrong register shows up
  // in the comparison.
  ctx_.pc = 0x80010050u;
  ctx_.gpr[kV0] = 0x22;
  ctx_.gpr[kA0] = 0x44;
  ctx_.gpr[kA1] = 0x55;
  ctx_.gpr[kA2] = 0x66;
  ctx_.gpr[kA3] = 0x77;
  ctx_.gpr[kT9] = 0x2525;
  ctx_.gpr[kRa] = 0x80013131u;
  ctx_.cop0[PSX_COP0_EPC] = 0x800100A0u;
  ctx_.cop0[PSX_COP0_SR] = 0x40000401u;
  ctx_.cop0[PSX_COP0_CAUSE] = 0x400u;
  // Stores a word at a physical offset in little-endian order: 0x80012345 becomes the bytes 45 23
  // 01 80.
  auto poke = [](uint32_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) ram[off + i] = uint8_t(v >> (8 * i));
  };
  poke(0x100, 0x80012345u);
  // The words fill offsets 0x1000 to 0x1040. The expected list ends at 0x103C, so the last one
  // checks the limit of 16 hits.
  for (uint32_t i = 0; i < 17; i++) poke(0x1000 + 4 * i, 0x80012344u);  // one more than is listed

  // The aligned form clears the low two bits, 0x80012345 to 0x80012344, and RAM is scanned for
  // both values separately. Hits at physical offsets are printed as 0x80000000-based addresses.
  std::string want =
      "DISPATCH FATAL: misaligned target 0x80012345\n"
      "  aligned form: 0x80012344\n"
      "  physical:     0x00012345\n"
      "  cpu->pc:      0x80010050\n"
      "  $ra:          0x80013131\n"
      "  $t9:          0x00002525\n"
      "  $v0:          0x00000022\n"
      "  $a0:          0x00000044\n"
      "  $a1:          0x00000055\n"
      "  $a2:          0x00000066\n"
      "  $a3:          0x00000077\n"
      "  COP0_EPC:     0x800100A0\n"
      "  COP0_SR:      0x40000401\n"
      "  COP0_Cause:   0x00000400\n"
      "\n  dispatch_tail (last 0 of 0):\n"
      "\n  RAM scan for 0x80012345:\n"
      "    RAM[0x80000100] = 0x80012345\n"
      "\n  RAM scan for 0x80012344:\n";
  for (uint32_t i = 0; i < 16; i++) want += "    RAM[" + hex8(0x80001000u + 4 * i) + "] = 0x80012344\n";
  EXPECT_TRAP(psx_unknown_dispatch(&ctx_, 0x80012345u, 0x00012345u),
              "DISPATCH FATAL: misaligned target 0x80012345");
  // The report already ends in a newline and writing the file adds one more.
  EXPECT_EQ(crash_file(), want + "\n");

  // A value found nowhere says so.
  EXPECT_TRAP(psx_unknown_dispatch(&ctx_, 0x80066667u, 0x00066667u), "");
  // Only the scan section is compared. The aligned form of 0x80066667 is 0x80066664, and each of
  // the two scans has to print its own "not found" line.
  const std::string text = crash_file();
  EXPECT_NE(text.find("\n  RAM scan for 0x80066667:\n    (not found in 2MB PSX RAM)\n"
                      "\n  RAM scan for 0x80066664:\n    (not found in 2MB PSX RAM)\n"),
            std::string::npos)
      << text;
}

TEST_F(TrapsTest, BreakReportsTheCodeField) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const uint32_t at = sym("insn_break_7");
  const uint32_t word = fake_ram::word(at);  // "break 7" as the assembler encodes it
  // Shifting out the six function bits leaves the 20-bit code field. The assembler puts the 7 in
  // the upper ten bits of that field, so the report shows 7 << 10 = 0x1C00, not 7.
  EXPECT_TRAP(psx_break(&ctx_, word >> 6, at), "");
  EXPECT_EQ(crash_file(), "BREAK @ PC=" + hex8(at) + ", code=0x01C00\n");
  EXPECT_TRUE(report_written());
}

// Generated form of a game function at 0x80024000 whose ADD at 0x80024010
// overflows: the entry clears pc, the trap site stores its own address.
uint64_t func_80024000(CPUState* ctx) {
  // Opens a cycle deferral that psx_cyc_bb_defer_end() closes at the bottom. When the trap exits
  // the process in between, the raised count is lost with the child and does not reach the parent.
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_psx_last_fn_entry = 0x80024000u;
  psx_cyc_step(ctx, 1u << 8 | 1u << 9);
  // Without this store pc would still hold the 0 from entry, and the trap would have no exact
  // address to report.
  ctx->pc = 0x80024010u;
  psx_arith_overflow(ctx);
  return uint64_t(psx_cyc_bb_defer_end());
}

// The same from a unit that calls the trap without storing its address.
uint64_t func_80024400(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_psx_last_fn_entry = 0x80024400u;
  psx_cyc_step(ctx, 1u << 8 | 1u << 9);
  // pc is still 0 here, so the report has to fall back on the function entry recorded above and
  // names 0x80024400, the function rather than the instruction.
  psx_arith_overflow(ctx);
  return uint64_t(psx_cyc_bb_defer_end());
}

TEST_F(TrapsTest, OverflowReportNamesTheFaultingCode) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // The largest possible cycle number, so the cycle steps in the two functions don't come due for
  // a service before the trap.
  psx_next_service_cycle = ~0ull;
  ctx_.pc = 0x80024000u;  // dispatched here; the function clears it on entry
  EXPECT_TRAP(func_80024000(&ctx_), "");
  EXPECT_EQ(crash_file(), "OVERFLOW @ PC=0x80024010\n");
  ctx_.pc = 0x80024400u;
  EXPECT_TRAP(func_80024400(&ctx_), "");
  EXPECT_EQ(crash_file(), "OVERFLOW @ PC=0x80024400\n");
  EXPECT_EQ(crash_file().find("PC=0x00000000"), std::string::npos);
}

TEST_F(TrapsTest, AddressErrorReport) {
  GTEST_FLAG_SET(death_test_style, "fast");
  ctx_.gpr[kV0] = 0x22;
  ctx_.gpr[kA0] = 0x44;
  ctx_.gpr[kT9] = 0x2525;
  ctx_.gpr[kS0] = 0x1616;
  ctx_.gpr[kS1] = 0x1717;
  ctx_.gpr[kS2] = 0x1818;
  ctx_.gpr[kRa] = 0x80013131u;
  // Eleven words from 0x800DFEE0 to 0x800DFF08. The mask word at 0x800DFF0C follows directly, so a
  // table read one entry too far would print 0xABCD.
  for (uint32_t i = 0; i < 11; i++) fake_ram::put(0x800DFEE0u + 4 * i, 0xC0DE0000u + i);
  fake_ram::put(0x800DFF0Cu, 0xABCD);
  // The reported PC comes from the last argument; ctx_.pc is not set in this test.
  EXPECT_TRAP(psx_unaligned_access(&ctx_, 0x80012346u, 0xBFC01234u), "");
  EXPECT_EQ(crash_file(),
            "ADEL: addr=0x80012346 PC=0xBFC01234 ra=0x80013131 v0=0x00000022 a0=0x00000044 t9=0x00002525 "
            "(hit #1)\n  Callback table at 0x800DFEE0: [0]=0xC0DE0000 [1]=0xC0DE0001 [2]=0xC0DE0002 "
            "[3]=0xC0DE0003 [4]=0xC0DE0004 [5]=0xC0DE0005 [6]=0xC0DE0006 [7]=0xC0DE0007 [8]=0xC0DE0008 "
            "[9]=0xC0DE0009 [10]=0xC0DE000A\n  Mask=0x0000ABCD s0=0x00001616 s1=0x00001717 s2=0x00001818\n");
}

TEST_F(TrapsTest, TrapCrashReplacesAnOlderCrashFile) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // Much longer than the new text, so a write that did not truncate the file would leave a tail of
  // 'x' behind.
  ASSERT_TRUE(kestrom_write_file(dir_.file("psx_crash.txt"), std::string(4096, 'x')));
  EXPECT_TRAP(trap_crash("short"), "");
  EXPECT_EQ(crash_file(), "short\n");
}

// ---- wild-jump ledger ----------------------------------------------------------------

TEST(BailLedger, SeventeenthPairOnOneHomeSlotIsAbsorbedThere) {
  // Sites and targets with their low ten bits clear all hash to slot 0.
  auto site = [](uint32_t k) { return 0x80000000u + (k << 10); };
  const uint32_t target = 0x80050000u;
  uint32_t unique0 = 0;
  // Takes the number of pairs already recorded in this process. Null is accepted for results that
  // are not wanted.
  psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, &unique0);
  // Sixteen distinct sites, 0x80000000 to 0x80003C00 in steps of 0x400, share one target. All
  // start at slot 0, so they use up the home slot and the slots probed after it. The stack
  // pointers differ by k to show which pair a slot kept.
  for (uint32_t k = 0; k < 16; k++) psx_bail_record(site(k), 0x801FF000u + k, target, 0x801FE000u + k);
  uint32_t unique = 0;
  uint64_t count = 0;
  uint32_t top_site = 0, top_target = 0, top_site_sp = 0, top_guest_sp = 0;
  psx_bail_ledger_top(&top_site, &top_target, &top_site_sp, &top_guest_sp, &count, &unique);
  EXPECT_EQ(unique, unique0 + 16);
  EXPECT_EQ(count, 1u);

  // The first-jump globals latch once per process, so these checks need this test to make the
  // first psx_bail_record call of the run.
  EXPECT_EQ(g_bail_first_wild_pc, target);
  EXPECT_EQ(g_bail_first_site_ra, site(0));
  EXPECT_EQ(g_bail_first_site_sp, 0x801FF000u);
  EXPECT_EQ(g_bail_first_guest_sp, 0x801FE000u);

  // Site 0x80004000 finds the probed slots taken. Its hit is added to the home slot, raising that
  // count from 1 to 2, while the slot keeps its own site, target and stack pointers and the number
  // of pairs stays the same.
  psx_bail_record(site(16), 0x801FF010u, target, 0x801FE010u);  // the 17th pair
  psx_bail_ledger_top(&top_site, &top_target, &top_site_sp, &top_guest_sp, &count, &unique);
  EXPECT_EQ(unique, unique0 + 16);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(top_site, site(0));  // the home slot holds the first pair
  EXPECT_EQ(top_target, target);
  EXPECT_EQ(top_site_sp, 0x801FF000u);
  EXPECT_EQ(top_guest_sp, 0x801FE000u);
  EXPECT_EQ(g_bail_first_wild_pc, target);  // latched once

  // A known pair in a probed slot counts there; ties go to the first slot.
  psx_bail_record(site(5), 0, target, 0);
  // site(5) now has two hits of its own, equal to slot 0 with its absorbed one, and slot 0 wins
  // the tie. The next record brings site(5) to 3 and puts it on top.
  psx_bail_ledger_top(&top_site, nullptr, nullptr, nullptr, &count, nullptr);
  EXPECT_EQ(top_site, site(0));
  EXPECT_EQ(count, 2u);
  psx_bail_record(site(5), 0, target, 0);
  psx_bail_ledger_top(&top_site, nullptr, nullptr, nullptr, &count, nullptr);
  EXPECT_EQ(top_site, site(5));
  EXPECT_EQ(count, 3u);
}

// ---- return-address tripwire ----------------------------------------------------------

TEST(RaTripwire, LatchesOnceWhenRaBecomesOne) {
  CPUState ctx = {};
  ctx.gpr[kRa] = 5;
  // The new value is read from ctx, the old one is the first argument. Here $ra went from
  // 0x80011000 to 5, and only a change to 1 trips the wire.
  psx_ra_tripwire(&ctx, 0x80011000u, 0x80012000u, 7);
  EXPECT_EQ(g_ra_tw_latched, 0u);
  ctx.gpr[kRa] = 1;
  psx_ra_tripwire(&ctx, 1, 0x80012000u, 7);  // it was 1 already
  EXPECT_EQ(g_ra_tw_latched, 0u);
  ctx.gpr[kSp] = 0x801FFE00u;
  // The first call where the old value differs from 1 and the new one is 1, so this one latches.
  // The stack pointer is taken from ctx at that moment.
  psx_ra_tripwire(&ctx, 0x80011000u, 0x80012000u, 7);
  EXPECT_EQ(g_ra_tw_latched, 1u);
  EXPECT_EQ(g_ra_tw_prev_ra, 0x80011000u);
  EXPECT_EQ(g_ra_tw_pc, 0x80012000u);
  EXPECT_EQ(g_ra_tw_site, 7u);
  EXPECT_EQ(g_ra_tw_sp, 0x801FFE00u);
  EXPECT_EQ(g_ra_tw_in_exc, 0u);
  // Another change to 1, which would qualify by itself, must not overwrite the first record. The
  // latch is process-wide and not cleared here, so the test relies on finding it unset when it
  // starts.
  psx_ra_tripwire(&ctx, 0x80022000u, 0x80023000u, 9);
  EXPECT_EQ(g_ra_tw_prev_ra, 0x80011000u);
  EXPECT_EQ(g_ra_tw_site, 7u);
}

}  // namespace
