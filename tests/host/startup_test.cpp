// The kestrom program run as a child process, as a user runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/kestrom_main.h"
#include "host/runtime_paths.h"
#include "platform/process.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

namespace {

PlatProcessResult run_kestrom(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env,
                              const TempDir& cwd) {
  return run_kestrom_at(KESTROM_BINARY, std::move(args), std::move(env), cwd.path());
}

}  // namespace

TEST(Startup, WithoutABiosTheProgramSaysSoAndExitsWithOne) {
  TempDir cwd;
  const PlatProcessResult r = run_kestrom({"--headless", "--frobnicate", "-q"}, {}, cwd);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 1);
  const std::vector<std::string> lines = lines_of(r.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "kestrom: main() entered");
  EXPECT_EQ(lines.back(), "kestrom: no BIOS selected; exiting.");
  // Unknown "-" words leave no trace.
  EXPECT_EQ(r.err.find("frobnicate"), std::string::npos);
}

TEST(Startup, UnexpectedPositionalWordsAreReported) {
  TempDir cwd;
  kestrom_write_file(cwd.file("rom.bin"), std::vector<uint8_t>(16, 0));
  const PlatProcessResult r = run_kestrom({"rom.bin", "second", "--headless", "third"}, {}, cwd);
  ASSERT_TRUE(r.started);
  const std::vector<std::string> lines = lines_of(r.err);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "kestrom: main() entered");
  EXPECT_EQ(lines[1], "kestrom: ignoring unexpected positional argument after BIOS selection: second");
  EXPECT_EQ(lines[2], "kestrom: ignoring unexpected positional argument after BIOS selection: third");
  // The first positional word is the BIOS the program then judged.
  EXPECT_NE(r.err.find("That BIOS (16 bytes,"), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_code, 1);
}

TEST(Startup, BootTimingMarksTheStartUpPhasesInOrder) {
  TempDir cwd;
  const PlatProcessResult r = run_kestrom({}, {{"PSX_HEADLESS", "yes"}, {"PSX_LAUNCHER_BOOT_TIMING", "1"}}, cwd);
  ASSERT_TRUE(r.started);
  std::vector<std::string> marks;
  for (const std::string& line : lines_of(r.err)) {
    if (line.rfind("[boot-timing] +", 0) == 0) marks.push_back(line.substr(line.rfind(' ') + 1));
  }
  EXPECT_EQ(marks, std::vector<std::string>({"host:main_enter", "host:crash_handlers", "host:game_config_done",
                                              "host:pre_overlay_worker"}));
  EXPECT_NE(r.err.find("[boot-timing] +    0.0 ms  total     0.0 ms  host:main_enter\n"), std::string::npos)
      << r.err;

  // "0" switches it off even when the other variable is on.
  const PlatProcessResult off =
      run_kestrom({}, {{"PSX_HEADLESS", "1"}, {"PSX_LAUNCHER_BOOT_TIMING", "0"}, {"ZUR_BOOT_TIMING", "1"}}, cwd);
  EXPECT_EQ(off.err.find("[boot-timing]"), std::string::npos);
}

TEST(Startup, LauncherDecision) {
  const struct {
    bool forced, suppressed, headless, no_launcher_env, settings_skip, runs;
  } cases[] = {
      {false, false, false, false, false, true},
      {false, false, false, true, false, false},  // PSX_NO_LAUNCHER, even empty
      {true, false, false, true, false, true},    // --launcher wins
      {false, true, false, false, false, false},
      {false, false, true, false, false, false},
      {false, false, false, false, true, false},
      {true, true, true, false, true, true},
  };
  for (const auto& c : cases) {
    StartupArgs args;
    args.launcher_forced = c.forced;
    args.launcher_suppressed = c.suppressed;
    g_headless = c.headless;
    if (c.no_launcher_env)
      setenv("PSX_NO_LAUNCHER", "", 1);
    else
      unsetenv("PSX_NO_LAUNCHER");
    EXPECT_EQ(startup_launcher_wanted(args, c.settings_skip), c.runs)
        << c.forced << c.suppressed << c.headless << c.no_launcher_env << c.settings_skip;
  }
  g_headless = 0;
  unsetenv("PSX_NO_LAUNCHER");
}

TEST(Startup, ADebugPortThatIsNoPortNumberIsRefused) {
  for (const char* value : {"abc", "-5", "12x", "65536", "0x10", " 80", ""}) {
    TempDir cwd;
    const PlatProcessResult r = run_kestrom({"--headless", "--debug-port", value}, {}, cwd);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exit_code, 1) << value;
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty()) << value;
    EXPECT_EQ(lines.back(), std::string("kestrom: invalid --debug-port ") + value);
    EXPECT_EQ(r.out.find("LISTENING"), std::string::npos) << value;
  }
}
