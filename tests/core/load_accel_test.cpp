// The VSync-query rendition: when it takes a call, what it leaves in the
// registers and the stack, the cycles it charges (worked out by hand from the
// step, timed-load and I-cache rules), and the event-horizon skip.
#include <gtest/gtest.h>

#include <string>

#include "core/dirty_ram_interp.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "tests/core/stats_fields.h"
#include "tests/core/timing_fakes.h"

namespace {

// Drives the query through psx_vsync_query_hle_try against a fake machine and judges it by return
// value, registers, memory, the cycle clock and a JSON text of counters. The fixture lays out four
// words in RAM, configures their addresses and sets the switches, so a test changes just the one
// condition it is about. The counters and the lists of horizon sites outlive a test. Counter
// checks therefore compare a snapshot from before the call with one from after, and tests that
// register a site use an address of their own. Two tests rerun themselves in a child process with
// an environment variable set.
constexpr uint32_t kFunc = 0x80050000u;
constexpr uint32_t kCounter = 0x80060000u;
constexpr uint32_t kGpustatPtr = 0x80060004u;
constexpr uint32_t kTimer1Ptr = 0x80060008u;
constexpr uint32_t kTimer1Cache = 0x8006000Cu;
constexpr uint32_t kSp = 0x801FFF00u;
constexpr uint32_t kV0 = 2, kV1 = 3, kA0 = 4, kS0 = 16, kS1 = 17;

// Cycles of one handled call. Cold: every one of the seven 16-byte lines
// misses (7 cycles each, and each miss ends the running load credit). Warm:
// no misses, and load credits carry across lines. Traced instruction by
// instruction: RAM loads cost 1 + 5 + 2 (or 1 + 5 right after another load),
// the GPU-status and counter-1 reads 3 (+2) bus cycles, credits pay for the
// instructions that follow a load.
constexpr uint64_t kColdCycles = 121;
// The gap to the cold figure is 121 - 68 = 53: seven misses at 7 cycles make 49, and the other 4
// are load credit that the misses cut short.
constexpr uint64_t kWarmCycles = 68;

// Answer of the fake load probe. A test sets it before the call, and SetUp puts it back to 1,
// without which no horizon skip is expected.
int s_loading = 1;
int fake_loading(void) { return s_loading; }

std::string stats() {
  char buf[1024];
  psx_vsync_query_hle_stats_json(buf, sizeof buf);
  return buf;
}

class VsyncQueryTest : public ::testing::Test {
 protected:
  // Leaves the clock at 0, so tests can compare now() with absolute cycle counts instead of
  // differences.
  void SetUp() override {
    fake_world_reset();
    psx_advance_cycles(0);
    fake_cpu_init(&ctx_);
    psx_write_word(kCounter, 777);
    // This word and the next must hold exactly the GPUSTAT and counter-1 addresses, or the call is
    // declined as a layout fallback.
    psx_write_word(kGpustatPtr, 0x1F801814u);
    psx_write_word(kTimer1Ptr, 0x1F801110u);
    psx_write_word(kTimer1Cache, 0x1234u);
    psx_vsync_query_hle_configure(kFunc, kCounter, kGpustatPtr, kTimer1Ptr, kTimer1Cache);
    psx_vsync_query_hle_set_enabled(1);
    psx_vsync_query_hle_set_horizon_enabled(1);
    psx_vsync_query_hle_set_extra_horizon_enabled(1);
    // With this off, only a return address in one of the site lists can earn a skip.
    psx_vsync_query_hle_set_horizon_any(0);
    s_loading = 1;
    psx_vsync_query_hle_set_load_probe(fake_loading);
    // An argument of -1 is the one served natively; 0 is declined.
    ctx_.gpr[kA0] = 0xFFFFFFFFu;
    // s0 and s1 get distinct patterns so that their saved copies on the stack can be told apart.
    ctx_.gpr[kS0] = 0xAAAA0000u;
    ctx_.gpr[kS1] = 0xBBBB0000u;
    ctx_.gpr[PSX_REG_SP] = kSp;
    // The tests here register no site at this address, so by default a call costs its own cycles
    // and no skip.
    ctx_.gpr[PSX_REG_RA] = 0x80040010u;
  }
  // Undoes the global state a test may have set, g_precise_mode included, even after a failed
  // assertion. Registered horizon sites are not removed here.
  void TearDown() override {
    psx_vsync_query_hle_set_load_probe(nullptr);
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    g_precise_mode = 0;
    psx_scheduler_set_devices(nullptr);
  }

  uint64_t now() const { return psx_get_cycle_count(); }

  CPUState ctx_;
};

TEST_F(VsyncQueryTest, UnconfiguredDeclinesWithoutCounting) {
  psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
  const std::string before = stats();
  const CPUState regs = ctx_;
  // Address 0 is tried because it equals the cleared function address: a bare comparison would
  // take it for a match.
  for (uint32_t addr : {0u, kFunc, 0x80010000u}) EXPECT_EQ(psx_vsync_query_hle_try(&ctx_, addr), 0);
  EXPECT_EQ(stats(), before);
  EXPECT_EQ(now(), 0u);
  EXPECT_EQ(0, memcmp(regs.gpr, ctx_.gpr, sizeof regs.gpr));
}

TEST_F(VsyncQueryTest, OtherFunctionsAreNotCounted) {
  const std::string before = stats();
  // An address inside the function but past its entry is not a call, so not even "calls" moves.
  EXPECT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc + 4), 0);
  EXPECT_EQ(stats(), before);
}

TEST_F(VsyncQueryTest, QueryMinusOneIsServedNatively) {
  const uint64_t calls = stats_field(stats(), "calls"), handled = stats_field(stats(), "handled");
  const uint32_t ra = ctx_.gpr[PSX_REG_RA];
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 1);
  EXPECT_EQ(ctx_.gpr[kV0], 777u) << "the counter word";
  EXPECT_EQ(ctx_.gpr[kV1], 0x1234u) << "left holding the counter-1 cache word";
  EXPECT_EQ(ctx_.gpr[kS0], 0xAAAA0000u);
  EXPECT_EQ(ctx_.gpr[kS1], 0xBBBB0000u);
  EXPECT_EQ(ctx_.gpr[PSX_REG_SP], kSp);
  EXPECT_EQ(ctx_.gpr[PSX_REG_RA], ra);
  EXPECT_EQ(ctx_.gpr[kA0], 0xFFFFFFFFu);
  // The handled call also performs the return: pc already holds the caller's address.
  EXPECT_EQ(ctx_.pc, ra);
  // The frame the function builds below sp.
  EXPECT_EQ(psx_read_word(kSp - 32 + 24), ra);
  EXPECT_EQ(psx_read_word(kSp - 32 + 20), 0xBBBB0000u);
  EXPECT_EQ(psx_read_word(kSp - 32 + 16), 0xAAAA0000u);
  EXPECT_EQ(now(), kColdCycles);
  EXPECT_EQ(stats_field(stats(), "calls"), calls + 1);
  EXPECT_EQ(stats_field(stats(), "handled"), handled + 1);

  const uint64_t start = now();
  // The same context can be used again because the first call left a0, sp and ra unchanged.
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 1);
  EXPECT_EQ(now() - start, kWarmCycles) << "every line now hits in the I-cache";
}

TEST_F(VsyncQueryTest, WithTheCacheOffOnlyStepsAndLoadsCost) {
  // The parent process only checks that the rerun succeeded; the cycle check below runs where
  // PSX_ICACHE is 0. Without the cache no line can miss, so even a first call costs the warm 68.
  if (!env_is("PSX_ICACHE", "0")) {
    EXPECT_TRUE(rerun_with_env("VsyncQueryTest.WithTheCacheOffOnlyStepsAndLoadsCost", "PSX_ICACHE", "0"));
    return;
  }
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 1);
  EXPECT_EQ(now(), kWarmCycles);
}

TEST_F(VsyncQueryTest, OtherArgumentsRunTheGeneratedFunction) {
  const std::string before = stats();
  ctx_.gpr[kA0] = 0;
  EXPECT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 0);
  // The argument is made valid again so that the second refusal comes from the switch alone. Both
  // refusals count under "calls" and "fallback_mode".
  ctx_.gpr[kA0] = 0xFFFFFFFFu;
  psx_vsync_query_hle_set_enabled(0);
  EXPECT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 0);
  const std::string after = stats();
  EXPECT_EQ(stats_field(after, "calls"), stats_field(before, "calls") + 2);
  EXPECT_EQ(stats_field(after, "fallback_mode"), stats_field(before, "fallback_mode") + 2);
  EXPECT_EQ(stats_field(after, "handled"), stats_field(before, "handled"));
  EXPECT_EQ(now(), 0u);
}

TEST_F(VsyncQueryTest, PreciseSlicingFallsBack) {
  const std::string before = stats();
  g_precise_mode = 1;
  EXPECT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 0);
  EXPECT_EQ(stats_field(stats(), "fallback_diagnostic"), stats_field(before, "fallback_diagnostic") + 1);
}

TEST_F(VsyncQueryTest, UnexpectedPointerWordsAreALayoutFallback) {
  const std::string before = stats();
  psx_write_word(kTimer1Ptr, 0x1F801100u);  // counter 0, not counter 1
  EXPECT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 0);
  // Restored before the other pointer is spoiled, so each of the two refusals has a single cause.
  psx_write_word(kTimer1Ptr, 0x1F801110u);
  psx_write_word(kGpustatPtr, 0x1F801810u);  // GP0, not GPUSTAT
  EXPECT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 0);
  EXPECT_EQ(stats_field(stats(), "fallback_layout"), stats_field(before, "fallback_layout") + 2);
  EXPECT_EQ(stats_field(stats(), "handled"), stats_field(before, "handled"));
  EXPECT_EQ(now(), 0u) << "nothing charged";
}

TEST_F(VsyncQueryTest, EnterUsesTheAddressesItIsGiven) {
  // Clearing the configuration proves that the addresses come from the arguments: v0 must be 4242
  // from the new word, not 777 from the fixture's counter.
  psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
  psx_write_word(0x80070000u, 4242);
  ASSERT_EQ(psx_vsync_query_hle_enter(&ctx_, kFunc, 0x80070000u, kGpustatPtr, kTimer1Ptr, kTimer1Cache), 1);
  EXPECT_EQ(ctx_.gpr[kV0], 4242u);
}

TEST_F(VsyncQueryTest, HorizonTakesTheCdromEventWhenTheNextEventIsNear) {
  const uint32_t site = 0x80041000u;
  psx_vsync_query_hle_add_event_horizon_site(site);
  ctx_.gpr[PSX_REG_RA] = site;
  // An event 50 cycles away is too near to skip to, so the CD-ROM event at 70000 is used instead.
  // The clock ends at 70000 + 121 = 70121.
  g_fake.timer_event = 50;
  g_fake.cdrom_event = 70000;
  uint64_t hits0, cycles0, hits1, cycles1;
  psx_vsync_query_hle_horizon_totals(&hits0, &cycles0);
  const std::string before = stats();
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 1);
  EXPECT_EQ(now(), 70000u + kColdCycles);
  EXPECT_EQ(stats_field(stats(), "horizon_hits"), stats_field(before, "horizon_hits") + 1);
  EXPECT_EQ(stats_field(stats(), "horizon_cycles"), stats_field(before, "horizon_cycles") + 70000);
  psx_vsync_query_hle_horizon_totals(&hits1, &cycles1);
  EXPECT_EQ(hits1, hits0 + 1);
  EXPECT_EQ(cycles1, cycles0 + 70000);
  // Both output pointers may be null; the call only has to return.
  psx_vsync_query_hle_horizon_totals(nullptr, nullptr);
}

TEST_F(VsyncQueryTest, HorizonBeyondTheLimitSkipsNothingButTheQueryRuns) {
  const uint32_t site = 0x80041004u;
  psx_vsync_query_hle_add_event_horizon_site(site);
  ctx_.gpr[PSX_REG_RA] = site;
  // One cycle over the limit of 1200000, which the next test shows is itself still skipped. The
  // query is handled all the same and costs its plain 121.
  g_fake.cdrom_event = 1200001;
  const std::string before = stats();
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 1);
  EXPECT_EQ(now(), kColdCycles);
  EXPECT_EQ(stats_field(stats(), "horizon_hits"), stats_field(before, "horizon_hits"));
  EXPECT_EQ(stats_field(stats(), "handled"), stats_field(before, "handled") + 1);
}

TEST_F(VsyncQueryTest, HorizonOfExactlyTheLimitIsSkipped) {
  const uint32_t site = 0x80041008u;
  psx_vsync_query_hle_add_event_horizon_site(site);
  ctx_.gpr[PSX_REG_RA] = site;
  g_fake.cdrom_event = 1200000;
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 1);
  EXPECT_EQ(now(), 1200000u + kColdCycles);
}

TEST_F(VsyncQueryTest, NearEventsAreNotWorthASkip) {
  const uint32_t site = 0x8004100Cu;
  psx_vsync_query_hle_add_event_horizon_site(site);
  ctx_.gpr[PSX_REG_RA] = site;
  g_fake.timer_event = 64;  // near: the CD-ROM is asked, and has nothing
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 1);
  EXPECT_EQ(now(), kColdCycles);
  // Puts the clock back to 0 and makes the I-cache cold again, as the second expectation needs: 65
  // + 121 = 186. The context and the words in RAM are kept from the first call.
  fake_world_reset();
  psx_advance_cycles(0);
  g_fake.timer_event = 65;  // far enough on its own
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 1);
  EXPECT_EQ(now(), 65u + kColdCycles);
}

// Which calls get the horizon skip, and which list counts it.
struct HorizonCase {
  const char* name;
  int site_kind;  // 0 unlisted, 1 main list, 2 extra list
  int horizon_enabled, extra_enabled, any, loading;
  // Not the same as site_kind: with "any" on, an unlisted site is counted in the main list.
  int counted_in;  // 0 no skip, 1 main list, 2 extra list
};

class VsyncHorizonTest : public VsyncQueryTest, public ::testing::WithParamInterface<HorizonCase> {};

TEST_P(VsyncHorizonTest, Rules) {
  const HorizonCase c = GetParam();
  // Static because sites stay registered between cases: a reused address could still be in a list
  // from an earlier case. The step comes before the use, so the first site is 0x80042004.
  static uint32_t s_next_site = 0x80042000u;
  const uint32_t site = s_next_site += 4;
  if (c.site_kind == 1) psx_vsync_query_hle_add_event_horizon_site(site);
  if (c.site_kind == 2) psx_vsync_query_hle_add_extra_event_horizon_site(site);
  psx_vsync_query_hle_set_horizon_enabled(c.horizon_enabled);
  psx_vsync_query_hle_set_extra_horizon_enabled(c.extra_enabled);
  psx_vsync_query_hle_set_horizon_any(c.any);
  s_loading = c.loading;
  ctx_.gpr[PSX_REG_RA] = site;
  g_fake.cdrom_event = 5000;
  const std::string before = stats();
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx_, kFunc), 1);
  const std::string after = stats();
  EXPECT_EQ(now(), (c.counted_in ? 5000u : 0u) + kColdCycles) << c.name;
  // A skip goes to one list's counters only, so a hit for an extra site must leave "horizon_hits"
  // unchanged.
  EXPECT_EQ(stats_field(after, "horizon_hits") - stats_field(before, "horizon_hits"), c.counted_in == 1 ? 1u : 0u);
  EXPECT_EQ(stats_field(after, "extra_horizon_hits") - stats_field(before, "extra_horizon_hits"),
            c.counted_in == 2 ? 1u : 0u);
  EXPECT_EQ(stats_field(after, "extra_horizon_cycles") - stats_field(before, "extra_horizon_cycles"),
            c.counted_in == 2 ? 5000u : 0u);
}

// The numbers follow the struct's field order. In "extra_site_extra_off_any" the extra list is off
// but "any" still grants the skip, which the extra list counts; "horizon_off" shows that the main
// switch overrules "any". The names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, VsyncHorizonTest,
    ::testing::Values(HorizonCase{"main_site", 1, 1, 1, 0, 1, 1},
                      HorizonCase{"not_loading", 1, 1, 1, 0, 0, 0},
                      HorizonCase{"horizon_off", 1, 0, 1, 1, 1, 0},
                      HorizonCase{"extra_site", 2, 1, 1, 0, 1, 2},
                      HorizonCase{"extra_site_extra_off", 2, 1, 0, 0, 1, 0},
                      HorizonCase{"extra_site_extra_off_any", 2, 1, 0, 1, 1, 2},
                      HorizonCase{"unlisted", 0, 1, 1, 0, 1, 0},
                      HorizonCase{"unlisted_any", 0, 1, 1, 1, 1, 1}),
    [](const ::testing::TestParamInfo<HorizonCase>& info) { return std::string(info.param.name); });

TEST(VsyncQuerySwitches, SettersReturnTheStoredFlag) {
  // Any nonzero argument is stored as 1, so 7, -1 and 2 all come back as 1.
  EXPECT_EQ(psx_vsync_query_hle_set_enabled(7), 1);
  EXPECT_EQ(psx_vsync_query_hle_set_horizon_enabled(0), 0);
  EXPECT_EQ(psx_vsync_query_hle_set_extra_horizon_enabled(-1), 1);
  EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(2), 1);
  const std::string s = stats();
  // rfind with position 0 can match only at the start, which makes this a prefix test. The text
  // begins with the first field, without an opening brace.
  EXPECT_EQ(s.rfind("\"enabled\":1,\"horizon_enabled\":0,\"extra_horizon_enabled\":1,\"horizon_any\":1,\"calls\":", 0),
            0u)
      << s;
  // There is no fixture here to restore the switches, so the two left at unusual values are set
  // back by hand.
  psx_vsync_query_hle_set_horizon_enabled(1);
  psx_vsync_query_hle_set_horizon_any(0);
}

// Run in a process of its own: it fills both site lists.
TEST(VsyncQuerySites, ListsHoldFortyEightDistinctSites) {
  // In the parent process, full lists would leave no room for sites that other tests register.
  if (!env_is("KESTROM_TEST_CHILD", "sites")) {
    EXPECT_TRUE(rerun_with_env("VsyncQuerySites.ListsHoldFortyEightDistinctSites", "KESTROM_TEST_CHILD", "sites"));
    return;
  }
  for (int list = 0; list < 2; list++) {
    auto add = list == 0 ? psx_vsync_query_hle_add_event_horizon_site : psx_vsync_query_hle_add_extra_event_horizon_site;
    const char* field = list == 0 ? "horizon_sites" : "extra_horizon_sites";
    const uint64_t start = stats_field(stats(), field);
    // The checks below need room for at least one new site.
    ASSERT_LT(start, 48u);
    add(0);
    EXPECT_EQ(stats_field(stats(), field), start) << "0 is no site";
    add(0x80090000u);
    add(0x80090000u);
    EXPECT_EQ(stats_field(stats(), field), start + 1) << "a site already present is ignored";
    // Starts at 1 because 0x80090000 is already in. From an empty list i runs from 1 to 47, ending
    // with 0x800900BC.
    for (uint32_t i = 1; stats_field(stats(), field) < 48; i++) add(0x80090000u + 4 * i);
    // Lies outside the range just added, so it can be refused only because the list is full, not
    // as a duplicate.
    add(0x800A0000u);  // the 49th
    EXPECT_EQ(stats_field(stats(), field), 48u);
  }
}

TEST(VsyncQueryStats, TextIsCutToTheBuffer) {
  char small[16];
  const int n = psx_vsync_query_hle_stats_json(small, sizeof small);
  // The return value is the length of the whole text, not of the cut one: the buffer holds 15
  // characters and the terminator.
  EXPECT_GT(n, 15);
  EXPECT_EQ(std::string(small), std::string("\"enabled\":1,\"ho"));
}

}  // namespace
