// Cue sheet reading: a table of valid and invalid sheets, file resolution
// beside the cue, and the extension test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/cue_sheet.h"
#include "tests/disc/fifo_watchdog.h"
#include "tests/support/fixtures.h"

namespace {
namespace fs = std::filesystem;
using KestromV4::CueSheet;

struct FileExpect {
  std::string name;
  bool is_binary;
  bool exists;
};
struct TrackExpect {
  int32_t number;
  bool is_audio;
  uint64_t file_index;
  int32_t index1;
  int32_t index0;
  bool has_index0;
};
struct CueCase {
  const char* label;
  std::string text;
  std::vector<FileExpect> files;
  std::vector<TrackExpect> tracks;
  bool usable;
  bool has_non_binary;
  uint64_t data_file_index;
};

// Files every case finds beside its cue sheet.
void make_neighbours(const TempDir& dir) {
  for (const char* name : {"game.bin", "audio.bin", "My Game (Track 1).bin", "two.bin"}) {
    ASSERT_TRUE(kestrom_write_file(dir.file(name), std::string("x")));
  }
  fs::create_directories(dir.path() / "sub");
  ASSERT_TRUE(kestrom_write_file(dir.file("sub/Inner.bin"), std::string("x")));
  fs::create_directories(dir.path() / "folder.bin");
}

const std::vector<CueCase>& cases() {
  static const std::vector<CueCase> k = {
      {"empty file", "", {}, {}, false, false, 0},
      {"one data track",
       "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
       {{"game.bin", true, true}},
       {{1, false, 0, 0, 0, false}},
       true, false, 0},
      {"lower-case FILE, quoted name with blanks and parentheses",
       "file \"My Game (Track 1).bin\" binary\ntrack 1 mode2/2352\nindex 1 0:0:0\n",
       {{"My Game (Track 1).bin", true, true}},
       {{1, false, 0, 0, 0, false}},
       true, false, 0},
      {"unquoted name takes the first word, type the next",
       "FILE game.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
       {{"game.bin", true, true}},
       {{1, false, 0, 0, 0, false}},
       true, false, 0},
      {"WAVE is not BINARY",
       "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
       "FILE \"audio.bin\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       {{"game.bin", true, true}, {"audio.bin", false, true}},
       {{1, false, 0, 0, 0, false}, {2, true, 1, 0, 0, false}},
       false, true, 0},
      {"MOTOROLA, MP3, AIFF and BINARYX are not BINARY",
       "FILE game.bin MOTOROLA\nFILE game.bin MP3\nFILE game.bin AIFF\nFILE game.bin BINARYX\n",
       {{"game.bin", false, true},
        {"game.bin", false, true},
        {"game.bin", false, true},
        {"game.bin", false, true}},
       {},
       false, true, 0},
      {"empty quotes add no file; the track attaches to the file before",
       "FILE \"game.bin\" BINARY\nFILE \"\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       {{"game.bin", true, true}},
       {{1, false, 0, 0, 0, false}},
       true, false, 0},
      {"an unclosed quote adds no file",
       "FILE \"game.bin\" BINARY\nFILE \"two.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       {{"game.bin", true, true}},
       {{1, false, 0, 0, 0, false}},
       true, false, 0},
      {"a comment with FILE is read as a FILE line",
       "REM the FILE is fine\nFILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       {{"is", false, false}, {"game.bin", true, true}},
       {{1, false, 1, 0, 0, false}},
       false, true, 1},
      {"a bare FILE word adds no file but ends the current track",
       "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nREM FILE\nINDEX 01 00:00:00\n",
       {{"game.bin", true, true}},
       {},
       true, false, 0},
      {"FILE inside a longer word is no FILE command",
       "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nTITLE \"Profile\"\nREM PROFILES FILES\n"
       "INDEX 01 00:00:00\nREM MYFILE other.bin BINARY\n",
       {{"game.bin", true, true}},
       {{1, false, 0, 0, 0, false}},
       true, false, 0},
      {"FILE after a byte-order mark is a FILE command",
       "\xEF\xBB\xBF" "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       {{"game.bin", true, true}},
       {{1, false, 0, 0, 0, false}},
       true, false, 0},
      {"FILE directly before a quote is a FILE command",
       "FILE\"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       {{"game.bin", true, true}},
       {{1, false, 0, 0, 0, false}},
       true, false, 0},
      {"INDEX before TRACK, after TRACK 0 and before any FILE is ignored",
       "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"game.bin\" BINARY\nINDEX 01 00:00:00\n"
       "TRACK 00 MODE2/2352\nINDEX 01 00:00:00\n",
       {{"game.bin", true, true}},
       {},
       true, false, 0},
      {"audio track with INDEX 00 and INDEX 01",
       "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n",
       {{"audio.bin", true, true}},
       {{2, true, 0, 150, 0, true}},
       true, false, 0},
      {"INDEX 00 without INDEX 01 leaves no track; a second INDEX 01 is ignored",
       "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 00 00:00:00\n"
       "TRACK 02 AUDIO\nINDEX 01 00:01:00\nINDEX 01 00:05:00\n",
       {{"game.bin", true, true}},
       {{2, true, 0, 75, 0, false}},
       true, false, 0},
      {"all audio: data file index 0",
       "FILE \"game.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
       "FILE \"audio.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       {{"game.bin", true, true}, {"audio.bin", true, true}},
       {{1, true, 0, 0, 0, false}, {2, true, 1, 0, 0, false}},
       true, false, 0},
      {"data track in the second file",
       "FILE \"audio.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
       "FILE \"game.bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 00 00:00:10\nINDEX 01 00:02:00\n",
       {{"audio.bin", true, true}, {"game.bin", true, true}},
       {{1, true, 0, 0, 0, false}, {2, false, 1, 150, 10, true}},
       true, false, 1},
      {"missing file and a folder are not present",
       "FILE \"nothere.bin\" BINARY\nFILE \"folder.bin\" BINARY\n",
       {{"nothere.bin", true, false}, {"folder.bin", true, false}},
       {},
       false, false, 0},
      {"TRACK without a mode word does not match",
       "FILE \"game.bin\" BINARY\nTRACK 01\nINDEX 01 00:00:00\n",
       {{"game.bin", true, true}},
       {},
       true, false, 0},
      {"minutes, seconds and frames; other index numbers ignored",
       "FILE \"game.bin\" BINARY\nTRACK 3 MODE2/2352\nINDEX 02 00:00:01\nINDEX 1 1:2:3\n",
       {{"game.bin", true, true}},
       {{3, false, 0, (60 + 2) * 75 + 3, 0, false}},
       true, false, 0},
      {"absurd INDEX time wraps in 32 bits; absurd TRACK saturates",
       "FILE \"game.bin\" BINARY\nTRACK 99999999999 MODE2/2352\nINDEX 01 99999999:00:00\n",
       {{"game.bin", true, true}},
       {{2147483647, false, 0, -971570580, 0, false}},
       true, false, 0},
      {"negative INDEX time is kept as written",
       "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 -1:00:00\n",
       {{"game.bin", true, true}},
       {{1, false, 0, -4500, 0, false}},
       true, false, 0},
      {"PREGAP, FLAGS, TITLE and blank lines are ignored",
       "TITLE \"x\"\n\nFILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nFLAGS DCP\nPREGAP 00:02:00\n"
       "INDEX 01 00:00:00\nPOSTGAP 00:02:00\n",
       {{"game.bin", true, true}},
       {{1, false, 0, 0, 0, false}},
       true, false, 0},
  };
  return k;
}

class CueTable : public ::testing::TestWithParam<size_t> {};

TEST_P(CueTable, GivesTheSheet) {
  const CueCase& c = cases()[GetParam()];
  SCOPED_TRACE(c.label);
  TempDir dir;
  make_neighbours(dir);
  ASSERT_TRUE(kestrom_write_file(dir.file("disc.cue"), c.text));
  const CueSheet sheet = KestromV4::parse_cue_sheet(dir.path() / "disc.cue");
  EXPECT_TRUE(sheet.opened);
  ASSERT_EQ(sheet.files.size(), c.files.size());
  for (size_t i = 0; i < c.files.size(); ++i) {
    EXPECT_EQ(sheet.files[i].name, c.files[i].name) << i;
    EXPECT_EQ(sheet.files[i].path, dir.path() / c.files[i].name) << i;
    EXPECT_EQ(sheet.files[i].is_binary, c.files[i].is_binary) << i;
    EXPECT_EQ(sheet.files[i].exists, c.files[i].exists) << i;
  }
  ASSERT_EQ(sheet.tracks.size(), c.tracks.size());
  for (size_t i = 0; i < c.tracks.size(); ++i) {
    EXPECT_EQ(sheet.tracks[i].number, c.tracks[i].number) << i;
    EXPECT_EQ(sheet.tracks[i].is_audio, c.tracks[i].is_audio) << i;
    EXPECT_EQ(sheet.tracks[i].file_index, c.tracks[i].file_index) << i;
    EXPECT_EQ(sheet.tracks[i].index1_frames, c.tracks[i].index1) << i;
    EXPECT_EQ(sheet.tracks[i].index0_frames, c.tracks[i].index0) << i;
    EXPECT_EQ(sheet.tracks[i].has_index0, c.tracks[i].has_index0) << i;
  }
  EXPECT_EQ(sheet.usable(), c.usable);
  EXPECT_EQ(sheet.has_non_binary_file(), c.has_non_binary);
  EXPECT_EQ(sheet.data_file_index(), c.data_file_index);

  // The same sheet saved with CRLF line ends parses identically.
  std::string crlf;
  for (char ch : c.text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  ASSERT_TRUE(kestrom_write_file(dir.file("crlf.cue"), crlf));
  const CueSheet again = KestromV4::parse_cue_sheet(dir.path() / "crlf.cue");
  ASSERT_EQ(again.files.size(), sheet.files.size());
  for (size_t i = 0; i < sheet.files.size(); ++i) {
    EXPECT_EQ(again.files[i].name, sheet.files[i].name);
    EXPECT_EQ(again.files[i].is_binary, sheet.files[i].is_binary);
  }
  ASSERT_EQ(again.tracks.size(), sheet.tracks.size());
  for (size_t i = 0; i < sheet.tracks.size(); ++i) {
    EXPECT_EQ(again.tracks[i].index1_frames, sheet.tracks[i].index1_frames);
    EXPECT_EQ(again.tracks[i].number, sheet.tracks[i].number);
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, CueTable, ::testing::Range<size_t>(0, cases().size()));

TEST(CueSheet, UnopenableSheetIsEmptyAndUnusable) {
  TempDir dir;
  const CueSheet sheet = KestromV4::parse_cue_sheet(dir.path() / "absent.cue");
  EXPECT_FALSE(sheet.opened);
  EXPECT_TRUE(sheet.files.empty());
  EXPECT_TRUE(sheet.tracks.empty());
  EXPECT_FALSE(sheet.usable());
  EXPECT_EQ(sheet.data_file_index(), 0u);
}

// Only a regular file is read: anything else leaves the sheet unopened with
// an error naming the file and the reason, and a FIFO is refused at once
// instead of blocking until some writer turns up.
TEST(CueSheet, OnlyRegularFilesAreRead) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.cue").c_str(), 0600), 0);
  fs::create_directories(dir.path() / "folder.cue");
  ASSERT_TRUE(kestrom_write_file(dir.file("game.bin"), std::string("x")));
  ASSERT_TRUE(kestrom_write_file(dir.file("disc.cue"), std::string("FILE \"game.bin\" BINARY\n")));
  struct Row {
    const char* name;
    bool opened;
    std::string error;
  };
  const Row rows[] = {
      {"pipe.cue", false, dir.file("pipe.cue") + ": is not a regular file"},
      {"folder.cue", false, dir.file("folder.cue") + ": is a directory, not a cue sheet"},
      {"absent.cue", false, dir.file("absent.cue") + ": cannot open: No such file or directory"},
      {"disc.cue", true, ""},
  };
  for (const Row& row : rows) {
    const CueSheet sheet = call_without_blocking_on(
        dir.file("pipe.cue"), [&] { return KestromV4::parse_cue_sheet(dir.path() / row.name); });
    EXPECT_EQ(sheet.opened, row.opened) << row.name;
    EXPECT_EQ(sheet.error, row.error) << row.name;
    EXPECT_EQ(sheet.files.size(), row.opened ? 1u : 0u) << row.name;
    EXPECT_EQ(sheet.usable(), row.opened) << row.name;
  }
}

TEST(CueSheet, OverlongLinesAndBinaryJunkAreSkipped) {
  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("game.bin"), std::string("x")));
  // A FILE line padded past any sensible length is not read; the lines
  // around it are.
  const std::string text = "FILE \"two.bin\" BINARY " + std::string(100000, ' ') +
                           "\nFILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
  ASSERT_TRUE(kestrom_write_file(dir.file("long.cue"), text));
  const CueSheet sheet = KestromV4::parse_cue_sheet(dir.path() / "long.cue");
  ASSERT_EQ(sheet.files.size(), 1u);
  EXPECT_EQ(sheet.files[0].name, "game.bin");
  ASSERT_EQ(sheet.tracks.size(), 1u);

  // A binary file read as a cue sheet parses without trouble.
  std::vector<uint8_t> junk(4 << 20);
  uint32_t x = 1;
  for (auto& b : junk) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(kestrom_write_file(dir.file("junk.cue"), junk));
  const CueSheet j = KestromV4::parse_cue_sheet(dir.path() / "junk.cue");
  EXPECT_TRUE(j.opened);
  EXPECT_FALSE(j.usable());
}

TEST(CueSheet, BackslashNamesAndLetterCaseAreResolved) {
  TempDir dir;
  fs::create_directories(dir.path() / "Disc Files");
  ASSERT_TRUE(kestrom_write_file(dir.file("Disc Files/Track01.bin"), std::string("x")));
  ASSERT_TRUE(kestrom_write_file(dir.file("Other.BIN"), std::string("x")));
  ASSERT_TRUE(kestrom_write_file(
      dir.file("disc.cue"), std::string("FILE \"Disc Files\\Track01.bin\" BINARY\n"
                                        "FILE \"other.bin\" BINARY\n")));
  const CueSheet sheet = KestromV4::parse_cue_sheet(dir.path() / "disc.cue");
  ASSERT_EQ(sheet.files.size(), 2u);
  EXPECT_EQ(sheet.files[0].name, "Disc Files\\Track01.bin");
  EXPECT_EQ(sheet.files[0].path, dir.path() / "Disc Files" / "Track01.bin");
  EXPECT_TRUE(sheet.files[0].exists);
  EXPECT_EQ(sheet.files[1].path, dir.path() / "Other.BIN");
  EXPECT_TRUE(sheet.files[1].exists);
  EXPECT_TRUE(sheet.usable());
}

// A cue opened by its bare name (no folder) lies in the working folder: the
// letter-case lookup searches that folder, as it does for "./game.cue".
TEST(CueSheet, BareCueNameSearchesTheWorkingFolder) {
  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("Track01.bin"), std::string("x")));
  ASSERT_TRUE(kestrom_write_file(dir.file("game.cue"), std::string("FILE \"TRACK01.BIN\" BINARY\n")));
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  const CueSheet bare = KestromV4::parse_cue_sheet("game.cue");
  const CueSheet dotted = KestromV4::parse_cue_sheet("./game.cue");
  fs::current_path(saved);
  ASSERT_EQ(bare.files.size(), 1u);
  EXPECT_EQ(bare.files[0].path, fs::path("Track01.bin"));
  EXPECT_TRUE(bare.files[0].exists);
  EXPECT_TRUE(bare.usable());
  ASSERT_EQ(dotted.files.size(), 1u);
  EXPECT_EQ(dotted.files[0].path, fs::path("./Track01.bin"));
  EXPECT_TRUE(dotted.usable());
}

// Names whose letter case differs from the files are looked up in one
// listing of the folder per sheet, not one listing per name: a sheet of
// 3,000 such names in a folder of 3,000 files would otherwise read nine
// million folder entries. The per-name order of the listing still decides.
TEST(CueSheet, ManyMiscasedNamesResolveFromOneListing) {
  TempDir dir;
  constexpr int kFiles = 3000;
  std::string text;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "track%04d.bin", i);
    ASSERT_TRUE(kestrom_write_file(dir.file(name), std::string("x")));
    std::snprintf(name, sizeof name, "TRACK%04d.BIN", i);
    text += std::string("FILE \"") + name + "\" BINARY\n";
  }
  ASSERT_TRUE(kestrom_write_file(dir.file("big.cue"), text));
  const CueSheet sheet = KestromV4::parse_cue_sheet(dir.path() / "big.cue");
  ASSERT_EQ(sheet.files.size(), static_cast<size_t>(kFiles));
  for (int i = 0; i < kFiles; i += 997) {
    char name[32];
    std::snprintf(name, sizeof name, "track%04d.bin", i);
    EXPECT_EQ(sheet.files[i].path, dir.path() / name);
    EXPECT_TRUE(sheet.files[i].exists);
  }
  EXPECT_TRUE(sheet.usable());

  // The listings of one sheet are read once: every name resolves from the
  // first listing, and a file that appears after it is not seen.
  KestromV4::FolderListings listings;
  for (int i = 0; i < kFiles; i += 7) {
    char upper[32], lower[32];
    std::snprintf(upper, sizeof upper, "TRACK%04d.BIN", i);
    std::snprintf(lower, sizeof lower, "track%04d.bin", i);
    EXPECT_EQ(KestromV4::resolve_cue_relative_file(dir.path(), upper, listings),
              dir.path() / lower);
  }
  ASSERT_TRUE(kestrom_write_file(dir.file("late.bin"), std::string("x")));
  EXPECT_EQ(KestromV4::resolve_cue_relative_file(dir.path(), "LATE.BIN", listings),
            dir.path() / "LATE.BIN");
  EXPECT_EQ(listings.folders_listed(), 1u);
}

TEST(CueSheet, ResolveKeepsAbsoluteAndMissingNames) {
  TempDir dir;
  const fs::path abs = dir.path() / "elsewhere.bin";
  EXPECT_EQ(KestromV4::resolve_cue_relative_file("/nonexistent-folder", abs.string()), abs);
  EXPECT_EQ(KestromV4::resolve_cue_relative_file(dir.path(), "missing.bin"),
            dir.path() / "missing.bin");
  fs::create_directories(dir.path() / "d");
  EXPECT_EQ(KestromV4::resolve_cue_relative_file(dir.path(), "d"), dir.path() / "d");
}

TEST(CueSheet, ExtensionTestIgnoresCase) {
  struct Row {
    const char* path;
    const char* ext;
    bool want;
  };
  const Row rows[] = {
      {"GAME.CUE", ".cue", true},   {"dir/Game.Cue", ".cue", true},
      {"game.cue.bak", ".cue", false}, {"folder.cue/", ".cue", false},
      {".cue", ".cue", false},      {"..", ".", false},
      {"game.bin", ".cue", false},  {"x.cue/name", ".cue", false},
      {"image.ChD", ".chd", true},  {"noext", "", true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(KestromV4::path_has_extension_ci(r.path, r.ext), r.want) << r.path << " " << r.ext;
  }
}

}  // namespace
