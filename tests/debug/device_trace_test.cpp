/*
 * Drives the device trace through hooks that return a cycle and frame number set by hand, then
 * reads the records back. The trace outlives a single test, so the fixture disarms and empties it
 * on both sides, and a test must arm it before a note is kept.
 */
#include "debug/device_trace.h"

#include <gtest/gtest.h>

#include <vector>

#include "debug/diag_hooks.h"

namespace {

uint64_t g_cycle;
uint64_t g_frame;

class DeviceTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    g_cycle = 0;
    g_frame = 0;
    g_diag_hooks = DiagHooks{};
    g_diag_hooks.cycle_count = [] { return g_cycle; };
    g_diag_hooks.frame_count = [] { return g_frame; };
    device_trace_arm(0);
    device_trace_reset();
  }
  void TearDown() override {
    device_trace_arm(0);
    device_trace_reset();
    g_diag_hooks = DiagHooks{};
  }
};

TEST_F(DeviceTrace, UnarmedNotesChangeNothing) {
  EXPECT_EQ(device_trace_note(2, 5), 0u);
  EXPECT_EQ(device_trace_total(), 0u);
}

TEST_F(DeviceTrace, NoteStampsCycleFrameSourceAndValue) {
  device_trace_arm(1);
  g_cycle = 5000;
  // The frame has a bit above the low 32: 0x100000007 comes back as 7, both from the note and in
  // the record.
  g_frame = 0x100000007ull;
  EXPECT_EQ(device_trace_note(2, 0x33), 7u);
  g_cycle = 6000;
  device_trace_note(0, 0);
  DeviceTraceRecord r[3];
  ASSERT_EQ(device_trace_get(r, 3), 2u);
  EXPECT_EQ(r[0].seq, 0u);
  EXPECT_EQ(r[0].cycle, 5000u);
  EXPECT_EQ(r[0].frame, 7u);
  EXPECT_EQ(r[0].source, 2u);
  EXPECT_EQ(r[0].value, 0x33u);
  EXPECT_EQ(r[1].seq, 1u);
  EXPECT_EQ(r[1].cycle, 6000u);
  // A null buffer or zero capacity copies nothing, although two records are held.
  EXPECT_EQ(device_trace_get(nullptr, 3), 0u);
  EXPECT_EQ(device_trace_get(r, 0), 0u);
}

TEST_F(DeviceTrace, RingKeepsTheNewestMillionOldestFirst) {
  device_trace_arm(1);
  // One note more than fits overwrites seq 0, so the oldest left is seq 1. The value equals the
  // seq here, while the total still counts the lost note.
  for (uint32_t i = 0; i < kDeviceTraceRingSize + 1; ++i) device_trace_note(i % 11, i);
  EXPECT_EQ(device_trace_total(), (uint64_t)kDeviceTraceRingSize + 1);
  std::vector<DeviceTraceRecord> out(2000000);
  ASSERT_EQ(device_trace_get(out.data(), 2000000), kDeviceTraceRingSize);
  EXPECT_EQ(out[0].seq, 1u);
  EXPECT_EQ(out[0].value, 1u);
  EXPECT_EQ(out[kDeviceTraceRingSize - 1].seq, (uint64_t)kDeviceTraceRingSize);
}

TEST_F(DeviceTrace, SourceNames) {
  const char* names[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                         "timer2", "sio0", "sio1",  "spu", "pio",    "?"};
  // Index 11 lies past the last named source and gives "?".
  for (uint32_t s = 0; s < 12; ++s) EXPECT_STREQ(device_source_str(s), names[s]);
}

}  // namespace
