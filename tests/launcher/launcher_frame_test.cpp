// The launcher frame drawn headless (a Dear ImGui context without a window or
// renderer): header buttons found by hovering where the layout rules put
// them, clicks through the real launcher model, the dashboard and settings
// columns measured on their child windows, and the mods view over a fake mod
// provider.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/launcher_callbacks.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_setup.h"
#include "launcher/launcher_model_init.h"
#include "tests/launcher/imgui_context.h"
#include "tests/launcher/imgui_windows.h"

namespace {

constexpr float kWindowH = 880.0f;
constexpr float kHoverY = 24.0f + 6.0f + 17.0f;  // inside the view buttons' row

struct FakeMods {
  static inline int failed = 0;
  static inline int failed_gets = 0;
  static int count(void*) { return 0; }
  static int get(void*, int, CorvaneLauncherCModFeature*) { return 0; }
  static int option_get(void*, const char*, const char*, int, CorvaneLauncherCModOption*) { return 0; }
  static int enable(void*, const char*, const char*, int) { return 1; }
  static int set_option(void*, const char*, const char*, const char*, const char*) { return 1; }
  static int failed_count(void*) { return failed; }
  static int failed_get(void*, int index, void* record) {
    ++failed_gets;
    std::snprintf(static_cast<char*>(record) + 4 + 192, 704, "mods/broken_%d.zip", index);
    return 1;
  }

  static CorvaneLauncherCModProvider full() {
    CorvaneLauncherCModProvider p{};
    p.feature_count = count;
    p.feature_get = get;
    p.feature_option_get = option_get;
    p.feature_enable = enable;
    p.feature_set_option = set_option;
    p.failed_package_count = failed_count;
    p.failed_package_get = failed_get;
    return p;
  }
};

class LauncherFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = test_imgui_context(1.0f / 60.0f);
    launcher_theme_for_system("psx", &theme_);
    launcher_imgui_apply_style(theme_);
    g_th = &theme_;
    info_.title = "Frame Test";
    info_.console_name = "PLAYSTATION";
    info_.player_count = 2;
  }
  void TearDown() override {
    g_th = nullptr;
    ImGui::DestroyContext(ctx_);
  }

  LauncherModel& make_model() {
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), &settings_, &info_, nullptr);
    return *model_;
  }

  // One frame with the mouse at (x, y), the left button held or not.
  void frame(int window_w = 1100, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(window_w), kWindowH);
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    draw_ui(model_.get(), theme_, window_w);
    ImGui::Render();
  }
  // Settles the layout, then hovers (x, y) and returns the hovered item.
  ImGuiID hovered_at(float x, float y) {
    frame();
    frame(1100, ImVec2(x, y));
    frame(1100, ImVec2(x, y));
    return GImGui->HoveredId;
  }
  // Children that grow to their content take two frames to settle.
  void settle(int window_w = 1100) {
    for (int i = 0; i < 3; ++i) frame(window_w);
  }
  void click(float x, float y) {
    frame(1100, ImVec2(x, y));
    frame(1100, ImVec2(x, y), true);
    frame(1100, ImVec2(x, y), false);
  }

  static ImGuiID main_id(const char* label) {
    ImGuiWindow* w = ImGui::FindWindowByName("##launcher");
    return w ? w->GetID(label) : ~0u;
  }
  // Whether the item hovered at (x, y) is the main window's item label.
  bool hovers(float x, float y, const char* label) {
    const ImGuiID hovered = hovered_at(x, y);
    return hovered == main_id(label);
  }
  static ImGuiWindow* child(const char* name) { return launcher_drawn_child(name); }

  // The content region's right edge: the window minus its padding.
  float right_edge() const { return 1100.0f - theme_.space_lg; }

  ImGuiContext* ctx_ = nullptr;
  LauncherTheme theme_{};
  CorvaneLauncherCGameInfo info_{};
  CorvaneLauncherCSettings settings_{};
  std::unique_ptr<LauncherModel> model_;
};

ImU32 u32(const LauncherColor& c, float alpha_scale = 1.0f) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

TEST_F(LauncherFrame, BackgroundGradientAccentBandAndScanlines) {
  make_model();
  frame();
  // Three rectangles of corners top-left, top-right, bottom-right,
  // bottom-left: bg to bg_mid down to 42 % of the height, back to bg at the
  // bottom, and the 90-px accent band fading out.
  const ImDrawList* bg = ImGui::GetBackgroundDrawList();
  ASSERT_EQ(bg->VtxBuffer.Size, 12);
  const float mid = kWindowH * 0.42f;
  const struct {
    float top, bottom;
    ImU32 top_col, bottom_col;
  } rects[] = {{0.0f, mid, u32(theme_.bg), u32(theme_.bg_mid)},
               {mid, kWindowH, u32(theme_.bg_mid), u32(theme_.bg)},
               {0.0f, 90.0f, u32(theme_.accent, 0.1f), u32(theme_.accent, 0.0f)}};
  for (int r = 0; r < 3; ++r) {
    const ImDrawVert* v = &bg->VtxBuffer[r * 4];
    EXPECT_EQ(v[0].pos.x, 0.0f);
    EXPECT_EQ(v[2].pos.x, 1100.0f);
    EXPECT_FLOAT_EQ(v[0].pos.y, rects[r].top) << r;
    EXPECT_FLOAT_EQ(v[2].pos.y, rects[r].bottom) << r;
    EXPECT_EQ(v[0].col, rects[r].top_col) << r;
    EXPECT_EQ(v[1].col, rects[r].top_col) << r;
    EXPECT_EQ(v[2].col, rects[r].bottom_col) << r;
    EXPECT_EQ(v[3].col, rects[r].bottom_col) << r;
  }
  EXPECT_EQ(ImGui::GetForegroundDrawList()->VtxBuffer.Size, 0);  // the psx theme has no scanlines
  theme_.scanlines = 1;
  frame();
  EXPECT_GT(ImGui::GetForegroundDrawList()->VtxBuffer.Size, 0);
  EXPECT_EQ(ImGui::GetForegroundDrawList()->VtxBuffer[0].col, u32(theme_.scanline_color));
}

TEST_F(LauncherFrame, HeaderButtonsFollowTheModelsOffers) {
  CorvaneLauncherCModProvider provider = FakeMods::full();
  const struct {
    bool mods, assist, credits;
    std::vector<const char*> labels;
  } rows[] = {
      {false, false, false, {"Settings"}},
      {true, false, false, {"Settings", "Mods"}},
      {false, true, true, {"Settings", "Assist Tools", "Credits"}},
      {true, true, true, {"Settings", "Mods", "Assist Tools", "Credits"}},
  };
  for (const auto& row : rows) {
    info_.mod_provider = row.mods ? &provider : nullptr;
    info_.assist_tools_offered = row.assist ? 1 : 0;
    info_.credits_text = row.credits ? "Made by the test." : nullptr;
    make_model();
    const float n = static_cast<float>(row.labels.size());
    const float start = right_edge() - (n - 1.0f) * 6.0f - n * 110.0f;
    SCOPED_TRACE(row.labels.size());
    for (size_t i = 0; i < row.labels.size(); ++i) {
      const float left = start + static_cast<float>(i) * 116.0f;
      EXPECT_TRUE(hovers(left + 0.5f, kHoverY, row.labels[i])) << row.labels[i];
      EXPECT_TRUE(hovers(left + 109.5f, kHoverY, row.labels[i])) << row.labels[i];
    }
    EXPECT_EQ(hovered_at(start - 0.5f, kHoverY), 0u);
    EXPECT_EQ(hovered_at(right_edge() + 0.5f, kHoverY), 0u);
  }
  // All four: the row starts at the right edge - 458.
  EXPECT_EQ(right_edge() - 3.0f * 6.0f - 4.0f * 110.0f, right_edge() - 458.0f);
}

TEST_F(LauncherFrame, ClickingAViewButtonSwitchesTheView) {
  info_.credits_text = "Made by the test.";
  LauncherModel& m = make_model();
  frame();
  click(right_edge() - 55.0f, kHoverY);  // "Credits", the last of two
  EXPECT_EQ(m.view, LAUNCHER_VIEW_CREDITS);
  click(right_edge() - 55.0f, kHoverY);  // "< Back"
  EXPECT_EQ(m.view, LAUNCHER_VIEW_DASHBOARD);
  click(right_edge() - 116.0f - 55.0f, kHoverY);  // "Settings"
  EXPECT_EQ(m.view, LAUNCHER_VIEW_SETTINGS);
}

TEST_F(LauncherFrame, NetplayViewShowsBackAndThePlayerNameButton) {
  CorvaneLauncherCNetplayCallbacks netplay{};
  info_.netplay_offered = 1;
  info_.netplay_callbacks = &netplay;
  LauncherModel& m = make_model();
  ASSERT_TRUE(m.netplay_offered);
  launcher_model_set_view(&m, LAUNCHER_VIEW_NETPLAY);
  m.name_prompted = 1;  // the lobby view's forced name prompt was shown already; it would cover the header
  const float name_left = right_edge() - 110.0f - 6.0f - 170.0f;
  EXPECT_TRUE(hovers(right_edge() - 109.5f, kHoverY, "< Back"));
  EXPECT_TRUE(hovers(name_left + 0.5f, kHoverY, "Set player name##np_player_name"));
  EXPECT_TRUE(hovers(name_left + 169.5f, kHoverY, "Set player name##np_player_name"));
  EXPECT_EQ(hovered_at(name_left - 0.5f, kHoverY), 0u);
  std::strcpy(m.player_name_copy, "stale");
  click(name_left + 85.0f, kHoverY);
  EXPECT_TRUE(m.player_name_modal_open);
  EXPECT_STREQ(m.player_name_copy, "");
  m.player_name_modal_open = 0;  // the prompt is modal: closed, the header takes the mouse again
  // A set name is the button's text.
  std::strcpy(m.settings.player_name, "Ann");
  EXPECT_TRUE(hovers(name_left + 85.0f, kHoverY, "Ann##np_player_name"));
  // Other views without netplay: "< Back" alone.
  m.netplay_offered = 0;
  EXPECT_EQ(hovered_at(name_left + 85.0f, kHoverY), 0u);
}

TEST_F(LauncherFrame, DashboardSwitchesToTwoColumnsAt820) {
  make_model();
  for (int pass = 0; pass < 2; ++pass) {
    frame(819);
    frame(819);
    EXPECT_EQ(child("dash_l"), nullptr);
    EXPECT_EQ(child("dash_r"), nullptr);
    frame(820);
    frame(820);
    ImGuiWindow* left = child("dash_l");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->Size.x, 400.0f);
    ImGuiWindow* right = child("dash_r");
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->Pos.x, left->Pos.x + 400.0f + theme_.space_md);
    EXPECT_EQ(child("dash_ctrl"), nullptr);  // two players share one column
  }
}

// A page opens at its top, whatever the page before was scrolled to.
TEST_F(LauncherFrame, EachPageOpensAtItsTop) {
  make_model();
  settle(640);
  ImGuiWindow* body = child("body");
  ASSERT_NE(body, nullptr);
  ASSERT_GT(body->ScrollMax.y, 40.0f) << "the dashboard is taller than the window at 640 wide";
  ImGui::SetScrollY(body, 40.0f);
  settle(640);
  ASSERT_EQ(child("body")->Scroll.y, 40.0f);
  // The settings page opens at its top, and so does the dashboard again.
  for (int view : {LAUNCHER_VIEW_SETTINGS, LAUNCHER_VIEW_DASHBOARD}) {
    launcher_model_set_view(model_.get(), view);
    frame(640);
    EXPECT_EQ(child("body")->Scroll.y, 0.0f) << view;
  }
}

TEST_F(LauncherFrame, FourPlayersOnTheMultitapScrollTheControllerPanel) {
  info_.player_count = 4;
  settings_.multitap = 1;
  make_model();
  frame();
  frame();
  ImGuiWindow* body = child("body");
  ImGuiWindow* right = child("dash_r");
  ImGuiWindow* ctrl = child("dash_ctrl");
  ASSERT_NE(body, nullptr);
  ASSERT_NE(right, nullptr);
  ASSERT_NE(ctrl, nullptr);
  // The body leaves 92 px of the main window's content for the footer.
  const float content_bottom = kWindowH - theme_.space_lg;
  EXPECT_EQ(body->Size.y, std::max(80.0f, content_bottom - body->Pos.y - 92.0f));
  EXPECT_EQ(right->Size.y, body->Size.y);
  EXPECT_EQ(ctrl->Size.y, std::max(100.0f, right->Size.y - 316.0f));
  EXPECT_EQ(ctrl->Pos.y, right->Pos.y);
  // Without the multitap only two cards show: no scrolling child.
  model_->settings.multitap = 0;
  frame();
  frame();
  EXPECT_EQ(child("dash_ctrl"), nullptr);
  EXPECT_NE(child("dash_r"), nullptr);
}

TEST_F(LauncherFrame, SettingsColumnsAndTheRightStack) {
  qo_fill_psx_launcher_game_info(&info_, "Frame Test", "NTSC-U", 2, false, false, false, 0, nullptr, 0);
  LauncherModel& m = make_model();
  launcher_model_set_view(&m, LAUNCHER_VIEW_SETTINGS);
  // The panels' own children grow to their content inside the columns':
  // each level settles a frame later.
  settle();
  settle();
  // The hotkeys stacked under the BIOS choice make the page taller than the
  // body, which then shows its scrollbar: the columns share what it leaves.
  ImGuiWindow* body = child("body");
  ASSERT_NE(body, nullptr);
  const float half = (body->ContentRegionRect.GetWidth() - theme_.space_md) * 0.5f;
  ImGuiWindow* left = child("set_l");
  ImGuiWindow* right = child("set_r");
  ImGuiWindow* system = child("set_r_system");
  ImGuiWindow* hotkeys = child("set_r_hotkeys");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  ASSERT_NE(system, nullptr);   // psx: the BIOS choice and then the hotkeys
  ASSERT_NE(hotkeys, nullptr);  // stack on the right
  EXPECT_EQ(left->Size.x, half);
  EXPECT_EQ(right->Size.x, half);
  EXPECT_EQ(right->Pos.x, left->Pos.x + half + theme_.space_md);
  EXPECT_EQ(system->Pos.x, right->Pos.x);
  EXPECT_EQ(system->Pos.y, right->Pos.y + right->Size.y + theme_.space_md);
  EXPECT_EQ(hotkeys->Pos.x, right->Pos.x);
  EXPECT_EQ(hotkeys->Pos.y, system->Pos.y + system->Size.y + theme_.space_md);
  // The game offers optional display and audio settings: content height.
  EXPECT_NE(left->Size.y, 240.0f);
  EXPECT_NE(right->Size.y, 240.0f);
}

TEST_F(LauncherFrame, SettingsWithoutOptionsKeepTheFixedHeightAndHotkeysSpanThePage) {
  info_.console_name = "SUPER NINTENDO";
  LauncherModel& m = make_model();
  launcher_model_set_view(&m, LAUNCHER_VIEW_SETTINGS);
  settle();
  ASSERT_NE(child("set_l"), nullptr);
  ASSERT_NE(child("set_r"), nullptr);
  EXPECT_EQ(child("set_l")->Size.y, 240.0f);
  EXPECT_EQ(child("set_r")->Size.y, 240.0f);
  EXPECT_EQ(child("set_r_hotkeys"), nullptr);
}

TEST_F(LauncherFrame, FeaturePageNeedsAllFiveFeatureSlots) {
  const struct {
    const char* name;
    void (*drop)(CorvaneLauncherCModProvider&);
  } rows[] = {
      {"none", [](CorvaneLauncherCModProvider&) {}},
      {"feature_count", [](CorvaneLauncherCModProvider& p) { p.feature_count = nullptr; }},
      {"feature_get", [](CorvaneLauncherCModProvider& p) { p.feature_get = nullptr; }},
      {"feature_option_get", [](CorvaneLauncherCModProvider& p) { p.feature_option_get = nullptr; }},
      {"feature_enable", [](CorvaneLauncherCModProvider& p) { p.feature_enable = nullptr; }},
      {"feature_set_option", [](CorvaneLauncherCModProvider& p) { p.feature_set_option = nullptr; }},
  };
  for (const auto& row : rows) {
    CorvaneLauncherCModProvider provider = FakeMods::full();
    row.drop(provider);
    info_.mod_provider = &provider;
    LauncherModel& m = make_model();
    launcher_model_set_view(&m, LAUNCHER_VIEW_MODS);
    m.mods_tab = 0;
    frame();
    EXPECT_EQ(m.mods_tab, std::strcmp(row.name, "none") == 0 ? 0 : 1) << row.name;
    EXPECT_EQ(mods_feature_page_offered(&provider), std::strcmp(row.name, "none") == 0) << row.name;
  }
}

TEST_F(LauncherFrame, FailedPackagesHeaderTitleAndRows) {
  CorvaneLauncherCModProvider provider = FakeMods::full();
  info_.mod_provider = &provider;
  const struct {
    int count;
    const char* title;
  } rows[] = {{1, "1 mod package could not be loaded"}, {3, "3 mod packages could not be loaded"}};
  for (const auto& row : rows) {
    char title[128];
    mods_failed_title(row.count, title, sizeof title);
    EXPECT_STREQ(title, row.title);
    FakeMods::failed = row.count;
    LauncherModel& m = make_model();
    launcher_model_set_view(&m, LAUNCHER_VIEW_MODS);
    frame();
    frame();
    ImGuiWindow* body = child("body");
    ASSERT_NE(body, nullptr);
    // The header opens by default and lists every package.
    FakeMods::failed_gets = 0;
    frame();
    EXPECT_EQ(FakeMods::failed_gets, row.count);
    const std::string label = std::string(row.title) + "##mod_failed_packages";
    const ImGuiID hovered = hovered_at(body->Pos.x + 20.0f, body->Pos.y + 5.0f);
    EXPECT_EQ(hovered, body->GetID(label.c_str()));
  }
  FakeMods::failed = 0;
  FakeMods::failed_gets = 0;
  frame();
  EXPECT_EQ(FakeMods::failed_gets, 0);
}

TEST_F(LauncherFrame, AssistPageShowsHostShortcutsAndTheSliderOnlyForARange) {
  // Start-up's game: two host shortcuts, no Assist Tools of its own.
  qo_fill_psx_launcher_game_info(&info_, "Frame Test", "NTSC-U", 2, false, false, false, 0, nullptr, 0);
  const struct {
    int ff_min, ff_max;
    int shortcuts;
  } rows[] = {{2, 2, 2}, {2, 8, 2}, {2, 8, 0}};
  float page_h[3] = {};
  for (size_t i = 0; i < std::size(rows); ++i) {
    info_.ff_speed_min = rows[i].ff_min;
    info_.ff_speed_max = rows[i].ff_max;
    info_.assist_count = rows[i].shortcuts;
    LauncherModel& m = make_model();
    launcher_model_set_view(&m, LAUNCHER_VIEW_ASSIST_TOOLS);
    settle();
    ImGuiWindow* page = child("assist_tools_page");
    ASSERT_NE(page, nullptr);
    page_h[i] = page->Size.y;
    ImGuiTable* table = ImGui::TableFindByID(page->GetID("assist_binds"));
    const bool drawn = table && table->LastFrameActive == GImGui->FrameCount;
    EXPECT_EQ(drawn, rows[i].shortcuts > 0) << i;
    if (!drawn) continue;
    ASSERT_EQ(table->ColumnsCount, 3);
    EXPECT_EQ(table->Columns[0].WidthRequest, 150.0f);
    EXPECT_EQ(table->Columns[1].WidthRequest, 180.0f);
    EXPECT_EQ(table->Columns[2].WidthRequest, 180.0f);
  }
  // The slider adds to the page only when the range is not empty.
  EXPECT_GT(page_h[1], page_h[0]);
  EXPECT_LT(page_h[2], page_h[1]);
}

}  // namespace
