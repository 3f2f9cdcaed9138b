// The N64 profile's input.cfg store: the file it writes, the lines it takes
// and those it skips, and writes that must not happen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/n64_binds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Runs the N64 binding store through its C calls, with each test using its own path in a temporary
// folder. A test loads the table with init, changes it through set or reset_device, then compares
// either the file's text or single lookups. The table lives in memory between calls, so init comes
// before the first lookup in every test and is called again wherever the file's own contents are
// to be proved. Device 0 owns the "kb." lines and device 1 the "pad." lines; slot 0 is the primary
// binding and slot 1 the alternate.
std::string golden() { return launcher_read_text(kestrom_source_path("tests/launcher/data/n64_input_default.cfg")); }

// Kind and value are compared as one unit. {0, -1} is an empty binding; otherwise the kind picks
// the prefix in the file, such as 1 for "key:" and 5 for "joybtn:".
struct Bind {
  int kind, value;
  bool operator==(const Bind& o) const { return kind == o.kind && value == o.value; }
};
// Lets a failed EXPECT_EQ print the pair as {1, 44}; without it GoogleTest would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Bind& b) { return os << "{" << b.kind << ", " << b.value << "}"; }

// Starts from 99, which no test expects, so a lookup that leaves its outputs alone cannot pass for
// an empty binding.
Bind get(const std::string& path, unsigned device, unsigned input, unsigned slot) {
  Bind b{99, 99};
  cvn_n64_binds_get(path.c_str(), device, input, slot, &b.kind, &b.value);
  return b;
}

// Input numbers the tests use most. The others appear as plain numbers: 1 is B, 5 is DPAD_DOWN, 10
// is C_UP and 17, the highest valid one, is STICK_RIGHT.
constexpr unsigned kA = 0, kZ = 2, kStart = 3;

TEST(LauncherN64Binds, ResetInAnEmptyFolderWritesTheDefaults) {
  TempDir dir;
  const std::string path = dir.file("input.cfg");
  // The result tells whether a file was loaded: 0 here, 1 once the reset has written one.
  EXPECT_EQ(cvn_n64_binds_init(path.c_str()), 0);
  EXPECT_FALSE(fs::exists(path));  // loading alone writes nothing
  cvn_n64_binds_reset_device(path.c_str(), 0);
  EXPECT_EQ(launcher_read_text(path), golden());
  EXPECT_EQ(cvn_n64_binds_init(path.c_str()), 1);
  EXPECT_EQ(get(path, 0, kZ, 1), (Bind{1, 44}));
  EXPECT_EQ(get(path, 1, kZ, 1), (Bind{3, 5}));
  EXPECT_EQ(get(path, 1, 10, 0), (Bind{4, 3}));  // C_UP: right stick up
}

TEST(LauncherN64Binds, APrimaryLineDropsTheDefaultAlternate) {
  TempDir dir;
  const std::string path = dir.file("input.cfg");
  ASSERT_TRUE(kestrom_write_file(path, "kb.Z.0=key:224\n"));
  cvn_n64_binds_init(path.c_str());
  EXPECT_EQ(get(path, 0, kZ, 0), (Bind{1, 224}));
  // Z has the default alternate {1, 44}, but a file line for slot 0 replaces the pair, so slot 1
  // becomes empty unless the file gives it too. Start has no line and keeps both defaults.
  EXPECT_EQ(get(path, 0, kZ, 1), (Bind{0, -1}));
  EXPECT_EQ(get(path, 0, kStart, 0), (Bind{1, 40}));
  EXPECT_EQ(get(path, 0, kStart, 1), (Bind{1, 88}));
}

TEST(LauncherN64Binds, LinesThatDoNotParseAreSkipped) {
  const char* lines[] = {
      "kb.A=key:4",       // one dot
      "kb.A.2=key:4",     // slot 2
      "kb.A.0=KEY:4",     // prefixes are exact
      "kb.A.0=axis:4",    // no such kind
      "kb.A.0=key",       // no number
      "kb.a.0=key:4",     // input names are case-sensitive
      "KB.A.0=key:4",     // so are device names
      " kb.A.0=key:4",    // leading blanks are not skipped
      "#kb.A.0=key:4",    // comment
      "joy.A.0=key:4",    // no such device
      "kb.A.0 = key:4",   // no blanks around '='
  };
  for (const char* line : lines) {
    TempDir dir;
    const std::string path = dir.file("input.cfg");
    // Each bad line gets a folder of its own and ends in CR LF, like the good lines below, so the
    // line ending cannot be what gets it refused.
    ASSERT_TRUE(kestrom_write_file(path, std::string(line) + "\r\n"));
    cvn_n64_binds_init(path.c_str());
    // 27 is A's default key; a 4 here would mean the line had been taken.
    EXPECT_EQ(get(path, 0, kA, 0), (Bind{1, 27})) << line;
  }
  // The same line in its correct form is taken, CR LF and all.
  TempDir dir;
  const std::string path = dir.file("input.cfg");
  ASSERT_TRUE(kestrom_write_file(path, "kb.A.0=key:4\r\npad.STICK_RIGHT.1=joyaxis-:7\r\n"));
  cvn_n64_binds_init(path.c_str());
  EXPECT_EQ(get(path, 0, kA, 0), (Bind{1, 4}));
  // An alternate can be given without a primary line: slot 1 of input 17 takes kind 7, value 7.
  EXPECT_EQ(get(path, 1, 17, 1), (Bind{7, 7}));
}

TEST(LauncherN64Binds, AWrittenFileReadsBackToTheSameTable) {
  TempDir dir;
  const std::string path = dir.file("input.cfg");
  cvn_n64_binds_init(path.c_str());
  // What is set and what a reload gives differ in the last two rows, because the file cannot hold
  // an unknown kind and has no line for an empty primary.
  const struct {
    unsigned device, input, slot;
    Bind set, read_back;
  } rows[] = {
      {0, 1, 1, {5, 3}, {5, 3}},       // joybtn
      {1, 8, 1, {6, 2}, {6, 2}},       // joyaxis+
      {1, 9, 0, {7, 1}, {7, 1}},       // joyaxis-
      {0, 4, 0, {2, 11}, {2, 11}},     // a controller button on the keyboard device
      {0, kZ, 1, {0, -1}, {0, -1}},    // a cleared alternate stays empty
      {1, 5, 1, {9, 4}, {0, -1}},      // an unknown kind is written as "none"
      {0, 6, 0, {0, -1}, {1, 80}},     // a cleared primary comes back as its default
  };
  for (const auto& r : rows) cvn_n64_binds_set(path.c_str(), r.device, r.input, r.slot, r.set.kind, r.set.value);
  const std::string text = launcher_read_text(path);
  // The newlines at both ends pin whole neighbouring lines: B keeps its default primary, key 29,
  // and the new alternate follows directly.
  EXPECT_NE(text.find("\nkb.B.0=key:29\nkb.B.1=joybtn:3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\npad.DPAD_DOWN.0=button:12\npad.DPAD_DOWN.1=none\n"), std::string::npos) << text;
  // No line is written for the cleared primary, which is why the reload below finds the default
  // key 80 instead of an empty binding.
  EXPECT_EQ(text.find("kb.DPAD_LEFT.0"), std::string::npos) << text;
  cvn_n64_binds_init(path.c_str());
  for (const auto& r : rows) EXPECT_EQ(get(path, r.device, r.input, r.slot), r.read_back) << r.device << " " << r.input;
  EXPECT_EQ(get(path, 0, kStart, 1), (Bind{1, 88}));
}

TEST(LauncherN64Binds, OutOfRangeAndLabels) {
  TempDir dir;
  const std::string path = dir.file("input.cfg");
  cvn_n64_binds_init(path.c_str());
  // One index at a time is just past its range: device 2, input 18, slot 2. Each must overwrite
  // the 99s with the empty pair.
  EXPECT_EQ(get(path, 2, kA, 0), (Bind{0, -1}));
  EXPECT_EQ(get(path, 0, 18, 0), (Bind{0, -1}));
  EXPECT_EQ(get(path, 0, kA, 2), (Bind{0, -1}));
  // Null outputs are accepted; the call only has to return.
  cvn_n64_binds_get(path.c_str(), 0, kA, 0, nullptr, nullptr);
  // Neither a set nor a reset for a device that does not exist may create the file.
  cvn_n64_binds_set(path.c_str(), 2, kA, 0, 1, 4);
  cvn_n64_binds_reset_device(path.c_str(), 2);
  EXPECT_FALSE(fs::exists(path));

  // Numbers without a name fall back to a general label: button 15 gives "Button", axis 6 gives
  // "Axis+". Kinds 5 to 7 print the number itself, and an empty or unknown kind gives a dash in
  // UTF-8.
  const struct {
    int kind, value;
    const char* text;
  } labels[] = {
      {1, 4, "A"},           {1, 40, "Return"},       {1, 0, "Key 0"},          {1, 600, "Key 600"},
      {2, 7, "L3"},          {2, 14, "D-Pad Right"},  {2, 15, "Button"},        {2, -1, "Button"},
      {3, 1, "L-Stick Down"}, {3, 5, "RT"},           {3, 6, "Axis+"},          {4, 3, "R-Stick Up"},
      {4, 4, "LT"},          {4, 9, "Axis-"},         {5, 12, "Btn 12"},        {6, 2, "Axis 2+"},
      {7, 0, "Axis 0-"},     {0, 0, "\xE2\x80\x94"},  {8, 1, "\xE2\x80\x94"},
  };
  for (const auto& l : labels) {
    char out[32] = "?";
    cvn_n64_binds_label(l.kind, l.value, out, sizeof out);
    EXPECT_STREQ(out, l.text) << l.kind << " " << l.value;
  }
  // Four bytes hold three characters and the terminator, so the label is cut to "D-P". With size 0
  // nothing may be written, not even a terminator, which would leave the text empty.
  char small[4] = "xyz";
  cvn_n64_binds_label(2, 11, small, sizeof small);
  EXPECT_STREQ(small, "D-P");
  cvn_n64_binds_label(2, 11, small, 0);
  EXPECT_STREQ(small, "D-P");
}

TEST(LauncherN64Binds, AFileThatCannotBeReadIsNeverReplaced) {
  TempDir dir;
  const std::string path = dir.file("input.cfg");
  // A folder in the file's place exists but cannot be read as a file, which is a different case
  // from a missing file.
  fs::create_directory(path);
  cvn_n64_binds_init(path.c_str());
  cvn_n64_binds_set(path.c_str(), 0, kA, 0, 1, 4);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(get(path, 0, kA, 0), (Bind{1, 4}));  // held in memory
}

TEST(LauncherN64Binds, AFailedRewriteKeepsThePreviousFile) {
  TempDir dir;
  const std::string path = dir.file("input.cfg");
  cvn_n64_binds_init(path.c_str());
  cvn_n64_binds_reset_device(path.c_str(), 1);
  const std::string before = launcher_read_text(path);
  // The limit equals the present file's size, so the old contents would just fit and the extra
  // alternate line makes the write fail.
  EXPECT_EQ(launcher_run_with_file_limit(before.size(), [&] {
              cvn_n64_binds_set(path.c_str(), 0, kA, 1, 5, 123456);  // one line more
              return 0;
            }),
            0);
  EXPECT_EQ(launcher_read_text(path), before);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

}  // namespace
