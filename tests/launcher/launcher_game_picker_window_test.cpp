// "Browse For Disc" on a real launcher window (run under xvfb-run), over
// start-up's PlayStation model with the host's disc verification: with a
// stand-in zenity first on PATH the request runs it with the title as one
// argument and the verdict of the chosen disc is drawn in its colour; without
// zenity the built-in browser opens as a 720-pixel modal.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/launcher_imgui_loop.h"
#include "launcher/launcher_imgui_picker.h"
#include "tests/launcher/imgui_windows.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/startup_model.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/fixtures.h"

namespace {

struct LiveLauncher {
  LauncherPlatformWindow window{};
  std::unique_ptr<LauncherModel> model = launcher_startup_model(1);
  LauncherTheme theme{};
  LauncherImguiRun run;

  bool open() {
    if (!launcher_platform_open(&window, "Launcher game panel", 1100, 880)) return false;
    launcher_theme_for_system("psx", &theme);
    launcher_imgui_start(&window, model.get(), &theme, &run);
    return true;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(launcher_imgui_frame(&window, model.get(), &theme, &run));
  }
  // Presses the game panel's browse button (activated by id, as a click does).
  void press_browse(const char* label) {
    frames(2);
    ImGuiWindow* game = launcher_drawn_child("game");
    ASSERT_NE(game, nullptr);
    ImGui::ActivateItem(game->GetID(label));
    frames(2);
  }
  void finish() {
    model->result = 2;
    launcher_imgui_frame(&window, model.get(), &theme, &run);
    launcher_imgui_finish(&window, model.get(), &run);
    launcher_platform_close(&window);
  }
};

// Vertices of the colour drawn in the game panel above its checklist: the
// verdict line (the cover art above it is untinted or in theme colours).
int verdict_line_vertices(ImU32 colour) {
  ImGuiWindow* game = launcher_drawn_child("game");
  if (!game) return -1;
  ImGuiTable* table = ImGui::TableFindByID(game->GetID("verdict_checklist"));
  if (!table) return -1;
  int n = 0;
  for (const ImDrawVert& v : game->DrawList->VtxBuffer)
    if (v.col == colour && v.pos.y < table->OuterRect.Min.y) ++n;
  return n;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GamePickerWindow : public testing::Test {
 protected:
  TempDir dir;
  ScopedEnv bounds{"ZUR_FORCE_USABLE_BOUNDS", "1920x1080"};
  ScopedEnv scale{"ZUR_FORCE_SCALE", nullptr};
  ScopedEnv smoke{"ZUR_SMOKE_FRAMES", nullptr};
  ScopedEnv script{"ZUR_SCRIPT", nullptr};
  ScopedEnv hint{"RECOMP_DISC_HINT", nullptr};

  void SetUp() override { g_rom_picker = BuiltinRomPicker{}; }

  // A cue/bin pair whose one data track holds `user`.
  std::string disc(const std::string& name, const std::vector<uint8_t>& user) {
    cdimg::Track t;
    t.user = user;
    t.frames = static_cast<uint32_t>((user.size() + 2047) / 2048);
    const cdimg::Image image = cdimg::build_image({t}, name + ".bin");
    std::ofstream(dir.file(name + ".bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bin.data()), static_cast<std::streamsize>(image.bin.size()));
    std::ofstream(dir.file(name + ".cue")) << image.cue;
    return dir.file(name + ".cue");
  }
  // A zenity that logs its arguments one a line and answers `answer`.
  std::string fake_zenity(const std::string& answer) {
    std::filesystem::create_directories(dir.path() / "bin");
    const std::string exe = dir.file("bin/zenity");
    std::ofstream(exe) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << dir.file("argv.log")
                       << "'\necho '" << answer << "'\n";
    chmod(exe.c_str(), 0755);
    return dir.file("bin") + ":" + std::getenv("PATH");
  }
};

TEST_F(GamePickerWindow, DesktopPickPassesTheTitleWholeAndDrawsTheVerdict) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string good = disc(
      "good", cdimg::iso9660_image(dir.file("iso"), "KESTROM_TEST", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}}));
  const std::string bad = disc("bad", std::vector<uint8_t>(16 * 2048, 0));
  ScopedEnv path("PATH", fake_zenity(good).c_str());
  LiveLauncher live;
  if (!live.open()) GTEST_SKIP() << "no launcher window";

  live.press_browse("Browse For Disc");
  const std::string argv = read_text(dir.file("argv.log"));
  EXPECT_NE(argv.find("\n--title=Select Disc\n"), std::string::npos) << argv;
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_EQ(std::string(live.model->image_path), good);
  // No game configuration names the disc: readable, not shown as verified
  // (no green), not as failed (no red).
  EXPECT_EQ(live.model->disc_verify.verdict, 4);
  EXPECT_EQ(verdict_line_vertices(IM_COL32(70, 227, 155, 255)), 0);
  EXPECT_EQ(verdict_line_vertices(IM_COL32(241, 82, 82, 255)), 0);

  ScopedEnv path_bad("PATH", fake_zenity(bad).c_str());
  live.press_browse("Browse For Disc");
  EXPECT_EQ(std::string(live.model->image_path), bad);
  EXPECT_EQ(live.model->disc_verify.verdict, 3);
  EXPECT_GT(verdict_line_vertices(IM_COL32(241, 82, 82, 255)), 0);
  EXPECT_EQ(verdict_line_vertices(IM_COL32(70, 227, 155, 255)), 0);
  live.finish();
}

TEST_F(GamePickerWindow, WithoutZenityTheBuiltInBrowserOpens) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  std::filesystem::create_directories(dir.path() / "empty");
  ScopedEnv path("PATH", dir.file("empty").c_str());
  LiveLauncher live;
  if (!live.open()) GTEST_SKIP() << "no launcher window";
  live.press_browse("Browse For Disc");
  EXPECT_TRUE(g_rom_picker.open);
  EXPECT_FALSE(g_rom_picker.embedded);
  EXPECT_STREQ(g_rom_picker.title, "Select Disc");
  live.frames(1);
  ImGuiWindow* modal = ImGui::FindWindowByName("Select game file##builtin");
  ASSERT_NE(modal, nullptr);
  EXPECT_TRUE(modal->Active);
  EXPECT_EQ(modal->Size.x, 720.0f);
  EXPECT_FALSE(live.model->image_set);
  live.finish();
}

TEST_F(GamePickerWindow, CancelledDesktopPickOpensNoBrowser) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  std::filesystem::create_directories(dir.path() / "bin");
  const std::string exe = dir.file("bin/zenity");
  std::ofstream(exe) << "#!/bin/sh\nexit 1\n";
  chmod(exe.c_str(), 0755);
  ScopedEnv path("PATH", (dir.file("bin") + ":" + std::getenv("PATH")).c_str());
  LiveLauncher live;
  if (!live.open()) GTEST_SKIP() << "no launcher window";
  live.press_browse("Browse For Disc");
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_FALSE(live.model->image_set);
  live.finish();
}

}  // namespace
