// The Genesis settings.ini and Game Boy runtime_prefs.ini binding stores:
// each rewrites only its own lines and keeps the rest of a shared file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/gb_binds.h"
#include "launcher/genesis_binds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// The controller lines both players start with.
const char kDefaultPadLines[] =
    "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
    "pad.A = button:1\npad.B = button:0\npad.C = button:2\npad.Start = button:6\n"
    "pad.X = button:3\npad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n";

TEST(LauncherGenesisBinds, OtherLinesAreKeptAndMissingOnesInsertedInTheSection) {
  TempDir dir;
  const std::string path = dir.file("settings.ini");
  ASSERT_TRUE(kestrom_write_file(path, "; settings\r\n[video]\r\nscale = 3\r\n\r\n[input.p1]\r\n# keys\r\n"
                                       "  key.Up\t= 26\r\n\r\n[audio]\r\nvolume = 5"));
  cvn_genesis_binds_init(path.c_str());
  EXPECT_EQ(cvn_genesis_binds_get_key(path.c_str(), 0, 0), 26u);
  // Input 1 is Down, and 22 is already the default of key.Y. The expected text has 22 on both
  // lines, so binding a key does not take it away from another input.
  cvn_genesis_binds_set_key(path.c_str(), 0, 1, 22);
  EXPECT_EQ(launcher_read_text(path),
            "; settings\n[video]\nscale = 3\n\n[input.p1]\n# keys\n"
            "key.Up = 26\nkey.Down = 22\nkey.Left = 80\nkey.Right = 79\nkey.A = 29\nkey.B = 27\nkey.C = 6\n"
            "key.Start = 40\nkey.X = 4\nkey.Y = 22\nkey.Z = 7\nkey.Mode = 42\n" +
                std::string(kDefaultPadLines) + "\n[audio]\nvolume = 5\n");
}

// A player without a section gets a whole one at the end of the file: a blank line, the header,
// then all 24 lines, defaults included. Player 1's section stays as short as it was, since it is
// filled up only when player 1 is changed.
TEST(LauncherGenesisBinds, ASecondPlayerSectionIsAppended) {
  TempDir dir;
  const std::string path = dir.file("settings.ini");
  // Without a final newline, the store has to end this line itself before it adds the blank line
  // and the new header.
  const std::string p1 = "[input.p1]\nkey.Up = 26";
  ASSERT_TRUE(kestrom_write_file(path, p1));
  cvn_genesis_binds_init(path.c_str());
  // Only the sign of the last argument is kept: -20000 is stored as axis:5:- and reads back below
  // as direction -1.
  cvn_genesis_binds_set_pad(path.c_str(), 1, 11, 2, 5, -20000);  // player 2 Mode: right trigger, negative
  EXPECT_EQ(launcher_read_text(path),
            p1 + "\n\n[input.p2]\nkey.Up = 12\nkey.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.A = 17\n"
                 "key.B = 16\nkey.C = 54\nkey.Start = 229\nkey.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 56\n" +
                std::string(kDefaultPadLines).replace(std::string(kDefaultPadLines).find("button:4"), 8, "axis:5:-"));
  // The file reads back the same.
  cvn_genesis_binds_init(path.c_str());
  int kind = -1, index = -1, direction = -1;
  cvn_genesis_binds_get_pad(path.c_str(), 1, 11, &kind, &index, &direction);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(direction, -1);
  EXPECT_EQ(cvn_genesis_binds_get_key(path.c_str(), 0, 0), 26u);
}

TEST(LauncherGenesisBinds, ValuesAndSections) {
  TempDir dir;
  const std::string path = dir.file("settings.ini");
  // Up and Down cover an axis with and without a sign, Left a button whose number does not parse,
  // and Right an explicit none. The lower-case pad.up must not replace the value read from pad.Up.
  ASSERT_TRUE(kestrom_write_file(path, "[input.p1]\npad.Up = axis:3:-\npad.Down = axis:3\npad.Left = button:x\n"
                                       "pad.Right = none\npad.up = button:7\nkey.A = 44\n"
                                       "[input.p2\nkey.C = 5\n"  // no ']': still player 1
                                       "[input.p3]\nkey.B = 1\n[Input.p2]\nkey.B = 1\n"));
  cvn_genesis_binds_init(path.c_str());
  // Inputs count in file order: 0 to 3 are Up, Down, Left and Right, 4 to 6 are A, B and C, and 11
  // is Mode. Kind 0 is unbound, 1 a button and 2 an axis. An axis without a sign reads as
  // direction 1, and button:x gives button 0 rather than the default 13. Rows {0, 4} and {1, 5}
  // have no line and show defaults; the last two rows are out of range and read as unbound.
  const struct {
    unsigned player, input;
    int kind, index, direction;
  } rows[] = {
      {0, 0, 2, 3, -1}, {0, 1, 2, 3, 1}, {0, 2, 1, 0, 0}, {0, 3, 0, 0, 0}, {0, 4, 1, 1, 0}, {1, 5, 1, 0, 0},
      {2, 0, 0, 0, 0},  {0, 12, 0, 0, 0},
  };
  for (const auto& r : rows) {
    int kind = -1, index = -1, direction = -1;
    cvn_genesis_binds_get_pad(path.c_str(), r.player, r.input, &kind, &index, &direction);
    EXPECT_EQ(kind, r.kind) << r.player << " " << r.input;
    EXPECT_EQ(index, r.index) << r.player << " " << r.input;
    EXPECT_EQ(direction, r.direction) << r.player << " " << r.input;
  }
  EXPECT_EQ(cvn_genesis_binds_get_key(path.c_str(), 0, 4), 44u);
  EXPECT_EQ(cvn_genesis_binds_get_key(path.c_str(), 0, 6), 5u);
  EXPECT_EQ(cvn_genesis_binds_get_key(path.c_str(), 0, 5), 27u);  // [input.p3] is ignored
  EXPECT_EQ(cvn_genesis_binds_get_key(path.c_str(), 1, 5), 16u);  // and so is [Input.p2]
  EXPECT_EQ(cvn_genesis_binds_get_key(path.c_str(), 1, 12), 0u);
  // Out of range changes nothing; a reset brings the defaults back.
  const std::string before = launcher_read_text(path);
  // Valid players are 0 and 1 and valid inputs 0 to 11, so each of these three calls is one past
  // the end. The text comparison also shows that none of them writes the missing default lines.
  cvn_genesis_binds_set_key(path.c_str(), 2, 0, 4);
  cvn_genesis_binds_set_pad(path.c_str(), 0, 12, 1, 1, 0);
  cvn_genesis_binds_reset(path.c_str(), 2);
  EXPECT_EQ(launcher_read_text(path), before);
  cvn_genesis_binds_reset(path.c_str(), 0);
  int kind = -1;
  // Null is accepted for outputs the caller does not need. Kind goes from 2 (axis:3:-) back to 1,
  // the default button:11.
  cvn_genesis_binds_get_pad(path.c_str(), 0, 0, &kind, nullptr, nullptr);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(cvn_genesis_binds_get_key(path.c_str(), 0, 4), 29u);
}

// A directory at the path stands for a settings file that exists but cannot be read. The new
// binding must still work in memory, so get_key returns 4, while whatever is at the path stays in
// place.
TEST(LauncherGenesisBinds, AFileThatCannotBeReadIsNeverReplaced) {
  TempDir dir;
  const std::string path = dir.file("settings.ini");
  fs::create_directory(path);
  cvn_genesis_binds_init(path.c_str());
  cvn_genesis_binds_set_key(path.c_str(), 0, 0, 4);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(cvn_genesis_binds_get_key(path.c_str(), 0, 0), 4u);
}

// Actions 0 to 7 are up, down, left, right, a, b, start and select. A write updates the lines the
// store recognises where they stand and appends the others in action order. So a and select keep
// their places, while up, down, left, right, b and start follow at the end.
TEST(LauncherGbBinds, OnlyItsOwnLinesAreRewritten) {
  TempDir dir;
  const std::string path = dir.file("runtime_prefs.ini");
  ASSERT_TRUE(kestrom_write_file(path, "# prefs\r\nvideo.scale=3\r\n  keyboard.a.0 = key:4\r\n"
                                       "Keyboard.b.0=key:5\r\n; keyboard.start.0=key:6\r\nkeyboard.select.0=bogus\r\n"));
  cvn_gb_binds_init(path.c_str());
  EXPECT_EQ(cvn_gb_binds_get(path.c_str(), 4), 4u);
  EXPECT_EQ(cvn_gb_binds_get(path.c_str(), 5), 27u);  // the name's case differs: not this store's line
  EXPECT_EQ(cvn_gb_binds_get(path.c_str(), 6), 40u);  // a comment
  EXPECT_EQ(cvn_gb_binds_get(path.c_str(), 7), 42u);  // a value that is neither key: nor none
  EXPECT_EQ(cvn_gb_binds_get(path.c_str(), 8), 0u);
  // Key 0 means unbound and is written as none. The same write replaces the bogus select value
  // with its default, key:42, and adds a keyboard.b.0 line although Keyboard.b.0 stays.
  cvn_gb_binds_set(path.c_str(), 0, 0);
  EXPECT_EQ(launcher_read_text(path),
            "# prefs\nvideo.scale=3\nkeyboard.a.0=key:4\nKeyboard.b.0=key:5\n; keyboard.start.0=key:6\n"
            "keyboard.select.0=key:42\nkeyboard.up.0=none\nkeyboard.down.0=key:81\nkeyboard.left.0=key:80\n"
            "keyboard.right.0=key:79\nkeyboard.b.0=key:27\nkeyboard.start.0=key:40\n");
  // Loading again shows that none is read as key 0 and not as the missing-line default of 82.
  cvn_gb_binds_init(path.c_str());
  EXPECT_EQ(cvn_gb_binds_get(path.c_str(), 0), 0u);
  // Action 8 changes nothing and writes nothing.
  const std::string before = launcher_read_text(path);
  cvn_gb_binds_set(path.c_str(), 8, 4);
  EXPECT_EQ(launcher_read_text(path), before);
  cvn_gb_binds_reset(path.c_str());
  EXPECT_EQ(cvn_gb_binds_get(path.c_str(), 0), 82u);
  // The newlines on both sides make this match a whole line, so a longer name or value cannot
  // pass.
  EXPECT_NE(launcher_read_text(path).find("\nkeyboard.up.0=key:82\n"), std::string::npos);
}

// With a null path, set, get and reset still work together: action 4 becomes 44, then returns to
// its default of 29.
TEST(LauncherGbBinds, WithoutAPathTheStoreLivesInMemory) {
  cvn_gb_binds_init(nullptr);
  cvn_gb_binds_set(nullptr, 4, 44);
  EXPECT_EQ(cvn_gb_binds_get(nullptr, 4), 44u);
  cvn_gb_binds_reset(nullptr);
  EXPECT_EQ(cvn_gb_binds_get(nullptr, 4), 29u);
  TempDir dir;
  const std::string path = dir.file("runtime_prefs.ini");
  fs::create_directory(path);
  // No init has run for this path, so set is the first call to meet the directory, and it must
  // leave it there.
  cvn_gb_binds_set(path.c_str(), 4, 44);
  EXPECT_TRUE(fs::is_directory(path));
}

}  // namespace
