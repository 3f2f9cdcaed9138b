// The kestrom program as a child process, headless with --debug-port: the
// phase sampler on a guest without shards (everything interpreted), and the
// post-load probe after a state load while a guest runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/debug_server_client.h"
#include "tests/debug_server/expected_answers.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// A value of the one-line answer, parsed by Python's json module.
std::string py(const TempDir& dir, const std::string& answer, const std::string& expr) {
  // Each call rewrites the same answer.json in the test's directory, so one TempDir serves a whole
  // test as long as its calls run one after another.
  const std::string path = dir.file("answer.json");
  kestrom_write_file(path, answer);
  return py_json(path, expr);
}

TEST(PacingProcess, APhaseProfileOfAnInterpretedGuestHasNoNativeShare) {
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  const int port = debug_test_free_port();
  const KestromChild child = start_kestrom_child(
      program, {"--headless", "--bios", kestrom_fixture_path("demo", "rom"), "--debug-port", std::to_string(port)},
      {}, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  // The child is ready only once it prints this line. A request sent earlier could find nobody
  // listening on the port.
  const bool up = wait_for_child_output(child, {"kestrom: debug server LISTENING on 127.0.0.1:"}, 30000);
  ASSERT_TRUE(up);
  // The sampler files samples by whole seconds: wait until three whole
  // seconds lie behind the current one.
  std::string profile;
  // Polls at most 400 times with 25 ms between tries, so about 10 s of sleeping plus the requests
  // themselves. Running out of tries is not a failure in itself: the checks below then judge the
  // last profile received.
  for (int i = 0; i < 400; i++) {
    profile = debug_test_request(port, "{\"cmd\":\"phase_profile\",\"id\":3,\"window\":3}\n", 40000);
    if (py(dir, profile, "d['samples'] >= 2000") == "true") break;
    usleep(25000);
  }
  EXPECT_EQ(py(dir, profile, "[d['window_s'], d['native_share'], d['native_samples']]"), "[3, 0.0, 0]") << profile;
  // Parsing turns 0.0000 into 0.0, so the four printed decimals can only be checked in the raw
  // text.
  EXPECT_NE(profile.find("\"native_share\":0.0000,"), std::string::npos) << profile;
  EXPECT_EQ(py(dir, profile, "d['interp_samples'] > 0 and d['interp_share'] > 0"), "true") << profile;
  // The five phases must partition the samples: one counted twice or dropped would break the sum.
  EXPECT_EQ(py(dir, profile,
               "d['interp_samples']+d['native_samples']+d['static_samples']+d['gpu_samples']+d['other_samples']"
               "==d['samples']"),
            "true")
      << profile;
  // With no "set" in the request the native table is chosen, and it must be empty for the same
  // reason that native_samples is 0 above.
  const std::string hot = debug_test_request(port, "{\"cmd\":\"phase_hot\",\"id\":4}\n", 40000);
  EXPECT_EQ(py(dir, hot, "[d['set'], d['top'], d['phase_samples_total']]"), "[\"native\", [], 0]") << hot;
  // The quit request has to come before the child is collected, since the exit code 0 expected
  // below is that of a program that ended on request.
  EXPECT_EQ(debug_test_request(port, "{\"cmd\":\"quit\",\"id\":9}\n", 40000), ok_answer(9));
  const PlatProcessResult r = finish_kestrom_child(child, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Slots are keyed by the game's entry PC, so the run names one.
const char kGameToml[] =
    "[game]\nname = \"State Probe\"\nid = \"TEST00002\"\nexe = \"probe.exe\"\nload_address = \"80180000\"\n"
    "entry_pc = \"80180000\"\ntext_size = \"800\"\n[recompiler]\nseeds = \"seeds.txt\"\n";

TEST(PacingProcess, AStateLoadWithTheProbeSwitchedOnPrintsThreeHundredVblanksOfProbes) {
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  kestrom_write_file(dir.file("game.toml"), std::string(kGameToml));
  const std::string disc = dir.file("probe.bin");
  // Writes 40 sectors whose 2048 user bytes depend on the sector and the offset, modulo 256.
  // Sector 3 starts 3, 4, 5, and its byte 255 is 258 - 256 = 2.
  ASSERT_TRUE(cdimg::write_mode2_image(disc, 40, [](uint32_t lba, uint8_t* user) {
    for (uint32_t i = 0; i < 2048; ++i) user[i] = (uint8_t)(lba + i);
  }));
  const int port = debug_test_free_port();
  const KestromChild child = start_kestrom_child(
      program,
      {"--headless", "--bios", kestrom_fixture_path("state_probe", "rom"), "--disc", disc, "--debug-port",
       std::to_string(port)},
      {{"PSX_POST_LOAD_PROBE", "1"}}, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  // On a failed start the child is ended with SIGTERM first, so that its collected output can go
  // into the failure message.
  if (!wait_for_child_output(child, {"kestrom: debug server LISTENING on 127.0.0.1:"}, 30000)) {
    const PlatProcessResult r = finish_kestrom_child(child, SIGTERM);
    FAIL() << r.out << r.err;
  }
  std::string answer;
  bool saved = false;
  // The answer to a save request does not prove that the state was written, so the request is
  // repeated until the child reports slot 1 as saved. Loading before that point could find no
  // state in the slot.
  for (int i = 0; i < 400 && !saved; i++) {
    answer = debug_test_request(port, "{\"cmd\":\"savestate\",\"id\":5,\"op\":\"save\",\"slot\":1}\n", 40000);
    saved = wait_for_child_output(child, {"savestate: SAVED slot 1"}, 200);
  }
  ASSERT_TRUE(saved) << answer;
  debug_test_request(port, "{\"cmd\":\"savestate\",\"id\":6,\"op\":\"load\",\"slot\":1}\n", 40000);
  // The result is only stored here and asserted after the child has been collected. Asserting at
  // once would leave the test without the quit request and without the error output used in the
  // message.
  const bool done = wait_for_child_output(child, {"post_load_probe DONE: n=300 "}, 60000);
  EXPECT_EQ(debug_test_request(port, "{\"cmd\":\"quit\",\"id\":9}\n", 40000), ok_answer(9));
  const PlatProcessResult r = finish_kestrom_child(child, 0);
  ASSERT_TRUE(done) << r.err;
  const std::vector<std::string> err = lines_of(r.err);
  std::vector<int> numbers;
  static const std::regex line("^post_load_probe #(\\d+): live=0x[0-9A-F]{8} .* hz\\(n=\\d+ cyc=\\d+\\)$");
  size_t armed = 0;
  for (const std::string& l : err) {
    std::smatch m;
    // The whole line has to match, so the armed and DONE lines add no number. The numbers stay in
    // the order they were printed.
    if (std::regex_match(l, m, line)) numbers.push_back(std::stoi(m[1]));
    if (l == "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)") armed++;
  }
  EXPECT_EQ(armed, 1u);
  // Lines 1-32 always print (progress or stall); 300 is the last.
  ASSERT_GE(numbers.size(), 33u);
  for (int n = 1; n <= 32; n++) EXPECT_EQ(numbers[(size_t)n - 1], n);
  EXPECT_EQ(numbers.back(), 300);
}

}  // namespace
