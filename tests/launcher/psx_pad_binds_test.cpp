// The launcher's input.ini gamepad store: the file it writes, how it reads
// and heals mappings, the lines of others it keeps, the profile table and
// writes that must not happen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/psx_pad_binds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// The expected bytes of a freshly written input.ini, read from the source tree at each call. A
// deliberate change to the written format has to be made in that data file too.
std::string golden() { return launcher_read_text(kestrom_source_path("tests/launcher/data/input_default.ini")); }

// The golden file after one more rewrite: its blank lines fall away.
std::string golden_rewritten() {
  // Each replace needs its search text to be present: if the golden file loses one of these blank
  // lines, find gives npos and replace throws std::out_of_range, which fails the calling test.
  std::string text = golden();
  text.replace(text.find("\n\n[controller]"), 2, "\n");
  text.replace(text.find("3277\n\n"), 6, "3277\n");
  return text;
}

// The golden [mapping] section from its header to its blank line, and the
// 24 input lines alone.
std::string golden_mapping() {
  // The cut runs to the end of the file, so this holds only while [mapping] is the golden file's
  // last section.
  const std::string text = golden();
  return text.substr(text.find("[mapping]\n"));
}
// Profile sections put deadzone and name_custom between their header and the input lines, so
// expectations for them need the lines without the [mapping] header. The closing blank line stays
// in.
std::string golden_inputs() { return golden_mapping().substr(std::string("[mapping]\n").size()); }

// An empty guid asks for [mapping] itself, any other for that controller's profile. The buffer
// starts as a terminated string, so the returned value is defined even if the call writes nothing.
std::string label(const std::string& path, const char* guid, unsigned input) {
  char out[64] = "x";
  cvn_psx_pad_binds_label(path.c_str(), guid, input, out, sizeof out);
  return out;
}

TEST(LauncherPsxPadBinds, EmptyFolderGetsTheDefaultFile) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  cvn_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(launcher_read_text(path), golden());
  EXPECT_EQ(label(path, "", 0), "dpup");
  EXPECT_EQ(label(path, "", 23), "rightx+");
  // Inputs run from 0 to 23; the first index past them must give this text, not an entry from
  // beyond the table.
  EXPECT_EQ(label(path, "", 24), "(unbound)");
  EXPECT_EQ(cvn_psx_pad_binds_known_count(path.c_str()), 0);
  // A file that needs no repair is read and left as it is.
  const std::string own = "; mine\n[mapping]\nls_up = lefty+\n";
  // One stick-direction line is enough for the file to count as complete, although the other 23
  // inputs are missing. The default for ls_up is lefty-, so reading lefty+ back shows that the
  // line was used.
  ASSERT_TRUE(kestrom_write_file(path, own));
  cvn_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(launcher_read_text(path), own);
  EXPECT_EQ(label(path, "", 16), "lefty+");
}

TEST(LauncherPsxPadBinds, MappingLinesReadAndWrittenBack) {
  // label is what the menu shows and written is what the file gets, and they may differ. A
  // disabled input is stored as a single none while its label falls back to the default b. An
  // empty first entry stays in the written line, and the label takes the next one, start.
  const struct {
    const char* line;
    unsigned input;
    const char* label;
    const char* written;
  } rows[] = {
      {"circle = disabled", 5, "b", "circle    = none\n"},
      {"circle = NONE", 5, "b", "circle    = none\n"},
      {"circle = none, none", 5, "b", "circle    = none\n"},
      {"cross = a, b", 6, "a", "cross     = a, b\n"},
      {"  CROSS=LeftTrigger+ ", 6, "lefttrigger+", "cross     = lefttrigger+\n"},
      {"select = , start", 15, "start", "select    = , start\n"},
  };
  for (const auto& row : rows) {
    // Each row has its own folder, so it doesn't start from the file the row before it left.
    TempDir dir;
    const std::string path = dir.file("input.ini");
    // No stick-direction line: the file is rewritten as it is loaded.
    ASSERT_TRUE(kestrom_write_file(path, std::string("[mapping]\n") + row.line + "\n"));
    cvn_psx_pad_binds_init(path.c_str());
    EXPECT_EQ(label(path, "", row.input), row.label) << row.line;
    const std::string text = launcher_read_text(path);
    EXPECT_NE(text.find(row.written), std::string::npos) << row.line << "\n" << text;
    // The loaded text has nothing ahead of [mapping], so the rewrite must supply the default lines
    // there, blank lines included.
    EXPECT_EQ(text.substr(0, golden().find("[mapping]")), golden().substr(0, golden().find("[mapping]")));
  }
}

// The file puts up on dpdown and has no line for down, whose default is also dpdown. Both inputs
// would then share one button, so up goes back to its own default, dpup.
TEST(LauncherPsxPadBinds, DpadCollisionsHeal) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  ASSERT_TRUE(kestrom_write_file(path, "[mapping]\nup = dpdown\n"));
  cvn_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(label(path, "", 0), "dpup");
  EXPECT_EQ(launcher_read_text(path), golden());
  // Two inputs holding each other's defaults are a choice, not a collision.
  const std::string swapped = "[mapping]\nup = dpdown\ndown = dpup\nls_up = lefty-\n";
  ASSERT_TRUE(kestrom_write_file(path, swapped));
  cvn_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(label(path, "", 0), "dpdown");
  EXPECT_EQ(label(path, "", 1), "dpup");
  EXPECT_EQ(launcher_read_text(path), swapped);
}

TEST(LauncherPsxPadBinds, OtherLinesSurviveARewrite) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  ASSERT_TRUE(kestrom_write_file(path,
                                 "; mine\n\n[controller]\r\nenabled = false\n\n[mapping]\nls_up = lefty-\n"
                                 "[gamepads]\nabc = Pad\n[other]\nx = 1\n"));
  // There is no init before this call, so the rename has to load the file itself before it changes
  // the name and writes.
  cvn_psx_pad_binds_rename(path.c_str(), "abc", "My Pad");
  // Lines the store doesn't own come first, in their old order, so [other] moves ahead of
  // [gamepads]. Their blank lines go, but the carriage return after [controller] stays. The new
  // profile has the default inputs because [mapping] held only ls_up at its default.
  const std::string expected = "; mine\n[controller]\r\nenabled = false\n[other]\nx = 1\n"
                               "[gamepads]\nabc = My Pad\n\n" +
                               golden_mapping() + "[mapping.abc]\ndeadzone  = 10\nname_custom = 1\n" +
                               golden_inputs();
  EXPECT_EQ(launcher_read_text(path), expected);
  // Deleting the last named profile removes [gamepads] with it.
  cvn_psx_pad_binds_delete(path.c_str(), "abc");
  // [mapping] follows the kept lines directly, as the blank line before it belonged to the removed
  // [gamepads] section.
  EXPECT_EQ(launcher_read_text(path), "; mine\n[controller]\r\nenabled = false\n[other]\nx = 1\n" + golden_mapping());
  EXPECT_EQ(cvn_psx_pad_binds_known_count(path.c_str()), 0);
}

TEST(LauncherPsxPadBinds, DeletingTheLastProfileGivesTheDefaultsBack) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  cvn_psx_pad_binds_remember(path.c_str(), "g1", "Pad One", -1);
  EXPECT_NE(launcher_read_text(path).find("[gamepads]\ng1 = Pad One\n\n[mapping]\n"), std::string::npos);
  cvn_psx_pad_binds_delete(path.c_str(), "g1");
  // The result is the golden file without its inner blank lines, because the lines ahead of
  // [mapping] have been through a rewrite by now.
  EXPECT_EQ(launcher_read_text(path), golden_rewritten());
}

TEST(LauncherPsxPadBinds, NewProfilesCopyTheMappingSection) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  ASSERT_TRUE(kestrom_write_file(path, "[mapping]\ncross = x\nls_up = none\n"));
  cvn_psx_pad_binds_init(path.c_str());
  // Sixteen profiles fill the table exactly, each with a deadzone of 5 so that it can be told from
  // the default of 10.
  for (int i = 0; i < 16; i++) cvn_psx_pad_binds_remember(path.c_str(), ("g" + std::to_string(i)).c_str(), "P", 5);
  EXPECT_EQ(cvn_psx_pad_binds_known_count(path.c_str()), 16);
  cvn_psx_pad_binds_set(path.c_str(), "g3", 6, 1, 3, 0);  // SDL button 3 is "y"
  // The 17th controller gets no profile; its labels are [mapping]'s, else
  // the defaults.
  cvn_psx_pad_binds_remember(path.c_str(), "g16", "Seventeen", 5);
  EXPECT_EQ(cvn_psx_pad_binds_known_count(path.c_str()), 16);
  EXPECT_EQ(label(path, "g16", 6), "x");
  // Input 16 is ls_up, which [mapping] sets to none, so the label falls through to the built-in
  // default.
  EXPECT_EQ(label(path, "g16", 16), "lefty-");
  // g0 still shows the x copied from [mapping], so the change to g3 touched neither the shared
  // section nor another profile.
  EXPECT_EQ(label(path, "g0", 6), "x");
  EXPECT_EQ(label(path, "g3", 6), "y");
  // The buffer starts with other text, so the empty result proves that the call clears it for an
  // unknown controller.
  char name[64] = "?";
  cvn_psx_pad_binds_name(path.c_str(), "g16", name, sizeof name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(cvn_psx_pad_binds_deadzone(path.c_str(), "g16"), 10);
  EXPECT_EQ(cvn_psx_pad_binds_deadzone(path.c_str(), "g15"), 5);
  // What was written reads back the same.
  cvn_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(cvn_psx_pad_binds_known_count(path.c_str()), 16);
  EXPECT_EQ(label(path, "g3", 6), "y");
  EXPECT_EQ(label(path, "g4", 6), "x");
}

TEST(LauncherPsxPadBinds, SectionsBeyondTheTableAreKept) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  std::string text = "[gamepads]\n";
  // Seventeen controllers are one more than the table holds, so g16 is the one left out.
  for (int i = 0; i < 17; i++) text += "g" + std::to_string(i) + " = Pad " + std::to_string(i) + "\n";
  text += "[mapping]\nls_up = lefty-\n";
  for (int i = 0; i < 17; i++) text += "[mapping.g" + std::to_string(i) + "]\ndeadzone = 20\ncross = y\n";
  ASSERT_TRUE(kestrom_write_file(path, text));
  cvn_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(cvn_psx_pad_binds_known_count(path.c_str()), 16);
  // Its section says y, but g16 has no profile, and [mapping] has no cross line, so the default a
  // shows.
  EXPECT_EQ(label(path, "g16", 6), "a");
  cvn_psx_pad_binds_delete(path.c_str(), "g0");
  const std::string written = launcher_read_text(path);
  // Offset 0 means the section is carried at the head of the file as a foreign one. Its
  // single-spaced deadzone line shows it was copied as read, since the store's own lines are
  // aligned.
  EXPECT_EQ(written.find("[mapping.g16]\ndeadzone = 20\ncross = y\n"), 0u) << written;
  EXPECT_NE(written.find("g16 = Pad 16\n"), std::string::npos);
  EXPECT_EQ(written.find("[mapping.g0]"), std::string::npos);
  // With a slot free, the next load takes the kept controller in.
  cvn_psx_pad_binds_init(path.c_str());
  // The table is full again, now with g1 to g16.
  EXPECT_EQ(cvn_psx_pad_binds_known_count(path.c_str()), 16);
  EXPECT_EQ(label(path, "g16", 6), "y");
  EXPECT_EQ(cvn_psx_pad_binds_deadzone(path.c_str(), "g16"), 20);
  char name[64];
  cvn_psx_pad_binds_name(path.c_str(), "g16", name, sizeof name);
  EXPECT_STREQ(name, "Pad 16");
}

TEST(LauncherPsxPadBinds, CapturedBindingsReplaceTheList) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  // The section has no [gamepads] entry, yet it must load as a profile. Its cross line lists two
  // sources, so a capture that only replaced the first would leave b behind.
  ASSERT_TRUE(kestrom_write_file(path, "[mapping]\nls_up = lefty-\n[mapping.pad]\ncross = a, b\n"));
  cvn_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(label(path, "pad", 6), "a");
  // Kind 2 is an axis with its direction in sign, kind 1 a button and kind 0 no binding. The rows
  // act on the same profile in turn, each replacing what the previous one set.
  const struct {
    int kind, code, sign;
    const char* label;
    const char* written;
  } rows[] = {
      {2, 0, -1, "leftx-", "cross     = leftx-\n"},
      {2, 5, 1, "righttrigger+", "cross     = righttrigger+\n"},
      {1, 11, 0, "dpup", "cross     = dpup\n"},
      {0, 0, 0, "a", "cross     = none\n"},  // unbound: [mapping]'s source shows
  };
  for (const auto& row : rows) {
    cvn_psx_pad_binds_set(path.c_str(), "pad", 6, row.kind, row.code, row.sign);
    EXPECT_EQ(label(path, "pad", 6), row.label) << row.kind << " " << row.code;
    const std::string text = launcher_read_text(path);
    // The search text spans the section from its header down to cross, so it also pins the line
    // order and shows that the inputs before cross keep their values.
    EXPECT_NE(text.find("[mapping.pad]\ndeadzone  = 10\nname_custom = 0\nup        = dpup\ndown      = dpdown\n"
                        "left      = dpleft\nright     = dpright\ntriangle  = y\ncircle    = b\n" +
                        std::string(row.written)),
              std::string::npos)
        << text;
  }
}

TEST(LauncherPsxPadBinds, NamesAndDeadzones) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  const char* guid = "030000005e0400008e02000014010000";
  // The generic name Gamepad is replaced by one made from the guid's last eight characters, and
  // the deadzone of 150 is limited to 100.
  cvn_psx_pad_binds_remember(path.c_str(), guid, "Gamepad", 150);
  cvn_psx_pad_binds_remember(path.c_str(), "ab", "", -1);
  char g[40], n[64];
  ASSERT_EQ(cvn_psx_pad_binds_known_at(path.c_str(), 0, g, sizeof g, n, sizeof n), 1);
  EXPECT_STREQ(g, guid);
  // The literal is split after the ellipsis bytes because a hex escape takes every hex digit that
  // follows and would swallow 14010000.
  EXPECT_STREQ(n, "Controller \xE2\x80\xA6" "14010000");
  ASSERT_EQ(cvn_psx_pad_binds_known_at(path.c_str(), 1, g, sizeof g, n, sizeof n), 1);
  // An empty name also gets a made-up one, but a guid as short as ab adds no suffix.
  EXPECT_STREQ(n, "Controller");
  EXPECT_EQ(cvn_psx_pad_binds_known_at(path.c_str(), 2, g, sizeof g, n, sizeof n), 0);
  EXPECT_EQ(cvn_psx_pad_binds_known_at(path.c_str(), -1, g, sizeof g, n, sizeof n), 0);
  EXPECT_EQ(cvn_psx_pad_binds_deadzone(path.c_str(), guid), 100);
  // A deadzone of -1 leaves the stored 100 in place, while the 0 passed further down is a real
  // value and replaces it.
  cvn_psx_pad_binds_remember(path.c_str(), guid, "Xbox", -1);
  EXPECT_EQ(cvn_psx_pad_binds_deadzone(path.c_str(), guid), 100);
  // A name the user chose is not replaced by the controller's own.
  cvn_psx_pad_binds_rename(path.c_str(), guid, "Mine");
  cvn_psx_pad_binds_remember(path.c_str(), guid, "Xbox", 0);
  cvn_psx_pad_binds_name(path.c_str(), guid, n, sizeof n);
  EXPECT_STREQ(n, "Mine");
  EXPECT_EQ(cvn_psx_pad_binds_name_is_custom(path.c_str(), guid), 1);
  EXPECT_EQ(cvn_psx_pad_binds_deadzone(path.c_str(), guid), 0);
  // Here a negative deadzone means the default of 10, unlike in remember. The empty name leaves
  // Mine in place, and only the custom mark is cleared.
  cvn_psx_pad_binds_save_profile(path.c_str(), guid, "", 0, -3);
  EXPECT_EQ(cvn_psx_pad_binds_deadzone(path.c_str(), guid), 10);
  EXPECT_EQ(cvn_psx_pad_binds_name_is_custom(path.c_str(), guid), 0);
  // A size of 3 leaves room for two characters and the terminator.
  cvn_psx_pad_binds_name(path.c_str(), guid, n, 3);
  EXPECT_STREQ(n, "Mi");
  EXPECT_NE(launcher_read_text(path).find("[mapping.030000005e0400008e02000014010000]\ndeadzone  = 10\nname_custom = 0\n"),
            std::string::npos);
}

TEST(LauncherPsxPadBinds, AFailedRewriteKeepsTheFile) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  cvn_psx_pad_binds_init(path.c_str());
  const std::string before = launcher_read_text(path);
  // The limit equals the present file's size, so the old content would just fit and the longer one
  // with a new profile cannot. The change happens in the child process, so its memory has to be
  // checked there and reported through the exit status.
  const int status = launcher_run_with_file_limit(before.size(), [&] {
    cvn_psx_pad_binds_rename(path.c_str(), "0300abcd", "A long controller name that makes the file grow");
    char n[64];
    cvn_psx_pad_binds_name(path.c_str(), "0300abcd", n, sizeof n);
    return n[0] == 'A' ? 0 : 1;  // the change is held in memory
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(launcher_read_text(path), before);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(LauncherPsxPadBinds, AnUnreadableFileIsNeverReplaced) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  // A directory under the file's name exists but can't be read as a file, whatever rights the test
  // runs with.
  fs::create_directory(path);
  cvn_psx_pad_binds_init(path.c_str());
  cvn_psx_pad_binds_rename(path.c_str(), "pad", "Pad");
  EXPECT_TRUE(fs::is_directory(path));
  char n[64];
  cvn_psx_pad_binds_name(path.c_str(), "pad", n, sizeof n);
  EXPECT_STREQ(n, "Pad");
  EXPECT_EQ(label(path, "pad", 0), "dpup");
}

}  // namespace
