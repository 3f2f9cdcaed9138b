// Setting one key in an INI text file: which line is replaced, where a new
// line goes, what is kept, and files that are not rewritten.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/ini_kv_write.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Each row lays down a whole file, makes one write and compares the whole result, so it also
// proves that the lines it does not name are kept.
TEST(LauncherIniWrite, Rows) {
  const struct {
    const char* what;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    // Null is passed on as it is; the last row expects "Rewind = " from it, with the blank after
    // '=' still there.
    const char* value;
    const char* after;
  } rows[] = {
      {"a commented-out key becomes live in its place", "[KeyMap]\nPause = P\n# Rewind = F8\nQuit = Q\n", "KeyMap",
       "Rewind", "F9", "[KeyMap]\nPause = P\nRewind = F9\nQuit = Q\n"},
      {"new key before the blank lines ending the section", "[KeyMap]\nPause = P\n\n\n[Other]\nx = 1\n", "KeyMap",
       "Rewind", "F9", "[KeyMap]\nPause = P\nRewind = F9\n\n\n[Other]\nx = 1\n"},
      {"no section, no final empty line: blank line, header, key", "[Other]\nx = 1", "KeyMap", "Rewind", "F9",
       "[Other]\nx = 1\n\n[KeyMap]\nRewind = F9\n"},
      {"no section after a final empty line: no second one", "[Other]\nx = 1\n\n", "KeyMap", "Rewind", "F9",
       "[Other]\nx = 1\n\n[KeyMap]\nRewind = F9\n"},
      {"missing file", nullptr, "KeyMap", "Rewind", "F9", "[KeyMap]\nRewind = F9\n"},
      {"empty file", "", "KeyMap", "Rewind", "F9", "[KeyMap]\nRewind = F9\n"},
      {"carriage returns dropped", "[KeyMap]\r\nPause = P\r\n\r\n[Other]\r\nx = 1\r\n", "KeyMap", "Rewind", "F9",
       "[KeyMap]\nPause = P\nRewind = F9\n\n[Other]\nx = 1\n"},
      {"section and key without regard to case, blanks before '='", "  [keymap]\n\tREWIND\t= F8\n", "KeyMap",
       "Rewind", "F9", "  [keymap]\nRewind = F9\n"},
      {"a longer key is another key", "[KeyMap]\nRewindFast = R\n", "KeyMap", "Rewind", "F9",
       "[KeyMap]\nRewindFast = R\nRewind = F9\n"},
      {"the same key in another section is untouched", "[Other]\nRewind = F1\n[KeyMap]\nPause = P\n", "KeyMap",
       "Rewind", "F9", "[Other]\nRewind = F1\n[KeyMap]\nPause = P\nRewind = F9\n"},
      {"only the first matching line", "[KeyMap]\nRewind = F1\nRewind = F2\n", "KeyMap", "Rewind", "F9",
       "[KeyMap]\nRewind = F9\nRewind = F2\n"},
      {"header on the last line", "[Other]\nx = 1\n[KeyMap]", "KeyMap", "Rewind", "F9",
       "[Other]\nx = 1\n[KeyMap]\nRewind = F9\n"},
      {"empty section: right after the header", "[KeyMap]\n\n[Other]\n", "KeyMap", "Rewind", "F9",
       "[KeyMap]\nRewind = F9\n\n[Other]\n"},
      {"a header without ']' names its section to the end", "[KeyMap\nPause = P\n", "KeyMap", "Rewind", "F9",
       "[KeyMap\nPause = P\nRewind = F9\n"},
      {"a longer section name is another section", "[KeyMap2]\nPause = P\n", "KeyMap", "Rewind", "F9",
       "[KeyMap2]\nPause = P\n\n[KeyMap]\nRewind = F9\n"},
      {"null value counts as empty", "[KeyMap]\nRewind = F8\n", "KeyMap", "Rewind", nullptr,
       "[KeyMap]\nRewind = \n"},
  };
  TempDir dir;
  for (const auto& row : rows) {
    const std::string path = dir.file("hotkeys.ini");
    // All rows share one path. Without this, the "missing file" row would start from the file the
    // row before it left, which already holds [KeyMap] and would not give the expected two lines.
    fs::remove(path);
    // An empty string is not null, so the "empty file" row does create a file, of 0 bytes.
    if (row.before) {
      ASSERT_TRUE(kestrom_write_file(path, std::string(row.before)));
    }
    launcher_ini_kv_write(path.c_str(), row.section, row.key, row.value);
    EXPECT_EQ(launcher_read_text(path), row.after) << row.what;
    // A finished write must not leave its temporary file beside the target.
    EXPECT_FALSE(fs::exists(path + ".tmp")) << row.what;
  }
}

TEST(LauncherIniWrite, LongLinesAreCut) {
  TempDir dir;
  const std::string path = dir.file("long.ini");
  // With its brackets the header would take 202 characters. The cut at 95 also loses the ']',
  // which the expected text shows: '[' and 94 letters, then the line feed.
  const std::string section(200, 's');
  // "k = " and 1000 letters make 1004 characters; the cut at 767 leaves 763 of the letters.
  const std::string value(1000, 'v');
  launcher_ini_kv_write(path.c_str(), section.c_str(), "k", value.c_str());
  // The header keeps 95 characters, the key line 767.
  EXPECT_EQ(launcher_read_text(path), "[" + std::string(94, 's') + "\nk = " + std::string(763, 'v') + "\n");
}

// Something at the path that cannot be read as a file keeps its place, and
// nothing is written beside it.
TEST(LauncherIniWrite, UnreadablePathIsLeftAlone) {
  TempDir dir;
  const std::string fifo = dir.file("fifo.ini");
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so code that
  // simply opened the path would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  launcher_ini_kv_write(fifo.c_str(), "KeyMap", "Rewind", "F9");
  // A rename onto the path would replace the FIFO with a regular file, so its type is checked and
  // not just that something exists.
  EXPECT_TRUE(fs::is_fifo(fifo));
  const std::string folder = dir.file("folder.ini");
  fs::create_directory(folder);
  launcher_ini_kv_write(folder.c_str(), "KeyMap", "Rewind", "F9");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(fifo + ".tmp"));
  EXPECT_FALSE(fs::exists(folder + ".tmp"));
  // With no parent folder there is nowhere to write, and the folder must not be created on the
  // way.
  launcher_ini_kv_write(dir.file("missing/x.ini").c_str(), "KeyMap", "Rewind", "F9");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// The disk fills up part-way through the rewrite (a file-size limit in a
// child process, SIGXFSZ ignored so the write fails with EFBIG): the old
// file stays byte for byte.
TEST(LauncherIniWrite, FailedRewriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("keys.ini");
  // 312 bytes, far above the limit of 100 set below. The carriage returns would be dropped by a
  // rewrite that went through, so even a rewrite of the same lines would show in the comparison.
  const std::string before = "[KeyMap]\r\n" + std::string(300, '#') + "\r\n";
  ASSERT_TRUE(kestrom_write_file(path, before));
  // The callback returns 0 whatever became of the write, so this checks that the child ended
  // normally; the file itself is judged afterwards, in this process.
  EXPECT_EQ(launcher_run_with_file_limit(100, [&] {
              launcher_ini_kv_write(path.c_str(), "KeyMap", "Rewind", "F9");
              return 0;
            }),
            0);
  EXPECT_EQ(launcher_read_text(path), before);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

}  // namespace
