#include "debug/fntrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "debug/diag_hooks.h"

namespace {

// What the fakes saw, in call order.
std::vector<std::string> g_calls;
uint64_t g_cycle = 0;
uint64_t g_frame = 0;
int g_text_registered = 0;
bool g_text_intact = true;
int g_frozen = 0;
uint64_t g_flattened = 0;
uint32_t g_words[0x200];  // guest words 0x000-0x7FF behind the CPU record's bus reader
int g_bus_reads = 0;
uint8_t g_ram[2 * 1024 * 1024];  // guest RAM as the diagnostics see it

uint32_t fake_read32(uint32_t addr) {
  ++g_bus_reads;
  const uint32_t phys = addr & 0x1FFFFFFF;
  return phys < sizeof g_words ? g_words[phys / 4] : 0;
}

void put_ram_word(uint32_t phys, uint32_t v) {
  for (int i = 0; i < 4; ++i) g_ram[phys + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%08X", v);
  return b;
}

class Fntrace : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_cycle = 1000;
    g_frame = 0x100000007ull;
    g_text_registered = 0;
    g_text_intact = true;
    g_frozen = 0;
    g_flattened = 0;
    memset(g_words, 0, sizeof g_words);
    memset(g_ram, 0, sizeof g_ram);
    g_bus_reads = 0;
    g_diag_hooks = DiagHooks{};
    DiagHooks& h = g_diag_hooks;
    h.cycle_count = [] { return g_cycle; };
    h.frame_count = [] { return g_frame; };
    h.clear_image_baseline = [] { g_calls.push_back("baseline"); };
    h.clear_low_boot_scratch = [] { g_calls.push_back("low_scratch"); };
    h.cdrom_game_started = [] { g_calls.push_back("cdrom"); };
    h.boot_state_capture = [](CPUState*) { g_calls.push_back("capture"); };
    h.text_image_registered = [] { return g_text_registered; };
    // Game text is physical 0x10000-0x1207FF.
    h.game_address_in_text = [](uint32_t a) { return ((a & 0x1FFFFFFF) - 0x10000u) <= 0x1107FFu ? 1 : 0; };
    h.game_text_native_ok = [](uint32_t) { return g_text_intact ? 1 : 0; };
    h.insn_log_frozen = [] { return g_frozen; };
    h.freeze_insn_log = [] { g_frozen = 1; };
    h.ram = [] { return (const uint8_t*)g_ram; };
    memset(&cpu_, 0, sizeof cpu_);
    cpu_.read32 = fake_read32;
    cpu_.gpr[PSX_REG_SP] = 0x801FFF00;
    fntrace_arm_clear();
    fntrace_clear();
    fntrace_set_game_range(0, 0);
  }
  void TearDown() override {
    g_diag_hooks = DiagHooks{};
    fntrace_arm_clear();
    fntrace_set_game_range(0, 0);
  }
  std::vector<std::string> triggers() const {
    std::vector<std::string> t;
    for (const auto& c : g_calls)
      if (c == "baseline" || c == "low_scratch" || c == "cdrom" || c == "capture") t.push_back(c);
    return t;
  }
  CPUState cpu_;
};

const std::vector<std::string> kTriggerOrder = {"baseline", "low_scratch", "cdrom", "capture"};

TEST_F(Fntrace, DetectorNeverFiresWithoutEntry) {
  g_text_registered = 1;
  for (uint32_t a : {0x80010000u, 0x80050000u, 0x00010000u}) fntrace_record(&cpu_, a);
  EXPECT_EQ(fntrace_is_game_started(), 0);
  EXPECT_TRUE(triggers().empty());
}

TEST_F(Fntrace, DetectorFiresOnceAtEntryInEverySegmentForm) {
  for (uint32_t form : {0x00010000u, 0x80010000u, 0xA0010000u}) {
    SCOPED_TRACE(hex(form));
    g_calls.clear();
    fntrace_set_game_range(0x80010000, 0);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_record(&cpu_, 0x80010004);  // near the entry, not it
    fntrace_record(&cpu_, 0xBFC00000);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_record(&cpu_, form);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    fntrace_record(&cpu_, form);
    fntrace_maybe_mark_game_started(&cpu_, form);
    fntrace_mark_game_started(&cpu_);
    EXPECT_EQ(triggers(), kTriggerOrder);
  }
}

// The interpreter asks whether a transfer reaches the entry still to be
// seen: any segment form of it, until the detector fires; never unarmed.
TEST_F(Fntrace, PendingGameEntryUntilTheDetectorFires) {
  EXPECT_EQ(fntrace_is_pending_game_entry(0x00000000), 0);
  fntrace_set_game_range(0x80010000, 0);
  for (uint32_t form : {0x00010000u, 0x80010000u, 0xA0010000u}) EXPECT_EQ(fntrace_is_pending_game_entry(form), 1);
  EXPECT_EQ(fntrace_is_pending_game_entry(0x80010004), 0);
  fntrace_record(&cpu_, 0xA0010000);
  EXPECT_EQ(fntrace_is_pending_game_entry(0x80010000), 0);
}

TEST_F(Fntrace, EntryGivenInAnotherSegmentStillMatches) {
  fntrace_set_game_range(0xA0010000, 0);
  fntrace_maybe_mark_game_started(&cpu_, 0x80010000);
  EXPECT_EQ(fntrace_is_game_started(), 1);
  EXPECT_EQ(triggers(), kTriggerOrder);
}

TEST_F(Fntrace, IntactNativeTextFiresBeforeEntry) {
  fntrace_set_game_range(0x80010000, 0);
  g_text_registered = 1;
  g_text_intact = false;  // overwritten in RAM
  fntrace_record(&cpu_, 0x80040000);
  EXPECT_EQ(fntrace_is_game_started(), 0);
  fntrace_record(&cpu_, 0x80200000);  // outside the text
  EXPECT_EQ(fntrace_is_game_started(), 0);
  g_text_intact = true;
  fntrace_record(&cpu_, 0x801207FC);  // last word of the text
  EXPECT_EQ(fntrace_is_game_started(), 1);
  EXPECT_EQ(triggers(), kTriggerOrder);
}

TEST_F(Fntrace, TextNeedsARegisteredImage) {
  fntrace_set_game_range(0x80010000, 0);
  fntrace_maybe_mark_game_started(&cpu_, 0x80040000);
  EXPECT_EQ(fntrace_is_game_started(), 0);
}

TEST_F(Fntrace, MarkFiresUnconditionallyOnce) {
  fntrace_mark_game_started(&cpu_);
  fntrace_mark_game_started(&cpu_);
  EXPECT_EQ(fntrace_is_game_started(), 1);
  EXPECT_EQ(triggers(), kTriggerOrder);
  fntrace_set_game_range(0x80010000, 0);  // re-arms
  EXPECT_EQ(fntrace_is_game_started(), 0);
}

TEST_F(Fntrace, PerDispatchHooksRunInOrder) {
  DiagHooks& h = g_diag_hooks;
  h.mod_on_dispatch = [](uint32_t a) { g_calls.push_back("mod " + hex(a)); };
  h.parity_armed = [] { return 1; };
  h.parity_record = [](int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t v, DiagReadWordFn rd,
                       void* ctx) {
    g_calls.push_back("parity " + std::to_string(kind) + " " + hex(pc) + " " + hex(ra) + " " + hex(sp) +
                      " " + hex(v) + " " + hex(rd(ctx, 0x100)));
  };
  h.bail_flattened = [] { return g_flattened; };
  h.current_func_addr = [] { return 0x80033330u; };
  h.bail_record = [](uint32_t f, uint32_t sp, uint32_t t, uint32_t ra) {
    g_calls.push_back("bail " + hex(f) + " " + hex(sp) + " " + hex(t) + " " + hex(ra));
  };
  fntrace_set_game_range(0x80010000, 0);
  put_ram_word(0x100, 0x12345678);  // the parity reader reads RAM itself
  cpu_.gpr[PSX_REG_RA] = 0x80011111;
  g_flattened = 3;
  fntrace_record(&cpu_, 0x80010000);
  const std::vector<std::string> want = {
      "mod 80010000",
      "parity 0 80010000 80011111 801FFF00 80010000 12345678",
      "bail 80033330 801FFF00 80010000 80011111",
      "baseline", "low_scratch", "cdrom", "capture"};
  EXPECT_EQ(g_calls, want);
  // The wild-jump note is made only when the flattened count changes.
  g_calls.clear();
  fntrace_record(&cpu_, 0x80010000);
  EXPECT_EQ(g_calls.size(), 2u);
  h.parity_armed = [] { return 0; };
  g_flattened = 4;
  g_calls.clear();
  fntrace_record(&cpu_, 0x80020000);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"mod 80020000",
                                               "bail 80033330 801FFF00 80020000 80011111"}));
}

TEST_F(Fntrace, EntryRingHoldsRecentDispatches) {
  const uint64_t base = g_disp_tail_seq;
  for (uint32_t i = 0; i < 130; ++i) {
    g_cycle = 5000 + i;
    cpu_.gpr[PSX_REG_RA] = 0x80000000 + i;
    fntrace_record(&cpu_, 0x80100000 + 4 * i);
  }
  EXPECT_EQ(g_disp_tail_seq, base + 130);
  const DispTailEntry& last = g_disp_tail[(base + 129) % kDispTailSize];
  EXPECT_EQ(last.pc, 0x80100000u + 4 * 129);
  EXPECT_EQ(last.ra, 0x80000000u + 129);
  EXPECT_EQ(last.sp, 0x801FFF00u);
  EXPECT_EQ(last.cycle, 5129u);
}

TEST_F(Fntrace, ArmListRules) {
  fntrace_arm(0x80010000);
  fntrace_arm(0x80010000);
  EXPECT_EQ(fntrace_arm_count(), 1u);
  for (uint32_t i = 1; i < 40; ++i) fntrace_arm((int)(0x80020000 + 4 * i));
  EXPECT_EQ(fntrace_arm_count(), 32u);
  EXPECT_EQ(fntrace_arm_get(0), 0x80010000u);
  EXPECT_EQ(fntrace_arm_get(31), 0x80020000u + 4 * 31);
  EXPECT_EQ(fntrace_arm_get(32), 0u);
  fntrace_arm(-1);
  EXPECT_EQ(fntrace_arm_record_all(), 1);
  EXPECT_EQ(fntrace_arm_count(), 32u);
  fntrace_arm(0);
  EXPECT_EQ(fntrace_arm_count(), 0u);
  EXPECT_EQ(fntrace_arm_record_all(), 0);
  fntrace_arm(0x80010000);
  fntrace_arm_clear();
  EXPECT_EQ(fntrace_arm_count(), 0u);
}

TEST_F(Fntrace, ArmFromEnvironment) {
  struct Case {
    const char* value;
    std::vector<uint32_t> armed;
    int all;
  };
  const Case cases[] = {
      {"0x80012345;all", {0x80012345}, 1},
      {"nonsense,12", {12}, 0},
      {" 0x10\t021\n30 ", {0x10, 021, 30}, 0},
      {"ALLOW,5", {5}, 0},                // a word that only starts with ALL
      {"7, 0, 9", {9}, 0},                // 0 clears what came before
      {"-1", {}, 1},
      {"0xFFFFFFFF", {}, 1},
      {"12abc;13", {12, 13}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    fntrace_arm_clear();
    setenv("KESTROM_TEST_ARM", c.value, 1);
    fntrace_arm_from_env("KESTROM_TEST_ARM");
    std::vector<uint32_t> got;
    for (uint32_t i = 0; i < fntrace_arm_count(); ++i) got.push_back(fntrace_arm_get(i));
    EXPECT_EQ(got, c.armed);
    EXPECT_EQ(fntrace_arm_record_all(), c.all);
  }
  unsetenv("KESTROM_TEST_ARM");
  fntrace_arm_clear();
  fntrace_arm(0x44);
  fntrace_arm_from_env("KESTROM_TEST_ARM");  // unset: nothing changes
  EXPECT_EQ(fntrace_arm_count(), 1u);
}

TEST_F(Fntrace, ArmedTraceRecordsOnlyArmedTargets) {
  fntrace_arm(0x80030000);
  cpu_.gpr[4] = 0xA0;
  cpu_.gpr[5] = 0xA1;
  cpu_.gpr[6] = 0xA2;
  cpu_.gpr[7] = 0xA3;
  cpu_.gpr[19] = 0x53;
  cpu_.gpr[PSX_REG_RA] = 0x80031111;
  fntrace_record(&cpu_, 0x80040000);
  fntrace_record(&cpu_, 0xA0030000);  // compared exactly as dispatched
  EXPECT_EQ(g_fntrace_seq, 0u);
  fntrace_record(&cpu_, 0x80030000);
  ASSERT_EQ(g_fntrace_seq, 1u);
  const FntraceEntry& e = g_fntrace_ring[0];
  EXPECT_EQ(e.frame, 7u);  // low 32 bits of the frame counter
  EXPECT_EQ(e.pc, 0x80030000u);
  EXPECT_EQ(e.ra, 0x80031111u);
  EXPECT_EQ(e.a0, 0xA0u);
  EXPECT_EQ(e.a1, 0xA1u);
  EXPECT_EQ(e.a2, 0xA2u);
  EXPECT_EQ(e.a3, 0xA3u);
  EXPECT_EQ(e.s3, 0x53u);
  EXPECT_EQ(e.sp, 0x801FFF00u);
  fntrace_arm(-1);
  fntrace_record(&cpu_, 0x80040000);
  EXPECT_EQ(g_fntrace_seq, 2u);
  fntrace_clear();
  EXPECT_EQ(g_fntrace_seq, 0u);
}

TEST_F(Fntrace, LowAddressDispatchFreezesAfterBeingRecorded) {
  fntrace_arm(-1);
  fntrace_record(&cpu_, 0x80040000);
  EXPECT_EQ(g_frozen, 0);
  fntrace_record(&cpu_, 0x80000040);  // just past the first 64 bytes
  EXPECT_EQ(g_frozen, 0);
  fntrace_record(&cpu_, 0x00000010);
  EXPECT_EQ(g_frozen, 1);
  EXPECT_EQ(g_fntrace_seq, 3u);
  EXPECT_EQ(g_fntrace_ring[2].pc, 0x00000010u);
  fntrace_record(&cpu_, 0x80040000);
  EXPECT_EQ(g_fntrace_seq, 3u);
}

TEST_F(Fntrace, LowAddressDispatchFreezesWhenNothingIsArmed) {
  fntrace_record(&cpu_, 0x00000010);
  EXPECT_EQ(g_frozen, 1);
  EXPECT_EQ(g_fntrace_seq, 0u);
}

// The parity records' reader takes RAM as it stands and never the bus: a
// pointer found in guest memory must not reach a device register.
TEST_F(Fntrace, ParityReaderReadsRamDirectlyAndNeverTheBus) {
  put_ram_word(0x20, 0xDEADBEEF);
  put_ram_word(0x1FFFFC, 0x01020304);
  g_words[0x20 / 4] = 0x11111111;  // what the bus would have answered
  const struct {
    uint32_t addr;
    uint32_t want;
  } cases[] = {
      {0x80000020, 0xDEADBEEF}, {0xA0000020, 0xDEADBEEF}, {0x00000020, 0xDEADBEEF},
      {0x00200020, 0xDEADBEEF},  // a RAM mirror
      {0x801FFFFC, 0x01020304}, {0x1F801070, 0},  // I_STAT: no device is touched
      {0x1F801800, 0},          {0xBFC00000, 0},   {0x801FFFFE, 0},  // a word across RAM's end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parity_rw_cb(&cpu_, c.addr), c.want) << hex(c.addr);
    EXPECT_EQ(parity_rw_cb(nullptr, c.addr), c.want) << hex(c.addr);
  }
  EXPECT_EQ(g_bus_reads, 0);
}

// The first stack domain of the process is only remembered; this needs a
// process that has not dispatched anything yet, hence a re-executed child.
TEST_F(Fntrace, FirstStackDomainIsNotRecorded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        put_ram_word(0x108, 0x80000400);  // pointer to the TCB pointer
        put_ram_word(0x400, 0x800ABC00);  // current TCB
        const uint64_t base = g_spdom_seq;
        cpu_.gpr[PSX_REG_SP] = 0x801FFF00;
        fntrace_record(&cpu_, 0x80010000);
        bool ok = g_spdom_seq == base;
        cpu_.gpr[PSX_REG_SP] = 0x801FFE00;  // same 64 KiB block: the domain keeps its first sp
        fntrace_record(&cpu_, 0x80010004);
        ok = ok && g_spdom_seq == base;
        g_cycle = 777;
        cpu_.gpr[PSX_REG_SP] = 0x800EF000;  // another block
        cpu_.gpr[PSX_REG_RA] = 0x80012222;
        fntrace_record(&cpu_, 0x80010008);
        ok = ok && g_spdom_seq == base + 1;
        const SpDomainEntry& d = g_spdom_ring[base % kSpDomainRingSize];
        ok = ok && d.seq == base && d.cycle == 777 && d.prev_sp == 0x801FFF00 && d.sp == 0x800EF000 &&
             d.pc == 0x80010008 && d.ra == 0x80012222 && d.tcb == 0x800ABC00 && d.frame == 7;
        put_ram_word(0x108, 0);  // no TCB pointer: tcb 0
        cpu_.gpr[PSX_REG_SP] = 0x801FFF00;
        fntrace_record(&cpu_, 0x8001000C);
        ok = ok && g_spdom_seq == base + 2 && g_spdom_ring[(base + 1) % kSpDomainRingSize].tcb == 0;
        exit(ok && base == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The TCB behind a stack-domain change is read from RAM itself, never through
// the bus: a bus read would be logged as the guest's while a shadow log or a
// data shard is recorded, and a wild pointer would read a device register.
TEST_F(Fntrace, StackDomainReadsTheTcbFromRamNotTheBus) {
  // Make sure a domain is current, so every later change is recorded.
  cpu_.gpr[PSX_REG_SP] = 0x80100000;
  fntrace_record(&cpu_, 0x80010000);
  cpu_.gpr[PSX_REG_SP] = 0x80200000 - 0x100;
  fntrace_record(&cpu_, 0x80010000);

  g_words[0x108 / 4] = 0x80000400;  // what the bus would answer
  g_words[0x400 / 4] = 0x11111111;
  struct Case {
    uint32_t tcb_pointer;  // the word at 0x108
    uint32_t tcb;          // expected
  };
  const Case cases[] = {
      {0x80000400, 0x800ABC00},  // KSEG0 pointer into RAM
      {0xA0000400, 0x800ABC00},  // KSEG1 form of the same word
      {0x00600400, 0x800ABC00},  // a RAM mirror
      {0x1F801070, 0},           // the interrupt status register: no device is read
      {0x801FFFFE, 0},           // a word that would run past the end of RAM
      {0x1F8003FE, 0},           // a word that would run past the end of the scratchpad
  };
  put_ram_word(0x400, 0x800ABC00);
  uint32_t sp = 0x80100000;
  for (const Case& c : cases) {
    put_ram_word(0x108, c.tcb_pointer);
    const uint64_t seq = g_spdom_seq;
    sp ^= 0x00100000;  // another 64 KiB block each time
    cpu_.gpr[PSX_REG_SP] = sp;
    g_bus_reads = 0;
    fntrace_record(&cpu_, 0x80010010);
    ASSERT_EQ(g_spdom_seq, seq + 1) << std::hex << c.tcb_pointer;
    EXPECT_EQ(g_spdom_ring[seq % kSpDomainRingSize].tcb, c.tcb) << std::hex << c.tcb_pointer;
    EXPECT_EQ(g_bus_reads, 0) << std::hex << c.tcb_pointer;
  }
}

}  // namespace
