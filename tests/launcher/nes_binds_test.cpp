// The NES profile's keybinds.ini store: the file it creates, how it reads
// sections, names and the light-gun flags, and the camera keys an older file
// gains.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/nes_binds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Runs the NES key store against keybinds.ini files in temporary folders. Here init does more than
// load: it creates a missing file and appends camera keys that an existing one lacks, so the tests
// compare the file's text straight after it. Later changes go to both the table in memory and the
// file, and a second init proves that the text reads back. Players are 0 and 1, each with buttons
// 0 to 7, and a key code of 0 means unbound.
std::string golden() { return launcher_read_text(kestrom_source_path("tests/launcher/data/nes_keybinds_default.ini")); }

// The default camera section in the order the store writes it. A line's position is also its
// camera index, so zoom_in is 6 and toggle is 11. It serves both as input with nothing missing and
// as the text expected after an upgrade.
const char kCameraLines[] =
    "[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n";

TEST(LauncherNesBinds, AMissingFileIsCreatedWithTheDefaults) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  cvn_nes_binds_init(path.c_str());
  EXPECT_EQ(launcher_read_text(path), golden());
  // It reads back to the same tables and gains nothing.
  cvn_nes_binds_init(path.c_str());
  EXPECT_EQ(launcher_read_text(path), golden());
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 6), 40u);   // start: Return
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 1, 7), 229u);  // player 2 select: Right Shift
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 7), 49u);   // select: backslash
  EXPECT_EQ(cvn_nes_camera_bind_get(path.c_str(), 6), 87u);
  // Player 2, button 8 and camera key 12 are each one past the end and read as 0, the same as
  // unbound.
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 2, 0), 0u);
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 8), 0u);
  EXPECT_EQ(cvn_nes_camera_bind_get(path.c_str(), 12), 0u);
}

TEST(LauncherNesBinds, SectionsNamesAndValues) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  // The camera lines at the end leave init nothing to append, so this test is about parsing alone.
  ASSERT_TRUE(kestrom_write_file(path, std::string("[player1]\n"
                                                   "Up = Return\n"
                                                   "a = enter\n"
                                                   "b = lalt\n"       // no alias of this store
                                                   "start = Mouse1\n"  // nor this one
                                                   "  ; select = Q\n"
                                                   "[Player1]\ndown = Q\n"
                                                   "[player2] extra\nleft = Q\n"
                                                   "[gamepad1]\nright = Q\n"
                                                   "[zapper]\nmouse = Yes\ncrosshair = on\n") +
                                           kCameraLines));
  cvn_nes_binds_init(path.c_str());
  // The action name matches in any case, "Up" for up, and "enter" below gives the same code as
  // "Return".
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 0), 40u);
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 4), 40u);
  // A key name the store does not know unbinds the action instead of leaving its default: start
  // would otherwise still be 40.
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 5), 0u);
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 6), 0u);
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 7), 49u);  // the comment set nothing
  // Section names are case-sensitive, unlike action names. Had the section counted, down would be
  // 20, the code of Q, instead of its default 81.
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 1), 81u);  // [Player1] selects nothing
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 1, 2), 20u);  // words after ']' do not matter
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 1, 3), 7u);   // [gamepad1] is not read
  // -1 is neither flag value, so an output left untouched would show.
  int mouse = -1, crosshair = -1;
  cvn_nes_zapper_get(path.c_str(), &mouse, &crosshair);
  EXPECT_EQ(mouse, 1);
  // "Yes" turns a flag on but "on" does not: it reads as 0, although the default for the crosshair
  // is 1.
  EXPECT_EQ(crosshair, 0);
  cvn_nes_zapper_get(path.c_str(), nullptr, nullptr);
}

TEST(LauncherNesBinds, AnOlderFileGainsTheCameraKeysAndKeepsItsLines) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  const std::string old = "# mine\r\n[player1]\r\nup = W\r\n\r\n[gamepad1]\r\na = b\r\n";
  ASSERT_TRUE(kestrom_write_file(path, old));
  cvn_nes_binds_init(path.c_str());
  // The rewrite turns CR LF into LF and puts a blank line before the new section. The comment and
  // the [gamepad1] lines, which the store does not use, must survive.
  EXPECT_EQ(launcher_read_text(path), "# mine\n[player1]\nup = W\n\n[gamepad1]\na = b\n\n" + std::string(kCameraLines));
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 0), 26u);
  // One camera key missing: only it is added, after the others.
  std::string partial = kCameraLines;
  // Takes out the seventh camera line. The upgrade puts it back at the end of the section, not in
  // its old place, and adds no second [camera] header.
  partial.erase(partial.find("zoom_in"), std::string("zoom_in = Keypad +\n").size());
  ASSERT_TRUE(kestrom_write_file(path, partial));
  cvn_nes_binds_init(path.c_str());
  EXPECT_EQ(launcher_read_text(path), partial + "zoom_in = Keypad +\n");
}

TEST(LauncherNesBinds, ChangesAreWrittenEntryByEntry) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  cvn_nes_binds_init(path.c_str());
  cvn_nes_binds_set(path.c_str(), 1, 4, 44);   // player 2 a: Space
  cvn_nes_binds_set(path.c_str(), 0, 0, 0);    // player 1 up: unbound
  cvn_nes_binds_set(path.c_str(), 2, 0, 44);   // no such player
  cvn_nes_camera_bind_set(path.c_str(), 11, 9);
  cvn_nes_camera_bind_set(path.c_str(), 12, 9);
  // Any nonzero flag counts as true: the 7 leaves "crosshair = true" as it was, so only the mouse
  // line changes in the expected text.
  cvn_nes_zapper_set(path.c_str(), 0, 7);
  // The expected text is the default file with four entries patched, so every other line must come
  // through unchanged. Each length is that of the text searched for, such as 15 for "[player2]\na
  // = K", where the header makes sure that player 2's line is the one found.
  std::string expected = golden();
  expected.replace(expected.find("[player2]\na = K"), 15, "[player2]\na = Space");
  expected.replace(expected.find("up = Up"), 7, "up = None");
  expected.replace(expected.find("toggle = Keypad 0"), 17, "toggle = F");
  expected.replace(expected.find("mouse = true"), 12, "mouse = false");
  EXPECT_EQ(launcher_read_text(path), expected);
  cvn_nes_binds_init(path.c_str());
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 1, 4), 44u);
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 0), 0u);
  EXPECT_EQ(cvn_nes_camera_bind_get(path.c_str(), 11), 9u);
  // Resets write every entry back.
  cvn_nes_binds_reset(path.c_str(), 1);
  cvn_nes_binds_reset(path.c_str(), 0);
  // There is no third player, so this reset must change nothing.
  cvn_nes_binds_reset(path.c_str(), 2);
  cvn_nes_camera_bind_reset(path.c_str());
  cvn_nes_zapper_set(path.c_str(), 1, 1);
  EXPECT_EQ(launcher_read_text(path), golden());
}

TEST(LauncherNesBinds, AFileThatCannotBeReadIsNeverReplaced) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  // A folder at this path makes the read fail without the file being missing, so init must not
  // create the defaults over it.
  fs::create_directory(path);
  cvn_nes_binds_init(path.c_str());
  cvn_nes_binds_set(path.c_str(), 0, 0, 44);
  cvn_nes_camera_bind_reset(path.c_str());
  EXPECT_TRUE(fs::is_directory(path));
  // The change still takes effect in memory although it could not be saved.
  EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 0, 0), 44u);
}

}  // namespace
