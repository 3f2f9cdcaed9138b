// The rollback self-check in a real headless run: our demo disc booted by
// our boot ROM, its entry PC in the game configuration, the deterministic
// thread scheduler, span 8 and interval 120. The check's windows must
// re-simulate it exactly, and the program must run on after every window.
// A test build of the program (selfcheck_probe_main.cpp) disturbs a window
// or holds one of its frames until a debug client's save request is in.
//
// Boundaries follow from the rules: window 1 snapshots at boundary 900 and
// ends 8 recorded + 4 x 8 re-simulated frames later (940, with the one
// ambient prime pass); the next opens an interval after a window's end or
// abort, and takes its snapshot on that boundary.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/debug/selfcheck_mash_reference.h"
#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> demo_args() {
  return {"--headless", "--bios", kestrom_fixture_path("disc_boot", "rom"), "--game",
          kestrom_fixture_path("demo_game", "toml")};
}

Env selfcheck_env(const Env& extra) {
  Env env = {{"PSX_HLE_SCHEDULER", "1"},
             {"PSX_RB_SELFCHECK", "1"},
             {"PSX_RB_SELFCHECK_SPAN", "8"},
             {"PSX_RB_SELFCHECK_INTERVAL", "120"}};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Runs the program (or the probe build) until every text of wait_for has
// appeared, then ends it with SIGTERM.
PlatProcessResult run_until(const TempDir& dir, const Env& extra_env, const std::vector<std::string>& wait_for,
                            bool probe = false) {
  const std::filesystem::path program =
      probe ? install_program_copy(KESTROM_SELFCHECK_PROBE, dir.path()) : install_kestrom_copy(dir.path());
  return run_kestrom_then_terminate(program, demo_args(), selfcheck_env(extra_env), dir.path(), wait_for, 120000);
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The program was still running when the test ended it: the termination
// request was honoured with a clean exit, and nothing stopped it before.
void expect_ran_until_terminated(const PlatProcessResult& r) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err;
}

TEST(SelfcheckRun, TheDemoReSimulatesExactlyAndRunsOnAfterEveryWindow) {
  TempDir dir;
  const PlatProcessResult r = run_until(dir, {}, {"(pass=2 fail=0)", "kestrom: selfcheck win#3 snap boundary=1220 "});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_NE(r.err.find("kestrom: selfcheck enabled interval=120 span=8 fault=0 prime=1"), std::string::npos) << r.err;
  // Both snapshots resume at the block edge the check gave (no fallback
  // address picked), and the first re-simulation matches the recording.
  for (const char* snap : {"kestrom: selfcheck win#1 snap boundary=900 ", "kestrom: selfcheck win#2 snap boundary=1060 "}) {
    const size_t at = r.err.find(snap);
    ASSERT_NE(at, std::string::npos) << snap << "\n" << r.err;
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_EQ(line.find("(picked)"), std::string::npos) << line;
  }
  for (const char* verdict : {"kestrom: selfcheck win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; "
                              "restore-drift 0/8 (pass=1 fail=0)\n",
                              "kestrom: selfcheck win#2 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; "
                              "restore-drift 0/8 (pass=2 fail=0)\n"})
    EXPECT_NE(r.err.find(verdict), std::string::npos) << verdict << "\n" << r.err;
  EXPECT_EQ(count(r.err, " DIVERGE "), 0) << r.err;
  EXPECT_EQ(count(r.err, " MISMATCH "), 0) << r.err;
  expect_ran_until_terminated(r);
}

TEST(SelfcheckRun, AnInjectedFaultIsOneColdMismatchAndTheWindowStillPasses) {
  TempDir dir;
  const PlatProcessResult r = run_until(dir, {{"PSX_RB_SELFCHECK_FAULT", "1"}}, {"(pass=2 fail=0)"});
  ASSERT_TRUE(r.started) << r.error;
  for (int w = 1; w <= 2; w++) {
    const std::string win = "kestrom: selfcheck win#" + std::to_string(w);
    EXPECT_NE(r.err.find(win + " fault injected idx=4\n"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, win + " COLD idx=4 parts=ram "), 1) << r.err;
    EXPECT_NE(r.err.find(win + " PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=1/8;"), std::string::npos)
        << r.err;
  }
  expect_ran_until_terminated(r);
}

TEST(SelfcheckRun, ARamByteChangedDuringTheWarmPassFailsTheWindowNamingRam) {
  TempDir dir;
  // The probe changes one byte before frame 3's digests of pass 3 and puts
  // it back before frame 4's: exactly that frame differs, in RAM alone.
  const PlatProcessResult r = run_until(dir, {{"SELFCHECK_PROBE", "ram"}}, {"(pass=1 fail=1)"}, true);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(count(r.err, " DIVERGE "), 1) << r.err;
  EXPECT_NE(r.err.find("kestrom: selfcheck win#1 DIVERGE idx=3 parts=ram core="), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kestrom: selfcheck win#1 FAIL warm-resim(#2vs#3) mismatched=1/8 first_idx=3; "
                       "cold(#1vs#2) mismatched=0/8 first_idx=0; restore-drift 0/8 (pass=0 fail=1)\n"),
            std::string::npos)
      << r.err;
  // The next window is untouched and passes.
  EXPECT_NE(r.err.find("kestrom: selfcheck win#2 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; "
                       "restore-drift 0/8 (pass=1 fail=1)\n"),
            std::string::npos)
      << r.err;
  expect_ran_until_terminated(r);
}

TEST(SelfcheckRun, AUserSaveStateWhileRecordingOrReplayingAbortsTheWindow) {
  TempDir dir;
  const int port = debug_test_free_port();
  std::vector<std::string> args = demo_args();
  args.insert(args.end(), {"--debug-port", std::to_string(port)});
  const KestromChild child = start_kestrom_child(install_program_copy(KESTROM_SELFCHECK_PROBE, dir.path()), args,
                                                 selfcheck_env({{"SELFCHECK_PROBE", "save"}}), dir.path());
  // The probe holds window 1's recording frame 2, then window 2's frame 5 of
  // pass 2, until the request below is pending.
  std::vector<std::string> answers;
  for (int w = 1; w <= 2; w++) {
    if (!wait_for_child_output(child, {"selfcheck probe: win#" + std::to_string(w) + " holds"}, 120000)) break;
    answers.push_back(debug_test_request(
        port, "{\"cmd\":\"savestate\",\"id\":" + std::to_string(w) + ",\"op\":\"save\",\"slot\":" + std::to_string(w) +
                  "}\n"));
  }
  if (answers.size() == 2) wait_for_child_output(child, {"kestrom: selfcheck win#3 PASS "}, 120000);
  const PlatProcessResult r = finish_kestrom_child(child, SIGTERM);
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_EQ(answers.size(), 2u) << r.err;
  EXPECT_EQ(answers[0], "{\"id\":1,\"ok\":true,\"op\":\"save\",\"slot\":1}\n");
  EXPECT_EQ(answers[1], "{\"id\":2,\"ok\":true,\"op\":\"save\",\"slot\":2}\n");
  // Window 1 snapshots at 900 and is aborted at its third recorded frame
  // (903); window 2 opens at 1023, loads after 1031, and is aborted in pass
  // 2 at frame 5 (1031 + 8 + 8 + 6 = 1053); window 3 opens at 1173.
  const std::vector<std::string> in_order = {
      "kestrom: selfcheck win#1 snap boundary=900 ",
      "kestrom: selfcheck win#1 aborted (user savestate during record)\n",
      "savestate: SAVED slot 1 ",
      "kestrom: selfcheck win#2 snap boundary=1023 ",
      "kestrom: selfcheck win#2 replay#2 begin ",
      "kestrom: selfcheck win#2 aborted (user savestate during replay)\n",
      "savestate: SAVED slot 2 ",
      "kestrom: selfcheck win#3 snap boundary=1173 ",
      "kestrom: selfcheck win#3 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; restore-drift 0/8 "
      "(pass=1 fail=0)\n"};
  size_t at = 0;
  for (const std::string& text : in_order) {
    const size_t found = r.err.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << text << "\n" << r.err;
    at = found + text.size();
  }
  EXPECT_EQ(r.err.find("win#1 PASS"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("win#2 PASS"), std::string::npos) << r.err;
  expect_ran_until_terminated(r);
}

TEST(SelfcheckRun, MashAtRate100FollowsTheXorshiftRuleAndReplaysExactly) {
  // One decision per frame boundary while no window replays: boundaries
  // 0..907 before window 1 ends (its snapshot frame and 8 recorded frames
  // included), then 120 + 8 more per window.
  RefMash ref{4242};
  std::vector<uint32_t> edges;
  uint32_t changes = 0;
  for (uint32_t n = 0; n < 908 + 2 * 128; n++) {
    const uint16_t before = ref.word;
    if (ref.frame(100) != before) changes++;
    if (n == 907 || n == 907 + 128 || n == 907 + 256) edges.push_back(changes);
  }
  std::string runs[2];
  for (std::string& err : runs) {
    TempDir dir;
    const PlatProcessResult r = run_until(
        dir,
        {{"PSX_RB_SELFCHECK_MASH", "1"}, {"PSX_RB_SELFCHECK_MASH_RATE", "100"}, {"PSX_RB_SELFCHECK_MASH_SEED", "4242"}},
        {"(pass=3 fail=0)"});
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_NE(r.err.find("kestrom: selfcheck enabled interval=120 span=8 fault=0 prime=1 mash=1 rate=100 seed=4242\n"),
              std::string::npos)
        << r.err;
    for (uint32_t w = 1; w <= 3; w++) {
      const std::string verdict = "kestrom: selfcheck win#" + std::to_string(w) +
                                  " PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; restore-drift 0/8 "
                                  "(pass=" + std::to_string(w) + " fail=0) mash_edges=" +
                                  std::to_string(edges[w - 1]) + "\n";
      EXPECT_NE(r.err.find(verdict), std::string::npos) << verdict << r.err;
    }
    expect_ran_until_terminated(r);
    err = r.err.substr(0, r.err.find("kestrom: selfcheck win#4"));
  }
  // Both runs print the same window lines.
  auto verdicts = [](const std::string& text) {
    std::string out;
    for (const std::string& line : lines_of(text))
      if (line.find(" PASS ") != std::string::npos || line.find(" FAIL ") != std::string::npos) out += line + "\n";
    return out;
  };
  EXPECT_EQ(verdicts(runs[0]), verdicts(runs[1]));
}

}  // namespace
