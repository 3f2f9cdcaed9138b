// The kestrom program's diagnostics checked against what the running demo
// really does: clear commands that leave the guest running and the resident
// size alone, one device-trace entry per vertical blank, the interrupt
// counts of the freeze heartbeat, answers that echo a client's text, and the
// heartbeat's temporary file after a termination signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debug_server/debug_server_internal.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/answer_json.h"
#include "tests/debug_server/expected_answers.h"
#include "tests/debug_server/served_guest.h"
#include "tests/support/elf32.h"

namespace {

// Resident size of a process in KiB, from /proc; -1 when unreadable.
long vm_rss_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class DiagProcess : public ServedGuest {
 protected:
  // The program serving rom, with more arguments before its debug port.
  void start(const std::string& rom, const std::vector<std::string>& more = {}) {
    const std::filesystem::path program = install_kestrom_copy(dir_.path());
    port_ = debug_test_free_port();
    std::vector<std::string> args = {"--headless", "--bios", kestrom_fixture_path(rom, "rom")};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"--debug-port", std::to_string(port_)});
    child_ = start_kestrom_child(program, args, {}, dir_.path());
    ASSERT_GE(child_.pid, 0) << child_.error;
    up_ = wait_for_child_output(child_, {"kestrom: debug server LISTENING on 127.0.0.1:" + std::to_string(port_)},
                                30000);
    ASSERT_TRUE(up_) << "the server did not start";
  }
  std::string json(const std::string& answer, const std::string& expr) { return answer_json(dir_, answer, expr); }
  uint64_t frame() { return std::stoull(json(ask(R"({"cmd":"frame","id":7})"), "d['frame']")); }
  // Waits until the host frame counter has moved on by n frames.
  bool wait_frames(uint64_t n) {
    const uint64_t start = frame();
    for (int i = 0; i < 400; i++) {
      if (frame() >= start + n) return true;
      usleep(25000);
    }
    return false;
  }
};

// Every clear and reset command of the table, and the two control commands
// with their reset key, while the demo runs: none of them commits the rings
// it empties (the resident size moves by less than 4 MiB across each, the
// first call included), and the guest keeps running. The guest's own records
// fill pages meanwhile too, well below that.
TEST_F(DiagProcess, ClearCommandsLeaveTheGuestRunningAndTheResidentSizeAlone) {
  ASSERT_NO_FATAL_FAILURE(start("demo"));
  std::vector<std::string> requests;
  for (const DebugCommand* row = debug_server_command_table(); row->name; row++) {
    const std::string name = row->name;
    if (name.find("clear") != std::string::npos || name.find("reset") != std::string::npos)
      requests.push_back("{\"cmd\":\"" + name + "\",\"id\":1}");
  }
  requests.push_back(R"({"cmd":"devtrace_ctl","id":1,"reset":1})");
  requests.push_back(R"({"cmd":"parity_ctl","id":1,"reset":1})");
  ASSERT_GE(requests.size(), 20u);
  ASSERT_TRUE(wait_frames(2));
  for (const std::string& r : requests) {
    const long before = vm_rss_kib(child_.pid);
    const std::string answer = ask(r);
    const long after = vm_rss_kib(child_.pid);
    ASSERT_GT(before, 0);
    EXPECT_EQ(answer.rfind("{\"id\":1,\"ok\":true", 0), 0u) << r << " -> " << answer;
    EXPECT_LT(after - before, 4 * 1024) << r << ": VmRSS " << before << " -> " << after << " KiB";
  }
  EXPECT_TRUE(wait_frames(3)) << "the guest stopped after the clears";
}

// The device trace notes each vertical blank once: the vblank entries carry
// one frame stamp each, one frame after another, and there are no more of
// them than the core raised vertical blanks meanwhile.
TEST_F(DiagProcess, DeviceTraceNotesEachVerticalBlankOnce) {
  ASSERT_NO_FATAL_FAILURE(start("demo"));
  ASSERT_TRUE(wait_frames(2));
  const uint64_t raised_before =
      std::stoull(json(ask(R"({"cmd":"vblank_rate","id":1})"), "d['cycle_paced_raise']"));
  EXPECT_EQ(json(ask(R"({"cmd":"devtrace_ctl","id":2,"arm":1,"reset":1})"), "[d['armed'], d['total']]"), "[1, 0]");
  ASSERT_TRUE(wait_frames(12));
  EXPECT_EQ(json(ask(R"({"cmd":"devtrace_ctl","id":3,"arm":0})"), "d['armed']"), "0");
  const uint64_t raised_after =
      std::stoull(json(ask(R"({"cmd":"vblank_rate","id":4})"), "d['cycle_paced_raise']"));
  const std::string dump = ask(R"({"cmd":"devtrace_dump","id":5,"src":0})");
  const std::string frames = json(dump, "[e['frame'] for e in d['events']]");
  EXPECT_EQ(json(dump, "len(d['events']) >= 10"), "true") << frames;
  EXPECT_EQ(json(dump, "all(e['src'] == 'vblank' for e in d['events'])"), "true") << dump.substr(0, 400);
  EXPECT_EQ(json(dump, "all(b['frame'] == a['frame'] + 1 for a, b in zip(d['events'], d['events'][1:]))"), "true")
      << frames;
  EXPECT_LE(std::stoull(json(dump, "len(d['events'])")), raised_after - raised_before) << frames;
}

// The heartbeat reports the interrupt and vertical-blank deliveries the core
// counts: on the demo disc, booted by our boot ROM, the CD-ROM's interrupts
// are taken during the boot and the count stands still afterwards.
TEST_F(DiagProcess, HeartbeatReportsTheCoresDeliveryCounts) {
  ASSERT_NO_FATAL_FAILURE(start("disc_boot", {"--disc", kestrom_fixture_path("demo_disc", "cue")}));
  ASSERT_TRUE(wait_frames(60));
  const std::string entries_before = json(ask(R"({"cmd":"freeze_check","id":1})"), "d['exception_entries']");
  const std::string vblanks_before = json(ask(R"({"cmd":"vblank_rate","id":2})"), "d['delivered']");
  // A heartbeat written after those answers: its frame count is past theirs.
  const uint64_t asked_at = frame();
  const std::string hb = dir_.file("psx_freeze_heartbeat.json");
  std::string copy;
  for (int i = 0; i < 100; i++) {
    usleep(50000);
    std::ifstream in(hb);
    copy.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!copy.empty() && json(copy, "d['frame_count'] > " + std::to_string(asked_at)) == "true") break;
  }
  const std::string entries_after = json(ask(R"({"cmd":"freeze_check","id":3})"), "d['exception_entries']");
  const std::string vblanks_after = json(ask(R"({"cmd":"vblank_rate","id":4})"), "d['delivered']");
  ASSERT_EQ(entries_before, entries_after) << "the guest still takes interrupts";
  ASSERT_EQ(vblanks_before, vblanks_after);
  EXPECT_NE(entries_after, "0");
  EXPECT_EQ(json(copy, "[d['irq_deliver_count'], d['vblank_deliver_count']]"),
            "[" + entries_after + ", " + vblanks_after + "]");
}

// Answers that echo a client's text escape it: a name with a control
// character, a backslash and a quote (where the scanner ends the value) still
// gives one JSON document, and the echoed name is the one the server used.
TEST_F(DiagProcess, AnswersEscapeTheClientTextTheyEcho) {
  ASSERT_NO_FATAL_FAILURE(start("demo"));
  struct Cmd {
    const char* name;
    const char* key;
    const char* echoed;  // the answer's member holding it
  };
  const Cmd cmds[] = {
      {"event_ring_dump", "path", "file"},      {"dirty_insn_dump_file", "path", "file"},
      {"dirty_block_dump_file", "path", "file"}, {"overlay_fp_dump", "path", "file"},
      {"present_shot", "path", "path"},          {"screenshot_file", "path", "path"},
      {"dump_buffer", "path", "path"},
  };
  // As sent between the quotes, and as the server reads it (up to the quote).
  const std::vector<std::pair<std::string, std::string>> names = {
      {"ctl\x01\x1f\tname.out", "ctl\x01\x1f\tname.out"},
      {R"(back\\slash.out)", R"(back\\slash.out)"},
      {R"(quote\"rest.out)", R"(quote\)"},
  };
  int id = 10;
  for (const Cmd& c : cmds) {
    for (const auto& [sent, read] : names) {
      ++id;
      const std::string request = "{\"cmd\":\"" + std::string(c.name) + "\",\"id\":" + std::to_string(id) + ",\"" +
                                  c.key + "\":\"" + sent + "\"}";
      const std::string answer = ask(request);
      ASSERT_NE(json(answer, "d['id']"), "PARSE_ERROR") << request << " -> " << answer;
      std::ofstream(dir_.file("want.txt"), std::ios::binary) << read;
      if (json(answer, "d['ok']") == "true") {
        EXPECT_EQ(json(answer, std::string("d['") + c.echoed + "'] == open('" + dir_.file("want.txt") +
                                   "', newline='').read()"),
                  "true")
            << request << " -> " << answer;
      }
    }
  }
}

// The interpreter, overlay, BIOS-call and trace families frame their answers
// as every other family does: a format that ends in a line break gives the
// answer an empty line after it; the others end with their one line break.
TEST_F(DiagProcess, AnswersCarryTheEmptyLineTheirFormatsEndWith) {
  ASSERT_NO_FATAL_FAILURE(start("demo"));
  const char* const with_empty_line[] = {
      "dirty_ram_stats", "dirty_ram_unsupported", "dirty_insn_log", "dirty_flow_log", "dirty_block_log",
      "dirty_insn_dump_file", "dirty_block_dump_file", "insn_freeze", "insn_freeze_status", "insn_freeze_target",
      "insn_freeze_snapshot", "dirty_insn_gate", "ra_load_watch", "s3_smear_watch",
      "overlay_rescan", "overlay_native_on", "overlay_native_off", "overlay_diff_on", "overlay_diff_off",
      "overlay_irq_suppress_on", "overlay_irq_ratelimit", "overlay_irq_suppress_off", "overlay_capture_dump",
      "overlay_native_block", "overlay_cps_probe", "overlay_candidates", "overlay_shadow_dump",
      "overlay_shadow_detail", "overlay_fp_dump", "overlay_loader_status", "autocompile_status", "overlay_dump",
      "bioscall_dump", "hle_dump", "bios_info", "callret_watch\",\"disarm\":1,\"x\":\"",
      "imask_trace", "evcb_walk_dump", "evcb_walk_stats", "evcb_snapshot", "event_ring_dump", "event_ring_clear",
      "parity_ctl", "parity_dump", "devtrace_ctl", "devtrace_dump",
  };
  const char* const single_line[] = {"a0_history", "c0_history", "irqctx_ring", "event_ring_tail",
                                     "overlay_native_ring", "irq_state"};
  int id = 100;
  for (const char* name : with_empty_line) {
    const std::string answer = ask("{\"cmd\":\"" + std::string(name) + "\",\"id\":" + std::to_string(++id) + "}");
    ASSERT_GE(answer.size(), 3u) << name;
    EXPECT_EQ(answer.substr(answer.size() - 3), "}\n\n") << name << ": " << answer.substr(0, 200);
    EXPECT_EQ(answer.find("\n\n"), answer.size() - 2) << name;
  }
  for (const char* name : single_line) {
    const std::string answer = ask("{\"cmd\":\"" + std::string(name) + "\",\"id\":" + std::to_string(++id) + "}");
    ASSERT_GE(answer.size(), 2u) << name;
    EXPECT_EQ(answer.substr(answer.size() - 2), "}\n") << name << ": " << answer.substr(0, 200);
    EXPECT_EQ(answer.find("\n\n"), std::string::npos) << name;
  }
}

// The heartbeat's temporary file does not outlive the program: here every
// write leaves it behind (a folder holds the heartbeat's own name, so the
// rename fails), and a termination signal still ends with it removed.
TEST(HeartbeatFile, NoTemporaryFileIsLeftAfterATerminationSignal) {
  TempDir dir;
  const std::filesystem::path program = install_kestrom_copy(dir.path());
  std::filesystem::create_directory(dir.path() / "psx_freeze_heartbeat.json");
  const std::filesystem::path tmp = dir.path() / "psx_freeze_heartbeat.json.tmp";
  const KestromChild child = start_kestrom_child(
      program, {"--headless", "--no-launcher", "--bios", kestrom_fixture_path("demo", "rom")}, {}, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  for (int i = 0; i < 300 && !std::filesystem::exists(tmp); ++i) usleep(20000);
  ASSERT_TRUE(std::filesystem::exists(tmp)) << "the heartbeat never wrote";
  const PlatProcessResult r = finish_kestrom_child(child, SIGTERM);
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(std::filesystem::exists(tmp));
}

}  // namespace
