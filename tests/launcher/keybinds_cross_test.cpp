// One keybinds.ini, two sides: what the launcher's store writes the game's
// keyboard pads read, and the other way round.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/keybinds.h"
#include "launcher/psx_binds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace {

// The store's input index of the runtime's row, by name.
unsigned input_of_row(int row) {
  for (unsigned i = 0; i < 24; i++)
    if (std::strcmp(kPsxKbKeyName[i], psx_keybinds_button_name(row)) == 0) return i;
  ADD_FAILURE() << "no input named " << psx_keybinds_button_name(row);
  return 0;
}

// Both sides hold the same codes for every player and input.
void expect_same(const std::string& path) {
  for (int p = 1; p <= 5; p++)
    for (int r = 0; r < 24; r++) {
      const unsigned i = input_of_row(r);
      EXPECT_EQ(static_cast<uint32_t>(psx_keybinds_get_button(p, r)), cvn_psx_binds_get_slot(path.c_str(), p - 1, i, 0))
          << p << " " << psx_keybinds_button_name(r);
      EXPECT_EQ(static_cast<uint32_t>(psx_keybinds_get_button_alt(p, r)),
                cvn_psx_binds_get_slot(path.c_str(), p - 1, i, 1))
          << p << " " << psx_keybinds_button_name(r);
    }
}

TEST(KeybindsBothSides, RuntimeReadsWhatTheLauncherWrites) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  cvn_psx_binds_init(path.c_str());
  testing::internal::CaptureStdout();
  psx_keybinds_init_path(path.c_str());
  testing::internal::GetCapturedStdout();
  expect_same(path);
  for (int r = 0; r < 24; r++)
    EXPECT_EQ(psx_keybinds_get_button(3, r), static_cast<int32_t>(kPsxDefaults[input_of_row(r)]));

  cvn_psx_binds_set_slot(path.c_str(), 0, 6, 0, 513);   // cross: Mouse1
  cvn_psx_binds_set_slot(path.c_str(), 0, 6, 1, 87);    // and Keypad +
  cvn_psx_binds_set_slot(path.c_str(), 4, 15, 1, 229);  // player 5 select's alternate
  cvn_psx_binds_set(path.c_str(), 2, 20, 12);           // player 3 rs_up: I
  testing::internal::CaptureStdout();
  psx_keybinds_init_path(path.c_str());
  testing::internal::GetCapturedStdout();
  expect_same(path);
  EXPECT_EQ(psx_keybinds_get_button(1, 4), 513);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 87);
}

TEST(KeybindsBothSides, LauncherReadsWhatTheRuntimeWrites) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  // The runtime's own default file: the same map, and no reset.
  const std::string runtime_default = launcher_read_text(kestrom_source_path("tests/host/data/keybinds_default.ini"));
  ASSERT_TRUE(kestrom_write_file(path, runtime_default));
  cvn_psx_binds_init(path.c_str());
  for (unsigned p = 0; p < 5; p++)
    for (unsigned i = 0; i < 24; i++) EXPECT_EQ(cvn_psx_binds_get(path.c_str(), p, i), kPsxDefaults[i]);
  EXPECT_EQ(launcher_read_text(path), runtime_default);

  testing::internal::CaptureStdout();
  psx_keybinds_init_path(path.c_str());
  psx_keybinds_set_button(2, 7, 515);      // player 2 triangle: Mouse3
  psx_keybinds_set_button_alt(2, 7, 44);   // and Space
  psx_keybinds_set_button(5, 23, 6);       // player 5 rs_right: C
  psx_keybinds_save();
  testing::internal::GetCapturedStdout();
  cvn_psx_binds_init(path.c_str());
  expect_same(path);
  EXPECT_EQ(cvn_psx_binds_get_slot(path.c_str(), 1, 4, 0), 515u);
  EXPECT_EQ(cvn_psx_binds_get_slot(path.c_str(), 1, 4, 1), 44u);
  EXPECT_EQ(cvn_psx_binds_get(path.c_str(), 4, 23), 6u);
  psx_keybinds_reset_player(2);
  psx_keybinds_set_button(5, 23, 0);
}

}  // namespace
