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

}  // namespace
