// One input.ini, two sides: what the launcher's gamepad store writes the
// game's pads read, and the game's default file reads in the launcher as the
// same mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input_map.h"
#include "launcher/psx_binds.h"
#include "launcher/psx_pad_binds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace {

const std::vector<MapSource>& sources_of(const ControllerRows& rows, const char* name) {
  for (const PsxButtonMap& row : rows)
    if (std::string(row.name) == name) return row.sources;
  static const std::vector<MapSource> none;
  ADD_FAILURE() << "no row " << name;
  return none;
}

TEST(InputIniBothSides, RuntimeReadsWhatTheLauncherWrites) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  ASSERT_TRUE(kestrom_write_file(path, "[mapping]\ncross = a, b\n"));  // rewritten on load: no stick lines
  cvn_psx_pad_binds_init(path.c_str());
  const char* guid = "03000000de280000ff11000001000000";
  cvn_psx_pad_binds_set(path.c_str(), guid, 16, 2, 1, -1);  // ls_up: SDL axis 1 (lefty), up
  cvn_psx_pad_binds_set(path.c_str(), guid, 4, 0, 0, 0);    // triangle unbound
  cvn_psx_pad_binds_set(path.c_str(), guid, 14, 1, 4, 0);   // start: SDL button 4 (back)
  load_input_config_from(path, dir.file("keybinds.ini"));
  // SDL numbers: buttons a 0, b 1, x 2, y 3, back 4, start 6, dpup 11;
  // axes leftx 0, lefty 1.
  EXPECT_EQ(sources_of(controller_map, "cross"), std::vector<MapSource>({{1, 0}, {1, 1}}));
  EXPECT_EQ(sources_of(controller_map, "up"), std::vector<MapSource>({{1, 11}}));
  EXPECT_EQ(sources_of(controller_map, "ls_left"), std::vector<MapSource>({{3, 0}}));
  const ControllerRows& pad = controller_map_for_guid(guid);
  EXPECT_EQ(sources_of(pad, "cross"), std::vector<MapSource>({{1, 0}, {1, 1}}));
  EXPECT_EQ(sources_of(pad, "ls_up"), std::vector<MapSource>({{3, 1}}));
  EXPECT_EQ(sources_of(pad, "triangle"), std::vector<MapSource>());
  EXPECT_EQ(sources_of(pad, "start"), std::vector<MapSource>({{1, 4}}));
  EXPECT_EQ(sources_of(pad, "select"), std::vector<MapSource>({{1, 4}}));
}

TEST(InputIniBothSides, LauncherReadsTheRuntimesDefaultFile) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  load_input_config_from(path, dir.file("keybinds.ini"));
  ASSERT_EQ(launcher_read_text(path), kDefaultInputIni);
  cvn_psx_pad_binds_init(path.c_str());
  for (unsigned i = 0; i < 24; i++) {
    char label[48];
    cvn_psx_pad_binds_label(path.c_str(), "", i, label, sizeof label);
    EXPECT_STREQ(label, kPsxPadDefaults[i]) << kPsxKbKeyName[i];
  }
  // Nothing to repair: the file stays the runtime's own.
  EXPECT_EQ(launcher_read_text(path), kDefaultInputIni);
}

// Hand-edited files with comments after values and headers, words after a
// header, an unclosed bracket and a comment longer than 255 characters: both
// sides take the same source for every input of [mapping] and of a device.
TEST(InputIniBothSides, HandEditedLinesReadAlike) {
  const struct {
    const char* what;
    std::string text;
    const char* cross;  // the source both sides take for cross
  } rows[] = {
      {"comments after values and headers", "[mapping] ; defaults\ncross = x ; note\nls_up = lefty+ # stick\n", "x"},
      {"header names trimmed and lowered", "[ MAPPING ]\ncross = y\nls_up = lefty-\n[mapping.abc] # pad\nCross = b\n",
       "y"},
      {"words after ']' make no header", "[mapping]\nls_up = lefty-\n[other] extra\ncross = x\n", "x"},
      {"an unclosed bracket makes no header", "[mapping]\nls_up = lefty-\n[controller\ncross = x\n", "x"},
      {"a long comment stays one comment", "[mapping]\nls_up = lefty-\n#" + std::string(254, '-') + "cross = b\n", "a"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    const std::string path = dir.file("input.ini");
    ASSERT_TRUE(kestrom_write_file(path, row.text));
    load_input_config_from(path, dir.file("keybinds.ini"));
    cvn_psx_pad_binds_init(path.c_str());
    for (const char* guid : {"", "abc"}) {
      const ControllerRows& rows_of = controller_map_for_guid(guid);
      for (unsigned i = 0; i < 24; i++) {
        char label[48];
        cvn_psx_pad_binds_label(path.c_str(), guid, i, label, sizeof label);
        const std::vector<MapSource>& runtime = sources_of(rows_of, kPsxKbKeyName[i]);
        ASSERT_FALSE(runtime.empty()) << row.what << " " << kPsxKbKeyName[i];
        EXPECT_EQ(parse_source_list(label), std::vector<MapSource>({runtime[0]})) << row.what << " " << kPsxKbKeyName[i];
      }
    }
    char label[48];
    cvn_psx_pad_binds_label(path.c_str(), "", 6, label, sizeof label);
    EXPECT_STREQ(label, row.cross) << row.what;
  }
  // The device section of the second row holds its own cross.
  TempDir dir;
  const std::string path = dir.file("input.ini");
  ASSERT_TRUE(kestrom_write_file(path, rows[1].text));
  load_input_config_from(path, dir.file("keybinds.ini"));
  EXPECT_EQ(sources_of(controller_map_for_guid("abc"), "cross"), std::vector<MapSource>({{1, 1}}));
  char label[48];
  cvn_psx_pad_binds_label(path.c_str(), "abc", 6, label, sizeof label);
  EXPECT_STREQ(label, "b");
}

// A display name may hold "#" or ";": the launcher reads back the name it
// wrote, and the runtime, which has no use for names, reads the mappings.
TEST(InputIniBothSides, NamesWithCommentCharactersSurvive) {
  TempDir dir;
  const std::string path = dir.file("input.ini");
  cvn_psx_pad_binds_init(path.c_str());
  cvn_psx_pad_binds_rename(path.c_str(), "abc", "Pad #2; left");
  cvn_psx_pad_binds_set(path.c_str(), "abc", 6, 1, 3, 0);  // cross: SDL button 3 ("y")
  cvn_psx_pad_binds_init(path.c_str());
  char name[64];
  cvn_psx_pad_binds_name(path.c_str(), "abc", name, sizeof name);
  EXPECT_STREQ(name, "Pad #2; left");
  load_input_config_from(path, dir.file("keybinds.ini"));
  EXPECT_EQ(sources_of(controller_map_for_guid("abc"), "cross"), std::vector<MapSource>({{1, 3}}));
}

}  // namespace
