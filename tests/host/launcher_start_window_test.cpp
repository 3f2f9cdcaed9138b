// The launcher as a user meets it, through the program as installed (its
// fonts and images beside it) on the X server (run under xvfb-run): without
// a display, and with a FIFO named as the disc and the BIOS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The program and its launcher assets in a folder of the test's own.
fs::path install_with_assets(const fs::path& dir) {
  const fs::path program = install_kestrom_copy(dir);
  std::error_code ec;
  fs::create_directory_symlink(fs::path(KESTROM_BINARY).parent_path() / "assets", dir / "assets", ec);
  return program;
}

class LauncherStart : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (run under xvfb-run)";
    program_ = install_with_assets(dir_.path());
  }

  Env env(const std::string& script) const {
    return {{"SDL_AUDIODRIVER", "dummy"}, {"PSX_HEADLESS", "0"}, {"ZUR_FORCE_SCALE", ""}, {"ZUR_SCRIPT", script}};
  }

  TempDir dir_;
  fs::path program_;
};

}  // namespace

// No X or Wayland display: one line, no launcher waiting for a click nobody
// can make, and the run starts as with --no-launcher.
TEST_F(LauncherStart, WithoutADisplayTheRunStartsWithoutTheLauncher) {
  Env e = env("");
  e.push_back({"DISPLAY", ""});
  e.push_back({"WAYLAND_DISPLAY", ""});
  const std::vector<std::string> args = {"--launcher", "--bios", kestrom_fixture_path("demo", "rom")};
  const PlatProcessResult r =
      run_kestrom_then_terminate(program_, args, e, dir_.path(), {"kestrom: present cadence: "}, 30000);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_TRUE(has(r.err, "kestrom: no display; starting without the launcher\n")) << r.err;
  EXPECT_TRUE(has(r.out, "kestrom: present cadence: ")) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "launcher closed")) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// A FIFO named as the disc and as the BIOS: the launcher opens, shows them as
// unusable (PLAY stays off) and closes on its script instead of waiting for
// a writer before its first frame.
TEST_F(LauncherStart, AFifoDiscAndBiosDoNotFreezeTheLauncher) {
  const std::string disc = dir_.file("disc.bin");
  const std::string bios = dir_.file("bios.bin");
  ASSERT_EQ(mkfifo(disc.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(bios.c_str(), 0600), 0);
  const std::string shot = dir_.file("fifo.png");
  const PlatProcessResult r = run_kestrom_at(program_, {"--launcher", "--bios", bios, "--disc", disc},
                                             env("wait:5;shot:" + shot + ";quit"), dir_.path());
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "kestrom: launcher closed; exiting.\n")) << r.out << r.err;
  EXPECT_TRUE(fs::exists(shot)) << "the launcher drew no frame";
  EXPECT_FALSE(fs::exists(dir_.path() / "settings.toml"));
}
