// The binding glue: the gamepad file's path, display texts, captured
// bindings and resets by profile, and the host hotkeys in config.ini, which
// the game's own [KeyMap] reader must read back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/host_keymap.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_model_players.h"
#include "launcher/n64_binds.h"
#include "launcher/nes_binds.h"
#include "launcher/psx_binds.h"
#include "launcher/psx_pad_binds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace {

// The model starts with nothing but a profile and eight players, so a test can address player 7
// while player 9 lies past the end. Its display texts stay unset until launcher_binds_load has run
// on it.
std::unique_ptr<LauncherModel> make_model(const LauncherSystemProfile* profile) {
  auto m = std::make_unique<LauncherModel>();
  m->profile = profile;
  m->player_count = 8;
  return m;
}

// input.ini takes the place of the last path component, split at whichever separator comes last,
// slash or backslash: "a\b/c\keys.ini" is cut after "c\". A path without a separator, an empty one
// and null all give the bare name.
TEST(LauncherBinds, GamepadFilePath) {
  const struct {
    const char* keybinds;
    const char* input;
  } rows[] = {
      {"data/keys.ini", "data/input.ini"},   {"keys.ini", "input.ini"},
      {"a\\b/c\\keys.ini", "a\\b/c\\input.ini"}, {"a/b\\c/keys.ini", "a/b\\c/input.ini"},
      {"/keys.ini", "/input.ini"},           {"", "input.ini"},
      {nullptr, "input.ini"},
  };
  for (const auto& r : rows) {
    // The path is worked out without a model or a config file, and psx_input_ini_path() takes no
    // argument, so it reports on the latest load.
    launcher_binds_load(nullptr, nullptr, r.keybinds);
    EXPECT_STREQ(psx_input_ini_path(), r.input) << (r.keybinds ? r.keybinds : "null");
  }
  // The joined path is cut at 1023 characters. With 2000 characters of folder name, the slash and
  // the file name fall off and 1023 d's remain.
  const std::string long_path = std::string(2000, 'd') + "/keys.ini";
  launcher_binds_load(nullptr, nullptr, long_path.c_str());
  EXPECT_EQ(std::string(psx_input_ini_path()), std::string(1023, 'd'));
}

TEST(LauncherBinds, KeyDisplayNames) {
  // Codes under 512 are SDL scancodes, and a mouse button is 512 plus its number: 515 - 512 = 3,
  // "Mouse3". The rows sit at the edges of that range, with 517 the last button and 518 already
  // unbound.
  const struct {
    uint32_t code;
    const char* name;
  } rows[] = {{0, "(unbound)"}, {513, "Mouse1"}, {515, "Mouse3"}, {517, "Mouse5"},
              {518, "(unbound)"}, {4, "A"}, {229, "Right Shift"}, {87, "Keypad +"}};
  for (const auto& r : rows) EXPECT_STREQ(launcher_binds_key_display_name(r.code), r.name) << r.code;
}

// SetUp makes only paths and a PlayStation model; no file exists yet. The set and reset calls take
// no path and work on the files of the last load, so the path strings are members that live as
// long as the test.
class LauncherBindsPsx : public testing::Test {
 protected:
  void SetUp() override {
    keybinds_ = dir_.file("keybinds.ini");
    config_ = dir_.file("config.ini");
    model_ = make_model(&kSystemProfilePsx);
  }
  // Kept out of SetUp so that a test can write config.ini first, and call it again to see what a
  // new start would read.
  void load() { launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str()); }
  TempDir dir_;
  std::string keybinds_, config_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(LauncherBindsPsx, DisplayTextsFollowTheStores) {
  load();
  LauncherModel& m = *model_;
  EXPECT_STREQ(m.key_name[0][6], "X");
  EXPECT_STREQ(m.key_alt_name[0][6], "(unbound)");
  EXPECT_STREQ(m.pad_input_name[0][6], "a");
  // Players count from 1 in the launcher_binds calls but from 0 in the model's arrays and in the
  // store: player 2 here is index 1 below. Slot 1 is the alternative key.
  launcher_binds_set_button_slot(&m, 2, 6, 1, 515);
  EXPECT_STREQ(m.key_alt_name[1][6], "Mouse3");
  EXPECT_EQ(cvn_psx_binds_get_slot(keybinds_.c_str(), 1, 6, 1), 515u);
  // Without a slot argument the first key is replaced; 44 is the scancode of Space.
  launcher_binds_set_button(&m, 1, 15, 44);
  EXPECT_STREQ(m.key_name[0][15], "Space");
  // Player 7 has no keyboard keys in the store; its pad labels come from its
  // controller's profile.
  const char* guid = "03000000de280000ff11000001000000";
  launcher_model_set_source(&m, 6, LAUNCHER_SOURCE_GAMEPAD, 5, "Pad", guid);
  // This writes to the store behind the model's back, so the texts change only with the refresh
  // below.
  cvn_psx_pad_binds_set(psx_input_ini_path(), guid, 6, 1, 3, 0);  // cross: "y"
  // Player 7 has no place in the key store, so this must have no effect, which the loop after the
  // refresh checks for each of the 24 inputs.
  launcher_binds_set_button_slot(&m, 7, 6, 0, 44);
  launcher_binds_refresh(&m);
  for (int i = 0; i < 24; i++) {
    EXPECT_STREQ(m.key_name[6][i], "(unbound)") << i;
    EXPECT_STREQ(m.key_alt_name[6][i], "(unbound)") << i;
  }
  EXPECT_STREQ(m.pad_input_name[6][6], "y");
  EXPECT_STREQ(m.pad_input_name[6][0], "dpup");
  // A captured controller input goes to the player's profile; a reset
  // brings the profile's defaults back and leaves the keys.
  launcher_binds_set_pad_button(&m, 7, 4, 2, 5, 1);
  EXPECT_STREQ(m.pad_input_name[6][4], "righttrigger+");
  launcher_binds_reset_player(&m, 7);
  EXPECT_STREQ(m.pad_input_name[6][4], "y");
  EXPECT_STREQ(m.pad_input_name[6][6], "a");
  // For player 1 the same call restores the keys: input 15 goes from the Space set above back to
  // Right Shift.
  launcher_binds_reset_player(&m, 1);
  EXPECT_STREQ(m.key_name[0][15], "Right Shift");
  // Out of range does nothing.
  launcher_binds_set_button_slot(&m, 9, 0, 0, 4);
  launcher_binds_set_button_slot(&m, 1, 24, 0, 4);
  launcher_binds_set_button_slot(nullptr, 1, 0, 0, 4);
  EXPECT_STREQ(m.key_name[0][0], "Up");
}

TEST_F(LauncherBindsPsx, HotkeysWrittenForTheGamesReader) {
  // The lines cover a foreign section, a commented-out entry, a name in lower case, a value
  // followed by a comment, and one name given twice in different case.
  ASSERT_TRUE(kestrom_write_file(config_, "[Video]\nscale = 2\n[KeyMap]\n# SaveStateMenu = F2\nvolumeup = Keypad +  # louder\n"
                                          "Rewind = F9\nREWIND = F10\n"));
  load();
  LauncherModel& m = *model_;
  EXPECT_STREQ(m.hotkey_key_name[7], "Keypad +");
  EXPECT_STREQ(m.hotkey_key_name[14], "F10");  // later lines win
  // A hotkey without a line in the file shows its default; one without a default, such as index 5,
  // shows an empty text.
  EXPECT_STREQ(m.hotkey_key_name[0], "Alt+Return");
  EXPECT_STREQ(m.hotkey_key_name[5], "");
  launcher_binds_set_hotkey(&m, 15, SDLK_F5, KMOD_LCTRL | KMOD_LSHIFT);  // 0x41
  // Key 0 unbinds whatever the modifiers say. The entry is written with an empty value, since a
  // missing line would bring the default Alt+Return back.
  launcher_binds_set_hotkey(&m, 0, 0, KMOD_LALT);
  // Index 16 is past the last hotkey, so this F5 must leave no trace in the file compared below.
  launcher_binds_set_hotkey(&m, 16, SDLK_F5, 0);
  EXPECT_STREQ(m.hotkey_key_name[15], "Ctrl+Shift+F5");
  EXPECT_STREQ(m.hotkey_key_name[0], "(unbound)");
  // The commented-out line is turned into the new entry where it stood, Fullscreen is added at the
  // section's end, and the other lines keep their text, case and comments.
  EXPECT_EQ(launcher_read_text(config_),
            "[Video]\nscale = 2\n[KeyMap]\nSaveStateMenu = Ctrl+Shift+F5\nvolumeup = Keypad +  # louder\n"
            "Rewind = F9\nREWIND = F10\nFullscreen = \n");
  // The game's reader takes the same keys.
  host_keymap_load(config_.c_str());
  EXPECT_EQ(host_keymap_binding_count(HK_SAVE_STATE_MENU), 1);
  // Either side's modifier key matches, so right Shift serves for the left one that was captured,
  // but the set must be complete: Ctrl alone fails on the next line.
  EXPECT_EQ(host_keymap_match(HK_SAVE_STATE_MENU, SDLK_F5, KMOD_LCTRL | KMOD_RSHIFT), 1);
  EXPECT_EQ(host_keymap_match(HK_SAVE_STATE_MENU, SDLK_F5, KMOD_LCTRL), 0);
  EXPECT_EQ(host_keymap_binding_count(HK_FULLSCREEN), 0);
  EXPECT_EQ(host_keymap_binding_count(HK_VOLUME_UP), 1);  // the comment cut off on both sides
  EXPECT_EQ(host_keymap_match(HK_VOLUME_UP, SDLK_KP_PLUS, KMOD_NONE), 1);
  // A later load shows the unbound hotkey's empty text.
  load();
  EXPECT_STREQ(m.hotkey_key_name[0], "");
  EXPECT_STREQ(m.hotkey_key_name[15], "Ctrl+Shift+F5");
  // This key's own name ends in the character that joins modifiers to keys, so the reader must not
  // split the name there. Right Alt was captured and left Alt matches.
  launcher_binds_set_hotkey(&m, 9, SDLK_KP_PLUS, KMOD_RALT);
  host_keymap_load(config_.c_str());
  EXPECT_EQ(host_keymap_match(HK_DISPLAY_PERF, SDLK_KP_PLUS, KMOD_LALT), 1);
}

// Each block has its own model and key file, but the binding glue holds one set of paths, so a
// block has to load before it sets anything. config.ini is shared by all four.
TEST(LauncherBindsOtherProfiles, StoresByProfile) {
  TempDir dir;
  const std::string config = dir.file("config.ini");
  {  // NES: keys, camera and the light gun in keybinds.ini.
    auto m = make_model(&kSystemProfileNes);
    const std::string path = dir.file("nes.ini");
    launcher_binds_load(m.get(), config.c_str(), path.c_str());
    EXPECT_STREQ(m->key_name[1][0], "W");
    EXPECT_EQ(m->zapper_mouse, 1);
    EXPECT_STREQ(m->camera_bind_name[6], "Keypad +");
    launcher_binds_set_button(m.get(), 2, 0, 12);
    launcher_binds_set_button(m.get(), 3, 0, 12);  // players 1 and 2 only
    EXPECT_STREQ(m->key_name[1][0], "I");
    EXPECT_EQ(cvn_nes_binds_get(path.c_str(), 1, 0), 12u);
    launcher_binds_set_camera(m.get(), 11, 44);
    EXPECT_STREQ(m->camera_bind_name[11], "Space");
    // This call takes no model, so the result is checked by loading the model again.
    launcher_binds_set_zapper(0, 1);
    launcher_binds_load(m.get(), config.c_str(), path.c_str());
    EXPECT_EQ(m->zapper_mouse, 0);
    EXPECT_EQ(m->zapper_crosshair, 1);
    launcher_binds_reset_player(m.get(), 2);
    launcher_binds_reset_camera(m.get());
    EXPECT_STREQ(m->key_name[1][0], "W");
    EXPECT_STREQ(m->camera_bind_name[11], "Keypad 0");
  }
  {  // N64: slots of the keyboard or the controller by the player's source.
    auto m = make_model(&kSystemProfileN64);
    const std::string path = dir.file("input.cfg");
    launcher_binds_load(m.get(), config.c_str(), path.c_str());
    EXPECT_STREQ(m->key_name[0][2], "Left Shift");
    EXPECT_STREQ(m->key_alt_name[0][2], "Space");
    // A new source alone does not change the labels; the refresh below switches player 2 from key
    // names to controller names.
    launcher_model_set_source(m.get(), 1, LAUNCHER_SOURCE_GAMEPAD, 1, "Pad", "g");
    launcher_binds_refresh(m.get());
    EXPECT_STREQ(m->key_name[1][2], "LT");
    EXPECT_EQ(launcher_binds_wants_pad_capture(m.get(), 2), 1);
    EXPECT_EQ(launcher_binds_wants_pad_capture(m.get(), 1), 0);
    launcher_binds_set_field(m.get(), 2, 10, 1, kN64Button, 3);
    EXPECT_STREQ(m->key_alt_name[1][10], "Y");
    launcher_binds_set_button(m.get(), 1, 0, 44);
    EXPECT_STREQ(m->key_name[0][0], "Space");
    launcher_binds_reset_player(m.get(), 2);
    EXPECT_STREQ(m->key_alt_name[1][10], "\xE2\x80\x94");
  }
  {  // Genesis: keys and controller labels in settings.ini.
    auto m = make_model(&kSystemProfileGenesis);
    const std::string path = dir.file("settings.ini");
    launcher_binds_load(m.get(), config.c_str(), path.c_str());
    EXPECT_STREQ(m->pad_input_name[0][4], "b");
    launcher_binds_set_pad_button(m.get(), 1, 4, 2, 1, -1);
    EXPECT_STREQ(m->pad_input_name[0][4], "lefty-");
    // 99 is no SDL controller button, so the label falls back to "(unbound)".
    launcher_binds_set_pad_button(m.get(), 1, 5, 1, 99, 0);
    EXPECT_STREQ(m->pad_input_name[0][5], "(unbound)");
  }
  {  // SNES: the generic store, and the controller map in [GamepadMap].
    auto m = make_model(&kSystemProfileSnes);
    // The generic store's file is keybinds.ini in the current folder.
    const std::string cwd = std::filesystem::current_path().string();
    // No ASSERT may stand between here and the restore below: leaving early would keep the process
    // in a temp folder that is about to be removed.
    std::filesystem::current_path(dir.path());
    testing::internal::CaptureStdout();
    launcher_binds_load(m.get(), config.c_str(), nullptr);
    launcher_binds_set_pad_button(m.get(), 2, 4, 2, 5, 1);  // right trigger
    launcher_binds_set_button(m.get(), 2, 0, 26);
    const std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(cwd);
    // Three calls give two writes of the key file; the controller binding goes to config.ini,
    // checked below.
    EXPECT_EQ(out, "[Keybinds] Wrote keybinds.ini\n[Keybinds] Wrote keybinds.ini\n");
    EXPECT_STREQ(m->key_name[0][4], "X");  // input 4 is button a
    EXPECT_STREQ(m->pad_input_name[0][4], "B");
    EXPECT_STREQ(m->pad_input_name[0][9], "R1");      // position 11: Rb
    EXPECT_STREQ(m->pad_input_name[0][10], "Start");  // position 5
    EXPECT_STREQ(m->pad_input_name[1][4], "R2");
    EXPECT_STREQ(m->key_name[1][0], "W");
    // One changed input writes the player's whole list. Input 4 sits at position 6 counted from 0,
    // which is where R2 appears.
    EXPECT_NE(launcher_read_text(config).find(
                  "[GamepadMap]\nControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, R2, A, Y, X, Lb, Rb\n"),
              std::string::npos)
        << launcher_read_text(config);
  }
}

}  // namespace
