// The launcher's keybinds.ini store: the file it writes, how it reads lines,
// headers and key names, when it resets, and writes that must not happen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/psx_binds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

std::string golden() { return launcher_read_text(kestrom_source_path("tests/launcher/data/keybinds_default.ini")); }

// The lines of one [playerN] section of a written file.
std::string section_of(const std::string& text, int player) {
  const std::string head = "[player" + std::to_string(player) + "]\n";
  const size_t at = text.find(head);
  if (at == std::string::npos) return "";
  const size_t end = text.find("\n\n", at);
  return text.substr(at + head.size(), end - at - head.size() + 1);
}

bool all_defaults() {
  for (unsigned p = 0; p < 5; p++)
    for (unsigned i = 0; i < 24; i++)
      if (cvn_psx_binds_get_slot("", p, i, 0) != kPsxDefaults[i] || cvn_psx_binds_get_slot("", p, i, 1) != 0)
        return false;
  return true;
}

TEST(LauncherPsxBinds, EmptyFolderGetsTheDefaultFile) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  cvn_psx_binds_init(path.c_str());
  EXPECT_EQ(launcher_read_text(path), golden());
  EXPECT_TRUE(all_defaults());
  // Read back, the written file is the same map and is left as it is.
  cvn_psx_binds_set(path.c_str(), 0, 0, 26);
  cvn_psx_binds_init(path.c_str());
  EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 0, 0), 26u);
  cvn_psx_binds_reset(path.c_str(), 0);
  EXPECT_EQ(launcher_read_text(path), golden());
  cvn_psx_binds_init(path.c_str());
  EXPECT_TRUE(all_defaults());
  EXPECT_EQ(launcher_read_text(path), golden());
}

TEST(LauncherPsxBinds, LinesReadAndWrittenBack) {
  const struct {
    const char* line;
    unsigned input;
    uint32_t primary, alternate;
    const char* written;
  } rows[] = {
      {"cross = X, Mouse1", 6, 27, 513, "cross     = X, Mouse1"},
      {"select = rshift", 15, 229, 0, "select    = Right Shift"},
      {"l1 = lmb", 8, 513, 0, "l1        = Mouse1"},
      {"circle = none, none", 5, 0, 0, "circle    = None"},
      {"select = ,Q", 15, 0, 20, "select    = None, Q"},
      {"Triangle = A", 4, 4, 0, "triangle  = A"},
      {"  r2\t=\tkeypad +  ", 11, 87, 0, "r2        = Keypad +"},
      {"start = Mouse left, esc", 14, 513, 41, "start     = Mouse1, Escape"},
      {"square = NoSuchKey, Space", 7, 0, 44, "square    = None, Space"},
      {"l2 = Q, X, Z", 9, 20, 0, "l2        = Q"},
  };
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  for (const auto& row : rows) {
    // ls_up counts as a PS1 keyboard file's name and keeps its default.
    ASSERT_TRUE(kestrom_write_file(path, "[player1]\nls_up = Up\n" + std::string(row.line) + "\n"));
    cvn_psx_binds_init(path.c_str());
    EXPECT_EQ(cvn_psx_binds_get_slot(path.c_str(), 0, row.input, 0), row.primary) << row.line;
    EXPECT_EQ(cvn_psx_binds_get_slot(path.c_str(), 0, row.input, 1), row.alternate) << row.line;
    EXPECT_EQ(cvn_psx_binds_get_slot(path.c_str(), 1, row.input, 0), kPsxDefaults[row.input]) << row.line;
    cvn_psx_binds_save(path.c_str());
    const std::string p1 = section_of(launcher_read_text(path), 1);
    EXPECT_NE(p1.find(std::string("\n") + row.written + "\n"), std::string::npos) << row.line << "\n" << p1;
  }
}

TEST(LauncherPsxBinds, HeadersSelectPlayersByTheirRules) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  const std::string long_comment = "#" + std::string(254, '-');  // a piece of its own
  ASSERT_TRUE(kestrom_write_file(path, "cross = P\n"                 // before any header
                                       "[player6]\ncross = P\n"      // no such player
                                       "[Player2]\ncross = P\n"      // "player" is case-sensitive
                                       "[player]\ncross = P\n"       // no number
                                       "[player2] extra\ncircle = Q\n"
                                       "[player3\nsquare = Q\n"
                                       "[player4]\n" + long_comment + "triangle = Q\n"
                                       "; cross = P\n  # circle = P\n"));
  cvn_psx_binds_init(path.c_str());
  EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 1, 5), 20u);  // player 2 circle
  EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 1, 6), 27u);  // player 2 cross kept
  EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 2, 7), 20u);  // player 3 square
  EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 3, 4), 20u);  // player 4 triangle, after the cut piece
  EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 3, 5), 22u);  // the comments set nothing
  for (unsigned i = 0; i < 24; i++) EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 0, i), kPsxDefaults[i]) << i;
  for (unsigned i = 0; i < 24; i++) EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 4, i), kPsxDefaults[i]) << i;
}

TEST(LauncherPsxBinds, FileWithoutPs1NamesIsResetAndRewritten) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  for (const char* text : {"[player1]\nup = W\n", "[player1]\nup = W\n[player2]\nstart = Q\nselect = E\n"}) {
    ASSERT_TRUE(kestrom_write_file(path, text));
    cvn_psx_binds_init(path.c_str());
    EXPECT_TRUE(all_defaults()) << text;
    EXPECT_EQ(launcher_read_text(path), golden()) << text;
  }
}

TEST(LauncherPsxBinds, PlayerWithNothingBoundGetsTheDefaultPrimaries) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  std::string text = "[player2]\ncross = Q\n[player1]\n";
  for (unsigned i = 0; i < 24; i++) text += std::string(kPsxKbKeyName[i]) + (i == 4 ? " = None, K\n" : " = None\n");
  ASSERT_TRUE(kestrom_write_file(path, text));
  cvn_psx_binds_init(path.c_str());
  for (unsigned i = 0; i < 24; i++) EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 0, i), kPsxDefaults[i]) << i;
  EXPECT_EQ(cvn_psx_binds_get_slot(path.c_str(), 0, 4, 1), 14u);  // the alternate stays as read
  EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 1, 6), 20u);
  EXPECT_EQ(launcher_read_text(path), text);  // not rewritten
}

TEST(LauncherPsxBinds, ChangesAreWrittenAndOutOfRangeIsIgnored) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  cvn_psx_binds_init(path.c_str());
  cvn_psx_binds_set(path.c_str(), 1, 6, 513);
  cvn_psx_binds_set_slot(path.c_str(), 1, 6, 1, 44);
  cvn_psx_binds_set_slot(path.c_str(), 1, 5, 7, 4);  // any slot but 1 is the primary
  const std::string p2 = section_of(launcher_read_text(path), 2);
  EXPECT_NE(p2.find("\ncross     = Mouse1, Space\n"), std::string::npos) << p2;
  EXPECT_NE(p2.find("\ncircle    = A\n"), std::string::npos) << p2;
  EXPECT_EQ(section_of(launcher_read_text(path), 1), section_of(golden(), 1));

  EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 5, 0), 0u);
  EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 0, 24), 0u);
  EXPECT_EQ(cvn_psx_binds_get_slot(path.c_str(), 0, 24, 1), 0u);
  fs::remove(path);
  cvn_psx_binds_set(path.c_str(), 5, 0, 4);
  cvn_psx_binds_set_slot(path.c_str(), 0, 24, 1, 4);
  cvn_psx_binds_reset(path.c_str(), 5);
  EXPECT_FALSE(fs::exists(path));
  cvn_psx_binds_reset(path.c_str(), 1);
  EXPECT_EQ(launcher_read_text(path), golden());
}

// A keybinds.ini that exists but cannot be read is never replaced by the
// defaults; changes stay in memory.
TEST(LauncherPsxBinds, UnreadableFileIsNeverReplaced) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  fs::create_directory(path);
  cvn_psx_binds_init(path.c_str());
  EXPECT_TRUE(all_defaults());
  cvn_psx_binds_set(path.c_str(), 0, 0, 26);
  EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 0, 0), 26u);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// The disk fills up part-way through a rewrite (a file-size limit in a child
// process, SIGXFSZ ignored so the write fails with EFBIG): the previous file
// stays byte for byte.
TEST(LauncherPsxBinds, FailedRewriteKeepsThePreviousFile) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  cvn_psx_binds_init(path.c_str());
  const std::string before = launcher_read_text(path);
  ASSERT_EQ(before, golden());
  EXPECT_EQ(launcher_run_with_file_limit(1000, [&] {
              cvn_psx_binds_set(path.c_str(), 0, 6, 513);
              return cvn_psx_binds_get(path.c_str(), 0, 6) == 513 ? 0 : 1;
            }),
            0);
  EXPECT_EQ(launcher_read_text(path), before);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

}  // namespace
