// The mods view in the launcher's own frame loop on a real window (run under
// xvfb-run), over the mod runtime initialised on a temporary folder: a
// package archive built with Python's zipfile is installed through the
// install button (a stand-in zenity picks it), "Enable all" switches its
// features on, and PLAY commits them, read back from state.toml by the
// store's own reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "mods/mod_packages_manager.h"
#include "mods/mod_runtime.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/launcher_button_places.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/launcher_files.h"
#include "tests/launcher/launcher_png.h"
#include "tests/launcher/live_launcher.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kManifest =
    "format_version = 5\n"
    "id = \"widepack\"\n"
    "version = \"1.2.0\"\n"
    "name = \"Wide Pack\"\n"
    "author = \"Ann Lee\"\n"
    "[[target]]\n"
    "game_id = \"GAME\"\n"
    "[[feature]]\n"
    "id = \"wide\"\n"
    "name = \"Widescreen Hack\"\n"
    "default_enabled = false\n"
    "[[feature]]\n"
    "id = \"fps\"\n"
    "name = \"Frame Counter\"\n"
    "default_enabled = false\n";

// The archive: manifest.toml at its root, deflated by Python's zipfile.
bool build_package(const std::string& path, const std::string& manifest_file) {
  const std::string cmd = "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w', "
                          "zipfile.ZIP_DEFLATED); z.write(sys.argv[2], 'manifest.toml'); z.close()\" '" +
                          path + "' '" + manifest_file + "' && echo built";
  return launcher_command_output(cmd) == "built\n";
}

bool has_text(const std::vector<DrawnText>& texts, const char* text) { return imgui_find_drawn(texts, text) != nullptr; }

class ModsRun : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root());
    std::string error;
    ASSERT_TRUE(KestromV4::mod_runtime_initialize(root(), "GAME", 0x80010000u, dir_.file("main.exe"), &error))
        << error;
    ASSERT_TRUE(kestrom_write_file(dir_.file("manifest.toml"), std::string(kManifest)));
    ASSERT_TRUE(build_package(package(), dir_.file("manifest.toml")));
    fs::create_directories(dir_.path() / "bin");
    const std::string zenity = dir_.file("bin/zenity");
    ASSERT_TRUE(kestrom_write_file(zenity, "#!/bin/sh\ncase \"$*\" in\n  *Install\\ Mod\\ Package*) echo '" + package() +
                                               "' ;;\n  *) echo '" + disc() + "' ;;\nesac\n"));
    fs::permissions(zenity, fs::perms::owner_all);
    std::memset(&record_, 0, sizeof record_);
    std::snprintf(record_.bios_path, sizeof record_.bios_path, "%s/disc_boot.rom", KESTROM_FIXTURE_DIR);
  }

  fs::path root() const { return dir_.path() / "mods"; }
  std::string package() const { return dir_.file("wide.dorove"); }
  static std::string disc() { return std::string(KESTROM_FIXTURE_DIR) + "/demo_disc.cue"; }

  TempDir dir_;
  CorvaneLauncherCSettings record_;
};

// The script that opens the mods view from the header, installs, enables
// all, then on the dashboard picks the
// disc and presses PLAY, at the places the launcher's own frame loop draws
// those buttons on the 1100 x 880 window; empty without a window.
std::string play_script(const CorvaneLauncherCSettings& record) {
  // A script an earlier window of this process left unfinished stops here.
  launcher_debug_rewind();
  ScopedEnv script("ZUR_SCRIPT", nullptr);
  LiveLauncher live(&record);
  if (!live.open()) return "";
  launcher_model_set_view(live.model.get(), LAUNCHER_VIEW_MODS);
  std::vector<DrawnText> mods, dashboard;
  for (int i = 0; i < 20 && live.frame(); ++i) mods = imgui_drawn_texts();
  launcher_model_set_view(live.model.get(), LAUNCHER_VIEW_DASHBOARD);
  for (int i = 0; i < 20 && live.frame(); ++i) dashboard = imgui_drawn_texts();
  live.finish();
  const DrawnText* install = imgui_find_drawn(mods, "Install .dorove");
  const DrawnText* enable = imgui_find_drawn(mods, "Enable all");
  const DrawnText* browse = imgui_find_drawn(dashboard, "Browse For Disc");
  const DrawnText* play = imgui_find_drawn(dashboard, "PLAY");
  const DrawnText* mods_view = imgui_find_drawn(dashboard, "Mods");
  if (!install || !enable || !browse || !play || !mods_view) {
    ADD_FAILURE() << "a button was not drawn";
    return "";
  }
  return "wait:3;click:" + drawn_centre(*mods_view) + ";wait:6;click:" + drawn_centre(*install) +
         ";wait:6;click:" + drawn_centre(*enable) + ";wait:6;view:dashboard;wait:8;click:" + drawn_centre(*browse) +
         ";wait:8;click:" + drawn_centre(*play) + ";wait:3;quit";
}

void expect_stored_enabled(const fs::path& root) {
  KestromV4::ModPackageManager stored;
  stored.set_root(root);
  std::string error;
  ASSERT_TRUE(stored.scan(&error)) << error;
  ASSERT_TRUE(fs::exists(root / "state.toml"));
  ASSERT_TRUE(stored.load_state(&error)) << error;
  EXPECT_TRUE(stored.feature_enabled("widepack", "wide"));
  EXPECT_TRUE(stored.feature_enabled("widepack", "fps"));
  EXPECT_EQ(stored.selection_of("widepack").version, "1.2.0");
}

TEST_F(ModsRun, InTheFrameLoopInstallEnableAllAndPlayStoreTheFeaturesEnabled) {
  ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1920x1080");
  ScopedEnv scale("ZUR_FORCE_SCALE", nullptr);
  ScopedEnv smoke("ZUR_SMOKE_FRAMES", nullptr);
  ScopedEnv path("PATH", (dir_.file("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str());
  const std::string steps = play_script(record_);
  if (steps.empty()) GTEST_SKIP() << "no launcher window";

  ScopedEnv script("ZUR_SCRIPT", steps.c_str());
  LiveLauncher live(&record_);
  ASSERT_TRUE(live.open());
  bool installed_message = false, row = false, enabled_message = false;
  while (live.frame()) {
    if (live.model->view != LAUNCHER_VIEW_MODS) continue;
    const std::vector<DrawnText> texts = imgui_drawn_texts();
    installed_message = installed_message || has_text(texts, "Package installed. Changes apply when you press PLAY.");
    row = row || has_text(texts, "Widescreen Hack");
    enabled_message = enabled_message || has_text(texts, "All mod features enabled. Changes apply on PLAY.");
  }
  const int result = live.finish();
  EXPECT_TRUE(installed_message);
  EXPECT_TRUE(row);
  EXPECT_TRUE(enabled_message);
  EXPECT_EQ(result, 1) << live.model->mod_status;  // PLAY
  expect_stored_enabled(root());
}

TEST_F(ModsRun, TheTestHostInstallsEnablesAllAndPlaysWithTheFeaturesStored) {
  std::string steps;
  {
    ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1920x1080");
    ScopedEnv scale("ZUR_FORCE_SCALE", nullptr);
    ScopedEnv smoke("ZUR_SMOKE_FRAMES", nullptr);
    steps = play_script(record_);
  }
  if (steps.empty()) GTEST_SKIP() << "no launcher window";
  ASSERT_TRUE(kestrom_write_file(dir_.file("in.bin"), &record_, sizeof record_));
  // The host's own runtime starts on an empty store in a folder of its own.
  const fs::path host_root = dir_.path() / "host_mods";
  fs::create_directories(host_root);
  const std::string cmd = "cd '" + dir_.path().string() + "' && PATH='" + dir_.file("bin") +
                          "':\"$PATH\" ZUR_FORCE_USABLE_BOUNDS=1920x1080 ZUR_FORCE_SCALE= ZUR_SMOKE_FRAMES= ZUR_SCRIPT='" +
                          steps + "' '" + LAUNCHER_TEST_HOST + "' --settings '" + dir_.file("in.bin") +
                          "' --config-dir '" + dir_.path().string() + "' --mods-root '" + host_root.string() +
                          "' 2>'" + dir_.file("stderr") + "'";
  const std::string output = launcher_command_output(cmd);
  if (output == "result 2\nout <unterminated>\n") GTEST_SKIP() << "no launcher window";
  EXPECT_EQ(output, "result 0\nout " + disc() + "\n") << launcher_read_text(dir_.file("stderr"));
  expect_stored_enabled(host_root);
}

// The script that opens the mods view and presses the install button
// `times` times; empty without a window.
std::string install_script(const CorvaneLauncherCSettings& record, int times) {
  launcher_debug_rewind();
  ScopedEnv script("ZUR_SCRIPT", nullptr);
  LiveLauncher live(&record);
  if (!live.open()) return "";
  std::vector<DrawnText> dashboard, mods;
  for (int i = 0; i < 20 && live.frame(); ++i) dashboard = imgui_drawn_texts();
  launcher_model_set_view(live.model.get(), LAUNCHER_VIEW_MODS);
  for (int i = 0; i < 20 && live.frame(); ++i) mods = imgui_drawn_texts();
  live.finish();
  const DrawnText* mods_view = imgui_find_drawn(dashboard, "Mods");
  const DrawnText* install = imgui_find_drawn(mods, "Install .dorove");
  if (!mods_view || !install) {
    ADD_FAILURE() << "a button was not drawn";
    return "";
  }
  std::string steps = "wait:3;click:" + drawn_centre(*mods_view);
  for (int i = 0; i < times; ++i) steps += ";wait:6;click:" + drawn_centre(*install);
  return steps + ";wait:6;quit";
}

// A 611-byte kind of archive whose manifest nests 10,000 arrays, picked
// through the install button: the mods page names the archive, the entry
// and the reason, the launcher runs on, nothing enters the store, and a
// second try is refused the same way rather than by a leftover folder.
TEST_F(ModsRun, AHostileArchiveIsRefusedOnTheModsPageAndTheLauncherRunsOn) {
  ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1920x1080");
  ScopedEnv scale("ZUR_FORCE_SCALE", nullptr);
  ScopedEnv smoke("ZUR_SMOKE_FRAMES", nullptr);
  ScopedEnv path("PATH", (dir_.file("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str());
  ASSERT_TRUE(kestrom_write_file(dir_.file("manifest.toml"), std::string(kManifest) + "x = " + std::string(10000, '[')));
  ASSERT_TRUE(build_package(package(), dir_.file("manifest.toml")));
  ASSERT_LT(fs::file_size(package()), 1024u);
  const std::string steps = install_script(record_, 2);
  if (steps.empty()) GTEST_SKIP() << "no launcher window";

  ScopedEnv script("ZUR_SCRIPT", steps.c_str());
  LiveLauncher live(&record_);
  ASSERT_TRUE(live.open());
  const std::string expected = package() + ": manifest.toml: nested too deeply";
  int frames_after = 0;
  bool shown = false;
  while (live.frame()) {
    if (live.model->mod_status == expected) {
      shown = true;
      ++frames_after;
    }
  }
  live.finish();
  EXPECT_TRUE(shown) << live.model->mod_status;
  EXPECT_GT(frames_after, 6);
  EXPECT_FALSE(fs::exists(root() / "packages"));
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(root() / ".staging", ec));
}

// A state file that cannot be read turns the mods off: the mods page names
// the file and the reason from its first frame, and the install button is
// refused with that reason instead of installing into a store whose choices
// could not be saved.
TEST_F(ModsRun, ABrokenStateFileIsNamedOnTheModsPageFromTheStart) {
  ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1920x1080");
  ScopedEnv scale("ZUR_FORCE_SCALE", nullptr);
  ScopedEnv smoke("ZUR_SMOKE_FRAMES", nullptr);
  ScopedEnv path("PATH", (dir_.file("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str());
  ASSERT_TRUE(kestrom_write_file((root() / "state.toml").string(), std::string("format_version = 3\n")));
  std::string reason;
  ASSERT_FALSE(KestromV4::mod_runtime_initialize(root(), "GAME", 0x80010000u, dir_.file("main.exe"), &reason));
  ASSERT_EQ((root() / "state.toml").string() + ": unsupported state format_version", reason);
  const std::string steps = install_script(record_, 1);
  if (steps.empty()) GTEST_SKIP() << "no launcher window";

  ScopedEnv script("ZUR_SCRIPT", steps.c_str());
  LiveLauncher live(&record_);
  ASSERT_TRUE(live.open());
  const std::string first_status = live.model->mod_status;
  bool drawn = false;
  while (live.frame()) {
    if (live.model->view != LAUNCHER_VIEW_MODS) continue;
    for (const DrawnText& t : imgui_drawn_texts()) drawn = drawn || t.text.find("state.toml:") != std::string::npos;
  }
  live.finish();
  EXPECT_EQ(reason, first_status);
  EXPECT_TRUE(drawn);
  EXPECT_EQ("Mods are off: " + reason, std::string(live.model->mod_status));
  // Kept for the footer, which shows it once a disc makes PLAY possible.
  EXPECT_EQ(reason, std::string(live.model->mods_off));
  EXPECT_FALSE(fs::exists(root() / "packages"));
}

}  // namespace
