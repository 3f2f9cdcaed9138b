// Where the capture store goes: the two environment variables, then the env
// files (project root ".kestrom.env" and ".env", then ".kestrom.env" in the
// executable folder and up to 7 ancestors), their line format, relative
// values, folder creation and the default. The executable sits ten folders
// deep in a scratch tree so that the walk never leaves the tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/overlay_capture_path.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGame = "SLUS_123.45";

struct Tree {
  TempDir dir;
  fs::path root = dir.path();
  fs::path project = root / "proj";
  fs::path exe;
  Tree() {
    exe = root;
    for (int i = 1; i <= 10; i++) exe /= "e" + std::to_string(i);
    fs::create_directories(exe);
    fs::create_directories(project);
  }
  // An env file with the text, its mode set.
  void put(const fs::path& file, const std::string& text, mode_t mode = 0644) const {
    ASSERT_TRUE(kestrom_write_file(file.string(), text));
    chmod(file.c_str(), mode);
  }
};

void set_env(const std::vector<std::pair<const char*, const char*>>& env) {
  unsetenv("PSX_OVERLAY_CAPTURES");
  unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
  for (const auto& [name, value] : env) setenv(name, value, 1);
}

TEST(OverlayCapturePath, PrecedenceAndFileFormat) {
  struct Row {
    const char* what;
    std::vector<std::pair<const char*, const char*>> env;
    // Env files: (folder relative to the tree root, name, text).
    std::vector<std::tuple<std::string, std::string, std::string>> files;
    std::string game_id;
    std::string want;  // relative to the tree root ("@exe" for the executable folder)
  };
  const std::string exe_rel = "e1/e2/e3/e4/e5/e6/e7/e8/e9/e10";
  const std::vector<Row> rows = {
      {"nothing set: beside the executable", {}, {}, kGame, exe_rel + "/overlay_captures.json"},
      {"the store from the environment, relative to the project root",
       {{"PSX_OVERLAY_CAPTURES", "caps/store.json"}}, {}, kGame, "proj/caps/store.json"},
      {"the root from the environment: no file is read",
       {{"PSX_OVERLAY_CAPTURE_ROOT", "r"}}, {{"proj", ".kestrom.env", "PSX_OVERLAY_CAPTURES=x.json\n"}}, kGame,
       "proj/r/SLUS_123.45/overlay_captures.json"},
      {"both in the environment: the store wins",
       {{"PSX_OVERLAY_CAPTURES", "s.json"}, {"PSX_OVERLAY_CAPTURE_ROOT", "r"}}, {}, kGame, "proj/s.json"},
      {"other keys only in .kestrom.env, the root in .env, relative to its folder",
       {},
       {{"proj", ".kestrom.env", "OTHER=1\nexport PSX_OVERLAY_CAPTURES=no.json\n"},
        {"proj", ".env", "PSX_OVERLAY_CAPTURE_ROOT=../shared\n"}},
       kGame, "shared/SLUS_123.45/overlay_captures.json"},
      {"files in list order: the project's .env before the executable's",
       {},
       {{"proj", ".env", "PSX_OVERLAY_CAPTURES=a.json\n"}, {exe_rel, ".kestrom.env", "PSX_OVERLAY_CAPTURES=b.json\n"}},
       kGame, "proj/a.json"},
      {"within one file the store before the root",
       {},
       {{"proj", ".kestrom.env", "PSX_OVERLAY_CAPTURE_ROOT=r\nPSX_OVERLAY_CAPTURES=c.json\n"}}, kGame, "proj/c.json"},
      {"blanks and a quoted value with a space",
       {},
       {{"proj", ".kestrom.env", "  # a comment\n  PSX_OVERLAY_CAPTURES  =  \"my caps/x.json\"  \r\n"}}, kGame,
       "proj/my caps/x.json"},
      {"mismatched quotes stay", {}, {{"proj", ".kestrom.env", "PSX_OVERLAY_CAPTURES='m.json\"\n"}}, kGame,
       "proj/'m.json\""},
      {"one quote character stays", {}, {{"proj", ".kestrom.env", "PSX_OVERLAY_CAPTURES=\"\n"}}, kGame, "proj/\""},
      {"a later = belongs to the value", {}, {{"proj", ".kestrom.env", "PSX_OVERLAY_CAPTURES=a=b.json"}}, kGame,
       "proj/a=b.json"},
      {"relative to the folder of an ancestor's file",
       {},
       {{"e1/e2/e3/e4/e5/e6/e7/e8/e9", ".kestrom.env", "PSX_OVERLAY_CAPTURES=rel/x.json\n"}}, kGame,
       "e1/e2/e3/e4/e5/e6/e7/e8/e9/rel/x.json"},
      {"no further than seven folders above the executable",
       {},
       {{"e1/e2", ".kestrom.env", "PSX_OVERLAY_CAPTURES=far.json\n"},
        {"e1/e2/e3", ".kestrom.env", "PSX_OVERLAY_CAPTURES=near.json\n"}},
       kGame, "e1/e2/e3/near.json"},
      {"a later empty value clears the setting and the scan goes on",
       {},
       {{"proj", ".kestrom.env", "PSX_OVERLAY_CAPTURES=a.json\nPSX_OVERLAY_CAPTURES=\n"},
        {exe_rel, ".kestrom.env", "PSX_OVERLAY_CAPTURE_ROOT=r\n"}},
       kGame, exe_rel + "/r/SLUS_123.45/overlay_captures.json"},
      {"an empty game id adds no folder", {{"PSX_OVERLAY_CAPTURE_ROOT", "r"}}, {}, "", "proj/r/overlay_captures.json"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Tree t;
    for (const auto& [folder, name, text] : row.files) t.put(t.root / folder / name, text);
    set_env(row.env);
    const fs::path got = resolve_overlay_capture_path(t.project, t.exe, row.game_id);
    EXPECT_EQ(got, (t.root / row.want).lexically_normal());
    EXPECT_TRUE(fs::is_directory(got.parent_path())) << "the store's folder is created";
  }
  set_env({});
}

TEST(OverlayCapturePath, AnAbsoluteRootIsTakenAsItIs) {
  Tree t;
  const std::string abs = (t.root / "abs").string();
  set_env({{"PSX_OVERLAY_CAPTURE_ROOT", abs.c_str()}});
  EXPECT_EQ(resolve_overlay_capture_path(t.project, t.exe, ""), t.root / "abs" / "overlay_captures.json");
  set_env({});
}

TEST(OverlayCapturePath, AnEnvFileOthersCouldHaveWrittenIsSkipped) {
  for (mode_t mode : {0664, 0646}) {
    Tree t;
    t.put(t.exe / ".kestrom.env", "PSX_OVERLAY_CAPTURES=steered.json\n", mode);
    set_env({});
    testing::internal::CaptureStderr();
    const fs::path got = resolve_overlay_capture_path(t.project, t.exe, kGame);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, t.exe / "overlay_captures.json") << std::oct << mode;
    EXPECT_NE(err.find("kestrom: ignoring " + (t.exe / ".kestrom.env").string() + ": writable by group or others"),
              std::string::npos)
        << err;
  }
}

TEST(OverlayCapturePath, AStoreFolderThatCannotBeMadeGivesTheDefault) {
  Tree t;
  t.put(t.project / "blocker", "a file, not a folder");
  set_env({{"PSX_OVERLAY_CAPTURES", "blocker/store.json"}});
  testing::internal::CaptureStderr();
  const fs::path got = resolve_overlay_capture_path(t.project, t.exe, kGame);
  const std::string err = testing::internal::GetCapturedStderr();
  set_env({});
  EXPECT_EQ(got, t.exe / "overlay_captures.json");
  EXPECT_EQ(err.rfind("kestrom: cannot create overlay capture store " + (t.project / "blocker").string() + ": ", 0),
            0u)
      << err;
}

}  // namespace

// An env file is read up to 64 KiB, whole lines only, with a message: a
// setting beyond that is not seen.
TEST(OverlayCapturePath, AnEnvFileIsReadUpTo64KiB) {
  const std::string filler = std::string(99, '#') + "\n";  // 100 bytes a line
  struct Row {
    const char* what;
    std::string text;
    std::string want;  // relative to the project folder
    bool message;
  };
  std::string within, straddling, beyond;
  for (int i = 0; i < 655; i++) within += filler;  // 65,500 bytes
  straddling = within + "PSX_OVERLAY_CAPTURES=" + std::string(50, 'c') + ".json\n";  // bytes 65,500 to 65,576
  beyond = within + filler + "PSX_OVERLAY_CAPTURES=far.json\n";
  const std::vector<Row> rows = {
      {"a setting ending inside 64 KiB", within + "PSX_OVERLAY_CAPTURES=in.json\n", "in.json", false},
      {"a setting cut at 64 KiB", straddling, "", true},
      {"a setting after 64 KiB", beyond, "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Tree t;
    t.put(t.project / ".kestrom.env", row.text);
    set_env({});
    testing::internal::CaptureStderr();
    const fs::path got = resolve_overlay_capture_path(t.project, t.exe, "");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, row.want.empty() ? t.exe / "overlay_captures.json" : t.project / row.want);
    const std::string message =
        "kestrom: " + (t.project / ".kestrom.env").string() + " is larger than 64 KiB; only its first 64 KiB are read\n";
    EXPECT_EQ(err.find(message) != std::string::npos, row.message) << err;
  }
}
