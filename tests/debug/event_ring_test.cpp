/*
 * Exercises the event ring from recording to its two JSON outputs: the file dump, a bare array of
 * the events held, and the tail dump, an object with the total and the newest events that fit a
 * caller's buffer. Hooks feed each record from one fake machine state, which tests set before
 * recording. Dumps are mostly checked by parsing them with Python, so broken JSON fails as well as
 * wrong values.
 */
#include "debug/event_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/diag_hooks.h"
#include "tests/debug/diag_test_util.h"
#include "tests/support/fixtures.h"

namespace {

// Tests fill this by position, so the field order matters: cycle, store_pc, func, overlay, istat,
// imask, interp.
struct FakeState {
  uint64_t cycle = 0;
  uint32_t store_pc = 0, func = 0, overlay = 0, istat = 0, imask = 0;
  int interp = 0;
} g_fake;

class EventRing : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = FakeState{};
    g_diag_hooks = DiagHooks{};
    g_diag_hooks.cycle_count = [] { return g_fake.cycle; };
    g_diag_hooks.last_store_pc = [] { return g_fake.store_pc; };
    g_diag_hooks.current_func_addr = [] { return g_fake.func; };
    g_diag_hooks.overlay_inprogress = [] { return g_fake.overlay; };
    g_diag_hooks.i_stat = [] { return g_fake.istat; };
    g_diag_hooks.i_mask = [] { return g_fake.imask; };
    g_diag_hooks.interp_active = [] { return g_fake.interp; };
    event_ring_clear();
  }
  // Only the hooks are reset here; events left in the ring stay until the next SetUp clears them.
  void TearDown() override { g_diag_hooks = DiagHooks{}; }
  TempDir dir_;
};

TEST_F(EventRing, RecordStampsStateAndComputesMode) {
  struct Case {
    uint32_t overlay;
    int interp;
    int mode;
    const char* text;
  };
  // A nonzero overlay address gives mode 2 whatever interp says; without one, interp picks 3 or 1.
  const Case cases[] = {
      {0, 0, 1, "STATIC"},
      {0, 1, 3, "INTERP"},
      {0x80165000, 0, 2, "NATIVE_OVERLAY"},
      {0x80165000, 1, 2, "NATIVE_OVERLAY"},  // overlay wins over the interpreter
  };
  for (const Case& c : cases) {
    event_ring_clear();
    g_fake = FakeState{123456789012ull, 0x80012340, 0x80020000, c.overlay, 0x5, 0x7D, c.interp};
    // The record call returns the mode it stored. The detail 0x1FF is wider than its field on
    // purpose, and 0xFF is what remains.
    EXPECT_EQ(event_ring_record_aux(EVRING_DMA_KICK, 0x1FF, 0xCAFEF00D), c.mode);
    ASSERT_EQ(event_ring_seq(), 1u);
    const EventRingEntry e = event_ring_get(0);
    EXPECT_EQ(e.seq, 0u);
    EXPECT_EQ(e.cycle, 123456789012ull);
    EXPECT_EQ(e.last_store_pc, 0x80012340u);
    EXPECT_EQ(e.current_func, 0x80020000u);
    EXPECT_EQ(e.overlay_in_progress, c.overlay);
    EXPECT_EQ(e.i_stat, 0x5u);
    EXPECT_EQ(e.i_mask, 0x7Du);
    EXPECT_EQ(e.aux, 0xCAFEF00Du);
    EXPECT_EQ(e.kind, EVRING_DMA_KICK);
    EXPECT_EQ(e.detail, 0xFF);  // stored as 8 bits
    EXPECT_EQ(e.mode, c.mode);
    EXPECT_STREQ(event_ring_mode_name(e.mode), c.text);
  }
  event_ring_clear();
  g_fake = FakeState{};
  // The variant without aux stores 0 there, and the all-zero fake state yields mode 1, STATIC.
  EXPECT_EQ(event_ring_record(EVRING_ENQ, 2), 1);
  EXPECT_EQ(event_ring_get(0).aux, 0u);
}

TEST_F(EventRing, KindAndModeNames) {
  const char* names[] = {"NONE", "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                         "DMA_DONE", "MODE", "DMA_SCHED", "ENQ", "DEQ", "NONE"};
  // Both ends print NONE: 0 is the real empty kind, 11 is one past the last named kind.
  for (int k = 0; k <= 11; ++k) EXPECT_STREQ(event_ring_kind_name(k), names[k]) << k;
  EXPECT_STREQ(event_ring_kind_name(-1), "NONE");
  EXPECT_STREQ(event_ring_mode_name(0), "UNKNOWN");
  EXPECT_STREQ(event_ring_mode_name(4), "UNKNOWN");
}

TEST_F(EventRing, EmptyRingDumps) {
  const std::string path = dir_.file("empty.json");
  EXPECT_EQ(event_ring_dump_file(path.c_str()), 0u);
  EXPECT_EQ(read_text(path), "[]\n");
  char buf[256];
  const int len = event_ring_dump_json(buf, sizeof buf, 0);
  // The returned length leaves out the terminating zero, as it equals the string's size.
  EXPECT_EQ(std::string(buf), "{\"total\":0,\"events\":[]}");
  EXPECT_EQ(len, (int)std::string(buf).size());
}

TEST_F(EventRing, OverflowKeepsNewestInFileDump) {
  // Each event encodes its index i: the cycle is 1000 + i, so the oldest one kept, 4464, shows
  // 5464. The last, 69999, has aux 0x1116F and detail 0x6F, which is 111.
  for (int i = 0; i < 70000; ++i) {
    g_fake.cycle = 1000 + (uint64_t)i;
    event_ring_record_aux(i % 12, i & 0xFF, (uint32_t)i);
  }
  const std::string path = dir_.file("ring.json");
  EXPECT_EQ(event_ring_dump_file(path.c_str()), 65536u);
  // 70,000 - 65,536 = 4,464: the oldest event still held.
  EXPECT_EQ(py_json(path, "[len(d), d[0]['seq'], d[-1]['seq'], d[0]['cycle'], d[-1]['aux'], "
                          "all(d[i]['seq'] == 4464 + i for i in range(len(d)))]"),
            "[65536, 4464, 69999, 5464, \"0x0001116F\", true]");
  // 69,999 % 12 = 3 and 69,998 % 12 = 2; 4,464 % 12 = 0, kind 0 prints NONE.
  EXPECT_EQ(py_json(path, "[d[-1]['kind'], d[-2]['kind'], d[0]['kind'], d[-1]['mode'], d[-1]['detail']]"),
            "[\"ISTAT_RAISE\", \"IRQ_GATE\", \"NONE\", \"STATIC\", 111]");
}

TEST_F(EventRing, ElementCarriesEveryField) {
  g_fake = FakeState{42, 0x8001ABCD, 0x80020000, 0, 0x4, 0x1, 1};
  event_ring_record_aux(11, 7, 0x10);
  const std::string path = dir_.file("one.json");
  ASSERT_EQ(event_ring_dump_file(path.c_str()), 1u);
  // Python keeps the keys in file order, so this comparison also fixes their order. Addresses and
  // register words are strings of eight hex digits, while seq, cycle and detail are plain numbers.
  EXPECT_EQ(py_json(path, "d"),
            "[{\"seq\": 0, \"cycle\": 42, \"kind\": \"NONE\", \"mode\": \"INTERP\", \"pc\": "
            "\"0x8001ABCD\", \"func\": \"0x80020000\", \"ovl\": \"0x00000000\", \"istat\": "
            "\"0x00000004\", \"imask\": \"0x00000001\", \"detail\": 7, \"aux\": \"0x00000010\"}]");
}

TEST_F(EventRing, ClearedEntriesPrintNoneAndUnknown) {
  event_ring_record(EVRING_IRQ_DELIVER, 1);
  event_ring_clear();
  EXPECT_EQ(event_ring_seq(), 0u);
  // Slot 0 is read although nothing is recorded. Its mode of 0 prints UNKNOWN, which sets a
  // cleared slot apart from a recorded STATIC event with mode 1.
  const EventRingEntry e = event_ring_get(0);
  EXPECT_STREQ(event_ring_kind_name(e.kind), "NONE");
  EXPECT_STREQ(event_ring_mode_name(e.mode), "UNKNOWN");
  EXPECT_EQ(e.cycle, 0u);
}

TEST_F(EventRing, TailListsNewestOldestFirst) {
  for (int i = 0; i < 300; ++i) event_ring_record(EVRING_DEQ, i & 0xFF);
  std::vector<char> buf(1 << 20);
  const int len = event_ring_dump_json(buf.data(), (int)buf.size(), 5);
  ASSERT_GT(len, 0);
  const std::string path = dir_.file("tail.json");
  ASSERT_TRUE(kestrom_write_file(path, buf.data(), (size_t)len));
  EXPECT_EQ(py_json(path, "[d['total'], [e['seq'] for e in d['events']]]"), "[300, [295, 296, 297, 298, 299]]");
  // n <= 0 asks for 256.
  const int len256 = event_ring_dump_json(buf.data(), (int)buf.size(), 0);
  // With 300 events recorded, the last 256 start at 300 - 256 = 44.
  ASSERT_TRUE(kestrom_write_file(path, buf.data(), (size_t)len256));
  EXPECT_EQ(py_json(path, "[len(d['events']), d['events'][0]['seq']]"), "[256, 44]");
}

TEST_F(EventRing, TailIntoSmallBuffersIsAlwaysValid) {
  for (int i = 0; i < 400; ++i) event_ring_record_aux(EVRING_ENQ, 3, (uint32_t)i);
  const std::string header = "{\"total\":400,\"events\":[";
  // A buffer of 600 bytes plus the header: no element, still a closed object.
  std::vector<char> buf(header.size() + 600);
  int len = event_ring_dump_json(buf.data(), (int)buf.size(), 256);
  EXPECT_EQ(std::string(buf.data(), (size_t)len), header + "]}");

  // Every size from nothing up to a few elements: either an empty answer or a
  // complete object whose events are the newest ones in order.
  std::string lines;
  for (int size = 0; size <= 2400; size += 7) {
    // The extra byte past the stated size is a guard: it must still be 'X' after the call, even at
    // size 0, where nothing may be written.
    std::vector<char> b((size_t)size + 1, 'X');
    len = event_ring_dump_json(b.data(), size, 256);
    // At most size - 1 characters may be returned, which leaves room for the terminating zero.
    ASSERT_LE(len, size > 0 ? size - 1 : 0) << size;
    if (size > 0) {
      ASSERT_EQ(b[(size_t)len], '\0') << size;
    }
    ASSERT_EQ(b[(size_t)size], 'X') << "wrote past the buffer at size " << size;
    // An empty answer becomes null so that one Python run can check all sizes. Each item ends in a
    // comma, and the closing null written below keeps the array valid.
    lines += (len ? std::string(b.data(), (size_t)len) : std::string("null")) + ",\n";
  }
  const std::string path = dir_.file("sizes.json");
  ASSERT_TRUE(kestrom_write_file(path, "[" + lines + "null]"));
  // The window of 256 starts at 400 - 256 = 144. When the buffer is too small, events are kept
  // from 144 upward and the later ones are dropped.
  EXPECT_EQ(py_json(path, "all(x is None or (x['total'] == 400 and [e['seq'] for e in x['events']] == "
                          "list(range(144, 144 + len(x['events'])))) for x in d)"),
            "true");
}

TEST_F(EventRing, DumpFileFailsCleanlyWhenUnwritable) {
  const std::string path = dir_.file("no/such/folder/ring.json");
  // Failure has its own value, because 0 already means that an empty ring was written.
  EXPECT_EQ(event_ring_dump_file(path.c_str()), 0xFFFFFFFFu);
}

TEST_F(EventRing, NothingIsAppendedWhileTheDebuggersRecordsAreOff) {
  // The switch is not part of the fixture's reset. A destructor turns records back on even when an
  // ASSERT leaves the test early, so later tests can still record.
  const struct Restore {
    ~Restore() { diag_records_set(1); }
  } restore;
  g_fake = FakeState{42, 0x80012340, 0x80020000, 0, 0x5, 0x7D, 1};
  EXPECT_EQ(event_ring_record_aux(EVRING_ENQ, 1, 7), 3);
  diag_records_set(0);
  // With records off the call returns 0, a value none of the recorded modes uses, instead of the 3
  // that this fake state gives.
  EXPECT_EQ(event_ring_record_aux(EVRING_DMA_KICK, 2, 8), 0);
  EXPECT_EQ(event_ring_record(EVRING_IRQ_GATE, 3), 0);
  EXPECT_EQ(event_ring_seq(), 1u);
  diag_records_set(1);
  EXPECT_EQ(event_ring_record(EVRING_DEQ, 4), 3);
  ASSERT_EQ(event_ring_seq(), 2u);
  // The two refused events used up no sequence number, so DEQ follows the first event directly as
  // seq 1.
  const EventRingEntry e = event_ring_get(1);
  EXPECT_EQ(e.seq, 1u);
  EXPECT_EQ(e.kind, EVRING_DEQ);
  EXPECT_EQ(e.detail, 4);
}

}  // namespace
