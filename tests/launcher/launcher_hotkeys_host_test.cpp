// A hotkey rebound through the launcher window of the test host (start-up's
// hand-off): the scripted driver opens the settings page, starts the capture
// of the FPS readout and presses F11; config.ini then holds the key where the
// game's hotkey table reads it. Needs an X display (run under xvfb-run).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host_keymap.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace {

std::string run_host(const TempDir& dir, const char* script) {
  const std::string cmd = "cd '" + dir.path().string() + "' && ZUR_SMOKE_FRAMES= ZUR_FORCE_SCALE= ZUR_SCRIPT='" +
                          script + "' '" LAUNCHER_TEST_HOST "' --config-dir '" + dir.path().string() +
                          "' 2>/dev/null";
  std::string output;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) output += buf;
    pclose(p);
  }
  return output;
}

TEST(LauncherHotkeysHost, CapturedKeyLandsInTheKeyMapTheGameReads) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  TempDir dir;
  // Closed without PLAY, as the smoke run of the host reports it.
  EXPECT_EQ(run_host(dir, "view:settings;caphk:9;key:F11;quit"), "result 1\nout <unterminated>\n");
  const std::string config = launcher_read_text(dir.file("config.ini"));
  const size_t section = config.find("[KeyMap]\n");
  ASSERT_NE(section, std::string::npos) << config;
  EXPECT_NE(config.find("\nDisplayPerf = F11\n", section), std::string::npos) << config;

  host_keymap_load(dir.file("config.ini").c_str());
  char label[32];
  EXPECT_STREQ(host_keymap_label(HK_DISPLAY_PERF, label, sizeof label), "F11");
  host_keymap_load(nullptr);
}

}  // namespace
