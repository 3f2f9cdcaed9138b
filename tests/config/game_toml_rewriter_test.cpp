// The [controller] key rewriter: a table of game.toml texts and the exact
// text each becomes.
#include <gtest/gtest.h>


#include "config/game_toml_rewriter.h"
#include "tests/config/config_test_util.h"

namespace {

namespace fs = std::filesystem;
using KestromV4::upsert_game_toml_controller_bool;

// One rewrite: the file starts as before, the key is set to value, and the result must equal after
// byte for byte. The name becomes part of the gtest test name, so it must be unique and hold only
// letters, digits and underscores.
struct Case {
  const char* name;
  std::string before;
  bool value;
  std::string after;
};

// The rows fix these rules. An existing key line is replaced whole, losing its indent and comment.
// A missing key goes after the section's last non-blank line, so two blank lines before [audio]
// stay below it. Only the first table counts, and its header may be indented or followed by a
// comment. Without a table, a blank line, header and key are appended. Editing inside a table
// turns CRLF into LF throughout, while appending leaves the old bytes as they were.
const Case kCases[] = {
    {"KeyPresentOnlyItsLineChanges",
     "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = false\n\n[video]\nrenderer = \"opengl\"\n",
     true,
     "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n\n[video]\nrenderer = \"opengl\"\n"},
    {"KeyWithoutBlanks", "[controller]\nmultitap_analog=false\n", true,
     "[controller]\nmultitap_analog = true\n"},
    {"KeyIndentedWithBlanksTabsAndComment", "[controller]\n  multitap_analog \t  = false # pads\n", true,
     "[controller]\nmultitap_analog = true\n"},
    {"SetsFalse", "[controller]\nmultitap_analog = true\n", false, "[controller]\nmultitap_analog = false\n"},
    {"CommentedKeyLeftAloneLineInserted",
     "[controller]\n# multitap_analog = false\ndeadzone = 5\n\n[video]\n", true,
     "[controller]\n# multitap_analog = false\ndeadzone = 5\nmultitap_analog = true\n\n[video]\n"},
    {"InsertAfterTrailingComment", "[controller]\ndeadzone = 5\n# end of pads\n\n\n[audio]\nx = 1\n", true,
     "[controller]\ndeadzone = 5\n# end of pads\nmultitap_analog = true\n\n\n[audio]\nx = 1\n"},
    {"HeaderFollowedByHeader", "[controller]\n[video]\n", true, "[controller]\nmultitap_analog = true\n[video]\n"},
    {"EmptySectionThenBlankLine", "[controller]\n\n[video]\n", false,
     "[controller]\nmultitap_analog = false\n\n[video]\n"},
    {"HeaderWithComment", "[controller] # pads\nx = 1\n", true, "[controller] # pads\nx = 1\nmultitap_analog = true\n"},
    {"IndentedHeader", "  [controller]\nmultitap_analog = false\n", true, "  [controller]\nmultitap_analog = true\n"},
    {"BlanksInsideBracketsDoNotMatch", "[ controller ]\n", true,
     "[ controller ]\n\n[controller]\nmultitap_analog = true\n"},
    {"DoubleBracketsDoNotMatch", "[[controller]]\nx = 1\n", true,
     "[[controller]]\nx = 1\n\n[controller]\nmultitap_analog = true\n"},
    {"NoTable", "[game]\nname = \"x\"\n", true, "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
    {"NoTableNoFinalNewline", "[game]", true, "[game]\n\n[controller]\nmultitap_analog = true\n"},
    {"EmptyFile", "", false, "\n[controller]\nmultitap_analog = false\n"},
    {"CrlfBecomesLf", "[controller]\r\nmultitap_analog = false\r\n\r\n[video]\r\n", true,
     "[controller]\nmultitap_analog = true\n\n[video]\n"},
    {"CrlfWithoutTableIsAppendedTo", "[game]\r\nname = 1\r\n", true,
     "[game]\r\nname = 1\r\n\n[controller]\nmultitap_analog = true\n"},
    {"NoFinalNewlineStaysWithout", "[controller]\ndeadzone = 5", true,
     "[controller]\ndeadzone = 5\nmultitap_analog = true"},
    {"NoFinalNewlineKeyReplaced", "[controller]\nmultitap_analog = false", true,
     "[controller]\nmultitap_analog = true"},
    {"KeyInOtherTableUntouched", "[video]\nmultitap_analog = false\n[controller]\nx = 1\n", true,
     "[video]\nmultitap_analog = false\n[controller]\nx = 1\nmultitap_analog = true\n"},
    {"LongerKeyIsNotTheKey", "[controller]\nmultitap_analog_x = false\n", true,
     "[controller]\nmultitap_analog_x = false\nmultitap_analog = true\n"},
    {"BlankLinesBeforeKey", "[controller]\n\n \t\nmultitap_analog = true\n", false,
     "[controller]\n\n \t\nmultitap_analog = false\n"},
    {"FirstControllerTableOnly", "[controller]\na = 1\n[controller]\nmultitap_analog = false\n", true,
     "[controller]\na = 1\nmultitap_analog = true\n[controller]\nmultitap_analog = false\n"},
};

// The fixture is empty because it only binds the Case parameter type for TEST_P; the temporary
// directory is made inside the test.
class Rewriter : public ::testing::TestWithParam<Case> {};

TEST_P(Rewriter, ExactResultingText) {
  TempDir dir;
  const std::string path = dir.file("game.toml");
  kestrom_write_file(path, GetParam().before);
  // ASSERT stops the row here on failure, so the text comparison only runs after a rewrite that
  // reported success.
  ASSERT_TRUE(upsert_game_toml_controller_bool(path, "multitap_analog", GetParam().value));
  EXPECT_EQ(GetParam().after, config_test::read_text(path));
}

// The lambda replaces gtest's numeric suffixes with the row names, giving for example
// Texts/Rewriter.ExactResultingText/SetsFalse, so a failing row can be found and filtered by name.
INSTANTIATE_TEST_SUITE_P(Texts, Rewriter, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing file is treated like an empty one and gives the same text as the EmptyFile row,
// including the leading newline that otherwise separates the new table from earlier text.
TEST(RewriterFile, MissingFileIsCreated) {
  TempDir dir;
  ASSERT_TRUE(upsert_game_toml_controller_bool(dir.file("game.toml"), "multitap_analog", true));
  EXPECT_EQ("\n[controller]\nmultitap_analog = true\n", config_test::read_text(dir.file("game.toml")));
}

TEST(RewriterFile, EmptyKeyTouchesNothing) {
  TempDir dir;
  // The CRLF ending serves as a detector: rewriting inside this table would turn it into LF, so
  // the unchanged text shows that the file was not rewritten.
  kestrom_write_file(dir.file("game.toml"), std::string("[controller]\r\n"));
  EXPECT_FALSE(upsert_game_toml_controller_bool(dir.file("game.toml"), "", true));
  EXPECT_EQ("[controller]\r\n", config_test::read_text(dir.file("game.toml")));
  // An empty key is refused even when there is no file, and the refusal must not create one.
  EXPECT_FALSE(upsert_game_toml_controller_bool(dir.file("absent.toml"), "", true));
  EXPECT_FALSE(fs::exists(dir.file("absent.toml")));
}

// Tests run as root, so the write failure is provoked by a name too long to
// leave room for the temporary file's; an unreadable game.toml by a
// directory in its own place.
TEST(RewriterFile, FailuresLeaveTheFileAlone) {
  TempDir dir;
  // 250 + 5 characters make a name of 255, the usual Linux limit for one path component, so the
  // file can be created but a temporary file with a longer name cannot.
  const std::string path = dir.file(std::string(250, 'g') + ".toml");
  kestrom_write_file(path, std::string("[controller]\nmultitap_analog = false\n"));
  std::string error;
  EXPECT_FALSE(upsert_game_toml_controller_bool(path, "multitap_analog", true, &error));
  // The old text must survive whole: the temporary file could not be created, and the target is
  // not edited in place instead.
  EXPECT_EQ("[controller]\nmultitap_analog = false\n", config_test::read_text(path));
  EXPECT_NE(std::string::npos, error.find(path + ": cannot create temporary file: File name too long")) << error;

  fs::create_directory(dir.path() / "folder.toml");
  // The same error string is passed again without being cleared. The exact comparison below
  // therefore also shows that a new failure replaces the earlier message and does not append to
  // it.
  EXPECT_FALSE(upsert_game_toml_controller_bool(dir.file("folder.toml"), "multitap_analog", true, &error));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.toml"));
  EXPECT_EQ(dir.file("folder.toml") + ": cannot read file: is a directory", error);
}

}  // namespace
