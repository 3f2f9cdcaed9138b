// The launcher's file requests: the built-in browser's name filter and entry
// order, its start folder, the write-back of a chosen file per kind, and its
// buttons driven in a headless Dear ImGui frame.
#include "launcher/launcher_imgui_picker.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/launcher_model_media.h"
#include "launcher/launcher_theme.h"
#include "launcher/lm_common.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/imgui_windows.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/startup_model.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream is closed at the end of the statement, so the one-byte file is on disk when
// the function returns.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

// Opens the browser without a model, just to install the patterns: builtin_picker_matches() takes
// a name alone and reads them from the browser's shared state.
void open_with(const std::vector<const char*>& patterns) {
  open_builtin_file_picker(nullptr, kPickGameImage, "t", patterns.data(), static_cast<int>(patterns.size()), nullptr,
                           false);
}

TEST(BuiltinPicker, NamesMatchThePatternsIgnoringLetterCase) {
  struct Row {
    std::vector<const char*> patterns;
    const char* name;
    bool matches;
  };
  const std::vector<const char*> disc = {"*.cue", "*.bin", "*.car"};
  const std::vector<const char*> bios = {"*.bin", "*.rom"};
  // The folder part of a path is ignored and a pattern must cover the whole name, so "*.cue"
  // refuses "game.cue.bak" and "SYSTEM.CNF" refuses "xsystem.cnf". "*.*" also accepts a name
  // without a dot. Null patterns are passed over, and an empty list accepts any name.
  const Row rows[] = {
      {disc, "/games/GAME.CUE", true},
      {disc, "a.Car", true},
      {disc, "/games/game.cue.bak", false},
      {disc, "cue", false},
      {disc, "x.bin", true},
      {{"*"}, "README", true},
      {{"*.*"}, "README", true},
      {{"SYSTEM.CNF"}, "/cd/system.cnf", true},
      {{"SYSTEM.CNF"}, "/cd/system.cnf.1", false},
      {{"SYSTEM.CNF"}, "/cd/xsystem.cnf", false},
      {bios, "SCPH1001.BIN", true},
      {bios, "scph.bin.txt", false},
      {{}, "anything.at.all", true},
      {{nullptr, "*.iso"}, "disc.ISO", true},
      {{nullptr, "*.iso"}, "disc.img", false},
  };
  for (const Row& row : rows) {
    // Opening again replaces the previous row's patterns.
    open_with(row.patterns);
    EXPECT_EQ(builtin_picker_matches(row.name), row.matches) << row.name;
  }
}

TEST(BuiltinPicker, FoldersComeFirstThenNamesByLowerCasedBytes) {
  // Mixed case tells lower-cased order from raw byte order: raw, "Zeta" would come before "ab" and
  // "B.cue" before "a", because capitals have smaller codes.
  const std::vector<PickerEntry> shuffled = {
      {"/d/B.cue", false}, {"/d/abc", true},    {"/d/a.cue", false}, {"/d/Zeta", true},
      {"/d/ab", true},     {"/d/0.cue", false}, {"/d/a", false},
  };
  std::vector<PickerEntry> sorted = shuffled;
  std::sort(sorted.begin(), sorted.end(), builtin_picker_entry_less);
  std::vector<std::string> names;
  for (const PickerEntry& e : sorted) names.push_back(e.path.filename().string());
  // '.' (0x2E) sorts before 'b' and a prefix before its longer names.
  const std::vector<std::string> want = {"ab", "abc", "Zeta", "0.cue", "a", "a.cue", "B.cue"};
  EXPECT_EQ(names, want);
  // std::sort requires a strict order, so an entry must not be less than itself.
  EXPECT_FALSE(builtin_picker_entry_less(sorted[0], sorted[0]));
}

TEST(BuiltinPicker, ListingKeepsFoldersAndMatchingFilesInOrder) {
  TempDir dir;
  fs::create_directory(dir.path() / "zz_folder");
  fs::create_directory(dir.path() / "Saves");
  touch(dir.file("A.cue"));
  touch(dir.file("a.bin"));
  touch(dir.file("notes.txt"));
  // A link to a folder is listed as a folder, while the dangling link is left out although its
  // name matches "*.cue".
  fs::create_symlink(dir.path() / "zz_folder", dir.path() / "link_to_folder");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling.cue");
  open_with({"*.cue", "*.bin"});
  std::vector<PickerEntry> entries;
  ASSERT_TRUE(builtin_picker_list(dir.path().c_str(), entries));
  std::vector<std::string> seen;
  for (const PickerEntry& e : entries) seen.push_back(e.path.filename().string() + (e.is_dir ? "/" : ""));
  // notes.txt fails the patterns. Ignoring case, "a.bin" comes before "a.cue", so the capital in
  // "A.cue" does not move it forward.
  const std::vector<std::string> want = {"link_to_folder/", "Saves/", "zz_folder/", "a.bin", "A.cue"};
  EXPECT_EQ(seen, want);
  // A failed listing also empties the vector, which still held five entries from the call before.
  EXPECT_FALSE(builtin_picker_list(dir.file("nope").c_str(), entries));
  EXPECT_TRUE(entries.empty());
}

// Fixture for the start folder and the write-back. The three variables that can steer the start
// folder are unset first, so the environment of the machine running the tests cannot decide the
// outcome.
class PickerStart : public testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<LauncherModel> model = launcher_startup_model(1);
  ScopedEnv hint{"RECOMP_DISC_HINT", nullptr};
  ScopedEnv app{"RECOMP_APPIMAGE_PATH", nullptr};
  ScopedEnv home{"HOME", nullptr};

  std::string cwd() const { return fs::current_path().string(); }
};

TEST_F(PickerStart, BiosRequestStartsInTheChosenBiosFolderWithTheFileFilled) {
  fs::create_directory(dir.path() / "bios");
  const std::string bios = dir.file("bios/scph1001.bin");
  touch(bios);
  lm_set_text(model->settings.bios_path, bios.c_str());
  // The empty title is replaced by the default text for the kind, checked at the end of this test.
  open_builtin_file_picker(model.get(), kPickBios, "", nullptr, 0, nullptr, false);
  EXPECT_TRUE(g_rom_picker.open);
  // The folder field gets the parent of the BIOS file, while the selection keeps the full path.
  EXPECT_EQ(std::string(g_rom_picker.folder), dir.file("bios"));
  EXPECT_EQ(std::string(g_rom_picker.selected), bios);
  EXPECT_TRUE(g_rom_picker.focus_file);
  EXPECT_STREQ(g_rom_picker.title, "Select BIOS file");
}

TEST_F(PickerStart, StartFolderFallsBackPerKind) {
  const std::string disc = dir.file("hint.cue");
  touch(disc);
  fs::create_directory(dir.path() / "app");
  fs::create_directory(dir.path() / "home");
  const std::string app_image = dir.file("app/Kestrom.AppImage");
  const std::string home_dir = dir.file("home");
  const std::string gone_dir = dir.file("gone");
  // Replaces the unset state from the fixture. The hint stays set for the disc requests further
  // down, which must not use it.
  setenv("RECOMP_DISC_HINT", disc.c_str(), 1);

  // A game request without an image in the model takes the hint.
  open_builtin_file_picker(model.get(), kPickGameImage, nullptr, nullptr, 0, nullptr, false);
  EXPECT_EQ(std::string(g_rom_picker.folder), dir.path().string());
  EXPECT_EQ(std::string(g_rom_picker.selected), disc);

  // A disc request ignores the model and the hint: the program's folder,
  // else HOME, else the working folder.
  struct Row {
    const char* app;
    const char* home;
    std::string want;
  };
  // Kestrom.AppImage itself is never created, since its folder is what counts. A program folder or
  // HOME that does not exist is passed over, so the "gone" row ends in the working folder just
  // like the row with nothing set.
  const Row rows[] = {
      {app_image.c_str(), nullptr, dir.file("app")},
      {"/nonexistent/x.AppImage", home_dir.c_str(), home_dir},
      {nullptr, home_dir.c_str(), home_dir},
      {nullptr, nullptr, cwd()},
      {nullptr, gone_dir.c_str(), cwd()},
  };
  for (const Row& row : rows) {
    ScopedEnv a("RECOMP_APPIMAGE_PATH", row.app);
    ScopedEnv h("HOME", row.home);
    open_builtin_file_picker(model.get(), kPickDisc, nullptr, nullptr, 0, nullptr, true);
    EXPECT_EQ(std::string(g_rom_picker.folder), row.want) << (row.app ? row.app : "-");
    // The game request above left the hint in the selection, so this also shows that a new request
    // clears it.
    EXPECT_STREQ(g_rom_picker.selected, "");
    EXPECT_TRUE(g_rom_picker.embedded);
  }
}

TEST_F(PickerStart, TextsAreCutToTheirFields) {
  const std::string long_title(300, 't');
  open_builtin_file_picker(nullptr, kPickToolchainZip, long_title.c_str(), nullptr, 0, "Zips", false);
  // Of 300 characters 95 remain, which leaves room for the terminator in a field of 96.
  EXPECT_EQ(std::string(g_rom_picker.title), long_title.substr(0, 95));
  EXPECT_EQ(g_rom_picker.filter_name, "Zips");
  const std::string long_zip = "/" + std::string(700, 'z') + ".zip";
  builtin_picker_write_back(model.get(), kPickToolchainZip, long_zip.c_str());
  // The path has 1 + 700 + 4 = 705 characters and is cut to 511, so the ".zip" ending is lost
  // along with the rest.
  EXPECT_EQ(std::string(model->toolchain_zip), long_zip.substr(0, 511));
}

TEST_F(PickerStart, WriteBackByKind) {
  const std::string zip = dir.file("tc.zip");
  // A stale error is planted to show that choosing a new zip clears it.
  lm_set_text(model->job_error, "old error");
  builtin_picker_write_back(model.get(), kPickToolchainZip, zip.c_str());
  EXPECT_EQ(std::string(model->toolchain_zip), zip);
  EXPECT_STREQ(model->job_error, "");

  const std::string game = dir.file("game.cue");
  touch(game);
  builtin_picker_write_back(model.get(), 7, game.c_str());  // unknown kinds act as game images
  EXPECT_TRUE(model->image_set);
  EXPECT_EQ(std::string(model->image_path), game);

  // A disc pick uses up its target slot: -1 means that no slot is waiting for a file. The call
  // with a null model below must leave it at -1 too.
  g_disc_slot_target = 5;
  builtin_picker_write_back(model.get(), kPickDisc, game.c_str());
  EXPECT_EQ(g_disc_slot_target, -1);
  builtin_picker_write_back(nullptr, kPickDisc, game.c_str());
  EXPECT_EQ(g_disc_slot_target, -1);
}

// A request asks a stand-in zenity first; it counts only with a display.
TEST_F(PickerStart, RequestUsesTheDesktopDialogOnlyWithZenityAndADisplay) {
  fs::create_directory(dir.path() / "bin");
  const std::string exe = dir.file("bin/zenity");
  const std::string log = dir.file("ran");
  // The script leaves a trace file to prove it ran and prints a path on standard output, as zenity
  // does. The stream is closed at the end of the statement, which matters because Linux refuses to
  // execute a file that is still open for writing.
  std::ofstream(exe) << "#!/bin/sh\necho ran > '" << log << "'\necho /chosen/tc.zip\n";
  fs::permissions(exe, fs::perms::owner_all);
  // PATH holds nothing but this folder, so an installed zenity cannot be found instead. The script
  // still works because it names /bin/sh in full and echo is built into the shell.
  ScopedEnv path("PATH", dir.file("bin").c_str());
  // Unset so that DISPLAY alone decides in both halves of the test.
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const char* const zips[] = {"*.zip"};
  {
    ScopedEnv display("DISPLAY", nullptr);
    // The browser's state is global and may still be open from an earlier test, so it is reset
    // before open is checked.
    g_rom_picker = BuiltinRomPicker{};
    request_file_picker(model.get(), kPickToolchainZip, "Select toolchain zip", zips, 1, nullptr, false);
    EXPECT_TRUE(g_rom_picker.open);
    EXPECT_FALSE(fs::exists(log));
    EXPECT_STREQ(model->toolchain_zip, "");
  }
  ScopedEnv display("DISPLAY", ":99");
  g_rom_picker = BuiltinRomPicker{};
  request_file_picker(model.get(), kPickToolchainZip, "Select toolchain zip", zips, 1, nullptr, false);
  EXPECT_TRUE(fs::exists(log));
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_STREQ(model->toolchain_zip, "/chosen/tc.zip");
  // The line printed by the script arrives without its line break, both here and in the model.
  EXPECT_STREQ(g_pick_buf, "/chosen/tc.zip");
}

// The contents drawn into a headless window; buttons pressed by activating
// their ids.
class PickerContents : public HeadlessImgui {
 protected:
  TempDir dir;
  std::unique_ptr<LauncherModel> model = launcher_startup_model(1);
  LauncherTheme theme{};
  ScopedEnv app{"RECOMP_APPIMAGE_PATH", nullptr};

  void SetUp() override {
    HeadlessImgui::SetUp();
    launcher_theme_for_system("psx", &theme);
  }
  void draw() {
    // Draws the contents into the headless frame's window, whose name "w" press() uses to look it
    // up.
    frame([&] { draw_builtin_rom_picker_contents(model.get(), theme, false); });
  }
  // Presses the item of the window "w" (or of its entries child) with label.
  void press(const std::string& label, bool in_list = false) {
    // The window and its list child must have been drawn before they can be looked up.
    draw();
    draw();
    // An ImGui id is a hash seeded by the window that holds the item, so a list row has to be
    // looked up through the child and a button through "w".
    ImGuiWindow* w = in_list ? launcher_drawn_child("##builtin_picker_entries") : ImGui::FindWindowByName("w");
    // In a helper, a failed ASSERT returns from the helper alone; the calling test goes on and
    // reports its own checks as well.
    ASSERT_NE(w, nullptr);
    // Activation is queued and takes effect when a later frame submits the item again, hence the
    // draws that follow.
    ImGui::ActivateItem(w->GetID(label.c_str()));
    draw();
    draw();
  }
};

TEST_F(PickerContents, UseSelectedFileRefusesAndAcceptsPerKind) {
  fs::create_directory(dir.path() / "sub");
  touch(dir.file("bios.txt"));
  touch(dir.file("disc2.cue"));
  // With no program path set, a disc request starts in HOME, so this places the browser in the
  // test folder.
  ScopedEnv home("HOME", dir.path().c_str());
  const char* const patterns[] = {"*.cue"};
  // A waiting slot lets the checks tell a refused or cancelled pick, which keeps 1, from an
  // accepted one, which resets it to -1.
  g_disc_slot_target = 1;
  open_builtin_file_picker(model.get(), kPickDisc, "Select Disc 2", patterns, 1, nullptr, false);
  EXPECT_EQ(std::string(g_rom_picker.folder), dir.path().string());

  // Missing, a folder, unmatched: the kind's text, the browser stays open.
  const std::string refusal = "Select an existing file matching this game's file types.";
  for (const std::string& chosen : {dir.file("missing.cue"), dir.file("sub"), dir.file("bios.txt")}) {
    lm_set_text(g_rom_picker.selected, chosen.c_str());
    // Cleared before each press, so the text found afterwards comes from this refusal and not from
    // the one before.
    g_rom_picker.message[0] = '\0';
    press("Use selected file");
    EXPECT_TRUE(g_rom_picker.open) << chosen;
    EXPECT_EQ(std::string(g_rom_picker.message), refusal) << chosen;
    EXPECT_EQ(g_disc_slot_target, 1);
  }
  // Cancel keeps the target and writes nothing.
  press("Cancel");
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_EQ(g_disc_slot_target, 1);

  // A click on the file's row selects it; the accepted pick resets the target.
  open_builtin_file_picker(model.get(), kPickDisc, "Select Disc 2", patterns, 1, nullptr, false);
  // The row's label is the visible name, then "##" and the full path. ImGui hides the part from
  // "##" on but includes it in the id, so the whole string is needed to find the row.
  press("disc2.cue##" + dir.file("disc2.cue"), true);
  EXPECT_EQ(std::string(g_rom_picker.selected), dir.file("disc2.cue"));
  press("Use selected file");
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_EQ(g_disc_slot_target, -1);
}

TEST_F(PickerContents, FolderButtonsAndRowsMoveTheBrowser) {
  fs::create_directory(dir.path() / "sub");
  open_builtin_file_picker(model.get(), kPickBios, nullptr, nullptr, 0, nullptr, false);
  // Set by hand after opening, so the start folder chosen by the request does not matter here.
  lm_set_text(g_rom_picker.folder, dir.path().c_str());
  press("[Folder] sub##" + dir.file("sub"), true);
  EXPECT_EQ(std::string(g_rom_picker.folder), dir.file("sub"));
  press("Up");
  EXPECT_EQ(std::string(g_rom_picker.folder), dir.path().string());
  lm_set_text(g_rom_picker.folder, "/");
  // The root has no parent, so Up must leave the folder as it is.
  press("Up");
  EXPECT_STREQ(g_rom_picker.folder, "/");
  {
    ScopedEnv home("HOME", nullptr);
    // Without HOME the button has nowhere to go and keeps the current folder.
    press("Home");
    EXPECT_STREQ(g_rom_picker.folder, "/");
  }
  ScopedEnv home("HOME", dir.file("sub").c_str());
  // A dummy selection shows that moving to HOME clears the chosen file as well as changing the
  // folder.
  lm_set_text(g_rom_picker.selected, "x");
  press("Home");
  EXPECT_EQ(std::string(g_rom_picker.folder), dir.file("sub"));
  EXPECT_STREQ(g_rom_picker.selected, "");

  // An unreadable folder says so, unless another message is showing.
  lm_set_text(g_rom_picker.folder, dir.file("gone").c_str());
  // One frame is enough, because the folder is listed while the contents are drawn.
  draw();
  EXPECT_STREQ(g_rom_picker.message, "Unable to open this folder.");
  EXPECT_FALSE(g_rom_picker.focus_file);
}

}  // namespace
