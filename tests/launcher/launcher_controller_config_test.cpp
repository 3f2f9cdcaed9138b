// The controller configuration view drawn headless: which sections a game's
// offers and the selected player give (start-up's PlayStation game and a test
// record that offers mouse, gyro, Zapper, Transfer Pak and a camera mod), the
// rename dialog's OK rule, and the gyro meter's output, status and needle.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui_controller_config.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_model_players.h"
#include "launcher/launcher_panel_registry.h"
#include "tests/launcher/accessory_game.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/panel_harness.h"
#include "tests/launcher/startup_model.h"
#include "tests/support/fixtures.h"

namespace {

bool has(const std::string& drawn, const std::string& text) { return drawn.find(text) != std::string::npos; }

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int count_of(const std::string& drawn, const std::string& text) {
  int n = 0;
  for (size_t at = drawn.find(text); at != std::string::npos; at = drawn.find(text, at + 1)) ++n;
  return n;
}

// Each test builds a model, loads the binding stores from the temp folder and draws the one
// registered panel. It then judges the frame by the text that draw() returns and by the child
// windows that sections() finds.
class ControllerConfig : public PanelHarness {
 protected:
  void SetUp() override {
    PanelHarness::SetUp();
    config_ = dir_.file("config.ini");
    keybinds_ = dir_.file("keybinds.ini");
    // The panel reads the connected pads from the globals g_pads and g_pad_count. They outlive a
    // test, so the count is cleared on both sides of it.
    g_pad_count = 0;
  }
  void TearDown() override {
    g_pad_count = 0;
    PanelHarness::TearDown();
  }
  std::string draw(LauncherModel* m) {
    return frame([&] {
      const LauncherPanel* panel = launcher_panel_find("controller_config");
      panel->draw(m, &theme_);
    });
  }
  // Reports on the frame drawn last, so draw() comes first. The names come back in the order of
  // this list, not by their place on screen, and a child window missing from the list goes
  // unnoticed.
  std::vector<std::string> sections() {
    std::vector<std::string> out;
    for (const char* name : {"cfg_src", "cfg_tpak", "cfg_mouse", "cfg_motion", "cfg_camera", "cfg_binds",
                             "cfg_zapper", "cfg_assist_binds"})
      if (launcher_drawn_child(name)) out.push_back(name);
    return out;
  }

  TempDir dir_;
  std::string config_, keybinds_;  // the binding glue keeps their pointers
};

TEST_F(ControllerConfig, ThePlayStationGameGetsSourceBindingsAndHostShortcuts) {
  auto m = launcher_startup_model(1);
  launcher_binds_load(m.get(), config_.c_str(), keybinds_.c_str());
  const std::string drawn = draw(m.get());
  // Comparing the whole list also shows that mouse, gyro, Zapper, Transfer Pak and camera stay
  // away from a game that does not offer them.
  EXPECT_EQ(sections(), (std::vector<std::string>{"cfg_src", "cfg_binds", "cfg_assist_binds"}));
  EXPECT_TRUE(has(drawn, "CONTROLLER - PLAYER 1")) << drawn;
  EXPECT_TRUE(has(drawn, "HOST SHORTCUTS")) << drawn;
  EXPECT_TRUE(has(drawn, "(keyboard and controller)")) << drawn;
}

TEST_F(ControllerConfig, SectionsFollowTheOffersAndTheSelectedPlayer) {
  AccessoryGame game;
  // A camera feature counts when both of its flags are set, so only the third one brings the
  // camera section.
  game.mods.features = {{0, 1}, {1, 0}, {1, 1}};
  LauncherModel* m = game.get();
  launcher_binds_load(m, config_.c_str(), keybinds_.c_str());
  ASSERT_EQ(m->settings.source[0], LAUNCHER_SOURCE_KEYBOARD);  // the mouse's first use
  m->settings.source[1] = LAUNCHER_SOURCE_GAMEPAD;
  // Player 1 on the keyboard gets all eight sections, and a gamepad takes the mouse away. Player
  // 2, on a gamepad, has no mouse although source0 is the keyboard, because the selected player's
  // own source decides; motion and camera are missing there too.
  const struct {
    int player, source0;
    std::vector<std::string> shown;
  } rows[] = {
      {0, LAUNCHER_SOURCE_KEYBOARD,
       {"cfg_src", "cfg_tpak", "cfg_mouse", "cfg_motion", "cfg_camera", "cfg_binds", "cfg_zapper", "cfg_assist_binds"}},
      {0, LAUNCHER_SOURCE_GAMEPAD,
       {"cfg_src", "cfg_tpak", "cfg_motion", "cfg_camera", "cfg_binds", "cfg_zapper", "cfg_assist_binds"}},
      {1, LAUNCHER_SOURCE_KEYBOARD, {"cfg_src", "cfg_tpak", "cfg_binds", "cfg_zapper", "cfg_assist_binds"}},
  };
  for (const auto& r : rows) {
    m->selected_player = r.player;
    m->settings.source[0] = r.source0;
    draw(m);
    EXPECT_EQ(sections(), r.shown) << r.player << " " << r.source0;
  }
  // A mouse bind past the profile's buttons previews "None".
  m->selected_player = 0;
  m->settings.source[0] = LAUNCHER_SOURCE_KEYBOARD;
  // Of the three binds, 99 is too large and -1 is negative, so both preview "None" and the count
  // below is 2. The 1 in between shows that button's name.
  m->settings.mouse_bind[0] = 99;
  m->settings.mouse_bind[1] = 1;
  m->settings.mouse_bind[2] = -1;
  const std::string drawn = draw(m);
  EXPECT_EQ(count_of(drawn, "None"), 2) << drawn;
  EXPECT_TRUE(has(drawn, m->profile->pad_buttons[1].name)) << drawn;
  // A keyboard player other than the first also gets the mouse rows.
  m->settings.source[1] = LAUNCHER_SOURCE_KEYBOARD;
  m->selected_player = 1;
  draw(m);
  EXPECT_NE(launcher_drawn_child("cfg_mouse"), nullptr);
  // The mouse follows the player's source, while the gyro section stays with the first player.
  EXPECT_EQ(launcher_drawn_child("cfg_motion"), nullptr);
}

TEST_F(ControllerConfig, OneCameraSectionForTheFirstEnabledCameraFeature) {
  AccessoryGame game;
  LauncherModel* m = game.get();
  launcher_binds_load(m, config_.c_str(), keybinds_.c_str());
  // The index is the feature's position in the mod list: in the third row positions 0 and 1 each
  // lack a flag, so the answer is 2. A further enabled feature adds no second section.
  const struct {
    std::vector<std::pair<int, int>> features;
    int index, sections;
  } rows[] = {{{{1, 1}, {1, 1}}, 0, 1},
              {{{0, 1}, {1, 0}}, -1, 0},
              {{{1, 0}, {0, 1}, {1, 1}, {1, 1}}, 2, 1},
              {{}, -1, 0}};
  for (const auto& r : rows) {
    // The same model is drawn again with new features, so the panel has to ask the provider in
    // each frame instead of keeping an earlier answer.
    game.mods.features = r.features;
    EXPECT_EQ(camera_feature_index(&game.provider), r.index);
    const std::string drawn = draw(m);
    EXPECT_EQ(harness_child_count("cfg_camera"), r.sections);
    EXPECT_EQ(count_of(drawn, "Reset Camera Bindings"), r.sections) << drawn;
    EXPECT_EQ(count_of(drawn, "Toggle Voxel 3D"), r.sections);
  }
  // A provider whose callbacks are all null and a null provider both mean that there is no camera
  // feature.
  CorvaneLauncherCModProvider no_features{};
  EXPECT_EQ(camera_feature_index(&no_features), -1);
  EXPECT_EQ(camera_feature_index(nullptr), -1);
}

TEST_F(ControllerConfig, GyroOutputIsScaledNegatedAndClamped) {
  // The output is rate x sensitivity x -128, held within 1536 either way: -0.5 x 2 x -128 = 128,
  // while 20 x 1 x -128 = -2560 becomes -1536.
  const struct {
    float rate, sensitivity, output;
  } rows[] = {{20.0f, 1.0f, -1536.0f}, {-0.5f, 2.0f, 128.0f}, {-20.0f, 4.0f, 1536.0f}, {0.0f, 1.0f, 0.0f},
              {1.0f, 0.25f, -32.0f}};
  for (const auto& r : rows) EXPECT_EQ(gyro_meter_output(r.rate, r.sensitivity), r.output) << r.rate;

  AccessoryGame game;
  LauncherModel* m = game.get();
  m->settings.source[0] = LAUNCHER_SOURCE_GAMEPAD;
  // Instance 7 is the second pad, so a reading that simply took the first would show "Other" and a
  // different output.
  m->pad_instance[0] = 7;
  m->settings.gyro_sensitivity = 2.0f;
  LauncherGamepadInfo pads[2] = {{3, "Other", "aaaa", 1, 5.0f}, {7, "Motion Pad", "bbbb", 1, -0.5f}};
  GyroReading r = gyro_reading(m, pads, 2);
  EXPECT_TRUE(r.pad_found && r.has_gyro);
  EXPECT_EQ(r.output, 128.0f);
  EXPECT_STREQ(r.status, "Motion Pad");
  // Found by its GUID when no instance is known; a pad without a gyro reads 0.
  m->pad_instance[0] = kLauncherNoPad;
  std::snprintf(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], "%s", "aaaa");
  // The rate of 5.0 stays in the record. Used by mistake it would give 5 x 2 x -128 = -1280, so
  // the 0 below shows that the flag is looked at first.
  pads[0].gyro_valid = 0;
  r = gyro_reading(m, pads, 2);
  EXPECT_TRUE(r.pad_found);
  EXPECT_FALSE(r.has_gyro);
  EXPECT_EQ(r.output, 0.0f);
  EXPECT_STREQ(r.status, "Selected controller has no gyro sensor");
  // The GUID still matches a pad in the list, but a keyboard player has no pad to read.
  m->settings.source[0] = LAUNCHER_SOURCE_KEYBOARD;
  r = gyro_reading(m, pads, 2);
  EXPECT_FALSE(r.pad_found);
  EXPECT_STREQ(r.status, "No gyro controller detected");
}

TEST_F(ControllerConfig, TheMeterShowsTheReadingAndItsNeedleColour) {
  AccessoryGame game;
  LauncherModel* m = game.get();
  launcher_binds_load(m, config_.c_str(), keybinds_.c_str());
  const ImU32 ok = theme_u32(theme_.ok), warn = theme_u32(theme_.warn);
  // No pad.
  std::string drawn = draw(m);
  EXPECT_TRUE(has(drawn, "No gyro controller detected")) << drawn;
  EXPECT_TRUE(has(drawn, "Output +0 / 1536   Sensor +0.00 rad/s")) << drawn;
  ImGuiWindow* motion = launcher_drawn_child("cfg_motion");
  ASSERT_NE(motion, nullptr);
  // The needle is recognised by counting vertices of its colour. This works as long as nothing
  // else in the section is drawn in the theme's ok or warn colour.
  EXPECT_GT(harness_vertices(motion, warn), 0);
  EXPECT_EQ(harness_vertices(motion, ok), 0);
  // Player 1's pad turning at 20 rad/s pins the output at -1536.
  m->settings.source[0] = LAUNCHER_SOURCE_GAMEPAD;
  m->pad_instance[0] = 9;
  m->settings.gyro_sensitivity = 1.0f;
  g_pads[0] = LauncherGamepadInfo{9, "Motion Pad", "cccc", 1, 20.0f};
  g_pad_count = 1;
  drawn = draw(m);
  EXPECT_TRUE(has(drawn, "Motion Pad")) << drawn;
  EXPECT_TRUE(has(drawn, "Output -1536 / 1536   Sensor +20.00 rad/s")) << drawn;
  // The window is looked up again after the new frame, so that the vertices counted belong to the
  // second drawing.
  motion = launcher_drawn_child("cfg_motion");
  EXPECT_GT(harness_vertices(motion, ok), 0);
  EXPECT_EQ(harness_vertices(motion, warn), 0);
}

TEST_F(ControllerConfig, RenameOkIsDisabledWhileTheNameIsEmpty) {
  auto m = launcher_startup_model(1);
  launcher_binds_load(m.get(), config_.c_str(), keybinds_.c_str());
  m->settings.source[0] = LAUNCHER_SOURCE_GAMEPAD;
  std::snprintf(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], "%s", "03000000de280000ff11000001000000");
  // One character long on purpose: a single backspace further down empties the field.
  std::snprintf(m->pad_name[0], sizeof m->pad_name[0], "%s", "X");
  ImGuiIO& io = ImGui::GetIO();
  // ImGui finds keys through this map, so slots 8 and 13 of KeysDown act as Backspace and Enter
  // from here on.
  io.KeyMap[ImGuiKey_Backspace] = 8;
  io.KeyMap[ImGuiKey_Enter] = 13;
  const auto body = [&] { launcher_panel_find("controller_config")->draw(m.get(), &theme_); };
  draw(m.get());
  // The button's ID is hashed from its child window's, so the view must have been drawn once
  // before the ID can be worked out.
  press(launcher_drawn_child("cfg_src")->GetID("Rename Gamepad"));
  // Two frames let the press be taken and the dialog be drawn before it is looked up.
  draw(m.get());
  draw(m.get());
  ImGuiWindow* modal = ImGui::FindWindowByName("Rename Gamepad##rename_pad_modal");
  ASSERT_NE(modal, nullptr);
  ASSERT_TRUE(modal->Active);
  // A disabled button is drawn with a lower alpha. -1 stands for no OK text at all, which keeps
  // "dimmed" apart from "missing" in the checks below.
  const auto ok_alpha = [&] {
    const DrawnText* ok = imgui_find_drawn(imgui_drawn_texts(), "OK");
    return ok ? static_cast<int>(ok->alpha()) : -1;
  };
  EXPECT_EQ(ok_alpha(), 255);
  // Empty the field: click into it (after its text), one backspace.
  const ImVec2 at =
      find_item(body, modal->Pos.x + modal->Size.x * 0.5f, modal->Pos.y, modal->Pos.y + modal->Size.y,
                modal->GetID("##rename_pad"));
  ASSERT_GE(at.y, 0.0f);
  click(body, at);
  // Down for one frame and up for the next makes one key press; the second frame also draws OK in
  // its new state.
  io.KeysDown[8] = true;
  draw(m.get());
  io.KeysDown[8] = false;
  draw(m.get());
  EXPECT_LT(ok_alpha(), 255);
  EXPECT_GE(ok_alpha(), 0);
  // Neither OK nor Enter renames with an empty name.
  press(modal->GetID("OK"));
  draw(m.get());
  io.KeysDown[13] = true;
  draw(m.get());
  io.KeysDown[13] = false;
  draw(m.get());
  EXPECT_TRUE(modal->Active);
  EXPECT_STREQ(m->pad_name[0], "X");
  // A name enables OK, which renames and closes.
  click(body, at);
  // Typed characters are queued for the next frame and go to the active field, hence the click
  // before and the draw after.
  io.AddInputCharactersUTF8("Arcade Stick");
  draw(m.get());
  EXPECT_EQ(ok_alpha(), 255);
  press(modal->GetID("OK"));
  // The first frame handles the press and closes the dialog; the second is drawn without it, which
  // clears Active.
  draw(m.get());
  draw(m.get());
  EXPECT_FALSE(modal->Active);
  EXPECT_STREQ(m->pad_name[0], "Arcade Stick");
}

}  // namespace
