// The first-run setup wizard on a real launcher window (run under xvfb-run)
// with zenity off PATH: "Browse BIOS" opens the built-in browser inside the
// wizard, which widens to 720 pixels; "Use selected file" hands the file to
// the BIOS request and the wizard stays; "Quit" ends the launcher as closed.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_imgui_loop.h"
#include "launcher/launcher_imgui_picker.h"
#include "tests/launcher/imgui_windows.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/setup_wizard_fixture.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

class SetupWizardWindow : public testing::Test {
 protected:
  TempDir dir;
  fs::path cwd;
  ScopedEnv bounds{"ZUR_FORCE_USABLE_BOUNDS", "1920x1080"};
  ScopedEnv scale{"ZUR_FORCE_SCALE", nullptr};
  ScopedEnv smoke{"ZUR_SMOKE_FRAMES", nullptr};
  ScopedEnv script{"ZUR_SCRIPT", nullptr};
  std::unique_ptr<ScopedEnv> path;
  std::unique_ptr<LauncherModel> model;
  LauncherPlatformWindow window{};
  LauncherTheme theme{};
  LauncherImguiRun run;
  bool opened = false;
  bool finished = false;

  void SetUp() override {
    cwd = fs::current_path();
    fs::current_path(dir.path());  // setup sidecars land here
    fs::create_directories(dir.path() / "bin");
    path = std::make_unique<ScopedEnv>("PATH", (dir.path() / "bin").c_str());  // no zenity
    g_setup_bios_asked.clear();
    g_rom_picker = BuiltinRomPicker{};
  }
  void TearDown() override {
    if (opened && !finished) {
      model->result = 2;
      launcher_imgui_frame(&window, model.get(), &theme, &run);
      launcher_imgui_finish(&window, model.get(), &run);
    }
    if (opened) launcher_platform_close(&window);
    g_rom_picker = BuiltinRomPicker{};
    fs::current_path(cwd);
  }
  bool open(const SetupRecord& record = {.bios = true}, bool wizard = true) {
    SetupModels models(dir.path());
    model = models.make(record);
    if (!wizard) model->setup_wizard = model->wizard_open = 0;
    if (!launcher_platform_open(&window, "Launcher setup wizard", 1100, 880)) return false;
    opened = true;
    launcher_theme_for_system("psx", &theme);
    launcher_imgui_start(&window, model.get(), &theme, &run);
    return true;
  }
  bool frames(int n) {
    for (int i = 0; i < n; ++i)
      if (!launcher_imgui_frame(&window, model.get(), &theme, &run)) return false;
    return true;
  }
  static ImGuiWindow* wizard() {
    ImGuiWindow* w = ImGui::FindWindowByName("First-run setup");
    return w && w->Active ? w : nullptr;
  }
  void press(const char* label) {
    ImGuiWindow* w = wizard();
    ASSERT_NE(w, nullptr) << label;
    ImGui::ActivateItem(w->GetID(label));
  }
};

TEST_F(SetupWizardWindow, BiosBrowsingRunsInsideTheWizardAndQuitCloses) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string bios = dir.file("SCPH1001.BIN");
  ASSERT_TRUE(kestrom_write_file(bios, std::string(524288, '\0')));
  if (!open()) GTEST_SKIP() << "no launcher window";
  ASSERT_TRUE(model->wizard_open);
  ASSERT_TRUE(frames(2));
  ASSERT_NE(wizard(), nullptr);
  EXPECT_FLOAT_EQ(wizard()->Size.x, 640.0f);

  press("Browse BIOS##setup");
  ASSERT_TRUE(frames(3));
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_TRUE(g_rom_picker.embedded);
  EXPECT_EQ(g_rom_picker.kind, kPickBios);
  EXPECT_STREQ(g_rom_picker.title, "Select PlayStation BIOS (SCPH1001.BIN)");
  ASSERT_NE(wizard(), nullptr);
  EXPECT_FLOAT_EQ(wizard()->Size.x, 720.0f);
  EXPECT_EQ(ImGui::FindWindowByName("Select BIOS file##builtin"), nullptr);  // not the frame's own modal

  // The user leaves the File field, goes to the folder and picks the file
  // from the list.
  ImGui::ClearActiveID();
  std::snprintf(g_rom_picker.folder, sizeof g_rom_picker.folder, "%s", dir.path().c_str());
  ASSERT_TRUE(frames(2));
  ImGuiWindow* list = launcher_drawn_child("##builtin_picker_entries");
  ASSERT_NE(list, nullptr);
  ImGui::ActivateItem(list->GetID(("SCPH1001.BIN##" + bios).c_str()));
  ASSERT_TRUE(frames(2));
  EXPECT_EQ(std::string(g_rom_picker.selected), bios);
  press("Use selected file");
  ASSERT_TRUE(frames(2));
  EXPECT_FALSE(g_rom_picker.open);
  ASSERT_FALSE(g_setup_bios_asked.empty());
  EXPECT_EQ(g_setup_bios_asked.back(), bios);
  EXPECT_EQ(std::string(model->settings.bios_path), bios);
  EXPECT_TRUE(model->wizard_open);
  ASSERT_NE(wizard(), nullptr);
  EXPECT_FLOAT_EQ(wizard()->Size.x, 640.0f);

  press("Quit");
  EXPECT_FALSE(frames(2));
  finished = true;
  EXPECT_EQ(launcher_imgui_finish(&window, model.get(), &run), 2);
}

// A game without the wizard: a job started elsewhere still ends, through the
// frame loop's own poll, and its progress modal goes with it.
TEST_F(SetupWizardWindow, AJobWithoutTheWizardEndsThroughTheFramePoll) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  launcher_jobs_set_thread_start(setup_deferred_start);
  ASSERT_TRUE(kestrom_write_file(dir.file("game.cue"), std::string(4096, '\0')));
  if (!open({.job = true, .uses_rom = true}, false)) GTEST_SKIP() << "no launcher window";
  launcher_model_start_prepare_disc(model.get(), dir.file("game.cue").c_str());
  ASSERT_TRUE(model->job_running);
  ASSERT_TRUE(frames(2));
  ImGuiWindow* progress = ImGui::FindWindowByName("Setup progress");
  ASSERT_TRUE(progress && progress->Active);
  setup_run_worker();  // the job reports, then fails
  ASSERT_TRUE(frames(2));
  EXPECT_FALSE(model->job_running);
  EXPECT_STREQ(model->job_error, "Track 2 could not be read.");
  EXPECT_FALSE(ImGui::FindWindowByName("Setup progress")->Active);
  launcher_jobs_set_thread_start(nullptr);
}

}  // namespace
