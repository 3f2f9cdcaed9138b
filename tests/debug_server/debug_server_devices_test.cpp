// The CD-ROM, DMA, disc-speed, SPU and audio, MDEC and FMV, and GTE commands
// through a loopback client against an in-process server whose emulation
// thread only polls. The device rings are fed through the devices' own
// recorders; answers are read back with Python's json module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "debug/audio_trace.h"
#include "debug/debug_server.h"
#include "debug_server/debug_server_mdec.h"
#include "devices/dma.h"
#include "devices/dma_state.h"
#include "devices/mdec.h"
#include "devices/spu.h"
#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "host/frame_decisions.h"
#include "host/frontend_config.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/in_process_server.h"
#include "tests/debug_server/py_checks.h"

namespace {

// Every test in this fixture shares process-wide rings and switches with the others. SetUp empties
// the CD-ROM, DMA, MDEC, SPU and audio records so that the tests can expect exact totals. The
// load-transition ring is not emptied here, so its test measures against the reported total
// instead.
class DeviceCommands : public InProcessServer {
 protected:
  DeviceCommands() { answer_timeout_ms_ = 60000; }
  void SetUp() override {
    // A fatal assertion inside start_server returns only from that helper. This wrapper makes
    // SetUp return as well, and gtest then skips the test body but still runs TearDown.
    ASSERT_NO_FATAL_FAILURE(start_server());
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
    dma_init();
    mdec_debug_clear();
    spu_event_reset();
    audio_trace_init();
    // Polling starts last, so the rings are already empty when the emulation thread begins to
    // serve requests.
    start_polling();
  }
  void TearDown() override {
    InProcessServer::TearDown();
    // The pointer is global and outlives the test. Left set, it would make the "no cpu" row of
    // ClampAndKeyRules depend on which test ran before it.
    debug_cpu_ptr = nullptr;
  }

  // Records one sector whose bytes count up from the low byte of its LBA, so the data identifies
  // the sector: LBA 16 starts 10 11 12 13, which is the hex text a row below expects.
  static void sector(int32_t lba) {
    uint8_t bytes[128];
    for (int i = 0; i < 128; i++) bytes[i] = (uint8_t)(lba + i);
    cdr::sector_history_record(lba, bytes, 2048, true, false);
  }
};

// The switches and clamps, each request's answer read by Python. The rows run
// in order: a switch's later rows see what the earlier ones set.
TEST_F(DeviceCommands, ClampAndKeyRules) {
  // These become seq 0, 1 and 2. LBA 16 is recorded twice so that a filter on it must list both,
  // and LBA 10 is there because "10" read as hexadecimal would pick 16 instead.
  sector(10);
  sector(16);
  sector(16);
  // The parameters are minute, second and sector in BCD. 00:02:16 is 2 * 75 + 16 = 166 sectors,
  // less the 150 of the lead-in offset, which gives LBA 16.
  const uint8_t setloc[3] = {0x00, 0x02, 0x16};
  cdr::command_history_record('C', 0x02, setloc, 3);
  cdr::command_history_record('C', 0x06, nullptr, 0);
  spu_event_record(SPU_EV_KEY_ON, 0, 0x1000);
  // Kind 9 has no name in the listing and must come out as "?", as must kind 11 of the audio
  // events below.
  spu_event_record(9, 1, 0x2000);
  audio_trace_event(11, 1, 2);
  audio_trace_event(2, 0, 7);
  // The dma_trace_dump row expects this single entry with ch 4294967295, which is 0xFFFFFFFF
  // printed as an unsigned number.
  dma_trace_dicr_write(0x00FF0000u, 0xFFFFFFFFu, 0, 0);
  // Five reads, LBA 20 to 24. With tail 3 and lba_hi 23, the tail first picks 22, 23 and 24, and
  // the filter then drops 24. The answer's count therefore stays 3 while two entries are listed.
  for (int32_t lba = 20; lba < 25; lba++) dma_cd_log_append(lba, 0x80010000u + (uint32_t)lba * 0x800u, 2048);
  // With 1000 events, a request without a count lists the newest 256, so it starts at seq 1000 -
  // 256 = 744. Seq 16 must still be held for the row that asks from "0x10".
  for (int i = 0; i < 1000; i++) mdec_debug_record(MDEC_EV_CMD_BEGIN, (uint32_t)i);

  struct Row {
    const char* request;
    const char* expr;
    // The text py gives back for the expression, in JSON form: strings carry their quotes, and
    // true and false are lower case.
    const char* want;
  };
  // Rates of 10000, 0 and -3 all end as 4096, while 7 is kept. A nonzero turbo switch value is
  // stored as 1, and a request without "n" reports the setting unchanged. A count of 0 still lists
  // one entry in the history, event and trace rows that hold any. The MDEC range excludes its
  // upper end, which is cut to the total: 998 to 5000 becomes 998 to 1000 and gives two entries.
  const Row rows[] = {
      {R"({"cmd":"cdrom_instant_rate","id":1,"n":10000})", "d['instant_max_per_frame']", "4096"},
      {R"({"cmd":"cdrom_instant_rate","id":2,"n":0})", "d['instant_max_per_frame']", "4096"},
      {R"({"cmd":"cdrom_instant_rate","id":3,"n":-3})", "d['instant_max_per_frame']", "4096"},
      {R"({"cmd":"cdrom_instant_rate","id":4,"n":7})", "d['instant_max_per_frame']", "7"},
      {R"({"cmd":"turbo_loads","id":5,"n":1})", "d['enabled']", "1"},
      {R"({"cmd":"turbo_loads","id":6,"n":2})", "d['enabled']", "1"},
      {R"({"cmd":"turbo_loads","id":7,"n":0})", "d['enabled']", "0"},
      {R"({"cmd":"turbo_loads","id":8})", "d['enabled']", "0"},
      {R"({"cmd":"turbo_audio_sink","id":9,"n":1})", "d['enabled']", "1"},
      {R"({"cmd":"turbo_audio_sink","id":10,"n":5})", "d['enabled']", "1"},
      {R"({"cmd":"turbo_audio_sink","id":11,"n":0})", "d['enabled']", "0"},
      // "lba" as quoted text is hexadecimal; a bare number keeps its value.
      {R"({"cmd":"cdrom_sector_history","id":12,"lba":"10"})", "[e['lba'] for e in d['entries']]", "[16, 16]"},
      {R"({"cmd":"cdrom_sector_history","id":13,"lba":10})", "[e['lba'] for e in d['entries']]", "[10]"},
      {R"({"cmd":"cdrom_sector_history","id":14,"count":0})", "[d['total'], d['emitted'], d['entries'][0]['seq']]",
       "[3, 1, 2]"},
      {R"({"cmd":"cdrom_sector_history","id":15,"lba":"0x10","count":1})", "d['entries'][0]['hex'][:8]",
       "\"10111213\""},
      {R"({"cmd":"cdrom_command_history","id":16,"count":0})", "[d['emitted'], d['entries'][0]['cmd']]",
       "[1, \"0x06\"]"},
      {R"({"cmd":"cdrom_command_history","id":17,"frame_lo":1})", "d['emitted']", "0"},
      {R"({"cmd":"dma_trace_dump","id":18})", "[(e['kind'], e['ch']) for e in d['entries']]",
       "[[\"write\", 4294967295]]"},
      {R"({"cmd":"cd_read_log","id":19,"max_entries":0})", "[d['total'], d['count'], d['entries']]", "[5, 5, []]"},
      {R"({"cmd":"cd_read_log","id":20,"tail":3,"lba_hi":23})", "[d['count'], [e['lba'] for e in d['entries']]]",
       "[3, [22, 23]]"},
      {R"({"cmd":"cdrom_timing_dump","id":21,"lba_lo":100,"lba_hi":50})", "d['entries']", "[]"},
      {R"({"cmd":"cd_overwrite","id":22})", "[d['overwrites'], d['first'], d['last']]",
       "[0, {\"prev_int\": 0, \"new_int\": 0, \"frame\": 0}, {\"prev_int\": 0, \"new_int\": 0, \"frame\": 0}]"},
      {R"({"cmd":"cdrom_bursts","id":23,"count":500})", "[d['total'], d['bursts']]", "[0, []]"},
      {R"({"cmd":"spu_events","id":24,"count":0})", "[d['total'], d['count'], d['events'][0]['kind']]",
       "[2, 1, \"?\"]"},
      {R"({"cmd":"spu_events","id":25})", "[d['count'], [e['kind'] for e in d['events']]]", "[2, [\"KEYON\", \"?\"]]"},
      {R"({"cmd":"audio_events","id":26})", "[d['count'], [e['kind'] for e in d['events']]]",
       "[2, [\"?\", \"RENDER\"]]"},
      {R"({"cmd":"mdec_trace","id":27})", "[d['total'], d['seq_lo'], d['seq_hi'], d['emitted'], "
                                          "d['entries'][0]['seq'], d['entries'][-1]['seq']]",
       "[1000, 744, 1000, 256, 744, 999]"},
      {R"({"cmd":"mdec_trace","id":28,"count":0,"seq_lo":"0x10"})", "[d['emitted'], d['entries'][0]['seq']]",
       "[1, 16]"},
      {R"({"cmd":"mdec_trace","id":29,"seq_hi":"5000","seq_lo":998})", "[d['seq_lo'], d['seq_hi'], d['emitted']]",
       "[998, 1000, 2]"},
      {R"({"cmd":"gte_ring_dump","id":30,"count":1000})", "[d['total'], d['emitted'], d['entries']]", "[0, 0, []]"},
      {R"({"cmd":"gte_intpl_dump","id":31,"offset":-7})", "[d['offset'], d['entries']]", "[0, []]"},
      {R"({"cmd":"gte_intpl_dump","id":32,"offset":5})", "d['offset']", "5"},
      {R"({"cmd":"gte_latch_dump","id":33,"count":0})", "[d['latch_total'], d['emitted']]", "[0, 0]"},
      {R"({"cmd":"gte_frame_stats","id":34})", "[d['emitted'], d['frames']]", "[0, []]"},
      {R"({"cmd":"gte_state","id":35})", "[d['ok'], d['error']]", "[false, \"no cpu\"]"},
      {R"({"cmd":"fmv_state","id":36})", "d['config_path']", "\"(null)\""},
      {R"({"cmd":"audio_wav","id":37})", "[d['ok'], d['err']]", "[false, \"missing path\"]"},
      {R"({"cmd":"audio_wav","id":38,"path":"empty.wav"})", "[d['ok'], d['err']]",
       "[false, \"dump failed (bad tap/path or empty ring)\"]"},
  };
  // A failed row does not stop the ones after it. The request is printed with the failure because
  // all rows share this line.
  for (const Row& row : rows) EXPECT_EQ(py(ask(row.request), row.expr), row.want) << row.request;
  // The globals are read directly to show that the answers above reported real state: the last
  // turbo_loads value set was 0, and the last rate was 7.
  EXPECT_EQ(g_turbo_loads_enabled, 0);
  EXPECT_EQ(cdrom_get_instant_rate(), 7);
  EXPECT_FALSE(std::filesystem::exists("empty.wav"));

  EXPECT_EQ(py(ask(R"({"cmd":"dma_state","id":39})"), "[c['ch'] for c in d['channels']]"),
            "[0, 1, 2, 3, 4, 5, 6]");
  // The one-line answers of the timing and switch commands end with an empty
  // line.
  for (const char* c : {"cdrom_timing", "cdrom_instant_rate", "turbo_loads", "turbo_audio_sink", "cd_overwrite"}) {
    const std::string a = ask(std::string("{\"cmd\":\"") + c + "\",\"id\":44}");
    // The size test keeps the unsigned subtraction from wrapping on an answer shorter than three
    // characters, which would make substr throw instead of failing the comparison.
    EXPECT_EQ(a.substr(a.size() < 3 ? 0 : a.size() - 3), "}\n\n") << c;
  }
  EXPECT_EQ(py(ask(R"({"cmd":"spu_events_reset","id":40})"), "d['ok']"), "true");
  EXPECT_EQ(py(ask(R"({"cmd":"spu_events","id":41})"), "[d['total'], d['count'], d['events']]"), "[0, 0, []]");
  EXPECT_EQ(py(ask(R"({"cmd":"mdec_trace_clear","id":42})"), "d['ok']"), "true");
  EXPECT_EQ(py(ask(R"({"cmd":"mdec_state","id":43})"), "d['trace_total']"), "0");
}

// A ring written past its capacity keeps the newest entries: the trace dump
// starts at the oldest held one however large the count.
TEST_F(DeviceCommands, TraceBeyondCapacityListsFromTheOldestHeld) {
  // Exactly 1000 entries are overwritten, so the oldest one held is seq 1000.
  const uint32_t writes = kCdTraceEntries + 1000;
  // Each entry's value is its own sequence number, so the values alone show which entries were
  // listed. The last two of the 66536 writes are 66534 and 66535, or 0x103E6 and 0x103E7.
  for (uint32_t i = 0; i < writes; i++) cdr::trace_record('W', 0x1F801801u, i, 1);
  const std::string all = ask(R"({"cmd":"cdrom_trace_dump","id":1,"count":100000})");
  EXPECT_EQ(py(all, "[d['total'], d['oldest'], d['entries'][0]['seq'], d['entries'][0]['kind'], "
                    "d['emitted'] == len(d['entries']) > 1000]"),
            "[" + std::to_string(writes) + ", 1000, 1000, \"write\", true]");
  const std::string tail = ask(R"({"cmd":"cdrom_trace_dump","id":2,"count":2})");
  EXPECT_EQ(py(tail, "[e['val'] for e in d['entries']]"), R"(["0x000103E6", "0x000103E7"])");
  EXPECT_EQ(py(ask(R"({"cmd":"cdrom_trace_clear","id":3})"), "d['ok']"), "true");
  EXPECT_EQ(py(ask(R"({"cmd":"cdrom_trace_dump","id":4})"), "[d['total'], d['entries']]"), "[0, []]");
}

// Entries as long as the controller's fields allow still come whole: a
// listing stops before an entry its buffer cannot hold, at every count.
TEST_F(DeviceCommands, LongEntriesNeverCutTheListing) {
  // The controller state is global, so both fields are saved and put back. The extreme values are
  // in place only while the 40 entries are recorded, not while the requests are answered.
  const int32_t read_delay = cdr::g_cdrom.read_delay;
  const uint8_t index = cdr::g_cdrom.index_reg;
  cdr::g_cdrom.read_delay = -2000000000;
  cdr::g_cdrom.index_reg = 255;
  for (int i = 0; i < 40; i++) cdr::trace_record('X', 0xFFFFFFFFu, 0xFFFFFFFFu, 255);
  cdr::g_cdrom.read_delay = read_delay;
  cdr::g_cdrom.index_reg = index;
  std::ofstream answers(dir_.file("long.txt"));
  // The count doubles as the request id, which lets the Python check compare the entries listed
  // with the number asked for.
  for (int count = 1; count <= 40; count++)
    answers << ask("{\"cmd\":\"cdrom_trace_dump\",\"id\":" + std::to_string(count) + ",\"count\":" +
                   std::to_string(count) + "}");
  // Closing flushes the file, so that Python reads every line.
  answers.close();
  // A listing cut in the middle of an entry would fail json.loads. Fewer entries than asked for
  // are accepted, but there must be at least one and "emitted" must match the list.
  EXPECT_EQ(python(dir_.path(),
                   "import json, sys\n"
                   "ds = [json.loads(l) for l in open(sys.argv[1])]\n"
                   "print(len(ds), all(1 <= d['emitted'] == len(d['entries']) <= d['id'] for d in ds))\n",
                   {"long.txt"}),
            "40 True");
}

// Captured CD-ROM transfers list from the oldest held unless "newest" asks
// for the last ones.
TEST_F(DeviceCommands, CdromDmaHistoryListsOldestFirstUnlessNewestIsAsked) {
  for (uint32_t i = 0; i < 5; i++) {
    // Each capture is 512 words, or 2048 bytes, so it closes at its start plus 0x800, where the
    // next one opens. The five get seq 0 to 4.
    dma_cdrom_capture_open(0x00010000u + i * 0x800u, 512);
    dma_cdrom_capture_close(0x00010000u + i * 0x800u + 2048, 1);
  }
  EXPECT_EQ(py(ask(R"({"cmd":"dma_cdrom_history","id":1,"count":2})"), "[d['total'], [e['seq'] for e in d['entries']]]"),
            "[5, [0, 1]]");
  // "newest" changes which entries are picked, not their order: 3 still comes before 4.
  EXPECT_EQ(py(ask(R"({"cmd":"dma_cdrom_history","id":2,"count":2,"newest":1})"), "[e['seq'] for e in d['entries']]"),
            "[3, 4]");
}

// The host frame's load-transition edges reach load_transitions through the
// port table the host fills: only changes are edges, newest last.
TEST_F(DeviceCommands, LoadTransitionsComeFromTheHostRing) {
  // This call may or may not count as an edge, depending on what the ring saw earlier. The calls
  // for frames 101 and 103 change the flags and must count, while 102 repeats 101 and must not.
  // Hence the total is checked as at least 2, and the newest edge as total - 1.
  load_transition_note(100, 1000, 0, 0, 0);
  load_transition_note(101, 1016, 1, 1, 1);
  load_transition_note(102, 1033, 1, 1, 1);
  load_transition_note(103, 1050, 0, 0, 0);
  const std::string a = ask(R"({"cmd":"load_transitions","id":1,"count":2})");
  EXPECT_EQ(py(a, "[d['total'] >= 2, [(e['frame'], e['host_ms'], e['read'], e['load'], e['turbo']) for e in "
                  "d['edges']], d['edges'][1]['seq'] == d['total'] - 1]"),
            "[true, [[101, 1016, 1, 1, 1], [103, 1050, 0, 0, 0]], true]");
}

// gte_state lists the CPU record's 32 control and 32 data registers once a
// record is registered.
TEST_F(DeviceCommands, GteStateListsTheRegisteredRecord) {
  // Static because debug_cpu_ptr stays set until TearDown, after this function has returned, and
  // the server may still be polling then.
  static CPUState cpu{};
  for (uint32_t i = 0; i < 32; i++) {
    // Different top digits tell the two register files apart, and the low bits carry the index:
    // control register 31 reads 0xC000001F.
    cpu.gte_ctrl[i] = 0xC0000000u + i;
    cpu.gte_data[i] = 0xD0000000u + i;
  }
  debug_cpu_ptr = &cpu;
  const std::string a = ask(R"({"cmd":"gte_state","id":1})");
  EXPECT_EQ(py(a, "[len(d['gte_ctrl']), len(d['gte_data']), d['gte_ctrl'][31], d['gte_data'][0]]"),
            R"([32, 32, "0xC000001F", "0xD0000000"])");
}

// audio_wav's "start" as quoted 0x10 and as the bare number 16 begin at the
// same frame; Python's wave module reads what was written.
TEST_F(DeviceCommands, AudioWavStartKeysAgree) {
  std::vector<int16_t> ramp(2 * 64);
  for (int i = 0; i < 64; i++) {
    // Left holds the frame number and right its negative, so the samples show where a dump began.
    // Starting at frame 16, the first pair is 16, -16.
    ramp[2 * i] = (int16_t)i;
    ramp[2 * i + 1] = (int16_t)-i;
  }
  // The length is in stereo frames, not samples: 64 frames from 128 values.
  audio_trace_pcm(0, ramp.data(), 64);
  const std::string cwd = std::filesystem::current_path().string();
  // The server runs in this process and resolves the relative WAV path against the working
  // directory. That directory is process-wide, so it is changed only around the two requests and
  // then restored.
  std::filesystem::current_path(dir_.path());
  const std::string quoted = ask(R"({"cmd":"audio_wav","id":1,"path":"a.wav","start":"0x10","count":"4"})");
  const std::string bare = ask(R"({"cmd":"audio_wav","id":2,"path":"b.wav","start":16,"count":4})");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(py(quoted, "[d['frames'], d['rate'], d['tap_total']]"), "[4, 44100, 64]");
  EXPECT_EQ(py(bare, "d['frames']"), "4");
  EXPECT_EQ(python(dir_.path(),
                   "import sys, wave, struct\n"
                   "out = []\n"
                   "for p in sys.argv[1:]:\n"
                   "    w = wave.open(p, 'rb')\n"
                   "    out.append((w.getnchannels(), w.getsampwidth(), w.getframerate(),"
                   " struct.unpack('<8h', w.readframes(4))))\n"
                   "print(out[0] == out[1], out[0])\n",
                   {"a.wav", "b.wav"}),
            "True (2, 2, 44100, (16, -16, 17, -17, 18, -18, 19, -19))");
}

// Every command of these families answers JSON that Python parses, the
// multi-line answers once their lines are joined.
TEST_F(DeviceCommands, EveryAnswerParses) {
  // One entry or more goes into most of the rings first, so that the check parses formatted
  // entries and not just empty lists.
  sector(16);
  cdr::command_history_record('Q', 0x1B, nullptr, 0);
  cdr::trace_record('S', 0, 16, 0);
  dma_trace_dicr_write(0, 0xFFFFFFFFu, 0, 0);
  dma_cdrom_capture_open(0x00010000u, 512);
  dma_cdrom_capture_word(0x11223344u);
  dma_cdrom_capture_close(0x00010800u, 1);
  dma_cd_log_append(16, 0x80010000u, 2048);
  spu_event_record(SPU_EV_KEY_ON, 0, 0x1000);
  audio_trace_event(4, 0, 0);
  const int16_t frame[2] = {100, -100};
  audio_trace_pcm(0, frame, 1);
  mdec_debug_record(MDEC_EV_DECODE_DONE, 512);
  static CPUState cpu{};
  // Without a record gte_state answers only an error, and its register lists would go unparsed.
  debug_cpu_ptr = &cpu;
  // The clear and reset commands stand at the end. Placed earlier, they would empty the rings
  // before the listings are read.
  const char* const commands[] = {
      "cdrom_state", "cdrom_sector_dump", "cdrom_sector_history", "cdrom_command_history", "cdrom_trace_dump",
      "dma_state", "dma_trace_dump", "dma_cdrom_history", "cdrom_timing", "cdrom_timing_dump", "cdrom_bursts",
      "cdrom_instant_rate", "turbo_loads", "turbo_audio_sink", "load_transitions", "cd_read_log", "cd_overwrite",
      "spu_status", "spu_voices", "spu_events", "audio_events", "audio_stats", "mdec_state", "mdec_trace",
      "fmv_state", "gte_state", "gte_ring_dump", "gte_intpl_dump", "gte_latch_dump", "gte_frame_stats",
      "cdrom_sector_history_clear", "cdrom_command_history_clear", "cdrom_trace_clear", "dma_trace_clear",
      "spu_events_reset", "mdec_trace_clear"};
  std::ofstream answers(dir_.file("answers.txt"));
  int id = 1;
  for (const char* c : commands) {
    std::string joined;
    // JSON does not allow a raw line break inside a string, so dropping them changes no value and
    // leaves one answer per line for the checker.
    for (char ch : ask(std::string("{\"cmd\":\"") + c + "\",\"id\":" + std::to_string(id++) + "}"))
      if (ch != '\n') joined += ch;
    answers << joined << "\n";
  }
  answers.close();
  // The expected number follows the size of the command array, so a command added there needs no
  // change here.
  EXPECT_EQ(python(dir_.path(), kJsonCheck, {"answers.txt"}), std::to_string(sizeof commands / sizeof *commands) + " ");
}

// The FMV-quiet flag follows PSX_DEBUG_FMV_QUIET: a value beginning with '0'
// keeps it off (this test also runs with that value set).
TEST(FmvQuiet, GateFollowsTheEnvironment) {
  const char* v = getenv("PSX_DEBUG_FMV_QUIET");
  // Only the first character counts, so "0" and "01" both keep the flag off, while an unset
  // variable allows it.
  const int open = v && v[0] == '0' ? 0 : 1;
  // The setter returns the resulting state, not the requested one: asking for 1 gives 0 when the
  // environment holds the flag off.
  EXPECT_EQ(debug_server_set_fmv_quiet(1), open);
  EXPECT_EQ(debug_server_fmv_quiet(), open);
  EXPECT_EQ(debug_server_set_fmv_quiet(0), 0);
  EXPECT_EQ(debug_server_fmv_quiet(), 0);
}

}  // namespace
