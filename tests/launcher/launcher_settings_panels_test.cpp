// The settings page's display, audio and system panels over start-up's
// PlayStation model: which rows a game gets, the shader preset scan, the
// audio lists and the system panel's enable rules and progress texts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_audio_panel.h"
#include "launcher/launcher_imgui_display_panel.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_picker.h"
#include "launcher/launcher_imgui_setup.h"
#include "launcher/launcher_imgui_system_panel.h"
#include "launcher/launcher_model_display.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/launcher_files.h"
#include "tests/launcher/startup_model.h"
#include "tests/support/fixtures.h"

namespace {

// Checks the rules behind the settings page's display, audio and system panels by calling their
// helpers directly, then draws the panels in headless ImGui frames. Many tests take the start-up
// model, change a few fields and read the answer; others begin with a zeroed model, so nothing is
// offered until the test says so. row_labels joins display_rows, which fills a fixed array and
// returns how many entries are used, with the label lookup, which also takes the compact flag. The
// shader tests move the process into a temporary folder and share one global preset list, which
// their fixture clears.
std::vector<std::string> row_labels(const LauncherModel* m) {
  DisplayRow rows[kRowCount];
  const int n = display_rows(m, rows);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(display_row_label(rows[i], display_compact(m)));
  return out;
}

// The vectors are compared element by element, so a row that is added, lost or moved fails this
// test as surely as a changed label.
TEST(DisplayPanel, StartupGameGetsItsOfferedRowsInOrder) {
  auto m = launcher_startup_model(1);
  EXPECT_EQ(row_labels(m.get()),
            (std::vector<std::string>{"Window size", "Renderer", "Supersampling", "Fullscreen", "Texture filtering",
                                      "Antialiasing", "FMV filtering", "Perspective textures", "Screen model", "VSync",
                                      "Rewind", "Rewind buffer", "Rewind interval"}));
}

TEST(DisplayPanel, OffersDecideTheLayout) {
  // Value-initialising the model sets its offer flags to zero, so the lists below hold just the
  // rows that need no offer plus those the test switches on.
  LauncherModel m{};
  m.integer_scale_offered = 1;
  EXPECT_TRUE(display_compact(&m));
  EXPECT_EQ(row_labels(&m),
            (std::vector<std::string>{"Window scale", "Fullscreen", "Integer scaling", "Linear filtering"}));
  m.vsync_offered = 1;  // one richer offer: the full list, scale at the top
  EXPECT_FALSE(display_compact(&m));
  EXPECT_EQ(row_labels(&m), (std::vector<std::string>{"Window scale", "Integer scaling", "Fullscreen",
                                                      "Linear filtering", "VSync"}));
  // The VSync offer is swapped for the texture pack, and only the last row is compared, because
  // the pack's place at the end is the point here.
  m.hdpack_offered = 1;
  m.vsync_offered = 0;
  EXPECT_EQ(row_labels(&m).back(), "HD texture pack");
}

TEST(DisplayPanel, FrameInterpolationOnlyWithTheOpenGlRenderer) {
  auto m = launcher_startup_model(1);
  m->frame_interp_offered = 1;
  // Renderer 0 hides both rows even with interpolation stored as on. Renderer 1 shows the switch,
  // and the presentation target joins it only once interpolation is on too.
  const struct {
    int renderer, interp;
    bool row, target;
  } cases[] = {{0, 1, false, false}, {1, 0, true, false}, {1, 1, true, true}};
  for (const auto& c : cases) {
    m->settings.renderer = c.renderer;
    m->settings.frame_interp = c.interp;
    const auto rows = row_labels(m.get());
    const auto has = [&](const char* l) { return std::find(rows.begin(), rows.end(), l) != rows.end(); };
    EXPECT_EQ(has("Frame interpolation"), c.row) << c.renderer << c.interp;
    EXPECT_EQ(has("Presentation target"), c.target) << c.renderer << c.interp;
  }
}

// With antialiasing at 0 the FMV filter is forced for stored filters 0, 1 and 2 alike; at 4 the
// stored choice counts again.
TEST(DisplayPanel, AntialiasingOffIsNearestWhateverTheStoredFilter) {
  auto m = launcher_startup_model(1);
  ASSERT_TRUE(m->antialiasing_offered);
  for (int fmv = 0; fmv < 3; ++fmv) {
    m->settings.fmv_filter = fmv;
    m->settings.antialiasing = 0;
    EXPECT_TRUE(display_fmv_filter_forced(m.get()));
    m->settings.antialiasing = 4;
    EXPECT_FALSE(display_fmv_filter_forced(m.get()));
  }
  // The offer matters as well as the value: the same stored 0 forces nothing when the game has no
  // antialiasing setting.
  m->antialiasing_offered = 0;
  m->settings.antialiasing = 0;
  EXPECT_FALSE(display_fmv_filter_forced(m.get()));
}

// Slashes, underscores and hyphens become spaces, and each word's first letter is raised while the
// rest stays as it is. So "scan/soft_glow-v2.GLSLP" loses its extension despite the capitals and
// reads "Scan Soft Glow V2", and "ZZ" keeps both capitals.
TEST(ShaderPresetName, TitleCasesThePathWithoutItsExtension) {
  EXPECT_EQ(shader_preset_name("crt/royale_fast.glslp"), "Crt Royale Fast");
  EXPECT_EQ(shader_preset_name("scan/soft_glow-v2.GLSLP"), "Scan Soft Glow V2");
  EXPECT_EQ(shader_preset_name("ZZ.glsl"), "ZZ");
}

// The presets are looked up under the relative path assets/shaders, so each test gets an empty
// folder of its own as the current directory.
class ShaderPresets : public testing::Test {
 protected:
  void SetUp() override {
    // The old directory has to be read before the chdir, or TearDown would have nowhere to return
    // to.
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    // Fixture members are destroyed after TearDown, so the process has left the temporary folder
    // by the time dir_ goes.
    ASSERT_EQ(chdir(old_cwd_), 0);
    g_shader_presets.clear();
  }
  // The path is relative to the shader folder, and missing parent folders are made first. A failed
  // ASSERT leaves only this helper; the calling test goes on with the failure recorded.
  static void touch(const std::string& rel) {
    const std::filesystem::path p = std::filesystem::path("assets/shaders") / rel;
    std::filesystem::create_directories(p.parent_path());
    ASSERT_TRUE(kestrom_write_file(p.string(), std::string("void main() {}\n")));
  }

  TempDir dir_;
  char old_cwd_[4096] = {};
};

TEST_F(ShaderPresets, ScanListsVisibleShadersSortedByBytes) {
  // Three of the six files drop out: "_old" starts with an underscore, ".cache" with a dot, and
  // notes.txt has no shader extension.
  for (const char* f : {"scan/soft_glow-v2.GLSLP", "_old/a.glsl", "a/.cache/b.glsl", "notes.txt", "Za.glsl", "ZZ.glsl"})
    touch(f);
  refresh_shader_presets();
  std::vector<std::string> names, paths;
  for (const ShaderPresetEntry& e : g_shader_presets) {
    names.push_back(e.name);
    paths.push_back(e.path);
  }
  // The order follows the shown names, not the paths, where the lower-case "scan" would come last.
  // By bytes 'S' precedes 'Z', and "ZZ" precedes "Za" because 'Z' is 0x5A and 'a' is 0x61.
  EXPECT_EQ(names, (std::vector<std::string>{"Scan Soft Glow V2", "ZZ", "Za"}));
  EXPECT_EQ(paths, (std::vector<std::string>{"assets/shaders/scan/soft_glow-v2.GLSLP", "assets/shaders/ZZ.glsl",
                                             "assets/shaders/Za.glsl"}));
}

// An empty path reads "None", a path found in the scanned list gives that preset's name, and any
// other path reads "Custom", so the scan has to run before the preview is asked.
TEST_F(ShaderPresets, PreviewNamesThePresetOrCustom) {
  touch("crt/royale_fast.glslp");
  refresh_shader_presets();
  LauncherModel m{};
  m.shader_offered = 1;
  EXPECT_EQ(shader_preview(&m), "None");
  launcher_model_set_shader_path(&m, "assets/shaders/crt/royale_fast.glslp");
  EXPECT_EQ(shader_preview(&m), "Crt Royale Fast");
  launcher_model_set_shader_path(&m, "/elsewhere/mine.glsl");
  EXPECT_EQ(shader_preview(&m), "Custom");
}

TEST_F(ShaderPresets, MissingFolderIsEmptyAndFolderCreatesAndOpensIt) {
  refresh_shader_presets();
  EXPECT_TRUE(g_shader_presets.empty());
  TempDir bin;
  // This script takes the opener's place and logs its argument count and first argument on
  // separate lines, which lets the test see exactly how it was called.
  ASSERT_TRUE(kestrom_write_file(bin.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$XDG_LOG\"\n"));
  chmod(bin.file("xdg-open").c_str(), 0755);
  // The script's folder comes first so that it wins over an installed xdg-open; the system folders
  // stay on the path for the shell.
  ScopedEnv path("PATH", (bin.path().string() + ":/usr/bin:/bin").c_str());
  ScopedEnv log("XDG_LOG", bin.file("log").c_str());
  const std::string folder = open_shader_folder();
  const std::string want = (std::filesystem::current_path() / "assets/shaders").string();
  EXPECT_EQ(folder, want);
  EXPECT_TRUE(std::filesystem::is_directory("assets/shaders"));
  // The leading 1 shows that the folder was handed over as a single argument.
  EXPECT_EQ(launcher_read_text(bin.file("log")), "1\n" + want + "\n");
}

TEST_F(ShaderPresets, FolderWithoutXdgOpenOnlyCreatesIt) {
  TempDir empty;
  // PATH names only an empty folder, so no opener can be found, and creating the shader folder
  // must not depend on one.
  ScopedEnv path("PATH", empty.path().c_str());
  open_shader_folder();
  EXPECT_TRUE(std::filesystem::is_directory("assets/shaders"));
}

TEST(AudioPanel, SampleRateRowFollowsTheProfile) {
  auto m = launcher_startup_model(1);
  EXPECT_TRUE(audio_sample_rate_shown(m.get()));
  // The profile is held by pointer, so the test edits a copy and leaves the shared PlayStation
  // profile as it is for other tests.
  LauncherSystemProfile hidden = kSystemProfilePsx;
  hidden.audio_panel = 1;
  m->profile = &hidden;
  EXPECT_FALSE(audio_sample_rate_shown(m.get()));
  m->profile = &kSystemProfilePsx;
  // The next rate in the cycle need not be higher: one step from 32040 lands on 32000.
  m->settings.sample_rate = 32040;
  launcher_model_cycle_freq(m.get());
  EXPECT_EQ(m->settings.sample_rate, 32000);
}

TEST(AudioPanel, DeviceListSkipsNullAndEmptyNames) {
  auto m = launcher_startup_model(1);
  const char* const devices[] = {nullptr, "", "USB"};
  m->audio_device_names = devices;
  // The count covers the null and the empty entry as well, so the list builder has to step over
  // both: three in, one out.
  m->audio_device_count = 3;
  const auto items = audio_device_items(m.get());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_STREQ(items[0], "USB");
  EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
  // The volume stops at its upper end: 100 plus 5 stays 100 instead of becoming 105.
  m->settings.volume = 100;
  launcher_model_volume_delta(m.get(), 5);
  EXPECT_EQ(m->settings.volume, 100);
}

// Returns 0 and touches none of its buffers; the tests assign it to pgo_job so that the model has
// a job function to offer.
int fake_pgo_job(const char*, char*, size_t, char*, size_t, CorvaneLauncherCProgressFn, void*) { return 0; }

TEST(SystemPanel, BrowsingToAnImageReplacesOpenBios) {
  auto m = launcher_startup_model(1);
  EXPECT_EQ(m->bios_selectable, 1);
  // No OpenBIOS image lies beside the test program.
  EXPECT_STREQ(system_bios_value(m.get()), "No OpenBIOS image found");
  EXPECT_EQ(m->settings.bios_path[0], '\0');  // "Use OpenBIOS" disabled
  TempDir dir;
  const std::string image = dir.file("scph.bin");
  // A file of 512 * 1024 = 524288 zero bytes is enough for the pick to be taken over into the
  // settings.
  ASSERT_TRUE(kestrom_write_file(image, std::vector<uint8_t>(524288, 0)));
  // Like the desktop dialog, the script prints the chosen path on standard output; the path comes
  // from the environment, so no quoting is needed inside the script.
  ASSERT_TRUE(kestrom_write_file(dir.file("zenity"), "#!/bin/sh\necho \"$ZEN_ANSWER\"\n"));
  chmod(dir.file("zenity").c_str(), 0755);
  ScopedEnv path("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str());
  ScopedEnv answer("ZEN_ANSWER", image.c_str());
  ScopedEnv display("DISPLAY", ":99");  // the desktop dialog needs a display
  const char* const patterns[] = {"*.bin", "*.rom"};
  // The answer is already in the settings when this call returns, which is why the checks follow
  // without a frame being drawn. The 2 must match the length of patterns.
  request_file_picker(m.get(), kPickBios, "Select BIOS file", patterns, 2, "BIOS image (.bin .rom)", false);
  EXPECT_STREQ(m->settings.bios_path, image.c_str()) << m->bios_status;
  EXPECT_STREQ(system_bios_value(m.get()), image.c_str());
}

// Without a chosen image the row names OpenBIOS only when the BIOS check
// found one; otherwise it says none is found.
TEST(SystemPanel, TheBiosRowSaysWhenNoOpenBiosImageExists) {
  auto m = launcher_startup_model(1);
  m->settings.bios_path[0] = '\0';
  m->bios_ok = 1;
  EXPECT_STREQ(system_bios_value(m.get()), "OpenBIOS");
  m->bios_ok = 0;
  EXPECT_STREQ(system_bios_value(m.get()), "No OpenBIOS image found");
}

TEST(SystemPanel, OptimizeNeedsALoadedImageAndNoJob) {
  auto m = launcher_startup_model(1);
  m->pgo_job = fake_pgo_job;
  // The job outranks the image: the fifth row lacks everything and still reports the running job.
  // A size text of "--" or an empty path each counts as no image loaded.
  const struct {
    bool image;
    const char* path;
    const char* size;
    bool job;
    const char* want;
  } cases[] = {
      {false, "", "--", false, "Select a disc image first."},
      {true, "/g/game.cue", "--", false, "Select a disc image first."},
      {true, "", "700 MB", false, "Select a disc image first."},
      {true, "/g/game.cue", "700 MB", true, "A build job is already running."},
      {false, "", "--", true, "A build job is already running."},
      {true, "/g/game.cue", "700 MB", false, nullptr},
  };
  for (const auto& c : cases) {
    m->image_set = c.image;
    std::snprintf(m->image_path, sizeof m->image_path, "%s", c.path);
    std::snprintf(m->image_size_text, sizeof m->image_size_text, "%s", c.size);
    m->job_running = c.job;
    const char* got = system_pgo_blocker(m.get());
    // A null answer means that nothing blocks the action, so in that case the pointer itself is
    // checked, not its text.
    if (c.want)
      EXPECT_STREQ(got, c.want);
    else
      EXPECT_EQ(got, nullptr);
  }
}

// The title is tested from the weakest source to the strongest without clearing any: the fixed
// word, then setup_text, then job_title, which wins while setup_text is still set.
TEST(SetupProgress, TitleStatusAndBarFallBack) {
  LauncherModel m{};
  EXPECT_STREQ(setup_progress_title(&m), "Setup");
  m.setup_text = "Preparing disc";
  EXPECT_STREQ(setup_progress_title(&m), "Preparing disc");
  std::snprintf(m.job_title, sizeof m.job_title, "Optimize FMV Playback");
  EXPECT_STREQ(setup_progress_title(&m), "Optimize FMV Playback");

  // "do not" counts in the middle of a text and in capitals too, whereas "WARNING" counts only at
  // the start, as the last of these cases shows.
  EXPECT_TRUE(setup_progress_status_warns("Building - DO NOT unplug"));
  EXPECT_TRUE(setup_progress_status_warns("WARNING: slow disk"));
  EXPECT_TRUE(setup_progress_status_warns("Do not close the window"));
  EXPECT_FALSE(setup_progress_status_warns("Compiling 3/9"));
  EXPECT_FALSE(setup_progress_status_warns("a WARNING later"));

  m.job_progress = 0.25f;
  // A negative hint means there is none, so the bar falls back to job_progress. A hint of 0 is a
  // real value and gives 0, not 0.25.
  m.job_progress_hint = -1.0f;
  EXPECT_EQ(setup_progress_value(&m), 0.25f);
  m.job_progress_hint = 0.0f;
  EXPECT_EQ(setup_progress_value(&m), 0.0f);
  m.job_progress_hint = 0.75f;
  EXPECT_EQ(setup_progress_value(&m), 0.75f);
}

class SettingsPanelsDrawn : public HeadlessImgui {
 protected:
  std::unique_ptr<LauncherModel> m = launcher_startup_model(1);
  LauncherTheme th{};
};

TEST_F(SettingsPanelsDrawn, PanelsDrawWithoutChangingSettings) {
  launcher_theme_for_system("psx", &th);
  m->pgo_job = fake_pgo_job;
  // The whole struct is compared with this copy afterwards, so a draw that normalises or resets a
  // setting is caught even if no widget was used.
  const CorvaneLauncherCSettings before = m->settings;
  for (int i = 0; i < 3; ++i)
    frame([&] {
      panel_video_draw(m.get(), &th);
      panel_audio_draw(m.get(), &th);
      panel_system_draw(m.get(), &th);
    });
  EXPECT_EQ(std::memcmp(&before, &m->settings, sizeof before), 0);
}

TEST_F(SettingsPanelsDrawn, ProgressModalReopensWhileTheJobRuns) {
  launcher_theme_for_system("psx", &th);
  // The modal follows this flag, which stays set for the rest of the test, so drawing it again
  // must leave the popup open.
  m->job_running = 1;
  frame([&] { draw_setup_progress_modal(m.get(), th); });
  frame([&] {
    EXPECT_TRUE(ImGui::IsPopupOpen("Setup progress"));
    ImGui::CloseCurrentPopup();
  });
  frame([&] { draw_setup_progress_modal(m.get(), th); });
  frame([&] { EXPECT_TRUE(ImGui::IsPopupOpen("Setup progress")); });
}

// The whole launcher frame: a job started outside the setup wizard (the
// profile-guided rebuild) shows the progress modal.
TEST_F(SettingsPanelsDrawn, RunningJobOutsideTheWizardShowsProgress) {
  launcher_theme_for_system("psx", &th);
  launcher_imgui_apply_style(th);
  // The global points at the fixture's own theme, so it has to be cleared again before the fixture
  // is destroyed.
  g_th = &th;
  m->pgo_job = fake_pgo_job;
  const auto progress_open = [&] {
    // The open popups are searched by window name. An entry may have no window yet, so that is
    // tested first; 14 is the length of "Setup progress", and anything after it in the name is
    // ignored.
    for (const ImGuiPopupData& p : GImGui->OpenPopupStack)
      if (p.Window && std::strncmp(p.Window->Name, "Setup progress", 14) == 0) return true;
    return false;
  };
  // The test runs ImGui's frame calls itself to set a display size whose width matches the 1100
  // passed to draw_ui.
  const auto ui_frame = [&] {
    ImGui::GetIO().DisplaySize = ImVec2(1100, 880);
    ImGui::NewFrame();
    draw_ui(m.get(), th, 1100);
    ImGui::Render();
  };
  ui_frame();
  EXPECT_FALSE(progress_open());
  m->job_running = 1;
  std::snprintf(m->job_title, sizeof m->job_title, "Optimize FMV Playback");
  // Two frames are drawn because a popup can be opened in one frame and get its window in the
  // next.
  ui_frame();
  ui_frame();
  EXPECT_TRUE(progress_open());
  // The checks above are EXPECTs, which do not leave the test, so this line is reached even when
  // one of them fails.
  g_th = nullptr;
}

}  // namespace
