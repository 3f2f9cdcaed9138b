// The default compile command, run by the autocompile job against a fake
// interpreter that logs the words it receives: every path stays one word and
// nothing in it reaches a shell.
#include "host/overlay_compile_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/cpu_state.h"
#include "overlay/autocompile.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Logs each argument followed by a NUL byte beside itself, then reports a
// successful run.
constexpr const char* kLoggingInterpreter =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$(dirname \"$0\")/args.log\"\n"
    "echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n";

// A capture path that would run a command or break apart in a shell.
constexpr const char* kCaptureName = "cap store \"q\" $(touch x).json";

class OverlayCompileCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cps_ = g_psx_cps_mode;
    autocompile_reset();
    exe_dir_ = dir_.path() / "exe dir";
    project_ = dir_.path() / "project";
    const fs::path toolchain = exe_dir_ / "overlay_toolchain";
    fs::create_directories(toolchain / "python");
    fs::create_directories(toolchain / "include");
    fs::create_directories(project_);
    ASSERT_TRUE(kestrom_write_file((toolchain / "kestrom-game").string(), "x"));
    interpreter_ = (toolchain / "python" / "python3").string();
    ASSERT_TRUE(kestrom_write_file(interpreter_, kLoggingInterpreter));
    ASSERT_EQ(chmod(interpreter_.c_str(), 0755), 0);
    capture_ = (dir_.path() / kCaptureName).string();
  }
  void TearDown() override {
    autocompile_reset();
    g_psx_cps_mode = saved_cps_;
  }

  // Runs the words through the job and returns what the interpreter got.
  std::vector<std::string> run_logged(const std::vector<std::string>& words) {
    autocompile_reset();
    testing::internal::CaptureStdout();
    autocompile_configure(words, project_.c_str());
    testing::internal::GetCapturedStdout();
    return run_configured();
  }
  // One run of the configured command.
  std::vector<std::string> run_configured() {
    fs::remove(exe_dir_ / "overlay_toolchain" / "python" / "args.log");
    EXPECT_EQ(autocompile_request(), 1);
    for (int i = 0; i < 10000 && autocompile_busy(); ++i) {
      autocompile_poll_main();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<uint8_t> log;
    EXPECT_TRUE(kestrom_read_file((exe_dir_ / "overlay_toolchain" / "python" / "args.log").string(), &log));
    std::vector<std::string> got;
    std::string word;
    for (uint8_t b : log) {
      if (b == 0) {
        got.push_back(word);
        word.clear();
      } else {
        word += static_cast<char>(b);
      }
    }
    return got;
  }

  TempDir dir_;
  fs::path exe_dir_, project_;
  std::string interpreter_, capture_;
  int saved_cps_ = 0;
};

}  // namespace

TEST_F(OverlayCompileCommand, TheInterpreterReceivesExactlyTheCommandsWords) {
  const std::string tc = exe_dir_.string() + "/overlay_toolchain";
  struct Row {
    const char* name;
    const char* compiler;
    int cps;
    const char* config;
    std::vector<std::string> tail;  // after --out-dir and its value
  };
  const std::string config = dir_.file("my game.toml");
  const Row rows[] = {
      {"gcc tier, CPS code, no configuration file", "gcc", 1, nullptr, {"--cps", "--compiler", "gcc"}},
      {"tcc tier", "tcc", 0, config.c_str(), {"--compiler", "tcc", "--tcc", tc + "/tcc/tcc"}},
      {"a name that differs from tcc in letter case", "TCC", 0, config.c_str(), {"--compiler", "TCC"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_psx_cps_mode = row.cps;
    const std::vector<std::string> words =
        build_overlay_compile_command(exe_dir_, capture_, row.config, row.compiler);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], tc + "/python/python3");
    std::vector<std::string> expected = {tc + "/compile_overlays.py",
                                         "--captures",
                                         capture_,
                                         "--game-toml",
                                         row.config ? row.config : "game.toml",
                                         "--recompiler",
                                         tc + "/kestrom-game",
                                         "--runtime-include",
                                         tc + "/include",
                                         "--out-dir",
                                         exe_dir_.string() + "/cache"};
    expected.insert(expected.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()), expected);
    EXPECT_EQ(run_logged(words), expected);
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
  }
  // "$(touch x)" stayed text: no file x appeared anywhere.
  EXPECT_FALSE(fs::exists(project_ / "x"));
  EXPECT_FALSE(fs::exists(dir_.path() / "x"));
  EXPECT_FALSE(fs::exists(exe_dir_ / "x"));
}

// A configured command is split into words, quotes honoured, and run the
// same way: nothing in it is expanded.
TEST_F(OverlayCompileCommand, AConfiguredCommandIsSplitIntoWordsAndNotExpanded) {
  const std::string text = "'" + interpreter_ + "' compile.py --captures 'cap store \"q\" $(touch x).json' "
                           "--note \"$HOME\" a\\ b";
  testing::internal::CaptureStdout();
  autocompile_configure(text.c_str(), project_.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(autocompile_configured(), 1);
  EXPECT_EQ(run_configured(),
            (std::vector<std::string>{"compile.py", "--captures", "cap store \"q\" $(touch x).json", "--note",
                                      "$HOME", "a b"}));
  EXPECT_FALSE(fs::exists(project_ / "x"));
}
