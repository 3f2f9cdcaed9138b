// The Transfer Pak tiles and dialog, the solar sensor panel and the identity
// panel drawn headless over a test game record that offers them (start-up's
// PlayStation game offers none).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_solar_panel.h"
#include "launcher/launcher_imgui_tpak_panel.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_panel_registry.h"
#include "tests/launcher/accessory_game.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/panel_harness.h"
#include "tests/launcher/startup_model.h"

namespace {

// Draws the accessory panels in headless Dear ImGui frames and checks the drawn text, the window
// state and the model's settings. A tile does not open the Transfer Pak dialog itself: it stores a
// port in g_tpak_open_req, and the next dialog draw moves that to g_tpak_modal_slot and resets the
// request. A press is handled by a following frame, and its visible result may need one more,
// hence the repeated draws. The panels share a test game record per fixture.
bool has(const std::string& drawn, const std::string& text) { return drawn.find(text) != std::string::npos; }

// Everything the last frame drew, one text a line (a run of blanks reads as
// one): what a dialog shows, since Dear ImGui's log stops at a popup's end.
std::string drawn_lines() {
  std::string out;
  for (const DrawnText& t : imgui_drawn_texts()) {
    // A blank is dropped when the text so far already ends in one, so "a   b" becomes "a b". Each
    // text ends in a line break, so a blank that starts the next one is kept.
    for (char c : t.text)
      if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    out += '\n';
  }
  return out;
}

class AccessoryPanels : public PanelHarness {
 protected:
  void SetUp() override {
    PanelHarness::SetUp();
    // Both are globals that outlive a test; -1 means no request and no slot, since 0 is a valid
    // port.
    g_tpak_open_req = -1;
    g_tpak_modal_slot = -1;
  }
  // The dialog drawn at the window's top level; open tells whether it is.
  std::string modal_frame(bool* open = nullptr) {
    // Dear ImGui derives a popup's id from the current window, so the question whether it is open
    // has to be asked inside the frame, at the same level as the draw.
    return frame([&] {
      draw_tpak_modal(game_.get(), theme_);
      if (open) *open = ImGui::IsPopupOpen("Transfer Pak");
    });
  }
  // The first frame takes up the request and the second draws the opened dialog; drawn_lines reads
  // the last frame only.
  std::string open_dialog(int port) {
    g_tpak_open_req = port;
    modal_frame();
    modal_frame();
    return drawn_lines();
  }
  // The id is seeded by the dialog's own window, which exists only once the dialog has been drawn,
  // so open it before asking for a label.
  ImGuiID dialog_id(const char* label) { return ImGui::FindWindowByName("Transfer Pak")->GetID(label); }

  AccessoryGame game_;
};

TEST_F(AccessoryPanels, OnlyTheRecordThatOffersThemGetsThePanels) {
  auto psx = launcher_startup_model(1);
  for (const char* id : {"tpak", "solar", "identity"}) {
    const LauncherPanel* panel = launcher_panel_find(id);
    ASSERT_NE(panel, nullptr) << id;
    EXPECT_EQ(launcher_panel_available(panel, psx.get()), 0) << id;
    EXPECT_EQ(launcher_panel_available(panel, game_.get()), 1) << id;
  }
}

TEST_F(AccessoryPanels, ARequestForAPortNotOfferedClosesTheDialog) {
  bool open = false;
  // Ports count from 0 here, so 1 is the port titled "PORT 2".
  g_tpak_open_req = 1;
  modal_frame(&open);
  EXPECT_TRUE(open);
  EXPECT_EQ(g_tpak_open_req, -1);
  EXPECT_EQ(g_tpak_modal_slot, 1);
  press(dialog_id("Done"));
  // One frame handles the press on Done, and the next reports the closed state.
  modal_frame();
  modal_frame(&open);
  EXPECT_FALSE(open);

  g_tpak_open_req = 2;  // port 3 of two
  modal_frame(&open);
  modal_frame(&open);
  EXPECT_FALSE(open);
  // The slot still takes the refused port, and the request is used up, so the dialog does not try
  // again on each frame.
  EXPECT_EQ(g_tpak_modal_slot, 2);
  EXPECT_EQ(g_tpak_open_req, -1);
}

TEST_F(AccessoryPanels, TilesOpenTheDialogOnTheirPort) {
  const auto panel = [&] { return frame([&] { panel_tpak_draw(game_.get(), &theme_); }); };
  std::string drawn = panel();
  EXPECT_TRUE(has(drawn, "Empty")) << drawn;
  EXPECT_TRUE(has(drawn, "Insert...")) << drawn;
  ImGuiWindow* tile = launcher_drawn_child("tpp1");
  ASSERT_NE(tile, nullptr);
  EXPECT_NE(launcher_drawn_child("tpc0"), nullptr);
  press(item_id(tile, {1}, "cart_hit"));
  panel();
  EXPECT_EQ(g_tpak_open_req, 1);
  // This test never draws the dialog, so nothing consumes the request and it is cleared by hand
  // before the next press.
  g_tpak_open_req = -1;
  launcher_model_set_tpak_rom(game_.get(), 0, "/roms/good.gb");
  drawn = panel();
  EXPECT_TRUE(has(drawn, "POCKET MONSTERS")) << drawn;
  EXPECT_TRUE(has(drawn, "Configure")) << drawn;
  press(item_id(launcher_drawn_child("tpp0"), {0}, "Configure"));
  panel();
  EXPECT_EQ(g_tpak_open_req, 0);
  // Addresses are compared, so this checks which shared texture is picked: the accepted cartridge
  // and the empty port get different ones.
  EXPECT_EQ(&tpak_cart_texture(game_.get(), 0), &g_cart[2]);
  EXPECT_EQ(&tpak_cart_texture(game_.get(), 1), &g_cart[0]);
}

TEST_F(AccessoryPanels, AcceptedCartridgeShowsTitleAndTrainerRefusedOneItsFileName) {
  const struct {
    const char* rom;
    const char* title;
    const char* trainer;
  } rows[] = {{"/roms/idgood.gb", "POCKET MONSTERS", "Trainer RED \xC2\xB7 ID 04321"},
              {"/roms/good.gb", "POCKET MONSTERS", "Trainer RED"},
              {"/roms/refused.gbc", "refused.gbc", "No save data"}};
  for (const auto& r : rows) {
    launcher_model_set_tpak_rom(game_.get(), 1, r.rom);
    const std::string drawn = open_dialog(1);
    EXPECT_TRUE(has(drawn, r.title)) << r.rom << ": " << drawn;
    // The line breaks on both sides demand a whole line: "Trainer RED" alone must not be satisfied
    // by "Trainer RED" followed by an ID.
    EXPECT_TRUE(has(drawn, std::string("\n") + r.trainer + "\n")) << drawn;
    EXPECT_TRUE(has(drawn, "TRANSFER PAK \xC2\xB7 PORT 2")) << drawn;
    EXPECT_TRUE(has(drawn, "Change cartridge...")) << drawn;
  }
  launcher_model_clear_tpak(game_.get(), 1);
  const std::string empty = open_dialog(1);
  EXPECT_TRUE(has(empty, "No cartridge inserted")) << empty;
  EXPECT_TRUE(has(empty, "Insert cartridge...")) << empty;
}

TEST_F(AccessoryPanels, UseDefaultClearsTheSavePath) {
  launcher_model_set_tpak_rom(game_.get(), 0, "/roms/good.gb");
  launcher_model_set_tpak_save(game_.get(), 0, "/saves/red.sav");
  std::string drawn = open_dialog(0);
  EXPECT_TRUE(has(drawn, "red.sav")) << drawn;
  EXPECT_FALSE(has(drawn, "Default (runtime chooses)")) << drawn;
  press(dialog_id("Use default"));
  modal_frame();
  modal_frame();
  drawn = drawn_lines();
  // Clearing leaves an empty path in the settings, and the dialog words that as the runtime's
  // choice. The dialog stays open, so the next press needs no new request.
  EXPECT_STREQ(game_.get()->settings.tpak_save[0], "");
  EXPECT_TRUE(has(drawn, "Default (runtime chooses)")) << drawn;
  press(dialog_id("Remove cartridge"));
  modal_frame();
  EXPECT_STREQ(game_.get()->settings.tpak_rom[0], "");
}

// Through the launcher frame: the controller view's Transfer Pak tile asks
// for the dialog and the frame draws it.
TEST_F(AccessoryPanels, TheFrameDrawsTheDialogTheConfigurationTileAsksFor) {
  const auto ui = [&] {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1100, 880);
    ImGui::NewFrame();
    draw_ui(game_.get(), theme_, 1100);
    ImGui::Render();
  };
  launcher_model_open_config(game_.get(), 0);
  for (int i = 0; i < 3; ++i) ui();
  ImGuiWindow* tile = launcher_drawn_child("cfg_tpak");
  ASSERT_NE(tile, nullptr);
  ImGuiWindow* dialog = ImGui::FindWindowByName("Transfer Pak");
  // Dear ImGui keeps a window's record after it stops being drawn, so both a missing record and an
  // inactive one mean that the dialog is not shown.
  EXPECT_TRUE(dialog == nullptr || !dialog->Active);
  press(item_id(tile, {0}, "Insert..."));
  ui();
  ui();
  ui();
  dialog = ImGui::FindWindowByName("Transfer Pak");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->Active);
  EXPECT_EQ(g_tpak_modal_slot, 0);
  EXPECT_EQ(dialog->Size.x, 440.0f);
}

class SolarPanel : public PanelHarness {
 protected:
  std::string draw() { return frame([&] { panel_solar_draw(game_.get(), &theme_); }); }
  // The buttons live in the child window "solar", so a draw must come before any id is asked for.
  ImGuiID id(const char* label) { return launcher_drawn_child("solar")->GetID(label); }
  AccessoryGame game_;
};

TEST_F(SolarPanel, FixedReplacesTheLiveRowsWithTheLevelSlider) {
  game_.get()->settings.solar_source = 0;
  // The step is set while the source is still live, so the slider's later "3 / 8" shows that
  // switching keeps it.
  game_.get()->settings.solar_manual_step = 3;
  std::string drawn = draw();
  for (const char* row : {"Postal code", "Country", "Full sun"}) EXPECT_TRUE(has(drawn, row)) << row << drawn;
  EXPECT_FALSE(has(drawn, "Level")) << drawn;
  EXPECT_TRUE(has(drawn, "Live \xE2\x9C\x93")) << drawn;
  // The id hashes the full label; the part from "##" on is not drawn.
  press(id("Fixed##solarfixed"));
  draw();
  // The earlier draw handles the press, and this one lays out the rows for the new source.
  drawn = draw();
  EXPECT_EQ(game_.get()->settings.solar_source, 1);
  EXPECT_TRUE(has(drawn, "Level")) << drawn;
  EXPECT_TRUE(has(drawn, "3 / 8")) << drawn;
  EXPECT_TRUE(has(drawn, "Fixed \xE2\x9C\x93")) << drawn;
  for (const char* row : {"Postal code", "Country", "Full sun"}) EXPECT_FALSE(has(drawn, row)) << row << drawn;
}

TEST_F(SolarPanel, NoFullSunShowsAndEdits900AndEmptyFieldsTheirPlaceholders) {
  game_.get()->settings.solar_full_sun = 0;
  // A stored 0 counts as no value and is shown as 900; the 1000 set below is shown as it is.
  EXPECT_EQ(solar_full_sun_shown(game_.get()), 900);
  const std::string drawn = draw();
  EXPECT_TRUE(has(drawn, "900 W/m\xC2\xB2")) << drawn;
  EXPECT_TRUE(has(drawn, "(not set \xE2\x80\x94 sensor stays dark)")) << drawn;
  EXPECT_TRUE(has(drawn, "us")) << drawn;
  game_.get()->settings.solar_full_sun = 1000;
  EXPECT_TRUE(has(draw(), "1000 W/m\xC2\xB2"));
}

TEST_F(SolarPanel, EnterSavesThePostalCodeAndCancelKeepsTheStoredOne) {
  ImGuiIO& io = ImGui::GetIO();
  // Maps Enter to entry 13 of KeysDown, without which setting that entry below would not reach the
  // field as Enter.
  io.KeyMap[ImGuiKey_Enter] = 13;
  std::snprintf(game_.get()->settings.solar_zip, sizeof game_.get()->settings.solar_zip, "%s", "10115");
  const auto body = [&] { panel_solar_draw(game_.get(), &theme_); };
  // Edit, click into the field, type.
  const auto edit_and_type = [&](const char* typed) {
    draw();
    press(id("Edit"));
    draw();
    // Scans down the line x = 160 from y = 0 to 200 for the field, and a negative y means not
    // found. A failed ASSERT leaves only this lambda, not the test.
    const ImVec2 at = find_item(body, 160.0f, 0.0f, 200.0f, id("##solarzip"));
    ASSERT_GE(at.y, 0.0f);
    click(body, at);
    // The characters wait in the input queue until the next frame, and go to the field only
    // because the click gave it focus.
    io.AddInputCharactersUTF8(typed);
    draw();
  };
  edit_and_type("9");
  press(id("Cancel"));
  draw();
  EXPECT_STREQ(game_.get()->settings.solar_zip, "10115");
  EXPECT_TRUE(has(draw(), "10115"));

  // The result 101157 is the stored code plus this 7; had the cancelled 9 survived in the edit
  // buffer, it would be there too.
  edit_and_type("7");
  io.KeysDown[13] = true;
  draw();
  // Releasing the key keeps Enter from staying down in later frames.
  io.KeysDown[13] = false;
  draw();
  EXPECT_STREQ(game_.get()->settings.solar_zip, "101157");
  EXPECT_TRUE(has(draw(), "101157"));
}

class IdentityPanel : public PanelHarness {
 protected:
  AccessoryGame game_;
};

TEST_F(IdentityPanel, EmptyNameShowsTheHintAndTheNote) {
  frame([&] { panel_identity_draw(game_.get(), &theme_); });
  // The finder returns null when no text matches, so the checks below are for presence or absence.
  // The hint must vanish once a name is set.
  const std::vector<DrawnText> texts = imgui_drawn_texts();
  EXPECT_NE(imgui_find_drawn(texts, "console default"), nullptr);
  EXPECT_NE(imgui_find_drawn(texts, "Player name"), nullptr);
  EXPECT_NE(imgui_find_drawn(texts, "Shown to other players in online rooms."), nullptr);
  std::snprintf(game_.get()->settings.online_name, sizeof game_.get()->settings.online_name, "%s", "Mika");
  frame([&] { panel_identity_draw(game_.get(), &theme_); });
  const std::vector<DrawnText> named = imgui_drawn_texts();
  EXPECT_EQ(imgui_find_drawn(named, "console default"), nullptr);
  EXPECT_NE(imgui_find_drawn(named, "Mika"), nullptr);
}

}  // namespace
