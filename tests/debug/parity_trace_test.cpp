#include "debug/parity_trace.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "debug/debug_server.h"
#include "debug/diag_hooks.h"

namespace {

uint64_t g_cycle;
std::map<uint32_t, uint32_t> g_mem;

uint32_t read_word(void*, uint32_t addr) {
  auto it = g_mem.find(addr);
  return it == g_mem.end() ? 0 : it->second;
}

constexpr uint32_t kTcb = 0xA000E35C;
constexpr uint32_t kWatched = 0x800CD3F8;

class ParityTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    g_cycle = 100;
    g_mem.clear();
    g_diag_hooks = DiagHooks{};
    g_diag_hooks.cycle_count = [] { return g_cycle; };
    g_diag_hooks.frame_count = [] { return (uint64_t)0x700000003ull; };
    parity_trace_reset();
    parity_trace_arm(0);
    parity_trace_config(0, 0, 0x88, 0, nullptr, 0);
  }
  void TearDown() override {
    parity_trace_arm(0);
    parity_trace_reset();
    g_diag_hooks = DiagHooks{};
  }
  // Guest word 0x108 points at a cell holding the current TCB.
  static void set_current_tcb(uint32_t tcb) {
    g_mem[0x108] = 0x100;
    g_mem[0x100] = tcb;
  }
};

TEST_F(ParityTrace, ConfigClampsTheWatchCount) {
  const uint32_t list[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(parity_trace_config(0, 0, 0, 0, list, 9), 6);
  EXPECT_EQ(parity_trace_config(0, 0, 0, 0, list, -1), 0);
  EXPECT_EQ(parity_trace_config(0, 0, 0, 0, nullptr, 3), 0);
}

TEST_F(ParityTrace, RecordFillsRegistersTcbWordsAndWatchedWords) {
  const uint32_t watch[2] = {kWatched, 0x801FEB78};
  parity_trace_config(kTcb, 0, 0x88, 0, watch, 2);
  set_current_tcb(kTcb);
  g_mem[kTcb + 0x88] = 0x80011110;
  g_mem[kTcb] = 0x4000;
  g_mem[kWatched] = 0x1234;
  g_mem[0x801FEB78] = 0x5678;
  parity_trace_arm(1);
  parity_trace_record(PARITY_YIELD, 0x80010000, 0x80020000, 0x801FFF00, 0x80030000, read_word, nullptr);
  ParityTraceRecord r[2];
  ASSERT_EQ(parity_trace_get(r, 2), 1u);
  EXPECT_EQ(r[0].kind, (uint32_t)PARITY_YIELD);
  EXPECT_EQ(r[0].frame, 3u);
  EXPECT_EQ(r[0].cycle, 100u);
  EXPECT_EQ(r[0].current_tcb, kTcb);
  EXPECT_EQ(r[0].pc, 0x80010000u);
  EXPECT_EQ(r[0].ra, 0x80020000u);
  EXPECT_EQ(r[0].sp, 0x801FFF00u);
  EXPECT_EQ(r[0].value, 0x80030000u);
  EXPECT_EQ(r[0].epc_word, 0x80011110u);
  EXPECT_EQ(r[0].state_word, 0x4000u);
  EXPECT_EQ(r[0].watch_value[0], 0x1234u);
  EXPECT_EQ(r[0].watch_value[1], 0x5678u);
  EXPECT_EQ(r[0].watch_value[2], 0u);
}

TEST_F(ParityTrace, OnlyTheWatchedThreadIsRecorded) {
  struct Case {
    uint32_t ptr, current;
    uint64_t expected;
  };
  const Case cases[] = {{0x100, kTcb, 1}, {0x100, 0xA000E400, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    parity_trace_reset();
    parity_trace_config(kTcb, 0, 0x88, 0, nullptr, 0);
    g_mem.clear();
    g_mem[0x108] = c.ptr;
    g_mem[0x100] = c.current;
    parity_trace_arm(1);
    parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 4, read_word, nullptr);
    EXPECT_EQ(parity_trace_total(), c.expected) << std::hex << c.ptr << " " << c.current;
  }
}

TEST_F(ParityTrace, NothingIsRecordedWhileUnarmedOrWithoutReader) {
  parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 4, read_word, nullptr);
  parity_trace_arm(1);
  parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 4, nullptr, nullptr);
  EXPECT_EQ(parity_trace_total(), 0u);
}

TEST_F(ParityTrace, TriggerValueFreezesTheTrace) {
  parity_trace_config(0, 0x800CD3F8, 0x88, 0, nullptr, 0);
  parity_trace_arm(1);
  parity_trace_record(PARITY_DISPATCH, 0x10, 0, 0, 0x80000001, read_word, nullptr);
  parity_trace_record(PARITY_DISPATCH, 0x20, 0, 0, 0x800CD3F8, read_word, nullptr);
  parity_trace_record(PARITY_DISPATCH, 0x30, 0, 0, 0x80000002, read_word, nullptr);
  EXPECT_TRUE(parity_trace_is_frozen());
  ParityTraceRecord r[4];
  ASSERT_EQ(parity_trace_get(r, 4), 2u);
  EXPECT_STREQ(parity_kind_str(r[1].kind), "trigger");
  EXPECT_EQ(r[1].pc, 0x20u);
  parity_trace_reset();
  EXPECT_FALSE(parity_trace_is_frozen());
}

TEST_F(ParityTrace, WriteNotesFollowTheOverlapRule) {
  const uint32_t w = 0x800CD3F8;
  struct Case {
    uint32_t address, length;
    bool noted;
  };
  const Case cases[] = {
      {w + 2, 4, true}, {w + 4, 4, false}, {w + 3, 1, true}, {w - 4, 4, false},
      {w - 1, 2, true}, {w + 3, 0, true},  {w - 1, 0, false}, {w & 0x1FFFFFFF, 4, true},
  };
  for (const Case& c : cases) {
    parity_trace_reset();
    parity_trace_config(0, 0, 0x88, 0, &w, 1);
    parity_trace_arm(1);
    g_cycle = 777;
    parity_trace_note_write(c.address, c.length, 0x80045670);
    parity_trace_record(PARITY_DISPATCH, 0, 0, 0, 0, read_word, nullptr);
    ParityTraceRecord r;
    ASSERT_EQ(parity_trace_get(&r, 1), 1u);
    EXPECT_EQ(r.writer_pc[0], c.noted ? 0x80045670u : 0u) << std::hex << c.address << " len " << c.length;
    EXPECT_EQ(r.writer_cycle[0], c.noted ? 777u : 0u);
  }
}

// Each RAM store feed owns one bit of the bus's switch: arming and disarming
// the parity trace leaves another feed's bit as it was.
TEST_F(ParityTrace, ArmingTouchesOnlyItsOwnStoreFeedBit) {
  const int saved = g_ram_store_feeds_armed;
  g_ram_store_feeds_armed = kStoreFeedCardWatch;
  parity_trace_arm(1);
  EXPECT_EQ(g_ram_store_feeds_armed, kStoreFeedCardWatch | kStoreFeedParity);
  parity_trace_arm(0);
  EXPECT_EQ(g_ram_store_feeds_armed, kStoreFeedCardWatch);
  g_ram_store_feeds_armed = saved;
}

TEST_F(ParityTrace, WriteNotesNeedArmingAndAResetClearsThem) {
  const uint32_t w = kWatched;
  parity_trace_config(0, 0, 0x88, 0, &w, 1);
  parity_trace_note_write(w, 4, 0x1111);  // unarmed: not noted
  parity_trace_arm(1);
  EXPECT_EQ(g_ram_store_feeds_armed, 1);
  parity_trace_record(PARITY_DISPATCH, 0, 0, 0, 0, read_word, nullptr);
  parity_trace_note_write(w, 4, 0x2222);
  parity_trace_record(PARITY_DISPATCH, 0, 0, 0, 0, read_word, nullptr);
  parity_trace_reset();
  parity_trace_record(PARITY_DISPATCH, 0, 0, 0, 0, read_word, nullptr);
  ParityTraceRecord r[3];
  ASSERT_EQ(parity_trace_get(r, 3), 1u);
  EXPECT_EQ(r[0].writer_pc[0], 0u);
}

TEST_F(ParityTrace, WriteNoteAfterARecordReachesTheNextRecord) {
  const uint32_t w = kWatched;
  parity_trace_config(0, 0, 0x88, 0, &w, 1);
  parity_trace_arm(1);
  parity_trace_record(PARITY_DISPATCH, 0, 0, 0, 0, read_word, nullptr);
  parity_trace_note_write(w, 4, 0x2222);
  parity_trace_record(PARITY_DISPATCH, 0, 0, 0, 0, read_word, nullptr);
  ParityTraceRecord r[2];
  ASSERT_EQ(parity_trace_get(r, 2), 2u);
  EXPECT_EQ(r[0].writer_pc[0], 0u);
  EXPECT_EQ(r[1].writer_pc[0], 0x2222u);
}

TEST_F(ParityTrace, GetReturnsTheNewestOldestFirst) {
  parity_trace_arm(1);
  for (uint32_t i = 0; i < 5; ++i) parity_trace_record(PARITY_DISPATCH, i, 0, 0, i, read_word, nullptr);
  ParityTraceRecord r[10];
  ASSERT_EQ(parity_trace_get(r, 10), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(r[i].seq, i);
  ASSERT_EQ(parity_trace_get(r, 2), 2u);
  EXPECT_EQ(r[0].seq, 3u);
  EXPECT_EQ(parity_trace_get(nullptr, 2), 0u);
  EXPECT_EQ(parity_trace_get(r, 0), 0u);
}

TEST_F(ParityTrace, ReadNoteTakesTheFirstOverlappingSlot) {
  const uint32_t watch[3] = {0x80001000, 0x80001004, 0x80001008};
  parity_trace_config(0, 0, 0x88, 0, watch, 3);
  parity_trace_arm(1);
  parity_trace_note_write(0x80001006, 2, 0xBEEF);
  parity_trace_note_read(0x80001006, 0xCAFE, 0x80050000);  // overlaps slots 1 and 2
  parity_trace_note_read(0x80002000, 1, 2);                // overlaps none
  ParityTraceRecord r[2];
  ASSERT_EQ(parity_trace_reads_get(r, 2), 1u);
  EXPECT_EQ(parity_trace_reads_total(), 1u);
  EXPECT_EQ(r[0].pc, 0x80050000u);
  EXPECT_EQ(r[0].epc_word, 0x80001006u);
  EXPECT_EQ(r[0].value, 0xCAFEu);
  EXPECT_EQ(r[0].watch_value[1], 0xCAFEu);
  EXPECT_EQ(r[0].watch_value[0], 0u);
  EXPECT_EQ(r[0].writer_pc[1], 0xBEEFu);
}

TEST_F(ParityTrace, KindNames) {
  const char* names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger", "?"};
  for (uint32_t k = 0; k < 8; ++k) EXPECT_STREQ(parity_kind_str(k), names[k]);
  EXPECT_STREQ(parity_kind_str(0xFFFFFFFF), "?");
}

TEST_F(ParityTrace, InstallHooksOffersTheTraceToTheDispatchHook) {
  parity_trace_install_hooks();
  ASSERT_TRUE(g_diag_hooks.parity_armed && g_diag_hooks.parity_record);
  EXPECT_EQ(g_diag_hooks.parity_armed(), 0);
  parity_trace_arm(1);
  EXPECT_EQ(g_diag_hooks.parity_armed(), 1);
  g_diag_hooks.parity_record(PARITY_YIELD, 5, 6, 7, 8, read_word, nullptr);
  EXPECT_EQ(parity_trace_total(), 1u);
}

}  // namespace
