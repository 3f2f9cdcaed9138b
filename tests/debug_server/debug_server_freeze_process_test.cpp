// The freeze heartbeat and the fatal freeze dump of the kestrom program
// itself, run as a child process in a folder of the test's own: the status
// file read while a guest runs, and the dump a fatal stop leaves behind,
// with and without the debug server.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

namespace {

// Starts the program on fixture ROMs and judges it from outside: by the files it leaves in the
// test's folder, its exit code and output, and its answers on the debug port. The heartbeat test
// collects copies while the guest runs and parses them only after the child has ended. The two
// fatal tests run one ROM without and with a debug port: the first expects the process to end by
// itself, the second expects it to serve until told to quit. Both find their dump by name prefix.
std::vector<std::string> dumps_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("psx_freeze_dump_", 0) == 0) out.push_back(name);
  }
  return out;
}

// Reads every file named on the command line with json and prints how many
// parsed and the largest frame count seen.
const char* const kParseAll = R"(import json, sys
ok, frames = 0, 0
for p in sys.argv[1:]:
    d = json.load(open(p, encoding='utf-8'))
    assert d['backend'] == 'psx-runtime' and isinstance(d['ring'], list) and 'ram_peeks' in d
    ok += 1
    frames = max(frames, d['frame_count'])
print(ok, frames > 0)
)";

TEST(FreezeProcess, HeartbeatFileIsAlwaysWholeWhileAGuestRuns) {
  TempDir dir;
  const std::filesystem::path program = install_kestrom_copy(dir.path());
  const KestromChild child = start_kestrom_child(
      program, {"--headless", "--no-launcher", "--bios", kestrom_fixture_path("demo", "rom")}, {}, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  const std::filesystem::path hb = dir.path() / "psx_freeze_heartbeat.json";
  // Waits at most 300 x 20 ms, six seconds; the assertion after it turns a timeout into a failure
  // instead of reading a missing file.
  for (int i = 0; i < 300 && !std::filesystem::exists(hb); ++i) usleep(20000);
  ASSERT_TRUE(std::filesystem::exists(hb));
  std::vector<std::string> copies;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "read" + std::to_string(i) + ".json";
    // Each read is kept unchanged under its own name, so a file caught half written stays half
    // written in its copy and fails the parse later.
    const std::string text = read_text(hb.string());
    FILE* out = fopen(dir.file(name).c_str(), "w");
    ASSERT_NE(out, nullptr);
    fputs(text.c_str(), out);
    fclose(out);
    copies.push_back(dir.file(name));
    usleep(7000);  // the reads fall at every point of the 100 ms tick
  }
  const PlatProcessResult r = finish_kestrom_child(child, SIGTERM);
  EXPECT_FALSE(r.timed_out);
  // An empty or cut copy makes json.load raise before anything is printed. True needs at least one
  // copy with a frame count above zero.
  EXPECT_EQ(run_python(dir.file("parse.py"), kParseAll, copies), "100 True");
}

// GoogleTest builds a new fixture for each test, so one test's dump is never counted by the other.
class FatalGuest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(FatalGuest, WithoutTheServerExitsOneWithOneFatalDump) {
  const std::filesystem::path program = install_kestrom_copy(dir_.path());
  const PlatProcessResult r = run_kestrom_at(
      program, {"--headless", "--no-launcher", "--bios", kestrom_fixture_path("gp1_unknown", "rom")}, {}, dir_.path());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("GPU GP1 unknown command 0x3F"), std::string::npos) << r.err;
  const std::vector<std::string> dumps = dumps_in(dir_.path());
  // Must be an assertion: dumps[0] is read next and an empty list has no such element.
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(py_json(dir_.file(dumps[0]),
                    "[d['wedge_kind'], d['wedge_kind_name'], d['main_stack'], d['main_stack_samples'], "
                    "d['backend'], d['frame_history'], len(d['cpu']['gpr'])]"),
            "[4, \"fatal\", [], [], \"psx-runtime\", [], 32]");
}

TEST_F(FatalGuest, WithTheServerTheProcessKeepsAnswering) {
  const std::filesystem::path program = install_kestrom_copy(dir_.path());
  const int port = debug_test_free_port();
  const KestromChild child = start_kestrom_child(program,
                                                 {"--headless", "--no-launcher", "--bios",
                                                  kestrom_fixture_path("gp1_unknown", "rom"), "--debug-port",
                                                  std::to_string(port)},
                                                 {}, dir_.path());
  ASSERT_GE(child.pid, 0) << child.error;
  // This line appears after the fatal stop, so the request and the dump search below meet the
  // stopped guest, not one still running.
  ASSERT_TRUE(wait_for_child_output(child, {"TCP debug server stays live"}, 30000));
  // rfind with position 0 tests for a prefix; the frame number after it is not fixed.
  EXPECT_EQ(debug_test_request(port, "{\"cmd\":\"frame\",\"id\":4}\n", 20000).rfind("{\"id\":4,\"ok\":true,", 0), 0u);
  const std::vector<std::string> dumps = dumps_in(dir_.path());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(py_json(dir_.file(dumps[0]), "[d['wedge_kind'], d['main_stack'], d['main_stack_samples'], "
                                          "type(d['frame_history']).__name__, d['fn_entry']]"),
            "[4, [], [], \"list\", []]");
  EXPECT_EQ(debug_test_request(port, "{\"cmd\":\"quit\",\"id\":5}\n", 20000), "{\"id\":5,\"ok\":true}\n");
  // Signal 0 ends nothing, so the exit has to come from the quit command.
  const PlatProcessResult r = finish_kestrom_child(child, 0);
  EXPECT_FALSE(r.timed_out);
}

}  // namespace
