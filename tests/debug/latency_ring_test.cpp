// The latency ring with a clock of the test's own (one tick a microsecond):
// summaries and dumps worked out by hand from the stamps given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/latency_ring.h"
#include "tests/debug/diag_test_util.h"

namespace {

// Drives the latency ring through its public calls with a hand-set clock, then compares the JSON
// text of its summary and dump with values worked out on paper. A test moves s_now and calls the
// ring, which reads that time through test_clock, so stamps are exact and no test sleeps. The
// ring's state is global to the process, so the fixture resets it and installs clock, backend name
// and present mode before each test.
uint64_t s_now = 0;
uint64_t test_clock(void) { return s_now; }

class LatencyRing : public ::testing::Test {
 protected:
  void SetUp() override {
    latency_ring_reset();
    // At 1,000,000 ticks a second one tick is one microsecond, so the stamps passed to frame() can
    // be compared directly with the _us fields.
    latency_ring_set_clock(test_clock, 1000000);
    latency_ring_set_backend("opengl");
    latency_ring_set_present_mode(1);
  }
  void TearDown() override { latency_ring_set_clock(nullptr, 0); }
  // One frame: input at in, then each later point at its time (0: not stamped).
  static void frame(uint64_t in, uint64_t paced, uint64_t swap_begin, uint64_t swap_end) {
    s_now = in;
    EXPECT_EQ(latency_ring_frame_begin(), in);
    const uint64_t at[] = {paced, swap_begin, swap_end};
    for (int p = 0; p < 3; p++) {
      // Zero means the point is skipped, so no test can stamp a point at time 0.
      if (at[p] == 0) continue;
      s_now = at[p];
      // Array index 0 to 2 becomes mark 1 to 3, in the order paced, swap begin, swap end.
      latency_ring_mark(p + 1);
    }
  }
  static std::string summary(int window) {
    char buf[2048];
    const int n = latency_ring_summary_json(buf, sizeof buf, window);
    // The returned length sets the string's size, so the comparisons cover exactly the bytes
    // reported as written.
    return std::string(buf, (size_t)n);
  }
  static std::string dump(int count, int size = 16384) {
    std::vector<char> buf((size_t)size);
    const int n = latency_ring_dump_json(buf.data(), size, count);
    return std::string(buf.data(), (size_t)n);
  }
};

TEST_F(LatencyRing, BeforeAnyFrameEverythingIsZero) {
  EXPECT_EQ(summary(0),
            "{\"backend\":\"opengl\",\"present_mode\":1,\"frames\":0,"
            "\"frame_period\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},"
            "\"input_to_swap\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},"
            "\"swap_block\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},"
            "\"input_to_paced\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,"
            "\"n\":0}}");
  EXPECT_EQ(dump(0), "[]");
}

// Four frames, the third without pacing or swap. Samples by hand:
//   frame_period   16000 16000 17000  -> mean 16333.3, p50 [1] 16000, p95 [2] 17000
//   input_to_swap   2000  2000  2500  -> mean 2166.7
//   swap_block       400   100   400  -> sorted 100 400 400, mean 300.0
//   input_to_paced   500   200   100  -> sorted 100 200 500, mean 266.7
TEST_F(LatencyRing, TheSummaryOfHandStampedFramesSkipsTheUnstampedSwap) {
  frame(1000, 1500, 3000, 3400);
  frame(17000, 17200, 19000, 19100);
  frame(33000, 0, 0, 0);
  frame(50000, 50100, 52500, 52900);
  // The clock still reads 52900 here; had mark 0 restamped the input, the last frame's period
  // would be 19900 instead of 17000.
  latency_ring_mark(0);  // neither point does anything
  latency_ring_mark(4);
  // Set after all four frames, yet the summary shows 0: it reports the current mode, not the one
  // in force when the frames ran.
  latency_ring_set_present_mode(0);
  EXPECT_EQ(summary(240),
            "{\"backend\":\"opengl\",\"present_mode\":0,\"frames\":4,"
            "\"frame_period\":{\"mean_us\":16333.3,\"min_us\":16000.0,\"max_us\":17000.0,\"p50_us\":16000.0,"
            "\"p95_us\":17000.0,\"n\":3},"
            "\"input_to_swap\":{\"mean_us\":2166.7,\"min_us\":2000.0,\"max_us\":2500.0,\"p50_us\":2000.0,"
            "\"p95_us\":2500.0,\"n\":3},"
            "\"swap_block\":{\"mean_us\":300.0,\"min_us\":100.0,\"max_us\":400.0,\"p50_us\":400.0,"
            "\"p95_us\":400.0,\"n\":3},"
            "\"input_to_paced\":{\"mean_us\":266.7,\"min_us\":100.0,\"max_us\":500.0,\"p50_us\":200.0,"
            "\"p95_us\":500.0,\"n\":3}}");
  // The last two frames: periods 16000 and 17000, so p50 takes index 1.
  const std::string two = summary(2);
  // The first period in the window, 33000 - 17000, needs the input of the frame just before the
  // window.
  EXPECT_NE(two.find("\"frame_period\":{\"mean_us\":16500.0,\"min_us\":16000.0,\"max_us\":17000.0,"
                     "\"p50_us\":17000.0,\"p95_us\":17000.0,\"n\":2}"),
            std::string::npos)
      << two;
  EXPECT_NE(two.find("\"swap_block\":{\"mean_us\":400.0,\"min_us\":400.0,\"max_us\":400.0,\"p50_us\":400.0,"
                     "\"p95_us\":400.0,\"n\":1}"),
            std::string::npos)
      << two;
  // Times count from the input of the oldest frame listed, here 33000, so the paced stamp 50100
  // prints as 17100. An unstamped point prints as -1.0.
  EXPECT_EQ(dump(2),
            "[{\"f\":2,\"input\":0.0,\"paced\":-1.0,\"swap_begin\":-1.0,\"swap_end\":-1.0},"
            "{\"f\":3,\"input\":17000.0,\"paced\":17100.0,\"swap_begin\":19500.0,\"swap_end\":19900.0}]");
}

TEST_F(LatencyRing, TwoSamplesOfOneHundredAndThreeHundred) {
  frame(1000, 1100, 0, 0);
  frame(2000, 2300, 0, 0);
  // With two samples p50 is the upper one, 300, not the midpoint 200.
  EXPECT_NE(summary(0).find("\"input_to_paced\":{\"mean_us\":200.0,\"min_us\":100.0,\"max_us\":300.0,"
                            "\"p50_us\":300.0,\"p95_us\":300.0,\"n\":2}"),
            std::string::npos);
}

TEST_F(LatencyRing, ALateInputSampleRestampsTheNewestFrame) {
  latency_ring_restamp_input();  // no frame yet: nothing
  frame(1000, 0, 0, 0);
  s_now = 1400;
  latency_ring_restamp_input();
  s_now = 1500;
  latency_ring_mark(LATENCY_MARK_PACED);
  // 1500 - 1400 gives 100; with the first input stamp it would be 500.
  EXPECT_NE(summary(0).find("\"input_to_paced\":{\"mean_us\":100.0"), std::string::npos);
}

TEST_F(LatencyRing, ADumpLongerThanTheRingListsOnlyTheFramesStillHeld) {
  for (uint64_t i = 0; i < 5000; i++) frame(1000 + i * 16000, 0, 0, 0);
  // One mebibyte leaves room for every held frame, so the ring's capacity ends the list and not
  // the buffer.
  const std::string all = dump(5000, 1 << 20);
  // 5000 frames less the 4096 held leaves 904 as the oldest number.
  EXPECT_EQ(all.rfind("[{\"f\":904,\"input\":0.0,", 0), 0u) << all.substr(0, 80);
  EXPECT_EQ(all.substr(all.size() - 2), "}]");
  size_t frames = 0;
  for (size_t at = 0; (at = all.find("{\"f\":", at)) != std::string::npos; at++) frames++;
  EXPECT_EQ(frames, 4096u);
  // The frames field counts all 5000 begun, while the statistics use only those still held.
  EXPECT_NE(summary(5000).find("\"frames\":5000,\"frame_period\":{\"mean_us\":16000.0,\"min_us\":16000.0,"
                               "\"max_us\":16000.0,\"p50_us\":16000.0,\"p95_us\":16000.0,\"n\":4095}"),
            std::string::npos)
      << "the oldest held frame has no predecessor held";
  // A small buffer stops the list early and still closes it.
  const std::string small = dump(120, 300);
  // Ending in a closed object shows the cut falls between entries, not inside one.
  EXPECT_EQ(small.substr(small.size() - 2), "}]");
  EXPECT_LT(small.size(), 300u);
}

TEST_F(LatencyRing, TheBackendNameKeepsFifteenCharacters) {
  latency_ring_set_backend("software-renderer-long");
  // A null name leaves the earlier one in place.
  latency_ring_set_backend(nullptr);
  EXPECT_EQ(summary(0).rfind("{\"backend\":\"software-render\",", 0), 0u);
}

}  // namespace
