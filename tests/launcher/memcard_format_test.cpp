// The launcher's blank card: the written file checked by an independent
// script, refused paths, and a failed write that keeps the old file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/memcard_format.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// The checker's one-line verdict on a card file.
std::string check_card(const std::string& path) {
  const std::string cmd =
      "python3 '" + kestrom_source_path("tests/launcher/blank_card_check.py") + "' '" + path + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(LauncherMemcardFormat, BlankCardPassesTheIndependentCheck) {
  TempDir dir;
  const std::string path = dir.file("new.mcd");
  ASSERT_EQ(corvane_memcard_format_file(path.c_str()), 0);
  EXPECT_EQ(fs::file_size(path), 131072u);
  EXPECT_EQ(check_card(path), "ok 131072");
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // An existing file of another size is replaced whole.
  const std::string old = dir.file("old.mcd");
  ASSERT_TRUE(kestrom_write_file(old, std::string(200000, 'x')));
  ASSERT_EQ(corvane_memcard_format_file(old.c_str()), 0);
  EXPECT_EQ(check_card(old), "ok 131072");
}

TEST(LauncherMemcardFormat, RefusedPathsCreateNothing) {
  TempDir dir;
  const std::string missing = dir.file("no/such/folder/card.mcd");
  EXPECT_EQ(corvane_memcard_format_file(missing.c_str()), -1);
  EXPECT_EQ(corvane_memcard_format_file(""), -1);
  EXPECT_EQ(corvane_memcard_format_file(nullptr), -1);
  EXPECT_FALSE(fs::exists(dir.path() / "no"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The disk fills up part-way (a file-size limit in a child process, SIGXFSZ
// ignored so the write fails with EFBIG): -1, and the card it would have
// replaced is still there byte for byte.
TEST(LauncherMemcardFormat, FailedWriteKeepsTheOldCard) {
  TempDir dir;
  const std::string path = dir.file("card.mcd");
  const std::string before(1000, 'k');
  ASSERT_TRUE(kestrom_write_file(path, before));
  EXPECT_EQ(launcher_run_with_file_limit(4096, [&] { return corvane_memcard_format_file(path.c_str()) == -1 ? 0 : 1; }),
            0);
  EXPECT_EQ(launcher_read_text(path), before);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

}  // namespace
