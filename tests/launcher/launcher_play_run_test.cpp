// The test host as a separate program driven by a script: the skip checkbox
// and its confirmation, a disc picked through a stand-in zenity, and PLAY.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher_ng_capi.h"
#include "tests/launcher/launcher_files.h"
#include "tests/launcher/launcher_png.h"
#include "tests/support/fixtures.h"

namespace {

// Positions in the 1100 x 880 window a 1920 x 1080 usable area gives: the
// skip checkbox, the confirmation's "Skip on Boot", the game panel's browse
// button and PLAY.
constexpr const char* kScript =
    "wait:2;click:40,818;wait:3;click:547,506;wait:3;click:224,636;wait:8;click:970,818;wait:3;quit";

struct HostRun {
  std::string output, stderr_text, out, settings;
};

// Runs the host over a settings record naming bios (our own 512 KiB test
// image, which the build's untranslated backend runs) and the script.
HostRun run_host(const TempDir& dir, const char* bios, const char* script) {
  const std::string disc = std::string(KESTROM_FIXTURE_DIR) + "/demo_disc.cue";  // what the stand-in picks
  std::filesystem::create_directories(dir.path() / "bin");
  const std::string zenity = dir.file("bin/zenity");
  EXPECT_TRUE(kestrom_write_file(zenity, "#!/bin/sh\necho '" + disc + "'\n"));
  std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
  CorvaneLauncherCSettings record;
  std::memset(&record, 0, sizeof record);
  if (bios) std::snprintf(record.bios_path, sizeof record.bios_path, "%s/%s", KESTROM_FIXTURE_DIR, bios);
  kestrom_write_file(dir.file("in.bin"), &record, sizeof record);
  const std::string cmd = "cd '" + dir.path().string() + "' && PATH='" + dir.file("bin") +
                          "':\"$PATH\" ZUR_FORCE_USABLE_BOUNDS=1920x1080 ZUR_FORCE_SCALE= ZUR_SCRIPT='" + script +
                          "' '" + LAUNCHER_TEST_HOST + "' --settings '" + dir.file("in.bin") + "' --config-dir '" +
                          dir.path().string() +
                          "' --dump-settings '" + dir.file("settings.bin") + "' --dump-out '" + dir.file("out.bin") +
                          "' 2>'" + dir.file("stderr") + "'";
  HostRun r;
  r.output = launcher_command_output(cmd);
  r.stderr_text = launcher_read_text(dir.file("stderr"));
  r.out = launcher_read_text(dir.file("out.bin"));
  r.settings = launcher_read_text(dir.file("settings.bin"));
  return r;
}

int32_t skip_flag(const std::string& settings) {
  int32_t skip = -1;
  if (settings.size() == sizeof(CorvaneLauncherCSettings))
    std::memcpy(&skip, settings.data() + offsetof(CorvaneLauncherCSettings, skip_launcher), sizeof skip);
  return skip;
}

TEST(LauncherPlayRun, SkipConfirmedDiscPickedAndPlayHandsBothBack) {
  TempDir dir;
  const HostRun r = run_host(dir, "disc_boot.rom", kScript);
  if (r.output == "result 2\nout <unterminated>\n") GTEST_SKIP() << "no launcher window";
  const std::string disc = std::string(KESTROM_FIXTURE_DIR) + "/demo_disc.cue";
  EXPECT_EQ(r.output, "result 0\nout " + disc + "\n") << r.stderr_text;
  EXPECT_EQ(skip_flag(r.settings), 1);
}

TEST(LauncherPlayRun, WithoutADiscPlayDoesNothingAndQuitEndsTheRun) {
  TempDir dir;
  const HostRun r = run_host(dir, "disc_boot.rom", "wait:2;click:970,818;wait:3;quit");
  if (r.output == "result 2\nout <unterminated>\n") GTEST_SKIP() << "no launcher window";
  EXPECT_EQ(r.output, "result 1\nout <unterminated>\n") << r.stderr_text;
  EXPECT_EQ(r.out, std::string(1024, 0x5A));
}

}  // namespace
