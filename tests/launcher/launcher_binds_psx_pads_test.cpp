// PS1 controller assignment: which controller each gamepad player gets,
// names that follow controllers or the user, profiles deleted and stored
// before the game starts, and input.ini left alone while nothing changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/input_ini_lines.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_psx_pads.h"
#include "launcher/launcher_model_players.h"
#include "launcher/psx_pad_binds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace {

// Hands the PS1 assignment code made-up controller lists instead of real devices and checks the
// players' settings and the temporary input.ini. A sync gives each gamepad player without a GUID a
// controller, from those connected or, with none, from those stored in the file, and then updates
// instances and names. Model arrays count players from 0, while the rename and delete calls count
// from 1.
const char kGuidA[] = "030000005e0400008e02000014010000";
const char kGuidB[] = "03000000de280000ff11000001000000";

// The record starts zeroed, and snprintf cuts text that is too long and still ends it with a null.
LauncherGamepadInfo pad(int32_t instance, const char* name, const char* guid) {
  LauncherGamepadInfo p{};
  p.instance_id = instance;
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.guid, sizeof p.guid, "%s", guid);
  return p;
}

class PsxPads : public testing::Test {
 protected:
  void SetUp() override {
    model_ = std::make_unique<LauncherModel>();
    model_->profile = &kSystemProfilePsx;
    // Eight players with the multitap on, because the tests also use players beyond the first two.
    model_->player_count = 8;
    model_->settings.multitap = 1;
    keybinds_ = dir_.file("keybinds.ini");
    config_ = dir_.file("config.ini");
    // Loading points the launcher's stores at this folder, where input.ini is then kept beside
    // keybinds.ini; the syncs depend on it.
    launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
  }
  // Players (0-based) that use a gamepad and have none yet.
  void gamepad_players(std::initializer_list<int> players) {
    // The empty GUID is what marks a player as still needing a controller; calling this again
    // takes away one already given.
    for (int j : players) launcher_model_set_source(model_.get(), j, LAUNCHER_SOURCE_GAMEPAD, 0, nullptr, "");
  }
  std::string input_ini() const { return dir_.file("input.ini"); }
  TempDir dir_;
  std::string keybinds_, config_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(PsxPads, TwoPlayersTakeTwoControllersOrShareOne) {
  LauncherModel& m = *model_;
  gamepad_players({0, 1});
  const LauncherGamepadInfo pads[] = {pad(11, "Xbox Controller", kGuidA), pad(12, "8BitDo", kGuidB)};
  launcher_binds_sync_psx_pad_sources(&m, pads, 2);
  EXPECT_STREQ(m.settings.pad_guid[0], kGuidA);
  EXPECT_STREQ(m.settings.pad_guid[1], kGuidB);
  EXPECT_EQ(m.pad_instance[1], 12);
  EXPECT_STREQ(m.pad_name[1], "8BitDo");
  // Clears both players again, so the sync below has to give its single controller to the two of
  // them.
  gamepad_players({0, 1});
  launcher_binds_sync_psx_pad_sources(&m, pads + 1, 1);
  EXPECT_STREQ(m.settings.pad_guid[0], kGuidB);
  EXPECT_STREQ(m.settings.pad_guid[1], kGuidB);
  EXPECT_EQ(m.pad_instance[0], 12);
  // Another profile, and a keyboard player, are left alone.
  m.profile = &kSystemProfileSnes;
  gamepad_players({0});
  launcher_binds_sync_psx_pad_sources(&m, pads, 2);
  EXPECT_STREQ(m.settings.pad_guid[0], "");
}

TEST_F(PsxPads, WithNothingConnectedTheFirstFreeKnownControllerIsTaken) {
  LauncherModel& m = *model_;
  cvn_psx_pad_binds_remember(input_ini().c_str(), kGuidA, "Pad A", -1);
  cvn_psx_pad_binds_remember(input_ini().c_str(), kGuidB, "Gamepad", -1);
  // A is stored first but already taken, so player 1 is given B and nothing is left for player 2.
  launcher_model_set_source(&m, 2, LAUNCHER_SOURCE_GAMEPAD, 0, "Pad A", kGuidA);  // player 3 has A
  gamepad_players({0, 1});
  launcher_binds_sync_psx_pad_sources(&m, nullptr, 0);
  EXPECT_STREQ(m.settings.pad_guid[0], kGuidB);
  // The stored name "Gamepad" is too general to show, so the label uses the GUID's last eight
  // characters. The literal is split because a hex escape runs on through following hex digits and
  // would swallow "01000000".
  EXPECT_STREQ(m.pad_name[0], "Controller \xE2\x80\xA6" "01000000");
  EXPECT_EQ(m.pad_instance[0], kLauncherNoPad);
  EXPECT_STREQ(m.settings.pad_guid[1], "");  // every known controller is in use
  EXPECT_STREQ(m.pad_name[2], "Pad A");
}

TEST_F(PsxPads, NamesFollowTheControllerUnlessTheUserChoseOne) {
  LauncherModel& m = *model_;
  gamepad_players({0, 1});
  const LauncherGamepadInfo pads[] = {pad(21, "Xbox Controller", kGuidA), pad(22, "8BitDo", kGuidB)};
  launcher_binds_sync_psx_pad_sources(&m, pads, 2);
  // Player 2 is index 1, who holds B, so the chosen name is stored under B's GUID.
  launcher_binds_rename_psx_gamepad(&m, 2, "Couch pad");
  const std::string before = launcher_read_text(input_ini());
  EXPECT_NE(before.find(std::string(kGuidB) + " = Couch pad\n"), std::string::npos) << before;
  // The same GUIDs under new instance numbers and names, as after reconnecting: the instance must
  // always follow, the name only where the user chose none.
  const LauncherGamepadInfo renamed[] = {pad(31, "Xbox Wireless", kGuidA), pad(32, "8BitDo Pro 2", kGuidB)};
  launcher_binds_sync_psx_pad_sources(&m, renamed, 2);
  EXPECT_STREQ(m.pad_name[1], "Couch pad");
  EXPECT_EQ(m.pad_instance[1], 32);
  EXPECT_STREQ(m.pad_name[0], "Xbox Wireless");  // SDL's new name, remembered
  char stored[64];
  cvn_psx_pad_binds_name(input_ini().c_str(), kGuidA, stored, sizeof stored);
  EXPECT_STREQ(stored, "Xbox Wireless");
  cvn_psx_pad_binds_name(input_ini().c_str(), kGuidB, stored, sizeof stored);
  EXPECT_STREQ(stored, "Couch pad");
  // Unplugged: the players keep their controllers, with no instance and the
  // stored name, or the fallback name when none is stored.
  launcher_model_set_source(&m, 2, LAUNCHER_SOURCE_GAMEPAD, 7, "Gamepad", "abc");
  launcher_binds_sync_psx_pad_sources(&m, nullptr, 0);
  EXPECT_STREQ(m.settings.pad_guid[1], kGuidB);
  EXPECT_EQ(m.pad_instance[1], kLauncherNoPad);
  EXPECT_STREQ(m.pad_name[1], "Couch pad");
  EXPECT_EQ(m.pad_instance[2], kLauncherNoPad);
  EXPECT_STREQ(m.pad_name[2], "Controller abc");
}

TEST_F(PsxPads, UnchangedControllersLeaveTheFileAlone) {
  LauncherModel& m = *model_;
  // Three players for two controllers, so sharing is part of the state that must not cause writes.
  gamepad_players({0, 1, 4});
  const LauncherGamepadInfo pads[] = {pad(41, "Xbox Controller", kGuidA), pad(42, "8BitDo", kGuidB)};
  launcher_binds_sync_psx_pad_sources(&m, pads, 2);
  launcher_binds_rename_psx_gamepad(&m, 2, "Mine");  // whatever SDL calls it now
  // B reports a new name while the user's "Mine" is stored. The two differ on every call, so a
  // sync that compared them carelessly would rewrite the file each frame.
  const LauncherGamepadInfo later[] = {pad(41, "Xbox Controller", kGuidA), pad(42, "8BitDo Pro", kGuidB)};
  const std::string before = launcher_read_text(input_ini());
  struct stat st_before {};
  ASSERT_EQ(::stat(input_ini().c_str(), &st_before), 0);
  for (int frame = 0; frame < 600; frame++) launcher_binds_sync_psx_pad_sources(&m, later, 2);
  EXPECT_STREQ(m.pad_name[1], "Mine");
  struct stat st_after {};
  ASSERT_EQ(::stat(input_ini().c_str(), &st_after), 0);
  EXPECT_EQ(launcher_read_text(input_ini()), before);
  // Equal text does not rule out a rewrite with the same bytes, so the modification time is
  // compared too, down to nanoseconds.
  EXPECT_EQ(st_after.st_mtim.tv_sec, st_before.st_mtim.tv_sec);
  EXPECT_EQ(st_after.st_mtim.tv_nsec, st_before.st_mtim.tv_nsec);
  EXPECT_EQ(st_after.st_ino, st_before.st_ino);  // not replaced by a rename either
}

TEST_F(PsxPads, DeletingASharedProfileMakesItsPlayersKeyboardPlayers) {
  LauncherModel& m = *model_;
  for (int j : {0, 2, 4}) launcher_model_set_source(&m, j, LAUNCHER_SOURCE_GAMEPAD, 3, "Pad", kGuidA);
  launcher_model_set_source(&m, 1, LAUNCHER_SOURCE_GAMEPAD, 4, "Other", kGuidB);
  // Gives A a binding that differs from the default, so the later "a" shows that the profile is
  // really gone.
  cvn_psx_pad_binds_set(input_ini().c_str(), kGuidA, 6, 1, 3, 0);  // cross: "y"
  cvn_psx_pad_binds_remember(input_ini().c_str(), kGuidB, "Other", -1);
  launcher_binds_refresh(&m);
  EXPECT_STREQ(m.pad_input_name[4][6], "y");
  // Player 3 is index 2. The profile belongs to the controller, so the other players who hold the
  // same GUID lose it as well.
  launcher_binds_delete_psx_gamepad(&m, 3);
  for (int j : {0, 2, 4}) {
    EXPECT_EQ(m.settings.source[j], LAUNCHER_SOURCE_KEYBOARD) << j;
    EXPECT_STREQ(m.settings.pad_guid[j], "") << j;
    EXPECT_STREQ(m.pad_input_name[j][6], "a") << j;  // texts rebuilt from [mapping]
  }
  EXPECT_EQ(m.settings.source[1], LAUNCHER_SOURCE_GAMEPAD);
  // Only B's entry is left, and the launcher's own count must agree with the file.
  EXPECT_EQ(cvn_psx_pad_binds_known_count(input_ini().c_str()), 1);
  EXPECT_EQ(launcher_binds_psx_known_count(), 1);
}

TEST_F(PsxPads, PrepareStoresEveryControllerWithItsDeadZone) {
  LauncherModel& m = *model_;
  gamepad_players({0, 3});
  // Percentages outside 0 to 100 are limited when stored: 150 becomes 100 and -4 becomes 0.
  m.settings.deadzone_pct[0] = 150;
  m.settings.deadzone_pct[3] = -4;
  const LauncherGamepadInfo pads[] = {pad(51, "Xbox Controller", kGuidA), pad(52, "8BitDo", kGuidB)};
  launcher_binds_prepare_psx_launch(&m, pads, 2);
  EXPECT_STREQ(m.settings.pad_guid[0], kGuidA);
  EXPECT_STREQ(m.settings.pad_guid[3], kGuidB);
  // The file as the game's line reader takes it.
  std::string dz_a, dz_b, name_a;
  // The strings start empty and are filled only by a matching line, so a missing entry fails the
  // checks below. Headers carry no key and are passed over.
  input_ini_read(launcher_read_text(input_ini()), [&](const InputIniLine& line) {
    if (line.header) return;
    if (line.section == "mapping." + std::string(kGuidA) && line.key == "deadzone") dz_a = line.value;
    if (line.section == "mapping." + std::string(kGuidB) && line.key == "deadzone") dz_b = line.value;
    if (line.section == "gamepads" && line.key == kGuidA) name_a = line.raw_value;
  });
  EXPECT_EQ(dz_a, "100");
  EXPECT_EQ(dz_b, "0");
  EXPECT_EQ(name_a, "Xbox Controller");
  // A name taken from the controller is stored but does not count as the user's choice, so later
  // syncs may still replace it.
  EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 0);
  EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
  // Applying the profile reads the stored dead zone back.
  m.settings.deadzone_pct[0] = 50;
  launcher_binds_apply_psx_pad_profile(&m, 0);
  EXPECT_EQ(m.settings.deadzone_pct[0], 100);
}

TEST(PsxFallbackPadLabel, Rows) {
  const struct {
    const char* guid;
    // Eight characters are enough for the ellipsis form, which keeps the last eight: the long GUID
    // ends in "14010000". Shorter ones are shown whole, and an empty or null one leaves the bare
    // word.
    const char* label;
  } rows[] = {{kGuidA, "Controller \xE2\x80\xA6" "14010000"}, {"12345678", "Controller \xE2\x80\xA6" "12345678"},
              {"abc", "Controller abc"}, {"", "Controller"}, {nullptr, "Controller"}};
  for (const auto& r : rows) {
    char out[64];
    psx_fallback_pad_label(r.guid, out);
    EXPECT_STREQ(out, r.label) << (r.guid ? r.guid : "null");
  }
}

}  // namespace
