// The pacing and profiling commands through a loopback client against an
// in-process server whose emulation thread only polls. Expected answers are
// written out by hand from the command rules; each answer is also read back
// through Python's json module.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "debug/diag_hooks.h"
#include "debug/latency_ring.h"
#include "host/host_frame.h"
#include "host/perf_probes.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/in_process_server.h"

namespace {

using PacingCommands = InProcessServer;

// Sends windows below, above and inside the accepted range, and one request without a window, then
// checks each answer both as parsed JSON and as raw text.
TEST_F(PacingCommands, PhaseProfileClampsItsWindowAndItsCountsAddUp) {
  struct Row {
    const char* request;
    int window;
  };
  // The window is held to 1 through 62 seconds: 0 and -7 become 1, and 100 becomes 62. Leaving it
  // out gives 10.
  for (const Row& r : {Row{R"({"cmd":"phase_profile","id":1,"window":0})", 1},
                       Row{R"({"cmd":"phase_profile","id":1,"window":100})", 62},
                       Row{R"({"cmd":"phase_profile","id":1})", 10},
                       Row{R"({"cmd":"phase_profile","id":1,"window":-7})", 1}}) {
    const std::string a = ask(r.request);
    EXPECT_EQ(py(a, "d['window_s']"), std::to_string(r.window)) << a;
    // The sum is compared within a single answer, so it holds however many samples the server has
    // taken by then.
    EXPECT_EQ(py(a, "d['interp_samples']+d['native_samples']+d['static_samples']+d['gpu_samples']+"
                    "d['other_samples']==d['samples'] and d['id']==1 and d['ok']"),
              "true")
        << a;
    // regex_match covers the whole answer, which pins the order of the leading fields, the four
    // decimals of the share and the single closing newline. The fields in the middle are left open
    // by ".*".
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(\{"id":1,"ok":true,"window_s":\d+,"samples":\d+,"interp_samples":\d+,)"
                                               R"("interp_share":\d\.\d{4},.*,"interp_total":\d+\}\n)")))
        << a;
  }
}

TEST_F(PacingCommands, PhaseHotNamesTheChosenTable) {
  struct Row {
    const char* request;
    const char* set;
  };
  // "static" and its short form "s" choose the static table. A missing or unknown name such as
  // "xyz" falls back to native instead of giving an error, and the extreme "top" values 0 and 1000
  // are accepted as well.
  for (const Row& r : {Row{R"({"cmd":"phase_hot","id":2})", "native"},
                       Row{R"({"cmd":"phase_hot","id":2,"set":"static"})", "static"},
                       Row{R"({"cmd":"phase_hot","id":2,"set":"s"})", "static"},
                       Row{R"({"cmd":"phase_hot","id":2,"set":"native","top":0})", "native"},
                       Row{R"({"cmd":"phase_hot","id":2,"set":"xyz","top":1000})", "native"}}) {
    const std::string a = ask(r.request);
    // rfind with position 0 can match only at the very start, so this is a prefix test. The sample
    // total after the prefix is not fixed.
    EXPECT_EQ(a.rfind(std::string("{\"id\":2,\"ok\":true,\"set\":\"") + r.set + "\",\"phase_samples_total\":", 0), 0u)
        << a;
    // The result is printed as JSON, which is why the expected type name carries its own quotes.
    EXPECT_EQ(py(a, "type(d['top']).__name__"), "\"list\"") << a;
  }
}

TEST_F(PacingCommands, FixedAnswers) {
  g_diag_hooks.stack_profile_json = stack_profile_json;
  // The id is part of this prefix, so it fits only rows that send id 4.
  const std::string e = "{\"id\":4,\"ok\":false,\"error\":";
  struct Row {
    const char* request;
    std::string answer;
  };
  // These answers are those of rings and profiles that hold nothing yet, so each can be written
  // out in full. An oversized count (99999) is no error and returns the same empty list as a
  // request without one. An empty "targets" and a missing one also give the same answer.
  const Row rows[] = {
      {R"({"cmd":"starv_ring","id":3,"count":99999,"kind":2})",
       "{\"id\":3,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n"},
      {R"({"cmd":"starv_ring","id":3})", "{\"id\":3,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n"},
      {R"({"cmd":"vk_perf","id":5,"count":3})", "{\"id\":5,\"ok\":true,\"vk_perf\":[]}\n"},
      {R"({"cmd":"ce_profile","id":6})",
       "{\"id\":6,\"ok\":true,\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,"
       "\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}}\n"},
      {R"({"cmd":"xprobe_arm","id":7,"frame_trip":0,"stk_kb":0})",
       "{\"id\":7,\"ok\":true,\"frame_trip\":0,\"stk_kb\":0,\"warmup\":0}\n"},
      {R"({"cmd":"xprobe_watch","id":8,"targets":""})",
       "{\"id\":8,\"ok\":true,\"count\":0,\"watching\":[],\"note\":\"no targets watched - the xprobe watched dump "
       "will be empty regardless of what the game calls; pass targets=0x... to watch\"}\n"},
      {R"({"cmd":"xprobe_watch","id":8})",
       "{\"id\":8,\"ok\":true,\"count\":0,\"watching\":[],\"note\":\"no targets watched - the xprobe watched dump "
       "will be empty regardless of what the game calls; pass targets=0x... to watch\"}\n"},
      {R"({"cmd":"frame_perf","id":4})",
       e + "\"no frame_perf samples (GL timer queries unavailable, or no GL frames yet)\"}\n"},
  };
  for (const Row& r : rows) {
    const std::string a = ask(r.request);
    EXPECT_EQ(a, r.answer) << r.request;
    // The comparison above would also accept a hand-written answer that is not valid JSON. Reading
    // the id back through the parser rules that out.
    EXPECT_NE(py(a, "d['id']"), "PARSE_ERROR") << a;
  }
}

TEST_F(PacingCommands, TheStackProfileComesFromTheHostFrame) {
  g_diag_hooks.stack_profile_json = stack_profile_json;
  // With the sequence at 0 no samples are stored, hence count 0 and an empty list. The other three
  // globals appear directly in the answer as f, kb and max_kb.
  g_stack_prof_seq = 0;
  g_stack_frame_now = 12;
  g_stack_used_now_kb = 40;
  g_stack_used_max_kb = 44;
  EXPECT_EQ(ask(R"({"cmd":"stack_profile","id":9})"),
            "{\"id\":9,\"ok\":true,\"sp\":{\"now\":{\"f\":12,\"kb\":40},\"max_kb\":44,\"stride\":128,\"count\":0,"
            "\"samples\":[]}}\n");
  // The command reaches the profile only through this hook. Without it the answer is an error,
  // even though the globals still hold their values.
  g_diag_hooks.stack_profile_json = nullptr;
  EXPECT_EQ(ask(R"({"cmd":"stack_profile","id":9})"), "{\"id\":9,\"ok\":false,\"error\":\"no stack profile\"}\n");
}

TEST_F(PacingCommands, TheLatencyAnswerWrapsTheRingsSummaryAndFrames) {
  // The reset comes first because the ring is shared state, and the prefix below expects 0 frames.
  latency_ring_reset();
  latency_ring_set_backend("software");
  latency_ring_set_present_mode(1);
  const std::string plain = ask(R"({"cmd":"latency","id":10})");
  EXPECT_EQ(plain.rfind("{\"id\":10,\"ok\":true,\"summary\":{\"backend\":\"software\",\"present_mode\":1,\"frames\":0,", 0),
            0u)
      << plain;
  // Without "raw" there must be no "frames" key. Sorting makes the check independent of key order.
  EXPECT_EQ(py(plain, "sorted(d.keys())"), "[\"id\", \"ok\", \"summary\"]");
  // Two frames are begun but only one is asked for: the summary still counts 2, while the list
  // holds one entry, the frame numbered 1. It was begun and nothing more, so its paced value reads
  // -1.0.
  latency_ring_frame_begin();
  latency_ring_frame_begin();
  const std::string raw = ask(R"({"cmd":"latency","id":10,"raw":1,"count":1})");
  EXPECT_EQ(py(raw, "[d['summary']['frames'], len(d['frames']), d['frames'][0]['f'], d['frames'][0]['paced']]"),
            "[2, 1, 1, -1.0]")
      << raw;
}

TEST_F(PacingCommands, PaceStateIsOneLineThenAnEmptyLine) {
  const std::string a = ask(R"({"cmd":"pace_state","id":11})");
  // The custom delimiter is needed because the pattern itself contains a parenthesis followed by a
  // quote, which would end a plain raw string. The two newlines at the end are the answer line and
  // the empty line after it.
  EXPECT_TRUE(std::regex_match(
      a, std::regex(R"re(\{"id":11,"ok":true,"sio_model":"(cycle_paced|access_legacy)","sio_quantum_cycles":\d+,)re"
                    R"re("timing_active":\d+,.*,"bus_owner":"(none|card|pad|unknown)",.*)re"
                    R"re("cross_device_pad_during_card":\d+\}\n\n)re")))
      << a;
  // Counts the top-level keys, so a field added to or removed from the answer has to be matched
  // here, including those the pattern skips with ".*".
  EXPECT_EQ(py(a, "len(d)"), "19");
}

TEST_F(PacingCommands, XprobeAnswersWrapTheProbesReport) {
  const std::string a = ask(R"({"cmd":"xprobe","id":12})");
  // Only the wrapper is fixed here. The parse below then shows that the report embedded in it
  // leaves the whole answer valid JSON.
  EXPECT_EQ(a.rfind("{\"id\":12,\"ok\":true,\"xprobe\":", 0), 0u) << a;
  EXPECT_EQ(py(a, "d['ok']"), "true") << a;
}

}  // namespace
