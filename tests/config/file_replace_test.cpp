// Replacing a kept file: each write has a temporary file of its own in the
// file's folder, so another program's temporary file there is never written
// into or renamed away; a failed write leaves neither a temporary file nor a
// changed file behind; the file keeps its permissions, and a new one gets
// those the process's creation mask gives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/file_replace.h"
#include "tests/config/config_test_util.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using KestromV4::replace_file;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// Another writer in the same folder, half-way through its own replacement,
// has its temporary file beside the target under the conventional name.
TEST(FileReplace, AnotherWritersTemporaryFileIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.file("card1.mcd");
  kestrom_write_file(path, std::string("old"));
  kestrom_write_file(path + ".tmp", std::string("the other program's half-written card"));
  for (const char* text : {"first", "second"}) {
    std::string reason;
    ASSERT_TRUE(replace_file(path, text, &reason)) << reason;
    EXPECT_EQ(config_test::read_text(path), text);
    EXPECT_EQ(config_test::read_text(path + ".tmp"), "the other program's half-written card");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"card1.mcd", "card1.mcd.tmp"}));
  }
}

// The write fails half-way (the file-size limit is below the text; root is
// not exempt from it): the old file stays and no temporary file is left.
TEST(FileReplace, AFailedWriteLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("settings.toml");
  kestrom_write_file(path, std::string("old"));
  std::string reason;
  bool ok = true;
  ASSERT_TRUE(with_file_size_limit(10, [&] { ok = replace_file(path, std::string(100, 'x'), &reason); }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(config_test::read_text(path), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"settings.toml"}));
  EXPECT_EQ(reason.rfind(path + ".", 0), 0u) << reason;
  EXPECT_NE(reason.find("File too large"), std::string::npos) << reason;
}

TEST(FileReplace, PermissionsAreThoseOfTheReplacedFileOrOfTheCreationMask) {
  TempDir dir;
  const std::string kept = dir.file("kept.ini");
  kestrom_write_file(kept, std::string("old"));
  ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
  const mode_t old_mask = ::umask(027);
  const bool replaced = replace_file(kept, "new");
  const bool created = replace_file(dir.file("new.ini"), "new");
  ::umask(old_mask);
  ASSERT_TRUE(replaced);
  ASSERT_TRUE(created);
  EXPECT_EQ(mode_of(kept), 0604u);
  EXPECT_EQ(mode_of(dir.file("new.ini")), 0640u);  // 0666 without the mask's 027
}
