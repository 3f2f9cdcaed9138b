// The launcher's fallback keyboard store: where its file lives, what it
// writes and reads, and the button mask a runtime reads from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/keybinds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Runs the real keyboard store against files in a temporary folder and judges it by what it
// prints, the file text and its lookups. The store is process-wide: init derives the file from a
// path, then loads that file or writes the defaults, and later set and save calls work on the same
// tables and file. The fixture therefore resets both players before each test. Expected default
// text comes from a data file in the source tree.
std::string golden() { return launcher_read_text(kestrom_source_path("tests/launcher/data/generic_keybinds_default.ini")); }

// Runs init with stdout captured; returns what it printed.
std::string init(const char* path) {
  // Capture has to start before init prints, and reading the captured text also ends the capture,
  // so each call returns its own output alone.
  testing::internal::CaptureStdout();
  corvane_keybinds_init(path);
  return testing::internal::GetCapturedStdout();
}

class LauncherKeybinds : public testing::Test {
 protected:
  void SetUp() override {
    // The button tables outlive a test, so bindings set by one test would otherwise show up in the
    // next.
    corvane_keybinds_reset_player(1);
    corvane_keybinds_reset_player(2);
  }
  TempDir dir_;
};

TEST_F(LauncherKeybinds, TheFileLivesInTheFolderOfThePath) {
  EXPECT_EQ(init((dir_.path() / "game.cfg").c_str()), "[Keybinds] Wrote " + dir_.file("keybinds.ini") + "\n");
  EXPECT_EQ(launcher_read_text(dir_.file("keybinds.ini")), golden());
  fs::create_directory(dir_.path() / "sub");
  const std::string sub = (dir_.path() / "sub").string() + "/";
  // The trailing slash makes the whole path the folder, whereas for "game.cfg" the last part is
  // dropped.
  EXPECT_EQ(init(sub.c_str()), "[Keybinds] Wrote " + sub + "keybinds.ini\n");
  // The first init left a file in this folder, so the same path now loads it.
  EXPECT_EQ(init((dir_.path() / "game.cfg").c_str()), "[Keybinds] Loaded " + dir_.file("keybinds.ini") + "\n");
  // A bare name and null mean the current folder.
  const fs::path cwd = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before the checks end.
  // Removing the file first makes the bare name write one, which the null path then finds.
  fs::current_path(dir_.path() / "sub");
  fs::remove("keybinds.ini");
  EXPECT_EQ(init("game.cfg"), "[Keybinds] Wrote keybinds.ini\n");
  EXPECT_EQ(init(nullptr), "[Keybinds] Loaded keybinds.ini\n");
  fs::current_path(cwd);
  EXPECT_EQ(launcher_read_text(sub + "keybinds.ini"), golden());
}

TEST_F(LauncherKeybinds, EntriesSectionsAndValues) {
  // Key names and entry names match in any letter case ("A", "rshift"), but section names must
  // match exactly.
  ASSERT_TRUE(kestrom_write_file(dir_.file("keybinds.ini"), "[player1]\nA = Space\nstart =\nselect = rshift\n"
                                                             "l = None\n; r = Q\n[Player1]\nb = Q\n"
                                                             "[player2]\nup = W\nturbo = Q\n[player3]\ndown = Q\n"));
  EXPECT_EQ(init(dir_.file("any").c_str()), "[Keybinds] Loaded " + dir_.file("keybinds.ini") + "\n");
  EXPECT_EQ(corvane_keybinds_get_button(1, 0), 44u);
  EXPECT_EQ(corvane_keybinds_get_button(1, 6), 0u);    // an empty value unbinds
  EXPECT_EQ(corvane_keybinds_get_button(1, 7), 229u);  // through the aliases
  EXPECT_EQ(corvane_keybinds_get_button(1, 4), 0u);
  EXPECT_EQ(corvane_keybinds_get_button(1, 5), 25u);   // the comment set nothing
  EXPECT_EQ(corvane_keybinds_get_button(1, 1), 29u);   // [Player1] is no player's section
  EXPECT_EQ(corvane_keybinds_get_button(2, 8), 26u);
  EXPECT_EQ(corvane_keybinds_get_button(2, 9), 0u);
  EXPECT_EQ(corvane_keybinds_get_button(3, 0), 44u);   // player 3 reads player 1's table
  EXPECT_EQ(corvane_keybinds_get_button(1, 16), 0u);
  // The flat table holds 16 entries per player: player 2's button 8 sits at 16 + 8 = 24.
  EXPECT_EQ(corvane_keybinds_get()[16 + 8], 26u);
  EXPECT_EQ(corvane_keybinds_button_count(), 16);
  EXPECT_STREQ(corvane_keybinds_button_name(15), "r3");
  EXPECT_STREQ(corvane_keybinds_button_name(16), "?");
  EXPECT_STREQ(corvane_keybinds_button_name(-1), "?");
}

TEST_F(LauncherKeybinds, ChangesReachTheFileOnSave) {
  init(dir_.file("x").c_str());
  corvane_keybinds_set_button(2, 3, 44);
  // Button 16 is one past the last index, so the call changes nothing and the saved file differs
  // in a single row.
  corvane_keybinds_set_button(1, 16, 44);
  EXPECT_EQ(launcher_read_text(dir_.file("keybinds.ini")), golden());
  testing::internal::CaptureStdout();
  corvane_keybinds_save();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + dir_.file("keybinds.ini") + "\n");
  std::string expected = golden();
  const size_t p2 = expected.find("[player2]");
  // Player 1 has a y row too, so the search starts at player 2's header. The 14 replaced
  // characters are the whole of "y       = None".
  expected.replace(expected.find("y       = None", p2), 14, "y       = Space");
  EXPECT_EQ(launcher_read_text(dir_.file("keybinds.ini")), expected);
  corvane_keybinds_reset_player(2);
  EXPECT_EQ(corvane_keybinds_get_button(2, 3), 0u);
}

TEST_F(LauncherKeybinds, ReadMask) {
  std::vector<uint8_t> keys(512, 0);
  keys[40] = 1;  // Return: player 1's start
  EXPECT_EQ(corvane_keybinds_read_player(keys.data(), 1), 0x100);
  EXPECT_EQ(corvane_keybinds_read_player(keys.data(), 2), 0);
  EXPECT_EQ(corvane_keybinds_read_player(nullptr, 1), 0);
  // Each button's bit; L2 (Q) and R2 (E) have none.
  const struct {
    int button;
    uint16_t bit;
  } bits[] = {{0, 0x008}, {1, 0x800}, {2, 0x004}, {3, 0x400}, {4, 0x002}, {5, 0x001}, {6, 0x100},
              {7, 0x200}, {8, 0x080}, {9, 0x040}, {10, 0x020}, {11, 0x010}, {12, 0}, {13, 0}};
  for (const auto& b : bits) {
    std::vector<uint8_t> held(512, 0);
    // The scancode is looked up rather than written out, and one key is held per pass, so a stray
    // bit in the mask fails the comparison.
    held[corvane_keybinds_get_button(1, b.button)] = 1;
    EXPECT_EQ(corvane_keybinds_read_player(held.data(), 1), b.bit) << corvane_keybinds_button_name(b.button);
  }
  // An unbound button is never held, even with scancode 0 set.
  keys.assign(512, 0);
  // Scancode 0 is a valid index into the array but also the value of an unbound button, which must
  // not count as held.
  keys[0] = 1;
  EXPECT_EQ(corvane_keybinds_read_player(keys.data(), 2), 0);
  corvane_keybinds_set_button(2, 1, 600);  // past the keyboard state: never read
  EXPECT_EQ(corvane_keybinds_read_player(keys.data(), 2), 0);
}

TEST_F(LauncherKeybinds, AFileThatCannotBeReadIsNeverReplaced) {
  // A folder in the file's place exists but cannot be read as text. Init then prints neither
  // message and leaves it there.
  fs::create_directory(dir_.path() / "keybinds.ini");
  EXPECT_EQ(init(dir_.file("x").c_str()), "");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "keybinds.ini"));
}

}  // namespace
