// The autocompile job against a compile script of our own that keeps the
// toolchain's contract: report lines, publications, failures and back-off,
// the configuration checks, the status object and shutdown.
#include "overlay/autocompile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "debug/diag_hooks.h"
#include "overlay/code_provider.h"
#include "overlay/compile_command_words.h"
#include "overlay/compile_report.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_publish.h"
#include "overlay/overlay_shard_load.h"
#include "platform/process.h"
#include "tests/debug/diag_test_util.h"
#include "tests/overlay/overlay_test_cache.h"

namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> s_now{1000000};
uint64_t test_clock(void) { return s_now.load(); }

// JSON text for the plan; bytes of 0x80 and above travel as the lone
// surrogates that Python's surrogateescape turns back into the same bytes.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    char buf[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x80) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c >= 0x80 ? 0xDC00 + c : c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string status_text(void) {
  char buf[8192];
  const int n = autocompile_status_json(buf, sizeof buf);
  return std::string(buf, n > 0 && n < static_cast<int>(sizeof buf) ? static_cast<size_t>(n) : 0);
}

// An integer member of the status object.
long long status_field(const std::string& name) {
  const std::string text = status_text();
  const std::string key = "\"" + name + "\":";
  const size_t at = text.find(key);
  if (at == std::string::npos) return -999;
  return std::atoll(text.c_str() + at + key.size());
}

bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000) {
  for (int waited = 0; waited < timeout_ms; waited += 2) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// The distribution's interpreter starts much faster than a version-manager shim.
std::string python3(void) { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

class Autocompile : public ::testing::Test {
 protected:
  void SetUp() override {
    autocompile_reset();
    autocompile_set_clock(test_clock);
    plan_ = dir_.file("captures plan.json");
    cache_dir_ = dir_.file("cache");
    fs::create_directories(cache_dir_);
  }
  void TearDown() override {
    autocompile_reset();
    autocompile_set_clock(nullptr);
  }

  // The fake script with the compile command's options; the plan stands in
  // for the capture store.
  void configure_fake(const std::string& cache_dir = "") {
    const std::string cache = cache_dir.empty() ? cache_dir_ : cache_dir;
    autocompile_set_cache_paths(cache.c_str(), plan_.c_str());
    autocompile_configure({python3(), FAKE_COMPILE_SCRIPT, "--captures", plan_, "--out-dir", cache},
                          dir_.path().c_str());
  }
  void write_plan(const std::string& out, int exit_code = 0, const std::string& extra = "") {
    ASSERT_TRUE(kestrom_write_file(plan_, "{\"out\":" + json_string(out) + ",\"exit\":" +
                                               std::to_string(exit_code) + extra + "}"));
  }
  // Starts a run and polls once per "frame" until it is finished.
  void run_to_end() {
    ASSERT_EQ(autocompile_request(), 1);
    ASSERT_TRUE(wait_until([] {
      autocompile_poll_main();
      return !autocompile_busy();
    }));
  }

  TempDir dir_;
  std::string plan_;
  std::string cache_dir_;
};

}  // namespace

TEST(CompileReport, ResultLineGrammar) {
  struct Row {
    const char* line;
    bool valid;
    CompileResult expect;
  };
  const Row rows[] = {
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1", true, {3, 0, 1}},
      {"PSX_SHARD_RESULT ok=3 failed=2 skipped=1 ms=120", true, {3, 2, 1}},
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0\tms=120 cache_hits=7\r", true, {1, 0, 0}},
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0   ", true, {1, 0, 0}},
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 done", false, {}},
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 ms=", false, {}},
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 ms=12x", false, {}},
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 m-s=1", false, {}},
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0ms=1", false, {}},
      {"PSX_SHARD_RESULT ok=1 failed=0", false, {}},
      {"PSX_SHARD_RESULT ok=x failed=0 skipped=0", false, {}},
      {"PSX_SHARD_RESULT ok=-1 failed=0 skipped=0", false, {}},
      {"PSX_SHARD_RESULTS ok=1 failed=0 skipped=0", false, {}},
      {" PSX_SHARD_RESULT ok=1 failed=0 skipped=0", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    CompileResult r = {99, 99, 99};
    EXPECT_EQ(compile_result_line_parse(row.line, std::strlen(row.line), &r), row.valid);
    if (row.valid) {
      EXPECT_EQ(r.ok, row.expect.ok);
      EXPECT_EQ(r.failed, row.expect.failed);
      EXPECT_EQ(r.skipped, row.expect.skipped);
    }
  }
}

// A command from the configuration or the environment: quotes group, a
// backslash takes the next character, nothing is expanded.
TEST(CompileCommandWords, SplitHonoursQuotesAndExpandsNothing) {
  struct Row {
    const char* text;
    std::vector<std::string> words;
  };
  const Row rows[] = {
      {"python3 tools/compile.py --x 1", {"python3", "tools/compile.py", "--x", "1"}},
      {"  a \t b  ", {"a", "b"}},
      {"\"C:\\tools dir\\py.exe\" 'it''s' \"\"", {"C:\\tools dir\\py.exe", "its", ""}},
      {"a\\ b \\$HOME \"say \\\"hi\\\"\"", {"a b", "$HOME", "say \"hi\""}},
      {"$(touch x) `id` $HOME *.py a;b |c", {"$(touch", "x)", "`id`", "$HOME", "*.py", "a;b", "|c"}},
      {"'single \"keeps\" \\ all'", {"single \"keeps\" \\ all"}},
      {"--out-dir=\"a b\"", {"--out-dir=a b"}},
      {"", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(compile_command_split(row.text), row.words);
  }
}

TEST(Autocompile_Toolchain, ACompilerFileInAPathFolderCounts) {
  TempDir dir;
  const std::string with_cc = dir.file("with cc");
  const std::string empty = dir.file("empty");
  fs::create_directories(with_cc);
  fs::create_directories(empty);
  // Any file that opens counts, executable or not.
  ASSERT_TRUE(kestrom_write_file(with_cc + "/cc", "x"));
  const std::string long_dir = dir.file(std::string(480, 'd'));
  struct Row {
    std::string path;
    int expect;
  };
  const Row rows[] = {
      {empty + ":" + with_cc, 1},
      {"::" + empty + "::" + with_cc + ":", 1},
      {empty, 0},
      {"", 0},
      {long_dir + ":" + empty, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(autocompile_toolchain_search(row.path.c_str()), row.expect);
  }
  EXPECT_EQ(autocompile_toolchain_search(nullptr), 0);
}

TEST_F(Autocompile, StatusBeforeConfigurationIsIdleAndEmpty) {
  const std::string file = dir_.file("status.json");
  ASSERT_TRUE(kestrom_write_file(file, status_text()));
  EXPECT_EQ(py_json(file, "[d['state'], d['configured'], d['output_tail'], d['degraded'], d['runs']]"),
            "[\"idle\", 0, \"\", 0, 0]");
  EXPECT_EQ(autocompile_request(), 0);
  EXPECT_EQ(autocompile_shutdown(), 0);
}

// Each row is one run of the fake script; the run succeeds only with a valid
// result line, no failed shard, no unusable line and exit status 0.
TEST_F(Autocompile, RunOutcomeFollowsTheReportLines) {
  const std::string ok = "PSX_SHARD_RESULT ok=2 failed=0 skipped=1";
  struct Row {
    const char* name;
    std::string out;
    int exit_code;
    bool success;
  };
  const Row rows[] = {
      {"plain result", ok + "\n", 0, true},
      {"a trailing ms=120 field counts", ok + " ms=120\n", 0, true},
      {"carriage returns are ignored", "noise\r\n" + ok + "\r\n", 0, true},
      {"a trailing bare word does not", ok + " done\n", 0, false},
      {"the last valid result line counts", ok + " done\n" + ok + "\n", 0, true},
      {"a 1,030-byte line is unusable", ok + "\n" + std::string(1030, 'a') + "\n", 0, false},
      {"a 1,023-byte line is usable", ok + "\n" + std::string(1023, 'a') + "\n", 0, true},
      {"a last line without a line feed is unusable", "noise\n" + ok, 0, false},
      {"a published path of 768 bytes is unusable",
       ok + "\nPSX_SHARD_PUBLISHED " + std::string(768, 'p') + "\n", 0, false},
      {"exit status 0 without a result line", "compiled\n", 0, false},
      {"failed shards", "PSX_SHARD_RESULT ok=2 failed=1 skipped=0\n", 0, false},
      {"a non-zero exit status", ok + "\n", 2, false},
  };
  configure_fake();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    s_now += 600000;  // past any back-off
    write_plan(row.out, row.exit_code);
    const long long fails_before = status_field("consecutive_fails");
    run_to_end();
    EXPECT_EQ(status_field("consecutive_fails"), row.success ? 0 : fails_before + 1);
    EXPECT_EQ(status_field("last_exit"), row.exit_code);
  }
  EXPECT_EQ(status_field("runs"), static_cast<long long>(sizeof rows / sizeof rows[0]));
  // The environment went to the child only (the script checks it).
  EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
}

// Three shards the test built are published at once; the main thread
// commits one per frame, then the finished run rescans the cache, which
// finds a fourth shard that nobody published.
TEST_F(Autocompile, PublishedShardsAreCommittedOnePerFrameThenRescanned) {
  TestCache cache;
  setenv("PSX_OVERLAY_IMAGE_WARM", "0", 1);
  overlay_loader_set_load_freeze(0);
  overlay_loader_init(cache.cache_dir().c_str(), kTestGame, kTestConfigHash);
  std::string out;
  const std::string manifest = "F 80010000 0\nR 80010000 8\n";
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "80010000_0000000" + std::to_string(i) + ".so";
    out += "PSX_SHARD_PUBLISHED " + cache.put_shard("gcc", name, test_shard_library(), manifest) + "\n";
  }
  const int indexed_before = overlay_cache_index_count();
  cache.put_shard("gcc", "80010000_00000004.so", test_shard_library(), manifest);
  write_plan(out + "PSX_SHARD_RESULT ok=3 failed=0 skipped=0\n");
  configure_fake(cache.cache_dir());

  ASSERT_EQ(autocompile_request(), 1);
  std::vector<int> loaded_per_frame;
  int last = 0;
  bool rescanned_early = false;
  ASSERT_TRUE(wait_until([&] {
    autocompile_poll_main();
    const int loaded = overlay_loader_loaded_path_count();
    if (loaded != last) loaded_per_frame.push_back(loaded);
    // The unpublished shard may appear only with the run's final rescan.
    if (loaded < 3 && overlay_cache_index_count() > indexed_before) rescanned_early = true;
    last = loaded;
    return !autocompile_busy();
  }));
  EXPECT_EQ(loaded_per_frame, (std::vector<int>{1, 2, 3})) << status_text() << overlay_loader_last_msg();
  EXPECT_FALSE(rescanned_early);
  // The rescan indexes every shard file, the unpublished one included.
  EXPECT_EQ(overlay_cache_index_count(), indexed_before + 4);
  EXPECT_EQ(status_field("consecutive_fails"), 0);
  EXPECT_EQ(status_field("publish_prepare_count"), 3);
  EXPECT_EQ(status_field("publish_ready_highwater"), 1);
  EXPECT_EQ(status_field("rescans"), 4);  // three commits and the finished run
}

// A publication the loader refuses is tried three times, then given up; the
// run fails although the script reported success.
TEST_F(Autocompile, APublicationThatCannotBePreparedIsGivenUpAfterThreeTries) {
  TestCache cache;
  setenv("PSX_OVERLAY_IMAGE_WARM", "0", 1);
  overlay_loader_set_load_freeze(0);
  overlay_loader_init(cache.cache_dir().c_str(), kTestGame, kTestConfigHash);
  write_plan("PSX_SHARD_PUBLISHED " + cache.cache_dir() + "/80010000_00000001.so\n"
             "PSX_SHARD_RESULT ok=1 failed=0 skipped=0\n");
  configure_fake(cache.cache_dir());
  run_to_end();
  EXPECT_EQ(status_field("publish_prepare_count"), 1);
  EXPECT_EQ(status_field("publish_prepare_retry"), 2);
  EXPECT_EQ(status_field("publish_prepare_giveup"), 1);
  EXPECT_EQ(status_field("publish_prepare_fail"), 1);
  EXPECT_EQ(status_field("consecutive_fails"), 1);
  EXPECT_EQ(overlay_loader_loaded_path_count(), 0);
}

// A finished child whose shard waits for the main thread leaves the run
// "done": no new run starts until the poll has finished it.
TEST_F(Autocompile, ARequestWhileARunIsBeingFinishedIsRefused) {
  TestCache cache;
  setenv("PSX_OVERLAY_IMAGE_WARM", "0", 1);
  overlay_loader_set_load_freeze(0);
  overlay_loader_init(cache.cache_dir().c_str(), kTestGame, kTestConfigHash);
  const std::string shard =
      cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), "F 80010000 0\nR 80010000 8\n");
  write_plan("PSX_SHARD_PUBLISHED " + shard + "\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\n");
  configure_fake(cache.cache_dir());
  ASSERT_EQ(autocompile_request(), 1);
  ASSERT_TRUE(wait_until([] { return status_text().find("\"state\":\"done\"") != std::string::npos; }));
  EXPECT_EQ(autocompile_request(), 0);
  EXPECT_EQ(status_field("publish_ready"), 1);
  ASSERT_TRUE(wait_until([] {
    autocompile_poll_main();
    return !autocompile_busy();
  }));
  EXPECT_EQ(overlay_loader_loaded_path_count(), 1);
  EXPECT_EQ(status_field("runs"), 1);
}

// Failed runs space the next one out: 1 s, 2 s, 4 s ... and 300 s from the
// tenth failure on; the broken-run warning comes once, with the third.
TEST_F(Autocompile, FailingRunsBackOffAndAreReportedOnce) {
  // Output the status object has to escape: quotes, backslashes, a tab,
  // a control byte and bytes that are not ASCII.
  const std::string noise = "error: \"a\\b\"\tc\x01 \xC3\xA9\n";
  write_plan(noise, 5);
  configure_fake();
  const uint64_t expected_wait[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
  for (size_t i = 0; i < sizeof expected_wait / sizeof expected_wait[0]; ++i) {
    SCOPED_TRACE(i + 1);
    ::testing::internal::CaptureStdout();
    run_to_end();
    std::fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const bool warned = printed.find("kestrom: WARNING: overlay autocompile has failed") != std::string::npos;
    EXPECT_EQ(warned, i == 2) << printed;
    if (i == 2) {
      EXPECT_NE(printed.find("has failed 3 consecutive runs (last exit 5).\n"), std::string::npos);
      EXPECT_NE(printed.find("  Last compiler output:\n" + noise), std::string::npos);
    }
    EXPECT_EQ(status_field("retry_ms"), static_cast<long long>(expected_wait[i]));
    // Not a millisecond early.
    s_now += expected_wait[i] - 1;
    EXPECT_EQ(autocompile_request(), 0);
    s_now += 1;
  }
  EXPECT_EQ(status_field("fails"), 11);
  EXPECT_EQ(status_field("consecutive_fails"), 11);

  const std::string file = dir_.file("status.json");
  ASSERT_TRUE(kestrom_write_file(file, status_text()));
  EXPECT_EQ(py_json(file, "[d['degraded'], d['state'], d['last_exit'], d['output_tail']]"),
            "[1, \"idle\", 5, \"error: \\\"a\\\\b\\\"\\tc\\u0001 \\u00c3\\u00a9\\n\"]");
  EXPECT_EQ(py_json(file, "d['degraded_reason']"),
            "\"overlay autocompile failed 3 consecutive runs (last exit 5); nothing is being compiled to native "
            "code, so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in "
            "game.toml: every path in it must resolve from the process working directory.\"");
  // The crash report reads the same reason through the diagnostics hook.
  ASSERT_NE(g_diag_hooks.autocompile_degraded_reason, nullptr);
  EXPECT_EQ(g_diag_hooks.autocompile_degraded_reason(), autocompile_degraded_reason());
}

// A child that cannot be started counts as a failed run.
TEST_F(Autocompile, AProgramThatCannotStartIsAFailedRun) {
  ::testing::internal::CaptureStdout();
  autocompile_configure("kestrom-no-such-interpreter compile.py", nullptr);
  std::fflush(stdout);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(autocompile_request(), 0);
  EXPECT_EQ(status_field("fails"), 1);
  EXPECT_EQ(status_field("retry_ms"), 1000);
  EXPECT_EQ(autocompile_busy(), 0);
}

TEST_F(Autocompile, ConfigurationChecksTheProgramAndThePathOptions) {
  const std::string tools = dir_.file("tools");
  fs::create_directories(tools + "/include");
  ASSERT_TRUE(kestrom_write_file(tools + "/kestrom-game", "x"));
  struct Row {
    const char* name;
    std::string command;
    std::string reason;   // empty: none
    std::string printed;  // a line that must be printed
  };
  const Row rows[] = {
      {"everything present", "sh compile.py --recompiler tools/kestrom-game --runtime-include=tools/include", "",
       "kestrom: overlay autocompile interpreter: "},
      {"program not on PATH", "kestrom-no-such-python compile.py",
       "overlay autocompile interpreter \"kestrom-no-such-python\" does not resolve on PATH; every compile run will "
       "fail and overlay execution will stay in the interpreter.",
       "kestrom: overlay autocompile interpreter 'kestrom-no-such-python' does not resolve on PATH \xE2\x80\x94 "
       "every compile run will fail.\n"},
      {"relative recompiler resolved against the working folder",
       "sh compile.py --recompiler tools/missing-game --runtime-include " + tools + "/include",
       "overlay autocompile cannot start: --recompiler \"tools/missing-game\" does not exist (resolved to \"" +
           dir_.path().string() + "/tools/missing-game\"). Every compile will fail and overlay execution will stay "
           "in the interpreter. Fix the path in [runtime] overlay_autocompile_cmd, or build the recompiler where it "
           "points.",
       "kestrom: WARNING: overlay autocompile --recompiler \"tools/missing-game\" does not exist (resolved to \"" +
           dir_.path().string() + "/tools/missing-game\").\n"},
      {"absolute include folder", "sh compile.py --runtime-include \"/nonexistent dir/include\"",
       "overlay autocompile cannot start: --runtime-include \"/nonexistent dir/include\" does not exist (resolved "
       "to \"/nonexistent dir/include\"). Every compile will fail and overlay execution will stay in the "
       "interpreter. Fix the path in [runtime] overlay_autocompile_cmd, or build the recompiler where it points.",
       "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    autocompile_reset();
    ::testing::internal::CaptureStdout();
    autocompile_configure(row.command.c_str(), dir_.path().c_str());
    std::fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const char* reason = autocompile_degraded_reason();
    EXPECT_EQ(reason ? std::string(reason) : std::string(), row.reason);
    EXPECT_NE(printed.find(row.printed), std::string::npos) << printed;
    EXPECT_EQ(autocompile_configured(), 1);
  }
  // The first reason recorded stays.
  autocompile_reset();
  ::testing::internal::CaptureStdout();
  autocompile_configure("kestrom-no-such-python --recompiler /nonexistent", nullptr);
  autocompile_configure("kestrom-other-missing", nullptr);
  std::fflush(stdout);
  ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string(autocompile_degraded_reason()).find("\"kestrom-no-such-python\""), std::string::npos);
}

TEST_F(Autocompile, TheGccProviderDrivesTheJob) {
  const CodeProvider* provider = code_provider_active();
  EXPECT_STREQ(provider->name, "gcc");
  EXPECT_EQ(provider->configured(), 0);
  write_plan("PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n");
  configure_fake();
  EXPECT_EQ(provider->configured(), 1);
  ASSERT_EQ(provider->request(), 1);
  EXPECT_EQ(provider->busy(), 1);
  ASSERT_TRUE(wait_until([&] {
    provider->poll();
    return !provider->busy();
  }));
  EXPECT_EQ(status_field("consecutive_fails"), 0);
}

// Shutdown during a run ends the script and the child it started, as the
// whole process group goes. The test adopts orphans, so the grandchild is
// reaped here once it has ended.
TEST_F(Autocompile, ShutdownDuringARunEndsTheScriptAndItsChild) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string pids = dir_.file("pids");
  write_plan("working\n", 0, ",\"pids\":" + json_string(pids) + ",\"sleep\":60");
  configure_fake();
  ASSERT_EQ(autocompile_request(), 1);
  std::vector<uint8_t> text;
  ASSERT_TRUE(wait_until([&] { return kestrom_read_file(pids, &text); }));
  int script = 0, grandchild = 0;
  ASSERT_EQ(std::sscanf(std::string(text.begin(), text.end()).c_str(), "%d %d", &script, &grandchild), 2);
  ASSERT_EQ(kill(script, 0), 0);
  ASSERT_EQ(kill(grandchild, 0), 0);

  EXPECT_EQ(autocompile_shutdown(), 1);  // it found the run going
  EXPECT_EQ(autocompile_busy(), 0);
  waitpid(grandchild, nullptr, 0);
  EXPECT_NE(kill(script, 0), 0);
  EXPECT_NE(kill(grandchild, 0), 0);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The program may exit with a run going (a fatal halt, a termination
// request): it ends normally, and the exit path ends the script's group.
TEST_F(Autocompile, ExitingDuringARunEndsNormallyAndEndsTheScript) {
  const std::string pids = dir_.file("pids");
  write_plan("working\n", 0, ",\"pids\":" + json_string(pids) + ",\"sleep\":60");
  configure_fake();
  std::fflush(stdout);
  const pid_t copy = fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    if (autocompile_request() != 1) _exit(20);
    std::vector<uint8_t> text;
    if (!wait_until([&] { return kestrom_read_file(pids, &text); })) _exit(21);
    std::atexit(plat_process_end_children);  // as start-up registers it
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(copy, &status, 0), copy);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  int script = 0, grandchild = 0;
  ASSERT_EQ(std::sscanf(read_text(pids).c_str(), "%d %d", &script, &grandchild), 2);
  // Ended: gone, or a zombie waiting for whoever adopted it.
  auto ended = [](int pid) {
    return wait_until([pid] {
      const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
      const size_t close = stat.rfind(')');
      return stat == "<missing>" || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
    }, 3000);
  };
  EXPECT_TRUE(ended(script));
  EXPECT_TRUE(ended(grandchild));
}

// A child that leaves the script's process group keeps the output pipe open
// after the script has ended: the run ends all the same, and so does a
// shutdown while the script still runs. The daemon is ended here.
TEST_F(Autocompile, ADaemonisedChildHoldsNeitherTheRunNorTheShutdown) {
  const std::string daemon = dir_.file("daemon");
  auto end_daemon = [&] {
    std::vector<uint8_t> text;
    if (kestrom_read_file(daemon, &text) && !text.empty()) kill(std::atoi(read_text(daemon).c_str()), SIGKILL);
    std::remove(daemon.c_str());
  };
  write_plan("PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n", 0, ",\"daemon\":" + json_string(daemon));
  configure_fake();
  ASSERT_EQ(autocompile_request(), 1);
  const bool ended = wait_until([] {
    autocompile_poll_main();
    return !autocompile_busy();
  });
  end_daemon();
  ASSERT_TRUE(ended) << "the run waited for the daemon";
  EXPECT_EQ(status_field("consecutive_fails"), 0);

  s_now += 600000;
  write_plan("working\n", 0, ",\"daemon\":" + json_string(daemon) + ",\"sleep\":60");
  ASSERT_EQ(autocompile_request(), 1);
  ASSERT_TRUE(wait_until([&] { return access(daemon.c_str(), F_OK) == 0; }));
  auto shutdown = std::async(std::launch::async, [] { return autocompile_shutdown(); });
  const bool returned = shutdown.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  end_daemon();  // releases a shutdown that waits for the pipe
  EXPECT_TRUE(returned) << "the shutdown waited for the daemon";
  EXPECT_EQ(shutdown.get(), 1);
  EXPECT_EQ(autocompile_busy(), 0);
}

// The capture store's path reaches the child whole, however long the store
// path may be (767 bytes); the script checks it against --captures.
TEST_F(Autocompile, TheChildGetsTheWholeCaptureStorePath) {
  std::string deep = dir_.path().string();
  while (deep.size() < 640) deep += "/" + std::string(120, 'c');
  fs::create_directories(deep);
  plan_ = deep + "/plan.json";
  ASSERT_GT(plan_.size(), 600u);
  ASSERT_LE(plan_.size(), 767u);
  write_plan("PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n");
  configure_fake();
  run_to_end();
  EXPECT_EQ(status_field("consecutive_fails"), 0) << status_text();
  EXPECT_EQ(status_field("last_exit"), 0) << status_text();
}
