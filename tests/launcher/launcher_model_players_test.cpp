// Players, input sources and binding capture in the launcher model.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model_players.h"

namespace {

// Calls run on a bare model, without files or devices, and the tests read back its settings and
// capture fields. A source is 0 for none, 1 for keyboard and 2 for gamepad; a PlayStation pad mode
// is 1 for analog and 2 for digital. Binding goes in steps: a begin call records what is being
// bound, a captured code is stored in the matching row, and an advance or cancel call moves on or
// ends it. make_model switches on pad modes per player and leaves the other offers at zero, so
// tests enable what they need.
std::unique_ptr<LauncherModel> make_model(const LauncherSystemProfile* profile = &kSystemProfilePsx) {
  auto m = std::make_unique<LauncherModel>();
  m->profile = profile;
  m->pad_mode_selectable = 1;
  m->pad_mode_per_player = 1;
  return m;
}

// Players count from 0. A negative player becomes 0, but one above 1 is ignored, not pulled down.
// For the PlayStation the mode is brought into 1 to 2, so 0 and -3 become 1 and 7 becomes 2.
TEST(LauncherModelPlayers, PadModeGoesToPlayerOneOrTwoByTheModeRules) {
  // index is the entry of pad_mode to look at afterwards, and the source is set for that same
  // player. A result of 9 means the call changed nothing.
  const struct {
    const char* what;
    int player;
    int32_t source;
    int mode;
    int index;
    int32_t result;
  } rows[] = {
      {"player 5 changes nobody", 5, 0, 2, 1, 9},
      {"player 3 changes nobody", 2, 0, 2, 1, 9},
      {"negative player is player 1", -3, 0, 2, 0, 2},
      {"negative mode", 0, 2, -3, 0, 1},
      {"mode above 2", 0, 2, 7, 0, 2},
      {"mode 0", 1, 0, 0, 1, 1},
      {"keyboard takes digital", 0, 1, 2, 0, 2},
      {"keyboard refuses analog", 0, 1, 1, 0, 9},
  };
  for (const auto& row : rows) {
    auto m = make_model();
    // 9 is no pad mode, so an entry the call should leave alone can be told from one it set.
    for (int p = 0; p < 8; ++p) m->settings.pad_mode[p] = 9;
    m->settings.source[row.index] = row.source;
    launcher_model_set_pad_mode(m.get(), row.player, row.mode);
    EXPECT_EQ(m->settings.pad_mode[row.index], row.result) << row.what;
    for (int p = 2; p < 8; ++p) EXPECT_EQ(m->settings.pad_mode[p], 9) << row.what;
  }
  // Without per-player modes nothing changes.
  auto m = make_model();
  // The mode stays at the zero of a new model, although 2 would be taken with the flag on.
  m->pad_mode_per_player = 0;
  launcher_model_set_pad_mode(m.get(), 0, 2);
  EXPECT_EQ(m->settings.pad_mode[0], 0);
  // Listed modes: only a listed one is taken.
  auto g = make_model(&kSystemProfileGenesis);
  g->settings.pad_mode[0] = 0;
  // Under the PlayStation rule 2 would be stored. With a list of modes an unlisted value is
  // dropped and not moved to the nearest one.
  launcher_model_set_pad_mode(g.get(), 0, 2);
  EXPECT_EQ(g->settings.pad_mode[0], 0);
  launcher_model_set_pad_mode(g.get(), 0, 1);
  EXPECT_EQ(g->settings.pad_mode[0], 1);
}

// The count limits which inputs can be bound. Without a profile it is 12; with listed modes the
// player's current mode decides, so the same Genesis pad gives 8 in mode 0 and 12 in mode 1.
TEST(LauncherModelPlayers, ButtonLimitComesFromTheProfileOrTheListedMode) {
  auto m = make_model();
  EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 24);
  m->profile = nullptr;
  EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 12);
  auto g = make_model(&kSystemProfileGenesis);
  g->settings.pad_mode[1] = 0;
  EXPECT_EQ(launcher_model_active_button_count(g.get(), 6), 8);  // player 6 counts as player 2
  g->settings.pad_mode[1] = 1;
  EXPECT_EQ(launcher_model_active_button_count(g.get(), 1), 12);
  g->settings.pad_mode[1] = 4;  // not a listed mode: the profile's count
  EXPECT_EQ(launcher_model_active_button_count(g.get(), 1), 12);
}

// The cycle runs none, keyboard, gamepad and back to none. Keyboard brings digital mode 2 and
// gamepad analog mode 1, so player index 3 goes from 0 to 2 to 1 and then stays at 1.
TEST(LauncherModelPlayers, SourceCycleSetsThePadModeOfKeyboardAndGamepad) {
  auto m = make_model();
  m->settings.pad_mode[3] = 0;
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 3), 1);
  EXPECT_EQ(m->settings.pad_mode[3], 2);
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 3), 2);
  EXPECT_EQ(m->settings.pad_mode[3], 1);
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 3), 0);
  EXPECT_EQ(m->settings.pad_mode[3], 1);  // none keeps the mode
  // Without per-player modes the source changes alone.
  m->pad_mode_per_player = 0;
  m->settings.pad_mode[3] = 0;
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 3), 1);
  EXPECT_EQ(m->settings.pad_mode[3], 0);
  // A player above 7 is player 8.
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 12), 1);
  EXPECT_EQ(m->settings.source[7], 1);
}

TEST(LauncherModelPlayers, SetSourceStoresThePadAndItsLabel) {
  auto m = make_model();
  // Null texts are allowed: the name becomes "Gamepad" and the identifier is left empty.
  launcher_model_set_source(m.get(), 3, 2, 41, nullptr, nullptr);
  EXPECT_EQ(m->settings.source[3], 2);
  EXPECT_EQ(m->pad_instance[3], 41);
  EXPECT_STREQ(m->pad_name[3], "Gamepad");
  EXPECT_STREQ(m->settings.pad_guid[3], "");
  EXPECT_EQ(m->settings.pad_mode[3], 1);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 3), "Gamepad");

  // The label is the pad's name unless that is empty or the generic "Gamepad". Then the identifier
  // tells pads apart, and if that is empty too the generic word is shown.
  const struct {
    const char* name;
    const char* guid;
    const char* label;
  } rows[] = {
      {"8BitDo Pro 2", "030000c82d", "8BitDo Pro 2"},
      {"Gamepad", "030000c82d", "030000c82d"},
      {"", "", "Gamepad"},
  };
  for (const auto& row : rows) {
    launcher_model_set_source(m.get(), 3, 2, 41, row.name, row.guid);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 3), row.label) << row.name;
  }

  const std::string long_name(100, 'n');
  const std::string long_guid(60, 'g');
  // Source 7 is above the range and becomes gamepad. The texts are cut to 63 and 39 characters,
  // not refused.
  launcher_model_set_source(m.get(), 1, 7, 5, long_name.c_str(), long_guid.c_str());
  EXPECT_EQ(m->settings.source[1], 2);
  EXPECT_EQ(std::string(m->pad_name[1]), long_name.substr(0, 63));
  EXPECT_EQ(std::string(m->settings.pad_guid[1]), long_guid.substr(0, 39));

  // Any source but gamepad clears the pad's number, name and identifier, whatever the caller
  // passes, so no stale pad stays tied to the player.
  launcher_model_set_source(m.get(), 1, 1, 5, "ignored", "ignored");
  EXPECT_EQ(m->settings.source[1], 1);
  EXPECT_EQ(m->pad_instance[1], kLauncherNoPad);
  EXPECT_STREQ(m->pad_name[1], "");
  EXPECT_STREQ(m->settings.pad_guid[1], "");
  EXPECT_EQ(m->settings.pad_mode[1], 2);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Keyboard");

  // A negative source becomes none, and the pad set earlier is forgotten.
  launcher_model_set_source(m.get(), 3, -1, 41, "x", "y");
  EXPECT_EQ(m->settings.source[3], 0);
  EXPECT_EQ(m->pad_instance[3], kLauncherNoPad);
  EXPECT_STREQ(m->pad_name[3], "");
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 3), "None");
}

TEST(LauncherModelPlayers, MouseSourceMakesPlayerOneAKeyboardPlayer) {
  auto m = make_model();
  // Starts from a gamepad so that the switch to the mouse has pad fields to clear.
  launcher_model_set_source(m.get(), 0, 2, 9, "Pad", "guid");
  launcher_model_set_mouse_source(m.get(), 1);  // not offered
  EXPECT_EQ(m->settings.source[0], 2);
  EXPECT_EQ(m->settings.kbm_enabled, 0);
  m->mouse_offered = 1;
  // The mouse works together with the keyboard, so turning it on moves player 1 to the keyboard
  // source with digital mode as well.
  launcher_model_set_mouse_source(m.get(), 1);
  EXPECT_EQ(m->settings.source[0], 1);
  EXPECT_EQ(m->pad_instance[0], kLauncherNoPad);
  EXPECT_STREQ(m->settings.pad_guid[0], "");
  EXPECT_EQ(m->settings.pad_mode[0], 2);
  EXPECT_EQ(m->settings.kbm_enabled, 1);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");
  // Turning the mouse off leaves the keyboard as the source; the earlier gamepad does not come
  // back.
  launcher_model_set_mouse_source(m.get(), 0);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard");
}

TEST(LauncherModelPlayers, SensitivitiesAndBindsAreClamped) {
  auto m = make_model();
  // Mouse sensitivity is held between 0.01 and 0.5, so 3.0 is stored as 0.5 and -1.0 as 0.01.
  const struct {
    float set;
    float stored;
  } mouse[] = {{0.001f, 0.01f}, {3.0f, 0.5f}, {0.2f, 0.2f}, {-1.0f, 0.01f}};
  for (const auto& row : mouse) {
    launcher_model_set_mouse_sensitivity(m.get(), row.set);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, row.stored) << row.set;
  }
  launcher_model_set_gyro_sensitivity(m.get(), 2.0f);  // not offered
  EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 0.0f);
  m->gyro_offered = 1;
  // The gyro has its own range, 0.25 to 4.0, and takes no value until it is offered.
  const struct {
    float set;
    float stored;
  } gyro[] = {{0.1f, 0.25f}, {9.0f, 4.0f}, {1.5f, 1.5f}};
  for (const auto& row : gyro) {
    launcher_model_set_gyro_sensitivity(m.get(), row.set);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, row.stored) << row.set;
  }
  // There are three binds, 0 to 2. Any negative code is stored as -1, while a bind index outside
  // the range is ignored.
  launcher_model_set_mouse_bind(m.get(), 2, 7);
  EXPECT_EQ(m->settings.mouse_bind[2], 7);
  launcher_model_set_mouse_bind(m.get(), 2, -7);
  EXPECT_EQ(m->settings.mouse_bind[2], -1);
  launcher_model_set_mouse_bind(m.get(), 3, 5);
  launcher_model_set_mouse_bind(m.get(), -1, 5);
  EXPECT_EQ(m->settings.mouse_bind[0], 0);
  EXPECT_EQ(m->settings.mouse_bind[1], 0);
  launcher_model_toggle_mouse_invert_x(m.get());
  launcher_model_toggle_mouse_invert_y(m.get());
  launcher_model_toggle_mouse_invert_y(m.get());
  EXPECT_EQ(m->settings.mouse_invert_x, 1);
  EXPECT_EQ(m->settings.mouse_invert_y, 0);
  // The sum is limited, not the step: 95 + 10 gives 105 and is stored as 100, then 100 - 150 gives
  // -50 and is stored as 0.
  m->settings.deadzone_pct[4] = 95;
  launcher_model_deadzone_delta(m.get(), 4, 10);
  EXPECT_EQ(m->settings.deadzone_pct[4], 100);
  launcher_model_deadzone_delta(m.get(), 4, -150);
  EXPECT_EQ(m->settings.deadzone_pct[4], 0);
}

// Switching on takes two steps, request and confirm, and cancel leaves the setting off. Switching
// off takes effect at once without a question.
TEST(LauncherModelPlayers, SkipLauncherAsksBeforeSwitchingOn) {
  auto m = make_model();
  launcher_model_request_skip_toggle(m.get());
  EXPECT_EQ(m->skip_confirm_open, 1);
  EXPECT_EQ(m->settings.skip_launcher, 0);
  launcher_model_skip_cancel(m.get());
  EXPECT_EQ(m->skip_confirm_open, 0);
  EXPECT_EQ(m->settings.skip_launcher, 0);
  launcher_model_request_skip_toggle(m.get());
  launcher_model_skip_confirm(m.get());
  EXPECT_EQ(m->skip_confirm_open, 0);
  EXPECT_EQ(m->settings.skip_launcher, 1);
  launcher_model_request_skip_toggle(m.get());
  EXPECT_EQ(m->settings.skip_launcher, 0);
  EXPECT_EQ(m->skip_confirm_open, 0);
}

// A start returns 1; a refusal returns the button count, 24 or 12, which is one past the last
// valid input. A negative input gets the same answer as one that is too high.
TEST(LauncherModelPlayers, CaptureStartsOnlyBelowTheButtonLimit) {
  const struct {
    const char* what;
    const LauncherSystemProfile* profile;
    int input;
    int result;
    bool started;
  } rows[] = {
      {"24 on the PlayStation", &kSystemProfilePsx, 24, 24, false},
      {"23 on the PlayStation", &kSystemProfilePsx, 23, 1, true},
      {"12 without a profile", nullptr, 12, 12, false},
      {"11 without a profile", nullptr, 11, 1, true},
      {"negative", &kSystemProfilePsx, -1, 24, false},
  };
  for (const auto& row : rows) {
    auto m = make_model(row.profile);
    // Both other captures are marked as running, so the test can see that a start ends them and
    // that a refusal leaves them alone.
    m->camera_capture = m->hotkey_capture = 1;
    EXPECT_EQ(launcher_model_begin_capture(m.get(), row.input), row.result) << row.what;
    EXPECT_EQ(m->capturing, row.started ? 1 : 0) << row.what;
    if (row.started) {
      EXPECT_EQ(m->capture_index, row.input);
      EXPECT_EQ(m->capture_slot, 0);
      // A new capture starts armed, in slot 0 and listening to the keyboard.
      EXPECT_EQ(m->capture_armed, 1);
      EXPECT_EQ(m->capture_from_pad, 0);
      EXPECT_EQ(m->camera_capture, 0);
      EXPECT_EQ(m->hotkey_capture, 0);
    } else {
      EXPECT_EQ(m->camera_capture, 1) << row.what;
    }
  }
}

TEST(LauncherModelPlayers, CapturedCodesLandInTheSelectedPlayersRow) {
  auto m = make_model();
  // Captured codes go to the row of this player, here index 2, and not to player 1.
  m->selected_player = 2;
  EXPECT_EQ(launcher_model_begin_capture_slot(m.get(), 5, 1), 1);
  EXPECT_EQ(m->capture_slot, 1);
  launcher_model_set_captured_pad(m.get(), 77);  // a keyboard capture takes no pad input
  EXPECT_EQ(m->settings.pad_codes[2][5], 0);
  launcher_model_set_captured_key(m.get(), 44);
  EXPECT_EQ(m->settings.key_codes[2][5], 44);
  EXPECT_EQ(m->capturing, 1);  // stays open until the view ends it

  // The new capture replaces the open one and goes back to slot 0, although the last used slot 1.
  EXPECT_EQ(launcher_model_begin_pad_capture(m.get(), 7), 1);
  EXPECT_EQ(m->capture_slot, 0);
  launcher_model_set_captured_key(m.get(), 45);
  EXPECT_EQ(m->settings.key_codes[2][7], 0);
  launcher_model_set_captured_pad(m.get(), 12);
  EXPECT_EQ(m->settings.pad_codes[2][7], 12);

  // Out of range while a key capture runs switches it to the pad.
  launcher_model_begin_capture(m.get(), 3);
  // The refusal still has this effect: a capture is already open, so it turns to the pad but stays
  // on input 3.
  EXPECT_EQ(launcher_model_begin_pad_capture(m.get(), 30), 24);
  EXPECT_EQ(m->capture_from_pad, 1);
  EXPECT_EQ(m->capture_index, 3);
  launcher_model_cancel_capture(m.get());
  EXPECT_EQ(m->capturing, 0);
  // The same call with nothing open has no effect, so the result of 24 alone does not tell the two
  // cases apart.
  EXPECT_EQ(launcher_model_begin_pad_capture(m.get(), 30), 24);
  EXPECT_EQ(m->capturing, 0);
  EXPECT_EQ(m->capture_from_pad, 0);
  launcher_model_set_captured_key(m.get(), 46);  // nothing captures now
  EXPECT_EQ(m->settings.key_codes[2][3], 0);
}

// The view's loop in small: store a code for the current input, then advance, until the model ends
// the capture itself.
TEST(LauncherModelPlayers, MapAllForAKeyboardPlayerVisitsTheBindOrder) {
  auto m = make_model();
  m->selected_player = 1;
  m->settings.source[1] = 1;
  launcher_model_begin_map_all(m.get());
  std::vector<int> visited;
  // The limit of 30 is above the 24 inputs, so a sequence that failed to end would fail the checks
  // below instead of running for ever.
  for (int step = 0; step < 30 && m->capturing; ++step) {
    EXPECT_EQ(m->map_all_active, 1);
    EXPECT_EQ(m->capture_from_pad, 0);
    visited.push_back(m->capture_index);
    // The code is made from the input's own number, so a code stored under the wrong input is
    // noticed: input 16 must hold 116.
    launcher_model_set_captured_key(m.get(), 100 + m->capture_index);
    launcher_model_map_all_advance(m.get());
  }
  // The order is not numeric, but each input from 0 to 23 appears once; after input 3, for
  // example, the next one asked for is 16.
  const std::vector<int> order = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                  20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};
  EXPECT_EQ(visited, order);
  EXPECT_EQ(m->capturing, 0);
  EXPECT_EQ(m->map_all_active, 0);
  EXPECT_EQ(m->map_all_pos, 0);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(m->settings.key_codes[1][i], 100 + i);
  launcher_model_map_all_advance(m.get());  // ignored once it has ended
  EXPECT_EQ(m->capturing, 0);
}

TEST(LauncherModelPlayers, MapAllForAGamepadPlayerCapturesFromThePad) {
  auto m = make_model();
  launcher_model_set_source(m.get(), 0, 2, 3, "Pad", "03000000de28");
  launcher_model_begin_map_all(m.get());
  EXPECT_EQ(m->capture_from_pad, 1);
  EXPECT_EQ(m->map_all_from_pad, 1);
  // Advancing without a captured code skips input 0 and keeps listening to the pad.
  launcher_model_map_all_advance(m.get());
  EXPECT_EQ(m->capture_index, 1);
  EXPECT_EQ(m->capture_from_pad, 1);
  launcher_model_set_captured_pad(m.get(), 9);
  EXPECT_EQ(m->settings.pad_codes[0][1], 9);
  // Cancel ends the whole run, not just the input being asked for.
  launcher_model_cancel_capture(m.get());
  EXPECT_EQ(m->map_all_active, 0);
  EXPECT_EQ(m->capturing, 0);

  // Only the PlayStation profile maps all inputs.
  auto g = make_model(&kSystemProfileGenesis);
  // The Genesis profile has inputs too, but the request is ignored and no capture opens.
  launcher_model_begin_map_all(g.get());
  EXPECT_EQ(g->map_all_active, 0);
  EXPECT_EQ(g->capturing, 0);
}

TEST(LauncherModelPlayers, AssistCaptureWritesTheShortcutRows) {
  auto m = make_model();
  launcher_model_begin_assist_capture(m.get(), 0, 0);
  EXPECT_EQ(m->capturing, 0);  // not offered
  m->assist_offered = 1;
  m->assist_count = 2;
  // Row 2 is refused because assist_count is 2, which leaves rows 0 and 1.
  launcher_model_begin_assist_capture(m.get(), 2, 0);
  EXPECT_EQ(m->capturing, 0);
  launcher_model_begin_assist_capture(m.get(), 1, 0);
  EXPECT_EQ(m->assist_capture, 1);
  // The open capture decides where a code goes: here into assist_key, leaving the player's own key
  // row untouched.
  launcher_model_set_captured_key(m.get(), 58);
  EXPECT_EQ(m->settings.assist_key[1], 58);
  EXPECT_EQ(m->settings.key_codes[0][1], 0);
  // The last argument picks the device, so this capture takes pad input and ignores the keyboard.
  launcher_model_begin_assist_capture(m.get(), 0, 1);
  launcher_model_set_captured_pad(m.get(), 6);
  EXPECT_EQ(m->settings.assist_pad[0], 6);

  // Keys and pads get separate runs of numbers, so 11 can only be the key of row 1 and 20 the pad
  // of row 0.
  for (int i = 0; i < 8; ++i) {
    m->assist_key_defaults[i] = 10 + i;
    m->assist_pad_defaults[i] = 20 + i;
  }
  // The defaults replace the 58 and the 6 captured above.
  launcher_model_reset_assist_bindings(m.get());
  EXPECT_EQ(m->settings.assist_key[1], 11);
  EXPECT_EQ(m->settings.assist_pad[0], 20);
}

TEST(LauncherModelPlayers, PlayerBindingsResetFromTheDefaultsWhenThereAreAny) {
  auto m = make_model();
  m->assist_offered = 1;
  m->settings.key_codes[4][3] = 9;
  m->settings_defaults.key_codes[4][3] = 31;
  m->settings_defaults.pad_codes[4][23] = 32;
  // The defaults are filled in but has_defaults is still 0, so the call must keep the player's 9
  // and not copy them.
  launcher_model_reset_player_bindings(m.get(), 4);
  EXPECT_EQ(m->settings.key_codes[4][3], 9);
  m->has_defaults = 1;
  launcher_model_reset_player_bindings(m.get(), 4);
  EXPECT_EQ(m->settings.key_codes[4][3], 31);
  EXPECT_EQ(m->settings.pad_codes[4][23], 32);
}

// Button, hotkey and camera captures exclude each other, so one key press cannot land in two
// places.
TEST(LauncherModelPlayers, HotkeyAndCameraCapturesEndTheOthers) {
  auto m = make_model();
  launcher_model_begin_capture(m.get(), 2);
  // Hotkeys run from 0 to 15; 16 is the first value refused.
  launcher_model_begin_hk_capture(m.get(), 16);
  EXPECT_EQ(m->hotkey_capture, 0);
  launcher_model_begin_hk_capture(m.get(), 15);
  EXPECT_EQ(m->capturing, 0);
  EXPECT_EQ(m->hotkey_capture, 1);
  EXPECT_EQ(m->hotkey_index, 15);
  // Camera inputs run from 0 to 11, so 12 starts nothing.
  launcher_model_begin_camera_capture(m.get(), 12);
  EXPECT_EQ(m->camera_capture, 0);
  launcher_model_begin_camera_capture(m.get(), 11);
  EXPECT_EQ(m->hotkey_capture, 0);
  EXPECT_EQ(m->camera_capture, 1);
  EXPECT_EQ(m->camera_index, 11);
  // The exclusion works both ways: a hotkey capture ends a camera capture just as the camera ended
  // the hotkey above.
  launcher_model_begin_hk_capture(m.get(), 4);
  EXPECT_EQ(m->camera_capture, 0);
  launcher_model_cancel_hk_capture(m.get());
  EXPECT_EQ(m->hotkey_capture, 0);
  launcher_model_begin_camera_capture(m.get(), 1);
  launcher_model_cancel_camera_capture(m.get());
  EXPECT_EQ(m->camera_capture, 0);
}

}  // namespace
