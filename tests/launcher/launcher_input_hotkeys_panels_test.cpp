// The settings page's input and hotkeys panels over start-up's PlayStation
// model: which switches and hotkeys are listed, the hotkey table's columns,
// the capture a hotkey button starts, and the multitap switch.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <bit>
#include <memory>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_hotkeys_panel.h"
#include "launcher/launcher_imgui_input_panel.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_model_players.h"
#include "launcher/launcher_panel_registry.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/imgui_probe.h"
#include "tests/launcher/imgui_windows.h"
#include "tests/launcher/startup_model.h"
#include "tests/support/fixtures.h"

namespace {

// Draws the hotkeys and input panels for a start-up PlayStation model and checks them in three
// ways: the text a frame yields, ImGui's window and table internals, and the model fields that
// simulated clicks change. A test typically edits the model or the window size, draws until the
// layout has settled and then compares. The fixture owns both theme and model. The global g_th
// points at the fixture's theme from SetUp until TearDown, which clears it before the base fixture
// is torn down.
class SettingsInputPanels : public ProbeImgui {
 protected:
  void SetUp() override {
    ProbeImgui::SetUp();
    launcher_theme_for_system("psx", &th_);
    g_th = &th_;
  }
  void TearDown() override {
    g_th = nullptr;
    ProbeImgui::TearDown();
  }
  // The closure captures the fixture and looks up m_ at each draw, so a test may edit or replace
  // the model between frames, but the closure must not outlive the fixture.
  std::function<void()> hotkeys() {
    return [&] { panel_hotkeys_draw(m_.get(), &th_); };
  }
  std::function<void()> input() {
    return [&] { panel_input_draw(m_.get(), &th_); };
  }
  // The texts of the third frame: children that grow to their content settle
  // in two.
  std::string settled(const std::function<void()>& body) {
    frame(body);
    frame(body);
    return frame(body);
  }

  LauncherTheme th_{};
  // Built for two players, which leaves nothing for the input panel to switch; the input test
  // swaps in a model for four.
  std::unique_ptr<LauncherModel> m_ = launcher_startup_model(2);
};

TEST_F(SettingsInputPanels, HotkeysFollowTheProfileAndTheSolarSensor) {
  const std::string psx[] = {"Fullscreen", "Fast-forward", "Volume up", "Volume down", "FPS readout",
                             "Save states menu"};
  const std::string solar[] = {"Solar level up", "Solar level down", "Resume live solar"};
  // 0x8391 has bits 0, 4, 7, 8, 9 and 15 set, one for each of the six names above. Bit 9 is the
  // FPS readout, the index the capture test expects.
  EXPECT_EQ(hotkeys_mask(m_.get()), 0x8391u);
  EXPECT_EQ(std::popcount(hotkeys_mask(m_.get())), 6);
  std::string text = settled(hotkeys());
  for (const std::string& name : psx)
    EXPECT_NE(text.find("| " + name + " ["), std::string::npos) << name << "\n" << text;
  for (const std::string& name : solar) EXPECT_EQ(text.find(name), std::string::npos) << name;
  EXPECT_EQ(text.find("Reset"), std::string::npos) << text;

  m_->solar_offered = 1;
  EXPECT_EQ(std::popcount(hotkeys_mask(m_.get())), 9);
  text = settled(hotkeys());
  for (const std::string& name : solar)
    EXPECT_NE(text.find("| " + name + " ["), std::string::npos) << name << "\n" << text;
  // A cell's text reads "| name [ key ]", so counting " [" counts cells and would reveal an extra
  // hotkey that the name checks cannot see.
  size_t cells = 0;
  for (size_t at = text.find(" ["); at != std::string::npos; at = text.find(" [", at + 1)) ++cells;
  EXPECT_EQ(cells, 9u) << text;

  m_->solar_offered = 0;
  m_->profile = nullptr;
  // Without a profile the mask is bits 0 to 10, eleven hotkeys. Bit 15 from the PlayStation set is
  // not among them.
  EXPECT_EQ(hotkeys_mask(m_.get()), 0x7FFu);
  text = settled(hotkeys());
  cells = 0;
  for (size_t at = text.find(" ["); at != std::string::npos; at = text.find(" [", at + 1)) ++cells;
  EXPECT_EQ(cells, 11u) << text;
  EXPECT_NE(text.find("| Toggle renderer ["), std::string::npos) << text;
}

TEST_F(SettingsInputPanels, HotkeyColumnsOnePer280PixelsUpToThree) {
  // The count is the width divided by 280, rounded down and held between 1 and 3: 839 / 280 gives
  // 2, 3000 / 280 gives 10 and is cut to 3, and 10 / 280 gives 0 and is raised to 1.
  const struct {
    float width;
    int columns;
  } rows[] = {{279, 1}, {280, 1}, {560, 2}, {839, 2}, {1000, 3}, {3000, 3}, {10, 1}};
  for (const auto& r : rows) EXPECT_EQ(hotkeys_columns(r.width), r.columns) << r.width;
  // Drawn: the panel's content width is the window's less two paddings each.
  for (const auto& r : {rows[0], rows[2], rows[4]}) {
    // The three rows picked expect one, two and three columns. The extra 32 pixels make up for the
    // paddings, so the table gets the row's width.
    size_ = ImVec2(r.width + 32.0f, 600);
    settled(hotkeys());
    ImGuiWindow* child = launcher_drawn_child("hotkeys");
    ASSERT_NE(child, nullptr);
    ImGuiTable* table = drawn_table("hk", child);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ColumnsCount, r.columns) << r.width;
  }
}

TEST_F(SettingsInputPanels, HotkeyButtonStartsAndKeepsItsCapture) {
  TempDir dir;
  const std::string config = dir.file("config.ini"), keybinds = dir.file("keybinds.ini");
  launcher_binds_load(m_.get(), config.c_str(), keybinds.c_str());  // the hotkeys' default keys
  size_ = ImVec2(320, 600);  // one column: the six PlayStation hotkeys one under another
  std::string text = settled(hotkeys());
  EXPECT_NE(text.find("| FPS readout [ F ]"), std::string::npos) << text;
  ImGuiWindow* child = launcher_drawn_child("hotkeys");
  ASSERT_NE(child, nullptr);
  ImGuiTable* table = drawn_table("hk", child);
  ASSERT_NE(table, nullptr);
  // The buttons end 130 pixels after their start; probe the right end of the column.
  const float x = table->Columns[0].MinX + 40.0f + ImGui::CalcTextSize("Save states menu").x;
  // Six rows share the table's height, so 4.5 row heights down is the middle of the fifth row.
  const float row_h = (table->OuterRect.Max.y - table->OuterRect.Min.y) / 6.0f;
  const ImVec2 fps(x, table->OuterRect.Min.y + 4.5f * row_h);  // the fifth listed: FPS readout (9)
  click(hotkeys(), fps);
  EXPECT_TRUE(m_->hotkey_capture);
  EXPECT_EQ(m_->hotkey_index, 9);
  text = frame(hotkeys());
  EXPECT_NE(text.find("| FPS readout [ [ press... ] ]"), std::string::npos) << text;
  // A second click on the button that is already capturing neither cancels the capture nor moves
  // it to another hotkey.
  click(hotkeys(), fps);
  EXPECT_TRUE(m_->hotkey_capture);
  EXPECT_EQ(m_->hotkey_index, 9);
  // The capture has to end as well, because a capturing button shows its prompt in place of the
  // key name.
  m_->hotkey_key_name[9][0] = '\0';
  m_->hotkey_capture = 0;
  EXPECT_NE(frame(hotkeys()).find("| FPS readout [ (unbound) ]"), std::string::npos);
}

TEST_F(SettingsInputPanels, InputPanelOnlyWithSomethingToSwitch) {
  EXPECT_FALSE(avail_input(m_.get()));  // two players: no multitap
  auto four = launcher_startup_model(4);
  ASSERT_TRUE(avail_input(four.get()));
  m_ = std::move(four);
  std::string text = settled(input());
  EXPECT_NE(text.find("[ ] Multitap"), std::string::npos) << text;
  EXPECT_NE(text.find("[ ] Multitap analog (hack)"), std::string::npos) << text;
  EXPECT_EQ(text.find("Virtual Stylus"), std::string::npos) << text;
  // The first checkbox's box sits at the child's content start under the caption.
  ImGuiWindow* child = launcher_drawn_child("input");
  ASSERT_NE(child, nullptr);
  const ImVec2 box(child->ContentRegionRect.Min.x + 6.0f,
                   child->ContentRegionRect.Min.y + ImGui::GetTextLineHeightWithSpacing() + 8.0f);
  // The position above is only an estimate, so a span of 20 pixels is searched for the checkbox's
  // ID. The ID is made through the child window because ImGui hashes a label together with the
  // window it sits in.
  const ImVec2 found = find_item(input(), box.x, box.y - 6.0f, box.y + 14.0f, child->GetID("Multitap"));
  ASSERT_GE(found.y, 0.0f);
  click(input(), found);
  EXPECT_TRUE(launcher_model_multitap_enabled(m_.get()));
  EXPECT_EQ(launcher_model_visible_player_count(m_.get()), 4);
  EXPECT_NE(settled(input()).find("[x] Multitap"), std::string::npos);
  // Hovered long enough, the switch explains itself.
  for (int i = 0; i < 6; ++i) frame(input(), found);
  // ImGui keeps a window object after its last use, so finding the tooltip by name is not enough;
  // Active tells whether it is being drawn now.
  const bool tooltip = ImGui::FindWindowByName("##Tooltip_00") && ImGui::FindWindowByName("##Tooltip_00")->Active;
  EXPECT_TRUE(tooltip);
  // This flag alone brings in the stylus switch, which was absent from the same model's panel
  // above.
  m_->virtual_stylus_offered = 1;
  EXPECT_NE(settled(input()).find("Virtual Stylus"), std::string::npos);
}

}  // namespace
