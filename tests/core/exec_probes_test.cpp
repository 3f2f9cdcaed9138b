// Execution probes: the watch list parser, the per-frame site counters and
// their JSON, the call/return ring, the boundary probe with its report and its
// trip, and the instruction-log freeze. Expected texts are written out by hand
// from the formats the probes document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/exec_probes.h"
#include "core/exec_probes_internal.h"
#include "core/interrupt_check.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/diag_hooks.h"
#include "tests/debug/diag_test_util.h"
#include "tests/support/fixtures.h"

namespace {

// Frame number the probes see. reset_probes installs a frame_count hook that returns this
// variable, so a test moves to another frame by assigning it; nothing advances it by itself.
uint64_t g_frame = 0;

// The probes keep their state in globals that outlive a test, so each test starts from here. The
// rings themselves are not wiped, just their sequence numbers: a test may read a slot only after
// it has written it. The dispatch and block counters are not reset either, which is why the
// call/return test sets its own starting values.
void reset_probes() {
  g_diag_hooks.frame_count = [] { return g_frame; };
  g_frame = 0;
  psx_cycle_count = 0;
  g_psx_cyc_batch = 0;
  g_mixed_depth = 0;
  i_stat = 0;
  i_mask = 0;
  for (DirtyRamSiteCounter* c : {&g_site_interp, &g_site_dd954, &g_site_dd264}) {
    *c = DirtyRamSiteCounter{};
    // 0xFFFFFFFF stands for "no frame yet". The first count then opens a frame without closing
    // one, so seq stays 0 until a second frame begins. Zero would not do, since 0 is a real frame
    // number that some tests use.
    c->frame = 0xFFFFFFFFu;
  }
  g_callret_seq = 0;
  g_callret_lo = g_callret_hi = 0;
  // Boundary probe: no list, no limits, nothing recorded, environment read.
  g_exec_probe.xprobe_watch_n = 0;
  // The list and the limits have separate "already read" flags. Setting both keeps PSX_XPROBE_*
  // variables in the tester's shell from changing the results; the environment tests clear the
  // flag they need inside a child.
  g_exec_probe.xprobe_watch_env_done = 1;
  g_xprobe_env_done = 1;
  g_exec_probe.xprobe_tripped = 0;
  g_exec_probe.xprobe_trip_frame = 0;
  g_xprobe_frame_trip = g_xprobe_stk_kb = g_xprobe_warmup = 0;
  g_exec_probe.xf_frame = 0xFFFFFFFFu;
  g_exec_probe.xf_crossings = g_exec_probe.xf_a954 = g_exec_probe.xf_depth_max = g_exec_probe.xf_stk_max_kb = 0;
  g_exec_probe.xf_cyc_start = 0;
  g_exec_probe.xf_first_depth_frame = 0xFFFFFFFFu;
  g_exec_probe.xf_first_depth_cycle = 0;
  g_xsum_seq = 0;
  g_xdet_seq = 0;
  // A freeze address of 0 switches the freeze point off, so instruction entries are not counted
  // until a test sets one.
  g_insn_freeze_addr = g_insn_freeze_nth = g_insn_freeze_count = 0;
  g_insn_log_frozen = 0;
  g_dirty_ram_insn_log_seq = 0;
}

class Probes : public ::testing::Test {
 protected:
  void SetUp() override { reset_probes(); }
  // The hook table is global, so the fake frame counter is taken out again before other tests run.
  void TearDown() override { g_diag_hooks.frame_count = nullptr; }
};

// Reads the list back through the count and get calls, so every parser test also checks that each
// index below the count answers 1.
std::vector<uint32_t> watch_list() {
  std::vector<uint32_t> out;
  const int n = dirty_ram_xprobe_watch_count();
  for (int i = 0; i < n; i++) {
    uint32_t a = 0;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(i, &a), 1);
    out.push_back(a);
  }
  return out;
}

// ---- watch list --------------------------------------------------------------------

struct WatchCase {
  // May be null, which has to give an empty list just as an empty text does. The expected values
  // are physical addresses: the parser keeps the low 29 bits, so 0x8001A954 & 0x1FFFFFFF =
  // 0x0001A954.
  const char* text;
  std::vector<uint32_t> expected;
};

class WatchParse : public Probes, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(WatchParse, ListsTheAddressesOfTheText) {
  dirty_ram_xprobe_watch_set(GetParam().text);
  EXPECT_EQ(watch_list(), GetParam().expected) << "text: " << (GetParam().text ? GetParam().text : "(null)");
}

// The prefix picks the base, a number ends at the first character that is no digit of that base,
// and parsing goes on from that character. It needs no separator: in "08" the octal 0 ends at the
// 8, which then starts a decimal number. A character that is neither a separator nor a digit ends
// the list but keeps what was read before it.
const WatchCase kWatchCases[] = {
    {"0x8001a954, 0x80046264;junk", {0x0001A954u, 0x00046264u}},  // "junk" starts no number
    {"65536", {0x00010000u}},                                     // decimal
    {"0200000", {0x00010000u}},                                   // leading 0: octal 0200000 = 65536
    {"010 10 0x10", {8u, 10u, 16u}},                              // one digit string, three bases
    {"0X1f", {0x1Fu}},                                            // upper-case prefix, mixed-case digits
    {"0", {0u}},
    {"1 2\t3,4;5", {1u, 2u, 3u, 4u, 5u}},                         // every separator
    {" \t,;,; 7 ,", {7u}},                                        // separators before and after
    {"1,,;;  \t\t2", {1u, 2u}},                                   // runs of separators
    {"08", {0u, 8u}},                                             // 8 is no octal digit: two numbers
    {"0xg1", {0u}},                                               // "0x" without a hex digit is 0, then 'x'
    {"12abc", {12u}},                                             // 'a' starts no decimal number
    {"1 x 2", {1u}},                                              // junk ends the list
    {"x1", {}},
    {"-5 6", {}},                                                 // a sign starts no number
    {"1\n2", {1u}},                                               // a line break is no separator
    {"0xFFFFFFFF", {0x1FFFFFFFu}},                                // physical part only
    {"0xA0000500 0xBFC00180", {0x00000500u, 0x1FC00180u}},
    {"99999999999999999999999", {0x1FFFFFFFu}},                   // too large: saturates
    {"", {}},
    {nullptr, {}},
};
INSTANTIATE_TEST_SUITE_P(Table, WatchParse, ::testing::ValuesIn(kWatchCases));

// Forty numbers are offered; the first 32 stay and the rest are dropped, so a long list loses its
// tail and not its head.
TEST_F(Probes, WatchListStopsAfterThirtyTwoEntries) {
  std::string text;
  for (int i = 1; i <= 40; i++) text += std::to_string(i) + " ";
  dirty_ram_xprobe_watch_set(text.c_str());
  const std::vector<uint32_t> got = watch_list();
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got.front(), 1u);
  EXPECT_EQ(got.back(), 32u);
}

TEST_F(Probes, WatchGetOutsideTheListAnswersZero) {
  dirty_ram_xprobe_watch_set("5 6");
  // The pattern shows that a refused index leaves the output untouched. With two entries, index 2
  // is the first one past the end. A null output is allowed and still answers 1 for a valid index.
  uint32_t a = 0xAAAAAAAAu;
  EXPECT_EQ(dirty_ram_xprobe_watch_get(-1, &a), 0);
  EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &a), 0);
  EXPECT_EQ(a, 0xAAAAAAAAu);
  EXPECT_EQ(dirty_ram_xprobe_watch_get(1, nullptr), 1);
  dirty_ram_xprobe_watch_set("7");  // a new list replaces the old one
  EXPECT_EQ(watch_list(), std::vector<uint32_t>{7u});
}

// PSX_XPROBE_WATCH is read at the first use of the list, in a child whose
// probe has not read it yet.
TEST_F(Probes, EnvironmentListIsReadOnFirstUse) {
  TempDir dir;
  // The child keeps the changed environment and the cleared flag away from the other tests. Its
  // exit code is the one result that comes back, so all conditions are folded into it.
  const int status = run_child(dir.path().string(), [] {
    g_exec_probe.xprobe_watch_env_done = 0;
    g_exec_probe.xprobe_watch_n = 0;
    setenv("PSX_XPROBE_WATCH", "0x8001a954, 0x80046264;junk", 1);
    // The count call triggers the read of the environment, so the get calls after it find the list
    // already filled.
    const bool two = dirty_ram_xprobe_watch_count() == 2;
    uint32_t a = 0, b = 0;
    dirty_ram_xprobe_watch_get(0, &a);
    dirty_ram_xprobe_watch_get(1, &b);
    setenv("PSX_XPROBE_WATCH", "1", 1);  // read once: a later change is not seen
    const bool once = dirty_ram_xprobe_watch_count() == 2;
    exit(two && once && a == 0x0001A954u && b == 0x00046264u ? 0 : 1);
  });
  EXPECT_EQ(exit_code_of(status), 0);
}

// ---- site counters ------------------------------------------------------------------

TEST_F(Probes, SiteCounterClosesAFrameWhenTheNextBegins) {
  // A frame is closed by the first call of a later frame, not by the end of the frame itself.
  // Three calls in frame 7 therefore leave seq at 0, and the one call in frame 8 writes the ring
  // entry for frame 7 and starts the new count at 1.
  DirtyRamSiteCounter& c = g_site_dd954;
  g_frame = 7;
  psx_cycle_count = 1000;
  for (int i = 0; i < 3; i++) dirty_ram_site_count(&c);
  EXPECT_EQ(c.seq, 0u);
  EXPECT_EQ(c.calls_this_frame, 3u);
  g_frame = 8;
  psx_cycle_count = 2000;
  dirty_ram_site_count(&c);
  ASSERT_EQ(c.seq, 1u);
  EXPECT_EQ(c.ring[0].frame, 7u);
  EXPECT_EQ(c.ring[0].calls, 3u);
  EXPECT_EQ(c.ring[0].cycle, 2000u);  // the clock when frame 7 was closed
  EXPECT_EQ(c.frame, 8u);
  EXPECT_EQ(c.calls_this_frame, 1u);
  EXPECT_EQ(c.max_per_frame, 3u);
  char buf[512];
  const int n = site_json(buf, sizeof buf, "s", &c);
  // The cur_ members describe the open frame 8, while the history holds closed frames. The section
  // ends with a comma and a line break because more members follow it in the report.
  const std::string want =
      "  \"s\": {\"max_per_frame\":3,\"cur_frame\":8,\"cur_count\":1,\"history\":[{\"f\":7,\"n\":3,\"cyc\":2000}]},\n";
  EXPECT_EQ(std::string(buf), want);
  EXPECT_EQ(n, (int)want.size());
}

TEST_F(Probes, SiteCounterMaximumOnlyRises) {
  DirtyRamSiteCounter& c = g_site_dd264;
  // Calls made in frames 0 to 3. The maximum goes 2, 5, 5, 5 as they close.
  const int calls[] = {2, 5, 1, 4};
  for (int f = 0; f < 4; f++) {
    g_frame = (uint64_t)f;
    for (int i = 0; i < calls[f]; i++) dirty_ram_site_count(&c);
  }
  // One call in frame 4 is needed to close frame 3; without it seq would be 3 and the four calls
  // of frame 3 would not have been compared with the maximum.
  g_frame = 4;
  dirty_ram_site_count(&c);
  EXPECT_EQ(c.max_per_frame, 5u);
  EXPECT_EQ(c.seq, 4u);
}

TEST_F(Probes, SiteHistoryShowsTheNewestThirtyTwoOldestFirst) {
  DirtyRamSiteCounter& c = g_site_interp;
  for (uint32_t f = 100; f <= 140; f++) {  // frames 100..139 closed, 140 open
    g_frame = f;
    psx_cycle_count = f * 10;
    dirty_ram_site_count(&c);
  }
  char buf[8192];
  site_json(buf, sizeof buf, "h", &c);
  const std::string text = buf;
  std::string want = "  \"h\": {\"max_per_frame\":1,\"cur_frame\":140,\"cur_count\":1,\"history\":[";
  // Forty frames were closed, 100 to 139, and the newest 32 start at 140 - 32 = 108. The cycle is
  // (f + 1) * 10 because the clock is read when the next frame closes this one: frame 108 shows
  // 1090.
  for (uint32_t f = 108; f <= 139; f++) {
    want += (f == 108 ? "" : ",") + std::string("{\"f\":") + std::to_string(f) + ",\"n\":1,\"cyc\":" +
            std::to_string((f + 1) * 10) + "}";
  }
  want += "]},\n";
  EXPECT_EQ(text, want);
}

// The space check comes before each entry and reserves 96 bytes, enough for an entry and the
// closing text. With 96 left, the 22 bytes of the second entry still go in; then 74 remain, so the
// third is left out and the end of the JSON still fits.
TEST_F(Probes, SiteHistoryStopsWhenFewerThan96BytesRemain) {
  DirtyRamSiteCounter& c = g_site_interp;
  for (uint32_t f = 1; f <= 3; f++) {
    g_frame = f;
    psx_cycle_count = 5;
    dirty_ram_site_count(&c);
  }
  const std::string head = "  \"h\": {\"max_per_frame\":1,\"cur_frame\":3,\"cur_count\":1,\"history\":[";
  const std::string e1 = "{\"f\":1,\"n\":1,\"cyc\":5}";
  const std::string e2 = ",{\"f\":2,\"n\":1,\"cyc\":5}";
  // Larger than the sizes passed below, so the cut comes from the size argument and not from the
  // array.
  std::vector<char> buf(1024);
  // After the first entry exactly 96 bytes remain: the second still comes.
  site_json(buf.data(), (int)(head.size() + e1.size() + 96), "h", &c);
  EXPECT_EQ(std::string(buf.data()), head + e1 + e2 + "]},\n");
  // One byte less: the history stops after the first entry.
  site_json(buf.data(), (int)(head.size() + e1.size() + 95), "h", &c);
  EXPECT_EQ(std::string(buf.data()), head + e1 + "]},\n");
}

TEST_F(Probes, Re954JsonNamesTheThreeSitesInOrder) {
  g_frame = 2;
  dirty_ram_site_count(&g_site_dd264);
  char buf[2048];
  const int n = dirty_ram_re954_json(buf, sizeof buf);
  // Only the third site was called. Its maximum is still 0 and its history empty because frame 2
  // has not closed; the other two show the "no frame yet" value 0xFFFFFFFF as the decimal
  // 4294967295.
  const std::string want =
      "  \"reentry_interp_8001A954\": {\"max_per_frame\":0,\"cur_frame\":4294967295,\"cur_count\":0,\"history\":[]},\n"
      "  \"dispatch_8001A954\": {\"max_per_frame\":0,\"cur_frame\":4294967295,\"cur_count\":0,\"history\":[]},\n"
      "  \"dispatch_80046264\": {\"max_per_frame\":0,\"cur_frame\":2,\"cur_count\":1,\"history\":[]},\n";
  EXPECT_EQ(std::string(buf), want);
  EXPECT_EQ(n, (int)want.size());
  // A short buffer is cut, never overrun.
  char small[40];
  // The return value is the number of characters written, 39 plus the terminating zero in 40
  // bytes, and not the length the full text would have had, as snprintf would report.
  EXPECT_EQ(dirty_ram_re954_json(small, sizeof small), 39);
  EXPECT_EQ(std::string(small), want.substr(0, 39));
  // The crash report reaches the producers through the hook table.
  EXPECT_EQ(g_diag_hooks.re954_json, &dirty_ram_re954_json);
  EXPECT_EQ(g_diag_hooks.xprobe_json, &dirty_ram_xprobe_json);
}

// The interpreter counts 0x8001A954 whenever it tries to enter it natively,
// translated or not.
TEST_F(Probes, InterpreterCountsItsEntriesOf8001A954) {
  CPUState ctx{};
  g_frame = 11;
  // The count comes before the lookup of a translation, so an entry that fails with 0 is counted
  // too. The segment bits are ignored: 0x8001A954 and 0xA001A954 are the same physical address,
  // which makes two counts.
  EXPECT_EQ(interp_enter_compiled(&ctx, 0x8001A954u), 0);  // no translation linked
  EXPECT_EQ(interp_enter_compiled(&ctx, 0xA001A954u), 0);  // any segment
  EXPECT_EQ(interp_enter_compiled(&ctx, 0x8001A958u), 0);  // another address: not counted
  EXPECT_EQ(g_site_interp.frame, 11u);
  EXPECT_EQ(g_site_interp.calls_this_frame, 2u);
}

// ---- call/return ring ----------------------------------------------------------------

TEST_F(Probes, CallReturnWindowIsHalfOpen) {
  // The window is armed only while the upper bound lies above the lower one, so the reset state 0,
  // 0 and any equal pair mean off. Once armed, the lower bound is inside and the upper bound
  // outside: the last word in is 0x800100FC.
  EXPECT_EQ(callret_armed(), 0);
  g_callret_lo = 0x80010000u;
  g_callret_hi = 0x80010000u;
  EXPECT_EQ(callret_armed(), 0);  // empty window
  g_callret_hi = 0x80010100u;
  EXPECT_EQ(callret_armed(), 1);
  EXPECT_EQ(callret_in_window(0x8000FFFCu), 0);
  EXPECT_EQ(callret_in_window(0x80010000u), 1);
  EXPECT_EQ(callret_in_window(0x800100FCu), 1);
  EXPECT_EQ(callret_in_window(0x80010100u), 0);
}

TEST_F(Probes, CallReturnEntryHoldsStartValuesAndDeltas) {
  CPUState ctx{};
  ctx.gpr[PSX_REG_SP] = 0x801FFF00u;
  ctx.gpr[PSX_REG_RA] = 0x80010108u;
  ctx.gpr[16] = 0x16;
  ctx.gpr[19] = 0x19;
  g_frame = 3;
  psx_cycle_count = 5000;
  g_dispatch_static_hits = 40;
  g_dirty_ram_blocks_run = 70;
  // The start half of the entry, the fields ending in _b, is filled here and the _a half by
  // callret_end, which finds the entry by the returned index. The counters are stored at the start
  // and turned into differences at the end: 43 - 40 = 3 static hits and 71 - 70 = 1 block.
  const uint32_t index = callret_begin(&ctx, 0x80010100u, 0x80020000u);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(g_callret_seq, 1u);
  // The callee runs.
  g_dispatch_static_hits = 43;
  g_dirty_ram_blocks_run = 71;
  ctx.pc = 0x80010108u;
  ctx.gpr[PSX_REG_SP] = 0x801FFEF0u;
  ctx.gpr[PSX_REG_RA] = 0x80030000u;
  ctx.gpr[16] = 0x116;
  ctx.gpr[19] = 0x119;
  ctx.gpr[2] = 0x2222;
  // Read when the call ends, so it names the function that was current at the return rather than
  // the call target.
  g_debug_current_func_addr = 0x1FC00040u;
  callret_end(index, &ctx, 5);
  const CallRetEntry& e = g_callret_ring[0];
  EXPECT_EQ(e.cyc, 5000u);
  EXPECT_EQ(e.f, 3u);
  EXPECT_EQ(e.pc, 0x80010100u);
  EXPECT_EQ(e.tgt, 0x80020000u);
  EXPECT_EQ(e.sp_b, 0x801FFF00u);
  EXPECT_EQ(e.ra_b, 0x80010108u);
  EXPECT_EQ(e.s0_b, 0x16u);
  EXPECT_EQ(e.s3_b, 0x19u);
  EXPECT_EQ(e.path, 5u);
  EXPECT_EQ(e.pc_a, 0x80010108u);
  EXPECT_EQ(e.ra_a, 0x80030000u);
  EXPECT_EQ(e.sp_a, 0x801FFEF0u);
  EXPECT_EQ(e.s0_a, 0x116u);
  EXPECT_EQ(e.s3_a, 0x119u);
  EXPECT_EQ(e.v0_a, 0x2222u);
  EXPECT_EQ(e.dstatic, 3u);
  EXPECT_EQ(e.dblocks, 1u);
  EXPECT_EQ(e.dexc, 0u);
  EXPECT_EQ(e.last_func, 0x1FC00040u);
}

TEST_F(Probes, CallReturnRingWrapsAfterSixtyFourCalls) {
  CPUState ctx{};
  for (uint32_t i = 0; i < 70; i++) {
    const uint32_t index = callret_begin(&ctx, 0x80010000u + 4 * i, 0x80020000u);
    EXPECT_EQ(index, i % 64);
    callret_end(index, &ctx, 1);
  }
  // The sequence number counts calls and does not wrap; the slot is its remainder by 64. Call 69
  // overwrites call 5 in slot 5, while slot 6 still holds call 6 because there was no call 70.
  EXPECT_EQ(g_callret_seq, 70u);
  EXPECT_EQ(g_callret_ring[5].pc, 0x80010000u + 4 * 69);  // slot 69 % 64
  EXPECT_EQ(g_callret_ring[6].pc, 0x80010000u + 4 * 6);
}

// ---- boundary probe -----------------------------------------------------------------------

CPUState probe_ctx() {
  // Registers 4 and 2 (a0 and v0) hold different values so that the report shows which one a
  // crossing recorded: the last argument of the note picks a0 for 0 and v0 for 1.
  CPUState ctx{};
  ctx.gpr[4] = 0x44;
  ctx.gpr[2] = 0x22;
  ctx.gpr[PSX_REG_SP] = 0x801FFF00u;
  ctx.gpr[PSX_REG_RA] = 0x80012340u;
  return ctx;
}

// Parses text with Python's json module (see py_json).
std::string py_json_text(const std::string& text, const std::string& expr) {
  TempDir dir;
  const std::string path = dir.file("doc.json");
  EXPECT_TRUE(kestrom_write_file(path, text));
  return py_json(path, expr);
}

// The host stack in KiB is whatever this thread uses: shown as S.
std::string mask_stack(const std::string& s) {
  // The quote after stk in the pattern keeps "stk_kb_trip" out of the replacement, so the tests
  // still compare that limit exactly.
  return std::regex_replace(s, std::regex("\"stk\":[0-9]+"), "\"stk\":S");
}

TEST_F(Probes, WithoutAWatchListNothingIsRecordedAndNothingTrips) {
  // Five crossings in one frame would pass the limit of 1. A trip ends the process, so if the
  // empty list did not stop the call early, the whole test program would end here instead of
  // reporting a failed check.
  dirty_ram_xprobe_arm(1, 1, 0);  // limits every crossing would pass
  CPUState ctx = probe_ctx();
  g_frame = 10;
  for (int i = 0; i < 5; i++) dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0x80012348u, i & 1);
  EXPECT_EQ(g_xdet_seq, 0u);
  EXPECT_EQ(g_xsum_seq, 0u);
  EXPECT_EQ(g_exec_probe.xprobe_tripped, 0);
  // The call returns before the frame accounting, so not even the current frame was noted.
  EXPECT_EQ(g_exec_probe.xf_frame, 0xFFFFFFFFu);
}

TEST_F(Probes, CrossingsOfWatchedTargetsFormTheReport) {
  // Two watched crossings fall in frame 5, the second at depth 2, and one in frame 6. The call to
  // 0x80050000 adds neither a detail record nor a crossing. The first crossing of frame 6 closes
  // frame 5, which gives three details and one summary before the report is made.
  dirty_ram_xprobe_watch_set("0x8001a954 0x80046264");
  CPUState ctx = probe_ctx();
  i_stat = 0x1;
  i_mask = 0x5;
  g_frame = 5;
  psx_cycle_count = 1000;
  dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0x80012348u, 0);
  psx_cycle_count = 1100;
  g_mixed_depth = 2;
  dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0x80012348u, 1);
  dirty_ram_xprobe_call_note(&ctx, 0x80050000u, 0x80012348u, 0);  // not watched
  g_frame = 6;
  psx_cycle_count = 2000;
  dirty_ram_xprobe_call_note(&ctx, 0x80046264u, 0x80012400u, 0);
  EXPECT_EQ(g_mixed_depth, 0);  // a new frame starts the depth count again
  EXPECT_EQ(g_xdet_seq, 3u);
  EXPECT_EQ(g_xsum_seq, 1u);
  EXPECT_GT(g_xdet[0].stk_kb, 0u);

  // The open frame's cycles run up to the moment of the report: 2500 - 2000 = 500 for frame 6.
  // Frame 5 was closed by the next crossing, at 2000 - 1000 = 1000.
  psx_cycle_count = 2500;
  std::vector<char> buf(1 << 16);
  const int n = dirty_ram_xprobe_json(buf.data(), (int)buf.size());
  EXPECT_EQ(n, (int)std::string(buf.data()).size());
  EXPECT_EQ(g_xsum_seq, 2u) << "the open frame was appended to the summaries";
  // The records are left without their closing brace because they appear twice: "watched" closes
  // them at once, "detail" first adds the interrupt registers from irq.
  const std::string rec0 =
      "{\"f\":5,\"cyc\":1000,\"op\":\"RES\",\"site\":20,\"src\":\"0x80012348\",\"tgt\":\"0x8001A954\","
      "\"ds\":\"0x00000044\",\"sp\":\"0x801FFF00\",\"ra\":\"0x80012340\",\"d\":0,\"stk\":S";
  // The last argument was 1 here, which gives site 21 instead of 20 and takes ds from v0 (0x22).
  const std::string rec1 =
      "{\"f\":5,\"cyc\":1100,\"op\":\"RES\",\"site\":21,\"src\":\"0x80012348\",\"tgt\":\"0x8001A954\","
      "\"ds\":\"0x00000022\",\"sp\":\"0x801FFF00\",\"ra\":\"0x80012340\",\"d\":2,\"stk\":S";
  const std::string rec2 =
      "{\"f\":6,\"cyc\":2000,\"op\":\"RES\",\"site\":20,\"src\":\"0x80012400\",\"tgt\":\"0x80046264\","
      "\"ds\":\"0x00000044\",\"sp\":\"0x801FFF00\",\"ra\":\"0x80012340\",\"d\":0,\"stk\":S";
  const std::string irq = ",\"ist\":\"0x1\",\"imk\":\"0x5\"}";
  // The first depth is that of the second crossing, cycle 1100, since the one at 1000 had depth 0.
  // The a954 member counts the crossings that go to 0x8001A954: two in frame 5, none in frame 6.
  const std::string want =
      "{\n    \"tripped\": 0, \"trip_frame\": 0, \"mixed_depth_now\": 0,\n"
      "    \"first_depth_frame\": 5, \"first_depth_cycle\": 1100,\n"
      "    \"frame_trip\": 0, \"stk_kb_trip\": 0, \"warmup\": 0,\n"
      "    \"watched\": [" + rec0 + "}," + rec1 + "}," + rec2 + "}],\n"
      "    \"summary\": [{\"f\":5,\"cr\":2,\"a954\":2,\"dmax\":2,\"stk\":S,\"cyc\":1000},"
      "{\"f\":6,\"cr\":1,\"a954\":0,\"dmax\":0,\"stk\":S,\"cyc\":500}],\n"
      "    \"detail\": [" + rec0 + irq + "," + rec1 + irq + "," + rec2 + irq + "]\n  }";
  EXPECT_EQ(mask_stack(buf.data()), want);
  // The comparison above fixes the text; parsing it with Python shows that it is also valid JSON.
  EXPECT_EQ(py_json_text(buf.data(), "[d['summary'][0]['cr'], d['detail'][2]['tgt']]"), "[2, \"0x80046264\"]");
}

TEST_F(Probes, DetailShowsTheCurrentFrameWithTwentyFourRecordsBefore) {
  dirty_ram_xprobe_watch_set("0x1000");
  CPUState ctx = probe_ctx();
  g_frame = 7;
  for (uint32_t i = 0; i < 30; i++) {
    // The clock carries the record number, so the checks below can tell by cyc which records were
    // printed.
    psx_cycle_count = i;
    dirty_ram_xprobe_call_note(&ctx, 0x1000u, 0, 0);
  }
  g_frame = 8;
  for (uint32_t i = 30; i < 32; i++) {
    psx_cycle_count = i;
    dirty_ram_xprobe_call_note(&ctx, 0x1000u, 0, 0);
  }
  std::vector<char> buf(1 << 16);
  dirty_ram_xprobe_json(buf.data(), (int)buf.size());
  const std::string text = buf.data();
  // The search starts at the detail section because "watched" prints records that begin with the
  // same text.
  const std::string detail = text.substr(text.find("\"detail\": ["));
  // Records 30 and 31 are frame 8's; the 24 before them are records 6..29.
  size_t count = 0;
  for (size_t at = detail.find("\"ist\""); at != std::string::npos; at = detail.find("\"ist\"", at + 1)) count++;
  EXPECT_EQ(count, 26u);
  // The opening text "detail": [ is 11 characters long, so record 6 must be the first one after
  // the bracket; 30 - 24 = 6.
  EXPECT_EQ(detail.find("{\"f\":7,\"cyc\":6,"), 11u) << detail.substr(0, 80);
  EXPECT_NE(detail.find("{\"f\":8,\"cyc\":31,"), std::string::npos);
}

TEST_F(Probes, ReportIsCutBeforeItsBufferEnds) {
  dirty_ram_xprobe_watch_set("0x1000");
  CPUState ctx = probe_ctx();
  for (uint32_t i = 0; i < 200; i++) {
    g_frame = i / 4;
    dirty_ram_xprobe_call_note(&ctx, 0x1000u, 0, 0);
  }
  // The array is larger than the 2000 bytes passed and filled with Z, so a write just past the
  // limit shows at index 2000. The returned length leaves room for the terminating zero, hence at
  // most 1999.
  std::vector<char> buf(4096, 'Z');
  const int n = dirty_ram_xprobe_json(buf.data(), 2000);
  EXPECT_LE(n, 1999);
  EXPECT_EQ(buf[(size_t)n], '\0');
  EXPECT_EQ(buf[2000], 'Z');
  EXPECT_NE(std::string(buf.data()).find("\"watched\": ["), std::string::npos);
}

TEST_F(Probes, ArmClearsTheTripAndSetsTheLimits) {
  g_exec_probe.xprobe_tripped = 1;
  // The arguments are the crossings per frame, the host stack in KiB and the warm-up frame, in
  // that order. Arming clears an earlier trip, so the probe can be used again.
  dirty_ram_xprobe_arm(10, 600, 3);
  EXPECT_EQ(g_exec_probe.xprobe_tripped, 0);
  EXPECT_EQ(g_xprobe_frame_trip, 10);
  EXPECT_EQ(g_xprobe_stk_kb, 600);
  EXPECT_EQ(g_xprobe_warmup, 3);
}

TEST_F(Probes, NoTripBelowTheWarmUpFrame) {
  dirty_ram_xprobe_watch_set("0x1000");
  // Frame 49 lies below the warm-up frame 50, so five crossings over a limit of 1 do not trip, yet
  // they are still counted.
  dirty_ram_xprobe_arm(1, 0, 50);
  CPUState ctx = probe_ctx();
  g_frame = 49;
  for (int i = 0; i < 5; i++) dirty_ram_xprobe_call_note(&ctx, 0x1000u, 0, 0);
  EXPECT_EQ(g_exec_probe.xprobe_tripped, 0);
  EXPECT_EQ(g_exec_probe.xf_crossings, 5u);
}

const char kTripJson[] =
    "\"xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold "
    "\\u2014 see xprobe rings)\"";

// The crash report names the trip; the process ends with code 1.
void expect_trip(const std::function<void()>& body) {
  TempDir dir;
  // A trip ends the process, so the body runs in a child. The exit codes tell the outcomes apart:
  // 1 is the trip, 7 means the body ran to its end, and 8 or 9 come from checks inside the bodies.
  const int status = run_child(dir.path().string(), [&] {
    body();
    exit(7);  // not reached when the probe trips
  });
  EXPECT_EQ(exit_code_of(status), 1);
  const std::string report = dir.file("psx_last_run_report.json");
  EXPECT_EQ(py_json(report, "d['reason']"), kTripJson);
}

TEST_F(Probes, CrossingsOverTheArmedLimitStopTheProgram) {
  expect_trip(
      [] {
        dirty_ram_xprobe_watch_set("0x8001A954");
        // A limit must be exceeded, not just reached: crossings one and two pass with a limit of 2
        // and the third trips. The stack limit 0 means off, otherwise the first crossing would
        // already stop the program.
        dirty_ram_xprobe_arm(2, 0, 0);
        CPUState ctx = probe_ctx();
        g_frame = 4;
        dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0, 0);
        dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0, 1);
        if (g_exec_probe.xprobe_tripped) exit(8);  // two crossings do not exceed 2
        dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0, 0);
      });
}

TEST_F(Probes, HostStackOverTheArmedLimitStopsTheProgram) {
  expect_trip(
      [] {
        dirty_ram_xprobe_watch_set("0x8001A954");
        // The crossing limit stays 0, which is off, so the stack limit alone can cause the trip.
        // That matters because both limits report the same reason text.
        dirty_ram_xprobe_arm(0, 1, 0);  // more than 1 KiB of host stack is always in use here
        CPUState ctx = probe_ctx();
        dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0, 0);
      });
}

TEST_F(Probes, EnvironmentLimitsReplaceTheArmedOnes) {
  expect_trip(
      [] {
        g_xprobe_env_done = 0;
        setenv("PSX_XPROBE_FRAME_TRIP", "1", 1);
        setenv("PSX_XPROBE_STK_KB", "", 1);  // empty: the armed value stays
        dirty_ram_xprobe_watch_set("0x8001A954");
        // The armed 100 gives way to the 1 from the environment. The first crossing only reaches
        // that limit, which leaves time to check the values; the second exceeds it and trips.
        dirty_ram_xprobe_arm(100, 0, 0);
        CPUState ctx = probe_ctx();
        dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0, 0);
        if (g_xprobe_frame_trip != 1 || g_xprobe_stk_kb != 0) exit(9);
        dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0, 0);
      });
}

// ---- instruction-log freeze ----------------------------------------------------------------

TEST_F(Probes, FreezeAtTheNthCandidateEntryStopsTheMarkers) {
  // The freeze address is given in its physical form and compared without segment bits, so
  // 0x8001A954 and 0xA001A954 below both match. The count reaches 2 on the second match, and that
  // is when the log freezes.
  g_insn_freeze_addr = 0x0001A954u;
  g_insn_freeze_nth = 2;
  g_frame = 9;
  dirty_ram_log_marker(0x80010000u, 0x24020001u, 60);
  EXPECT_EQ(g_dirty_ram_insn_log_seq, 1u);
  EXPECT_EQ(g_dirty_ram_insn_log.seq, 0u);
  EXPECT_EQ(g_dirty_ram_insn_log.pc, 0x80010000u);
  EXPECT_EQ(g_dirty_ram_insn_log.insn, 0x24020001u);
  EXPECT_EQ(g_dirty_ram_insn_log.frame, 9u);
  EXPECT_EQ(g_dirty_ram_insn_log.transferred, 4u);  // kind - 56
  EXPECT_EQ(g_dirty_ram_insn_log.target, 0u);
  dirty_ram_log_marker(0x80010004u, 0, 10);
  // A kind below 56 wraps around in the 8-bit field: 10 - 56 = -46 is stored as 210.
  EXPECT_EQ(g_dirty_ram_insn_log.transferred, (uint8_t)(10 - 56));
  EXPECT_EQ(g_dirty_ram_insn_log.seq, 1u);

  dirty_ram_insn_freeze_note(0x8001A954u);
  EXPECT_EQ(g_insn_freeze_count, 1u);
  dirty_ram_insn_freeze_note(0x80020000u);  // another candidate: not counted
  EXPECT_EQ(g_insn_freeze_count, 1u);
  EXPECT_EQ(g_insn_log_frozen, 0);
  EXPECT_EQ(g_diag_hooks.insn_log_frozen(), 0);
  dirty_ram_insn_freeze_note(0xA001A954u);  // any segment of the same address
  EXPECT_EQ(g_insn_freeze_count, 2u);
  EXPECT_EQ(g_insn_log_frozen, 1);
  EXPECT_EQ(g_diag_hooks.insn_log_frozen(), 1);
  // The marker is dropped before anything is written: the sequence number stays 2 and the record
  // still shows the second marker.
  dirty_ram_log_marker(0x80010008u, 0, 60);
  EXPECT_EQ(g_dirty_ram_insn_log_seq, 2u) << "frozen: no record";
  EXPECT_EQ(g_dirty_ram_insn_log.pc, 0x80010004u);
}

TEST_F(Probes, NoFreezePointCountsNothing) {
  // With a count of 1 the first match would freeze at once. Physical 0 equals the unset address,
  // so the test fails unless address 0 is treated as off before the two are compared.
  g_insn_freeze_nth = 1;
  dirty_ram_insn_freeze_note(0x80000000u);  // address 0 means off, even for physical 0
  EXPECT_EQ(g_insn_freeze_count, 0u);
  EXPECT_EQ(g_insn_log_frozen, 0);
  // The hook freezes the log directly, without a freeze point or a count.
  g_diag_hooks.freeze_insn_log();
  EXPECT_EQ(g_insn_log_frozen, 1);
}

}  // namespace
