// The launcher's pages as a user sees them, through the program as installed
// (its fonts and images beside it) on the X server (run under xvfb-run):
// pictured at the sizes a laptop screen and a small one give it, the
// pictures kept in the test's output folder. Slow: the X server applies each
// window size some frames after it is asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/kestrom_child.h"
#include "tests/launcher/launcher_png.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

class LauncherPages : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (run under xvfb-run)";
    program_ = install_kestrom_copy(dir_.path());
    std::error_code ec;
    fs::create_directory_symlink(fs::path(KESTROM_BINARY).parent_path() / "assets", dir_.path() / "assets", ec);
  }

  std::vector<std::pair<std::string, std::string>> env(const std::string& script) const {
    return {{"SDL_AUDIODRIVER", "dummy"}, {"PSX_HEADLESS", "0"}, {"ZUR_FORCE_SCALE", ""}, {"ZUR_SCRIPT", script}};
  }

  TempDir dir_;
  fs::path program_;
};

}  // namespace

// The dashboard, the settings page and the memory cards at 920 x 736 (what
// a 1280 x 800 screen leaves the launcher) and 640 x 480, written as PNG
// files into the test's output folder.
TEST_F(LauncherPages, AtALaptopAndASmallSize) {
  const fs::path out = fs::current_path() / "launcher_shots";
  fs::create_directories(out);
  std::string script;
  std::vector<std::string> shots;
  for (const char* size : {"920x736", "640x480"}) {
    script += std::string("size:") + size + ";wait:40;";
    // The memory cards are the dashboard's last panel: the page turned down.
    const std::pair<const char*, const char*> pages[] = {
        {"dashboard", "view:dashboard"}, {"settings", "view:settings"}, {"saves", "view:dashboard;wheel:-60"}};
    for (const auto& [name, steps] : pages) {
      const std::string file = (out / (std::string(name) + "_" + size + ".png")).string();
      fs::remove(file);
      shots.push_back(file);
      script += std::string(steps) + ";wait:8;shot:" + file + ";";
    }
  }
  script += "quit";
  const PlatProcessResult r = run_kestrom_at(
      program_, {"--launcher", "--bios", kestrom_fixture_path("demo", "rom")}, env(script), dir_.path());
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const std::string& file : shots) {
    // Read back with an independent decoder: the picture is the size asked for.
    const std::string probe = launcher_png_probe(file);
    const std::string size = file.substr(file.rfind('_') + 1, file.size() - file.rfind('_') - 5);
    const std::string w = size.substr(0, size.find('x')), h = size.substr(size.find('x') + 1);
    EXPECT_EQ(probe.rfind(w + " " + h + " ", 0), 0u) << file << ": " << probe;
    std::printf("screenshot: %s\n", file.c_str());
  }
}
