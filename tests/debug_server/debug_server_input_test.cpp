// Input injection through the debug server: the override word, stick values
// and the scripted route as the pad sampling reads them, one read per frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame_count.h"
#include "debug_server/server.h"
#include "tests/core/fresh_machine.h"
#include "tests/debug_server/expected_answers.h"
#include "tests/debug_server/in_process_server.h"

namespace {

// The tests play the pad sampler themselves: ask() sends a command over the loopback client, then
// reads() and axes() call the getters directly. A frame of a press or of a route step is therefore
// used up only when a test reads it, which makes the expected sequences exact.
class DebugInput : public InProcessServer {
 protected:
  void SetUp() override {
    fresh_machine(dir_, {}, &cpu_);
    s_frame_count = 0;  // route starts report the frame they begin at
    // A fatal assertion inside start_server() leaves only that function; the wrapper makes SetUp
    // stop too, so polling does not begin on a server that failed to start.
    ASSERT_NO_FATAL_FAILURE(start_server(/*with_host=*/false));
    start_polling();
    // The getters take no server object, so the override and the route belong to the whole process
    // and would carry over from an earlier test. Both are emptied before the test body runs.
    ASSERT_EQ(ask("{\"cmd\":\"clear_input\",\"id\":0}"), ok_answer(0));
    ASSERT_EQ(ask("{\"cmd\":\"input_route_clear\",\"id\":0}"), ok_answer(0));
  }
  // Calls the getter n times in a row, as n frames would. Each call can advance a countdown, so n
  // is part of what a test checks; -1 means that no button override applies.
  std::vector<int> reads(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; i++) out.push_back(debug_server_get_input_override());
    return out;
  }
  uint32_t axes(int* valid) {
    // A start value that no test expects, so a getter that leaves the word unwritten shows up in
    // the comparison.
    uint32_t v = 0xDEADBEEF;
    *valid = debug_server_get_axis_override(&v);
    return v;
  }

  CPUState cpu_{};
};

TEST_F(DebugInput, PressLastsItsFramesThenEnds) {
  EXPECT_EQ(ask("{\"cmd\":\"press\",\"id\":1,\"buttons\":16}"), ok_answer(1));
  EXPECT_EQ(reads(3), (std::vector<int>{0x10, 0x10, -1}));  // default of two frames
  // Quoted text is read as hexadecimal, and a frame count of 0 means no countdown: four reads,
  // twice the default length, still return the word.
  EXPECT_EQ(ask("{\"cmd\":\"press\",\"id\":2,\"buttons\":\"0x8000\",\"frames\":0}"), ok_answer(2));
  EXPECT_EQ(reads(4), (std::vector<int>{0x8000, 0x8000, 0x8000, 0x8000}));  // held
  EXPECT_EQ(ask("{\"cmd\":\"press\",\"id\":3}"), error_answer(3, "missing buttons"));
  EXPECT_EQ(ask("{\"cmd\":\"press\",\"id\":3,\"buttons\":-2}"), error_answer(3, "missing buttons"));
  // A press with frames 0 has no end of its own, so clear_input is what brings the next read back
  // to -1.
  EXPECT_EQ(ask("{\"cmd\":\"clear_input\",\"id\":4}"), ok_answer(4));
  EXPECT_EQ(reads(1), (std::vector<int>{-1}));
}

TEST_F(DebugInput, SetInputReadsHexadecimalText) {
  const struct {
    std::string request;
    int held;
  } rows[] = {
      {"{\"cmd\":\"set_input\",\"id\":1,\"buttons\":\"4000\"}", 0x4000},
      {"{\"cmd\":\"set_input\",\"id\":1,\"buttons\":16384}", 0x4000},  // bare decimal, rewritten as 0x4000
      {"{\"cmd\":\"set_input\",\"id\":1,\"buttons\":\"0xFFFE\"}", 0xFFFE},
      {"{\"cmd\":\"set_input\",\"id\":1,\"buttons\":\"0Xbeef\"}", 0xBEEF},
  };
  // Nothing is cleared between the rows, so each command has to replace the word the previous one
  // left held.
  for (const auto& r : rows) {
    EXPECT_EQ(ask(r.request), ok_answer(1)) << r.request;
    // Three reads are one more than a default press lasts, so a word that ran out like a press
    // would give -1 here.
    EXPECT_EQ(reads(3), (std::vector<int>{r.held, r.held, r.held})) << r.request;
  }
  EXPECT_EQ(ask("{\"cmd\":\"set_input\",\"id\":2}"), error_answer(2, "missing buttons"));
}

TEST_F(DebugInput, SticksAreClampedAndReleasedByACommandWithoutThem) {
  int valid = 0;
  EXPECT_EQ(ask("{\"cmd\":\"press\",\"id\":1,\"buttons\":1,\"lx\":300}"), ok_answer(1));
  // The word packs lx in bits 0-7, ly in 8-15, rx in 16-23 and ry in 24-31.
  EXPECT_EQ(axes(&valid), 0x808080FFu);  // lx 255, ly/rx/ry centred at 128
  EXPECT_EQ(valid, 1);
  // A negative value counts as absent and is not clamped to 0: ry -3 becomes 128, while the
  // explicit ly 0 stays 0.
  EXPECT_EQ(ask("{\"cmd\":\"set_input\",\"id\":1,\"buttons\":\"0\",\"ly\":0,\"rx\":17,\"ry\":-3}"), ok_answer(1));
  EXPECT_EQ(axes(&valid), 0x80110080u);  // lx 128, ly 0, rx 17, ry 128
  EXPECT_EQ(valid, 1);
  // Naming one stick overrides all four, and naming none ends the override. The word itself is not
  // checked after that, only the valid flag.
  EXPECT_EQ(ask("{\"cmd\":\"set_input\",\"id\":1,\"buttons\":\"0\"}"), ok_answer(1));
  axes(&valid);
  EXPECT_EQ(valid, 0);
}

TEST_F(DebugInput, RouteStepsThenTheOverride) {
  EXPECT_EQ(ask("{\"cmd\":\"input_route_start\",\"id\":1}"), error_answer(1, "input route is empty"));
  EXPECT_EQ(ask("{\"cmd\":\"input_route_append\",\"id\":2,\"frames\":3,\"buttons\":1}"),
            "{\"id\":2,\"ok\":true,\"steps\":1}\n\n");
  EXPECT_EQ(ask("{\"cmd\":\"input_route_append\",\"id\":3,\"frames\":1,\"buttons\":\"0x2\"}"),
            "{\"id\":3,\"ok\":true,\"steps\":2}\n\n");
  EXPECT_EQ(ask("{\"cmd\":\"set_input\",\"id\":4,\"buttons\":\"0x0100\",\"lx\":1}"), ok_answer(4));
  EXPECT_EQ(ask("{\"cmd\":\"input_route_start\",\"id\":5}"),
            "{\"id\":5,\"ok\":true,\"steps\":2,\"start_frame\":0}\n\n");
  // The remaining count covers the current step, not the whole route: it is 3 here although the
  // two steps last four frames together.
  EXPECT_EQ(ask("{\"cmd\":\"input_route_status\",\"id\":6}"),
            "{\"id\":6,\"ok\":true,\"active\":true,\"steps\":2,\"index\":0,\"remaining\":3}\n\n");
  EXPECT_EQ(ask("{\"cmd\":\"input_route_append\",\"id\":7,\"frames\":1,\"buttons\":1}"),
            error_answer(7, "input route is active"));
  int valid = 1;
  axes(&valid);
  EXPECT_EQ(valid, 0);  // starting the route dropped the stick override
  // The start also dropped the held word, so the route falls back to none.
  EXPECT_EQ(reads(5), (std::vector<int>{1, 1, 1, 2, -1}));
  // A route that ran to its end keeps its steps and leaves index equal to their number, so it can
  // be started again without appending.
  EXPECT_EQ(ask("{\"cmd\":\"input_route_status\",\"id\":8}"),
            "{\"id\":8,\"ok\":true,\"active\":false,\"steps\":2,\"index\":2,\"remaining\":0}\n\n");
  // A press during a stopped route takes effect; a restarted route wins over it.
  EXPECT_EQ(ask("{\"cmd\":\"input_route_start\",\"id\":9}"),
            "{\"id\":9,\"ok\":true,\"steps\":2,\"start_frame\":0}\n\n");
  // One read uses one of the first step's three frames, so the stop below arrives in the middle of
  // a step.
  EXPECT_EQ(reads(1), (std::vector<int>{1}));
  EXPECT_EQ(ask("{\"cmd\":\"input_route_stop\",\"id\":10}"), ok_answer(10));
  // Stopping puts index back to 0, unlike running out, which left it at 2. The steps are kept in
  // both cases.
  EXPECT_EQ(ask("{\"cmd\":\"input_route_status\",\"id\":11}"),
            "{\"id\":11,\"ok\":true,\"active\":false,\"steps\":2,\"index\":0,\"remaining\":0}\n\n");
  EXPECT_EQ(ask("{\"cmd\":\"press\",\"id\":12,\"buttons\":64,\"frames\":1}"), ok_answer(12));
  EXPECT_EQ(reads(2), (std::vector<int>{64, -1}));
}

TEST_F(DebugInput, AppendChecksInOrderAndTheRouteHoldsAtMost4096Steps) {
  const struct {
    std::string request;
    std::string answer;
  } rows[] = {
      {"{\"cmd\":\"input_route_append\",\"id\":1,\"buttons\":1}", error_answer(1, "frames must be positive")},
      {"{\"cmd\":\"input_route_append\",\"id\":1,\"frames\":0,\"buttons\":1}", error_answer(1, "frames must be positive")},
      {"{\"cmd\":\"input_route_append\",\"id\":1,\"frames\":2}", error_answer(1, "buttons must be a 16-bit pad word")},
      {"{\"cmd\":\"input_route_append\",\"id\":1,\"frames\":2,\"buttons\":65536}",
       error_answer(1, "buttons must be a 16-bit pad word")},
  };
  // None of these refusals may add a step, because the loop below expects the first accepted
  // append to answer with a count of 1.
  for (const auto& r : rows) EXPECT_EQ(ask(r.request), r.answer) << r.request;
  // 65535 is the largest word accepted, one below the 65536 refused above.
  for (int i = 1; i <= 4096; i++) {
    const std::string got = ask("{\"cmd\":\"input_route_append\",\"id\":2,\"frames\":1,\"buttons\":65535}");
    if (got != "{\"id\":2,\"ok\":true,\"steps\":" + std::to_string(i) + "}\n\n") {
      ADD_FAILURE() << "step " << i << ": " << got;
      // Every later count would be wrong as well, so the first mismatch ends the loop instead of
      // reporting thousands of failures.
      break;
    }
  }
  EXPECT_EQ(ask("{\"cmd\":\"input_route_append\",\"id\":3,\"frames\":1,\"buttons\":1}"),
            error_answer(3, "input route is full"));
  EXPECT_EQ(ask("{\"cmd\":\"input_route_clear\",\"id\":4}"), ok_answer(4));
  EXPECT_EQ(ask("{\"cmd\":\"input_route_status\",\"id\":5}"),
            "{\"id\":5,\"ok\":true,\"active\":false,\"steps\":0,\"index\":0,\"remaining\":0}\n\n");
}

TEST_F(DebugInput, PadStatusReportsTheOverride) {
  EXPECT_EQ(ask("{\"cmd\":\"press\",\"id\":1,\"buttons\":16,\"lx\":300}"), ok_answer(1));
  // No getter has been called since the press, so both of its default frames are still left, and
  // asking for the status does not use one up.
  const std::string got = ask("{\"cmd\":\"pad_status\",\"id\":2}");
  const std::string head = "{\"id\":2,\"ok\":true,\"pad\":\"0x";
  const std::string tail =
      ",\"override\":16,\"override_frames\":2,\"override_axes\":[255,128,128,128],\"override_axes_valid\":true}\n\n";
  // Fatal because the subtraction below is unsigned: with an answer shorter than the tail it would
  // wrap around and substr would throw.
  ASSERT_GT(got.size(), head.size() + tail.size());
  EXPECT_EQ(got.compare(0, head.size(), head), 0) << got;
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << got;
  EXPECT_NE(got.find("\"slot0\":{\"buttons\":\"0x"), std::string::npos) << got;
  EXPECT_NE(got.find("\"slot1\":{\"buttons\":\"0x"), std::string::npos) << got;
}

}  // namespace
