// The launcher's file pickers against a stand-in zenity on PATH that logs its
// arguments and answers with the path the test chose, and the filter check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "launcher/launcher_files.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace {

// Runs the launcher's file pickers with a small shell script named zenity placed first on PATH.
// The script appends its arguments to the file named by ZEN_LOG, then prints the file named by
// ZEN_ANSWER, or exits with 1 when that is missing or empty, as a cancelled dialog does. Both
// files lie in the fixture's temporary folder, so a test picks the user's choice with answer and
// reads the log to see which dialog was asked for. Refusals reach g_warned through the warning
// callback.
std::string g_warned;
// Joins title and text with a bar so that one comparison checks both; a later warning replaces an
// earlier one.
void record_warning(const char* title, const char* text) { g_warned = std::string(title) + "|" + text; }

class LauncherPickers : public testing::Test {
 protected:
  void SetUp() override {
    // The text is copied into old_path_ before setenv runs, because changing the variable may
    // invalidate the pointer getenv returned.
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    ASSERT_TRUE(kestrom_write_file(dir_.file("zenity"),
                                   "#!/bin/sh\necho \"$@\" >> \"$ZEN_LOG\"\n[ -s \"$ZEN_ANSWER\" ] || exit 1\n"
                                   "cat \"$ZEN_ANSWER\"\n"));
    // A PATH search only runs files with the execute bit.
    chmod(dir_.file("zenity").c_str(), 0755);
    // The folder comes first so that this script is found before an installed zenity; the old
    // entries stay because the script itself needs cat.
    setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
    setenv("ZEN_LOG", dir_.file("log").c_str(), 1);
    setenv("ZEN_ANSWER", dir_.file("answer").c_str(), 1);
    g_warned.clear();
    launcher_files_set_warning(record_warning);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    launcher_files_set_warning(nullptr);
  }
  // The line break is there because zenity prints one after the path; the tests expect it to be
  // gone from the result.
  void answer(const std::string& path) { ASSERT_TRUE(kestrom_write_file(dir_.file("answer"), path + "\n")); }

  TempDir dir_;
  std::string old_path_;
};

const char* const kDiscPatterns[] = {"*.cue", "*.bin"};

TEST_F(LauncherPickers, TheFilterDecidesOnTheExtensionOfTheBaseName) {
  // Letter case is ignored, both slashes separate folders, and only the last extension counts:
  // /my.games/disc has none, and disc.cue.txt ends in .txt.
  const struct {
    const char* chosen;
    int result;
  } rows[] = {
      {"/games/disc.BIN", 1},
      {"/games/Disc.CUE", 1},
      {"C:\\games\\disc.BIN", 1},
      {"/games/disc", 0},
      {"C:\\games\\disc", 0},
      {"/my.games/disc", 0},
      {"C:\\my.games\\disc", 0},
      {"/games/disc.cue.txt", 0},
  };
  for (const auto& row : rows) {
    g_warned.clear();
    answer(row.chosen);
    // The old text shows that a refused choice empties the buffer instead of leaving it as it was.
    char out[64] = "stale";
    EXPECT_EQ(launcher_try_pick_file("Choose disc", kDiscPatterns, 2, "PlayStation disc", out, sizeof out), row.result)
        << row.chosen;
    EXPECT_STREQ(out, row.result ? row.chosen : "") << row.chosen;
    if (row.result)
      EXPECT_EQ(g_warned, "") << row.chosen;
    else
      EXPECT_EQ(g_warned,
                "Choose disc|That file type is not allowed for this picker.\nPlease choose a file matching the "
                "filter (for PlayStation discs, select the .cue sheet).")
          << row.chosen;
  }
  // The log grows with each row, so its first line is the first row's dialog.
  const std::string log = launcher_read_text(dir_.file("log"));
  EXPECT_EQ(log.substr(0, log.find('\n')),
            "--file-selection --title=Choose disc --file-filter=PlayStation disc | *.cue *.bin");
}

TEST_F(LauncherPickers, PatternShapes) {
  const char* const any[] = {nullptr, "", "*.*"};
  const char* const star[] = {"*"};
  // None of these shapes matches: a full name (even the very name tested), an empty extension, an
  // extension with two dots, and a question mark.
  const char* const odd[] = {"disc.cue", "*.", "*.tar.gz", "?.cue"};
  EXPECT_TRUE(launcher_file_matches_patterns("/x/noext", any, 3));
  EXPECT_TRUE(launcher_file_matches_patterns("/x/noext", star, 1));
  EXPECT_FALSE(launcher_file_matches_patterns("/x/disc.cue", odd, 4));
  EXPECT_FALSE(launcher_file_matches_patterns("/x/a.tar.gz", odd, 4));
}

TEST_F(LauncherPickers, ANullBufferOpensNothingAndCancelKeepsNothing) {
  EXPECT_EQ(launcher_native_file_picker_available(), 1);
  // No buffer, or one of size 0, gives -1, which callers can tell from the 0 of a refused choice
  // or an absent picker.
  EXPECT_EQ(launcher_try_pick_file("t", kDiscPatterns, 2, "d", nullptr, 10), -1);
  char out[16] = "stale";
  EXPECT_EQ(launcher_try_pick_file("t", kDiscPatterns, 2, "d", out, 0), -1);
  EXPECT_FALSE(launcher_pick_file("t", kDiscPatterns, 2, "d", nullptr, 10));
  EXPECT_EQ(launcher_read_text(dir_.file("log")), "<unreadable>");  // zenity never ran

  // Cancelled (zenity exits 1): empty result.
  EXPECT_FALSE(launcher_pick_file(nullptr, kDiscPatterns, 2, "d", out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_EQ(g_warned, "");
  // Folders and saves take the right dialog and no filter check.
  answer("/data/saves");
  EXPECT_TRUE(launcher_pick_folder(nullptr, out, sizeof out));
  EXPECT_STREQ(out, "/data/saves");
  // A negative pattern count is passed on purpose: the save still succeeds, and the logged line
  // below ends without a filter.
  EXPECT_EQ(launcher_pick_save_file("Save", kDiscPatterns, -2, "d", out, sizeof out), 1);
  const std::string log = launcher_read_text(dir_.file("log"));
  EXPECT_NE(log.find("--title=Select folder --directory\n"), std::string::npos) << log;
  // A save dialog confirms before naming an existing file (its caller replaces it).
  EXPECT_NE(log.find("--title=Save --save --confirm-overwrite\n"), std::string::npos) << log;

  // Without zenity on PATH no picker is available.
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(launcher_native_file_picker_available(), 0);
  // The answer file still holds a path, so 0 here means that no dialog ran.
  EXPECT_EQ(launcher_try_pick_file("t", kDiscPatterns, 2, "d", out, sizeof out), 0);
}

}  // namespace
