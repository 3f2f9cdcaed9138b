// The launcher in the program, end to end on the X server (run under
// xvfb-run): closing it ends the program before anything boots; a scripted
// session that ticks "Skip launcher on boot", confirms, picks our demo disc
// through a stand-in zenity and presses PLAY starts the run and is
// remembered, so the next start goes straight to the run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/user_settings.h"
#include "tests/host/kestrom_child.h"
#include "tests/launcher/launcher_button_places.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// A line the run prints once its window presents.
constexpr const char* kRunStarted = "kestrom: present cadence: ";

// Positions in the 1100 x 880 launcher window that a 1920 x 1080 usable
// area gives: the skip checkbox, the confirmation's "Skip on Boot", the
// game panel's browse button (disc_at, where the launcher draws it) and
// PLAY. The waits (in frames) are generous: the picker runs as a process of
// its own.
std::string skip_pick_play_script(const std::string& disc_at) {
  return "wait:30;click:40,818;wait:30;click:547,506;wait:30;click:" + disc_at +
         ";wait:120;click:970,818;wait:60;quit";
}

std::string read_text(const fs::path& path) {
  std::vector<uint8_t> bytes;
  if (!kestrom_read_file(path.string(), &bytes)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LauncherWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!fs::exists(disc())) GTEST_SKIP() << "the demo disc was not made (genisoimage missing)";
    program_ = install_kestrom_copy(dir_.path());
    // The stand-in picker answers with our demo disc.
    fs::create_directories(dir_.path() / "bin");
    ASSERT_TRUE(kestrom_write_file(dir_.file("bin/zenity"), "#!/bin/sh\necho '" + disc() + "'\n"));
    fs::permissions(dir_.file("bin/zenity"), fs::perms::owner_all);
  }

  static std::string disc() { return kestrom_fixture_path("demo_disc", "cue"); }

  Env env(const std::string& script) const {
    const char* path = std::getenv("PATH");
    return {{"PATH", dir_.file("bin") + ":" + (path ? path : "/usr/bin:/bin")},
            {"SDL_AUDIODRIVER", "dummy"},
            {"PSX_HEADLESS", "0"},
            {"ZUR_FORCE_USABLE_BOUNDS", "1920x1080"},
            {"ZUR_FORCE_SCALE", ""},
            {"ZUR_SCRIPT", script}};
  }

  TempDir dir_;
  fs::path program_;
};

}  // namespace

TEST_F(LauncherWindow, ClosingTheLauncherEndsTheProgramBeforeAnythingBoots) {
  const PlatProcessResult r =
      run_kestrom_at(program_, {"--launcher", "--bios", kestrom_fixture_path("demo", "rom")}, env("quit"), dir_.path());
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "kestrom: launcher closed; exiting.\n")) << r.out << r.err;
  EXPECT_FALSE(has(r.out + r.err, "kestrom runtime: loading BIOS")) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir_.path() / "settings.toml"));
}

TEST_F(LauncherWindow, SkipPickAndPlayStartTheRunAndTheNextStartHasNoLauncher) {
  const std::vector<std::string> bios = {"--bios", kestrom_fixture_path("disc_boot", "rom")};
  std::vector<std::string> first = bios;
  first.insert(first.begin(), "--launcher");
  CorvaneLauncherCSettings record{};
  std::snprintf(record.bios_path, sizeof record.bios_path, "%s", kestrom_fixture_path("disc_boot", "rom").c_str());
  const std::string disc_at = launcher_disc_button_centre(&record);
  ASSERT_FALSE(disc_at.empty()) << "no launcher window";
  const PlatProcessResult played = run_kestrom_then_terminate(program_, first, env(skip_pick_play_script(disc_at)),
                                                              dir_.path(), {kRunStarted}, 90000);
  ASSERT_TRUE(played.started) << played.error;
  ASSERT_TRUE(has(played.out, kRunStarted)) << played.out << played.err;
  EXPECT_FALSE(has(played.out, "launcher closed")) << played.out;
  EXPECT_EQ(played.exit_code, 0) << played.out << played.err;
  const KestromV4::UserSettings s = KestromV4::load_user_settings(dir_.path() / "settings.toml");
  EXPECT_TRUE(s.has_skip_launcher && s.skip_launcher) << read_text(dir_.path() / "settings.toml");
  EXPECT_EQ(read_text(dir_.path() / "disc.cfg"), disc() + "\n");

  // The next start: a launcher would end the program at once on this script.
  const PlatProcessResult next =
      run_kestrom_then_terminate(program_, bios, env("quit"), dir_.path(), {kRunStarted}, 90000);
  ASSERT_TRUE(next.started) << next.error;
  EXPECT_TRUE(has(next.out, kRunStarted)) << next.out << next.err;
  EXPECT_FALSE(has(next.out, "launcher closed")) << next.out;
  EXPECT_FALSE(has(next.err, "[dbg] script")) << next.err;
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
}

// A program folder nothing may be written into (made immutable, which holds
// for root too): picking a disc and PLAY still start the game, and the
// launcher never says PLAY cannot start it. The working folder is the
// test's own and writable.
TEST_F(LauncherWindow, AReadOnlyProgramFolderStillStartsTheGame) {
  CorvaneLauncherCSettings record{};
  std::snprintf(record.bios_path, sizeof record.bios_path, "%s", kestrom_fixture_path("disc_boot", "rom").c_str());
  const std::string disc_at = launcher_disc_button_centre(&record);
  ASSERT_FALSE(disc_at.empty()) << "no launcher window";
  const fs::path work = dir_.path() / "work";
  fs::create_directories(work);
  if (!set_immutable(dir_.path().string(), true)) GTEST_SKIP() << "no right to make a folder immutable here";
  const PlatProcessResult played = run_kestrom_then_terminate(
      program_, {"--launcher", "--bios", kestrom_fixture_path("disc_boot", "rom")},
      env("wait:30;click:" + disc_at + ";wait:120;click:970,818;wait:60;quit"), work, {kRunStarted}, 90000);
  set_immutable(dir_.path().string(), false);
  ASSERT_TRUE(played.started) << played.error;
  EXPECT_TRUE(has(played.out, kRunStarted)) << played.out << played.err;
  EXPECT_FALSE(has(played.err, "PLAY cannot start")) << played.err;
  EXPECT_FALSE(fs::exists(dir_.path() / "mods"));
  EXPECT_EQ(played.exit_code, 0) << played.out << played.err;
}
