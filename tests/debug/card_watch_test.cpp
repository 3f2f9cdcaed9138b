// The memory-card read summary and the data-write watch on their own: the
// hook table stands in for the guest clock and position.
#include <gtest/gtest.h>

#include <cstring>

#include "debug/card_data_writes.h"
#include "debug/card_read_summary.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"

namespace {

uint64_t g_test_cycle;
uint32_t g_test_store_pc;
uint32_t g_test_func;

class CardWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    g_diag_hooks.cycle_count = [] { return g_test_cycle; };
    g_diag_hooks.last_store_pc = [] { return g_test_store_pc; };
    g_diag_hooks.current_func_addr = [] { return g_test_func; };
    g_test_cycle = 1000;
    g_test_store_pc = 0x80010020u;
    g_test_func = 0x80010000u;
    card_read_summary_reset();
    card_data_writes_reset();
    g_ram_store_feeds_armed = 0;
  }
  void TearDown() override { g_diag_hooks = DiagHooks{}; }
};

void sector_bytes(uint8_t seed, uint8_t out[16]) {
  for (int i = 0; i < 16; i++) out[i] = (uint8_t)(seed + i * 7);
}

TEST_F(CardWatch, SummaryKeepsTheFirst32ReadsWithTheirFields) {
  for (int i = 0; i < 33; i++) {
    uint8_t data[16];
    sector_bytes((uint8_t)i, data);
    g_test_cycle = 5000 + (uint64_t)i;
    card_read_summary_record((uint8_t)(i & 1), 0x52, (uint16_t)(i + 100), (uint8_t)(0xA0 + i), 128, data);
  }
  const CardReadSummaryEntry* e = nullptr;
  ASSERT_EQ(card_read_summary_get(&e), 32u);  // the 33rd changed nothing
  ASSERT_NE(e, nullptr);
  for (uint32_t i = 0; i < 32; i++) {
    uint8_t data[16];
    sector_bytes((uint8_t)i, data);
    EXPECT_EQ(e[i].seq, i);
    EXPECT_EQ(e[i].cycle, 5000 + i);
    EXPECT_EQ(e[i].slot, i & 1);
    EXPECT_EQ(e[i].cmd, 0x52);
    EXPECT_EQ(e[i].sector, i + 100);
    EXPECT_EQ(e[i].checksum, 0xA0 + i);
    EXPECT_EQ(e[i].data_idx, 128);
    EXPECT_EQ(e[i].dest_ram, 0u);
    EXPECT_EQ(e[i].current_func, 0x80010000u);
    EXPECT_EQ(e[i].last_store_pc, 0x80010020u);
    EXPECT_EQ(memcmp(e[i].data, data, 16), 0);
  }
  card_read_summary_reset();
  EXPECT_EQ(card_read_summary_get(nullptr), 0u);
  card_read_summary_record(1, 0x52, 7, 1, 128, nullptr);
  ASSERT_EQ(card_read_summary_get(&e), 1u);
  EXPECT_EQ(e[0].seq, 0u);
  const uint8_t zero[16] = {};
  EXPECT_EQ(memcmp(e[0].data, zero, 16), 0);  // no data given: the bytes stay zero
}

TEST_F(CardWatch, SetDestTouchesOnlyTheNewestEntry) {
  card_read_summary_set_dest(0x80100000u);  // none held: nothing
  EXPECT_EQ(card_read_summary_get(nullptr), 0u);
  card_read_summary_record(0, 0x52, 1, 0, 128, nullptr);
  card_read_summary_record(0, 0x52, 2, 0, 128, nullptr);
  card_read_summary_set_dest(0x80100080u);
  const CardReadSummaryEntry* e = nullptr;
  ASSERT_EQ(card_read_summary_get(&e), 2u);
  EXPECT_EQ(e[0].dest_ram, 0u);
  EXPECT_EQ(e[1].dest_ram, 0x80100080u);
}

TEST_F(CardWatch, ArmedByteMatchesTheFirstStoreWhoseLowByteEqualsIt) {
  struct Store {
    uint32_t addr, value;
    uint8_t width;
    int recorded;
  };
  card_data_writes_arm(0xAB, 10, 5, 1);
  EXPECT_NE(g_ram_store_feeds_armed, 0);  // the bus now offers RAM stores
  const Store stores[] = {
      {0x100, 0xAC, 1, 0},         // another byte: no match
      {0x104, 0x1234AB00, 4, 0},   // 0xAB not in the low byte
      {0x108, 0x123456AB, 4, 1},   // word whose low byte matches: recorded
      {0x10C, 0xAB, 1, 0},         // the watch fired once and is disarmed
  };
  for (const Store& s : stores) {
    g_test_cycle += 3;
    EXPECT_EQ(card_data_writes_check(s.addr, s.value, s.width), s.recorded) << std::hex << s.addr;
  }
  EXPECT_EQ(g_ram_store_feeds_armed, 0);  // the watch let go of the bus feed
  card_data_writes_arm(0xAB, 11, 127, 0);
  g_test_cycle = 77;
  EXPECT_EQ(card_data_writes_check(0x200, 0xAB, 1), 1);  // a byte store of the value

  const CardDataWriteEntry* ring = nullptr;
  uint64_t total = 0;
  uint32_t head = 0;
  ASSERT_EQ(card_data_writes_get(&ring, &total, &head), 2u);
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(head, 2u);
  EXPECT_EQ(ring[0].seq, 0u);
  EXPECT_EQ(ring[0].addr, 0x108u);
  EXPECT_EQ(ring[0].value, 0x123456ABu);
  EXPECT_EQ(ring[0].width, 4);
  EXPECT_EQ(ring[0].state, 10);
  EXPECT_EQ(ring[0].idx, 5);
  EXPECT_EQ(ring[0].slot, 1);
  EXPECT_EQ(ring[0].cycle, 1009u);
  EXPECT_EQ(ring[0].store_pc, 0x80010020u);
  EXPECT_EQ(ring[0].func, 0x80010000u);
  EXPECT_EQ(ring[1].seq, 1u);
  EXPECT_EQ(ring[1].addr, 0x200u);
  EXPECT_EQ(ring[1].width, 1);
  EXPECT_EQ(ring[1].state, 11);
  EXPECT_EQ(ring[1].idx, 127);
  EXPECT_EQ(ring[1].slot, 0);
  EXPECT_EQ(ring[1].cycle, 77u);
}

TEST_F(CardWatch, RearmingReplacesTheArmedByte) {
  card_data_writes_arm(0x11, 10, 0, 0);
  card_data_writes_arm(0x22, 10, 1, 0);
  EXPECT_EQ(card_data_writes_check(0, 0x11, 1), 0);
  EXPECT_EQ(card_data_writes_check(4, 0x22, 2), 1);
}

TEST_F(CardWatch, AnotherFeedsSwitchStaysOnWhenTheWatchFires) {
  g_ram_store_feeds_armed = 1;  // a write trace switched the feeds on
  card_data_writes_arm(0x5A, 10, 0, 0);
  EXPECT_EQ(card_data_writes_check(0, 0x5A, 1), 1);
  EXPECT_EQ(g_ram_store_feeds_armed, 1);
}

TEST_F(CardWatch, RingWrapsAfter4096AndResetEmptiesIt) {
  for (uint32_t i = 0; i < 4100; i++) {
    card_data_writes_arm((uint8_t)i, 10, 0, 0);
    ASSERT_EQ(card_data_writes_check(i * 4, i, 4), 1);
  }
  const CardDataWriteEntry* ring = nullptr;
  uint64_t total = 0;
  uint32_t head = 0;
  EXPECT_EQ(card_data_writes_get(&ring, &total, &head), 4096u);
  EXPECT_EQ(total, 4100u);
  EXPECT_EQ(head, 4u);
  EXPECT_EQ(ring[3].seq, 4099u);  // the newest overwrote slot 3
  EXPECT_EQ(ring[4].seq, 4u);     // the oldest still held
  EXPECT_EQ(card_data_writes_get(nullptr, nullptr, nullptr), 4096u);

  card_data_writes_arm(0x33, 10, 0, 0);
  card_data_writes_reset();
  EXPECT_EQ(card_data_writes_get(nullptr, &total, &head), 0u);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(head, 0u);
  EXPECT_EQ(card_data_writes_check(0, 0x33, 1), 0);  // reset disarmed the watch
}

}  // namespace
