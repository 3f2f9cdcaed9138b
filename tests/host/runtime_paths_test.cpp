/*
 * Checks how the runtime locates its files and asks for missing ones, along with the text helpers
 * this uses. Expected folders are derived from self_exe(), so the tests hold wherever the program
 * was built. Inputs are made with touch() in a TempDir, except the sidecar, which lands beside the
 * test program and is removed by its own test. Several tests change process-wide state
 * (g_headless, PATH, the working folder) and put it back before they end, because later tests in
 * the same process depend on it.
 */
#include "host/runtime_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// The kernel's link to the running binary gives an absolute path that depends on neither argv[0]
// nor the working folder.
std::string self_exe() { return fs::read_symlink("/proc/self/exe").string(); }

void touch(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  kestrom_write_file(path.string(), text);
}

}  // namespace

TEST(RuntimePaths, ExecutableFolderIsTheRunningProgramsFolder) {
  // A null and a misleading argv[0] give the same folder, so the tests below can pass nullptr.
  EXPECT_EQ(exe_dir_from_argv(nullptr), fs::path(self_exe()).parent_path());
  EXPECT_EQ(exe_dir_from_argv("/somewhere/else/prog"), fs::path(self_exe()).parent_path());
}

TEST(RuntimePaths, FindUpwardReturnsTheFolderThatHoldsThePath) {
  TempDir dir;
  const fs::path root = dir.path();
  touch(root / "a" / "game.toml");
  fs::create_directories(root / "a" / "b" / "c");
  touch(root / "a" / "b" / "c" / "file.bin");

  EXPECT_EQ(find_upward(root / "a" / "b" / "c", "game.toml"), root / "a");
  // A file as start begins from its folder.
  EXPECT_EQ(find_upward(root / "a" / "b" / "c" / "file.bin", "game.toml"), root / "a");
  // A start that does not exist begins from its parent.
  EXPECT_EQ(find_upward(root / "a" / "b" / "missing", "game.toml"), root / "a");
  // The result is the folder the whole relative path hangs from: b, not c, which holds the file
  // itself.
  EXPECT_EQ(find_upward(root / "a" / "b" / "c", "c/file.bin"), root / "a" / "b");
  // The search can climb above the temporary folder, so the name must be one that no ancestor
  // holds.
  EXPECT_EQ(find_upward(root / "a", "kestrom-surely-absent.toml"), fs::path());
}

TEST(RuntimePaths, ResolveExistingRuntimePath) {
  TempDir dir;
  touch(dir.path() / "here.toml");
  const std::string here = (dir.path() / "here.toml").string();
  EXPECT_EQ(resolve_existing_runtime_path(nullptr, nullptr), fs::path());
  EXPECT_EQ(resolve_existing_runtime_path("", nullptr), fs::path());
  EXPECT_EQ(resolve_existing_runtime_path(here.c_str(), nullptr), fs::path(here));
  // An absolute path that does not exist is not searched for upward.
  const std::string missing = (dir.path() / "CMakeCache.txt").string();
  // The same bare name is found further down, so a fallback to searching by file name would show
  // here as a non-empty result.
  EXPECT_EQ(resolve_existing_runtime_path(missing.c_str(), nullptr), fs::path());

  // Relative to the working folder first.
  const fs::path old = fs::current_path();
  // Holds here.toml but no CMakeCache.txt, so the second lookup cannot succeed from the working
  // folder.
  fs::current_path(dir.path());
  EXPECT_EQ(resolve_existing_runtime_path("here.toml", nullptr), fs::path(here));
  // Then beside the executable and upward from it: the build tree holds
  // CMakeCache.txt in an ancestor of the test program's folder.
  const fs::path found = resolve_existing_runtime_path("CMakeCache.txt", nullptr);
  // Restored before the ASSERT, which would leave the test at once on failure.
  fs::current_path(old);
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(found.is_absolute());
  EXPECT_EQ(found.filename(), "CMakeCache.txt");
  // rfind with position 0 matches only at the start, so 0 means the found folder's path is a
  // prefix of the executable's.
  EXPECT_EQ(fs::path(self_exe()).string().rfind(found.parent_path().string(), 0), 0u);
}

TEST(RuntimePaths, SidecarsRoundTripAndReadOnlyTheFirstLine) {
  // The process id keeps test programs running at the same time from sharing one file.
  const std::string name = "kestrom_test_sidecar_" + std::to_string(getpid()) + ".cfg";
  const fs::path path = sidecar_cfg_path(nullptr, name.c_str());
  EXPECT_EQ(path, fs::path(self_exe()).parent_path() / name);
  EXPECT_EQ(read_cached_path(nullptr, name.c_str()), fs::path());  // missing file

  // Line endings, including CR LF, are dropped, but trailing spaces stay as part of the path. An
  // empty first line gives an empty path; the second line is not tried.
  const struct {
    std::string content;
    std::string expected;
  } cases[] = {
      {"/discs/game.cue\r\n", "/discs/game.cue"},
      {"/discs/one.cue\n/discs/two.cue\n", "/discs/one.cue"},
      {"/discs/spaces.cue  \n", "/discs/spaces.cue  "},
      {"\n/discs/later.cue\n", ""},
      {"/no/newline.bin", "/no/newline.bin"},
      {"", ""},
  };
  for (const auto& c : cases) {
    kestrom_write_file(path.string(), c.content);
    EXPECT_EQ(read_cached_path(nullptr, name.c_str()).string(), c.expected) << c.content;
  }
  write_cached_path(nullptr, name.c_str(), "/a b/c.bin");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(kestrom_read_file(path.string(), &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "/a b/c.bin\n");
  EXPECT_EQ(read_cached_path(nullptr, name.c_str()), fs::path("/a b/c.bin"));
  fs::remove(path);
}

TEST(RuntimePaths, HeadlessPickerPrintsTheNoticeAndLeavesTheOutputAlone) {
  g_headless = 1;
  fs::path out = "/unchanged";
  testing::internal::CaptureStderr();
  const bool chosen = pick_runtime_file("Select PlayStation BIOS", "BIOS (*.bin)\0*.bin\0\0", out, "--bios");
  const std::string err = testing::internal::GetCapturedStderr();
  g_headless = 0;
  EXPECT_FALSE(chosen);
  EXPECT_EQ(out, fs::path("/unchanged"));
  EXPECT_EQ(err,
            "kestrom: headless \xE2\x80\x94 cannot prompt for 'Select PlayStation BIOS'.\n"
            "  Supply it on the command line:  --bios <path>   (or set it in game.toml).\n");
}

// The picker through a stand-in zenity on PATH that answers with a path: a
// regular file is taken, anything else leaves the output alone.
TEST(RuntimePaths, PickerTakesARegularFileFromTheDialog) {
  TempDir dir;
  const std::string answer = dir.file("answer");
  // The script saves its arguments to zenity.args beside itself, then prints the answer file, so
  // rewriting that file changes the next reply.
  touch(dir.path() / "zenity", "#!/bin/sh\necho \"$@\" > \"$0.args\"\ncat \"" + answer + "\"\n");
  fs::permissions(dir.path() / "zenity", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Put in front so that this zenity wins over an installed one, while the script still finds cat
  // in the old folders.
  setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
  const std::string bios = dir.file("scph1001.bin");
  touch(bios);
  touch(answer, bios + "\n");
  fs::path out = "/unchanged";
  EXPECT_TRUE(pick_runtime_file("Select BIOS", "BIOS (*.bin)\0*.bin\0\0", out, "--bios"));
  EXPECT_EQ(out, fs::path(bios));
  std::ifstream args(dir.file("zenity.args"));
  std::string line;
  std::getline(args, line);
  // echo joins the arguments with spaces, so this checks their text and order, not where each one
  // ends. The NUL-separated filter pair arrives as "label | pattern".
  EXPECT_EQ(line, "--file-selection --title=Select BIOS --file-filter=BIOS (*.bin) | *.bin");
  touch(answer, dir.path().string() + "\n");  // a folder
  out = "/unchanged";
  EXPECT_FALSE(pick_runtime_file("Select BIOS", "BIOS (*.bin)\0*.bin\0\0", out, "--bios"));
  EXPECT_EQ(out, fs::path("/unchanged"));
  setenv("PATH", old_path.c_str(), 1);
}

TEST(RuntimePaths, MessagesGoToStandardErrorAndShowNoBoxWhenHeadless) {
  g_headless = 1;
  testing::internal::CaptureStderr();
  launcher_warning("BIOS missing", "Put a BIOS image at bios/openbios.bin");
  launcher_info("Note", "text");
  const std::string err = testing::internal::GetCapturedStderr();
  g_headless = 0;
  EXPECT_EQ(err, "BIOS missing: Put a BIOS image at bios/openbios.bin\nNote: text\n");
}

TEST(RuntimePaths, StringUtilities) {
  EXPECT_EQ(trim_copy(" \t\r\n a b \v\f"), "a b");
  EXPECT_EQ(trim_copy(" \t "), "");
  EXPECT_EQ(trim_copy(""), "");
  // 0xE9 lies outside ASCII and must pass through unchanged.
  EXPECT_EQ(uppercase_ascii("scph-1001.bin\xE9"), "SCPH-1001.BIN\xE9");
}
