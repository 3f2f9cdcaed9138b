// The lobby pages reached through the whole launcher frame drawn headless,
// with the model built from start-up's PlayStation game information plus the
// netplay flag and a fake table: the footer's "NETPLAY", then a row's "Join",
// joins with that row's record; a narrow window folds the footer's lobby
// actions into "Actions".
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/launcher_callbacks.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_setup.h"
#include "launcher/launcher_model_init.h"
#include "tests/launcher/fake_netplay_table.h"
#include "tests/launcher/imgui_context.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Drives draw_ui with a simulated mouse, so a test reaches a page the way a player does, by
// clicking the text it sees. frame() sets the window size and mouse, runs one ImGui frame and
// returns the drawn texts; click_text() builds a whole click from such frames. The ImGui context,
// theme and model last for the whole test, so a click's effect shows up in later frames. The fake
// table records the lobby calls that result.
class LobbyFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());  // no network settings file here
    ctx_ = test_imgui_context(1.0f / 60.0f);
    launcher_theme_for_system("psx", &theme_);
    launcher_imgui_apply_style(theme_);
    // The global points at the fixture's own theme, so TearDown has to clear it before the fixture
    // goes away.
    g_th = &theme_;

    CorvaneLauncherCGameInfo info{};
    qo_fill_psx_launcher_game_info(&info, "Lobby Test", "NTSC-U", 2, false, false, false, 0, nullptr, 0);
    // Added after the fill call and before launcher_model_init, which builds the model from this
    // information.
    info.netplay_offered = 1;
    info.netplay_callbacks = &np_.table;
    CorvaneLauncherCSettings settings{};
    // An empty name would make the lobby view open its name prompt.
    std::strcpy(settings.player_name, "Ann");
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), &settings, &info, nullptr);
    // A verified disc that the netplay check accepts.
    model_->image_set = 1;
    model_->disc_verify.verdict = 1;
    model_->disc_verify.netplay_ok = 1;
    std::strcpy(model_->disc_verify.fingerprint, "0123abcd");
    np_.answers["is_connected"] = 1;
  }
  void TearDown() override {
    g_th = nullptr;
    ImGui::DestroyContext(ctx_);
    fs::current_path(old_cwd_);
  }

  // The default position of -FLT_MAX is ImGui's value for no mouse, so a plain frame hovers
  // nothing.
  std::vector<DrawnText> frame(int window_w = 1100, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    // The width goes both to ImGui and to draw_ui, and the two must agree for the layout to match
    // the window.
    io.DisplaySize = ImVec2(static_cast<float>(window_w), 880.0f);
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    draw_ui(model_.get(), theme_, window_w);
    ImGui::Render();
    return imgui_drawn_texts();
  }
  // Clicks the centre of the last drawn text equal to label (the nth one).
  bool click_text(const char* label, int nth = 0, int window_w = 1100) {
    const std::vector<DrawnText> texts = frame(window_w);
    // Points into the local copy of the texts, so it stays valid while the frames below draw new
    // ones.
    const DrawnText* hit = nullptr;
    // The count drops just on a text equal to the label: with nth 2 the first two matches are
    // passed over and the third is taken. Whole texts are compared, so "Join Direct" does not
    // count as "Join".
    for (const DrawnText& t : texts)
      if (t.text == label && nth-- == 0) {
        hit = &t;
        break;
      }
    if (!hit) return false;
    const ImVec2 at((hit->min.x + hit->max.x) * 0.5f, hit->centre_y());
    // One frame each to hover, press and release. An ImGui button normally acts on the release,
    // and it has to be hovered when the press arrives.
    frame(window_w, at);
    frame(window_w, at, true);
    frame(window_w, at, false);
    return true;
  }

  TempDir dir_;
  fs::path old_cwd_;
  ImGuiContext* ctx_ = nullptr;
  LauncherTheme theme_{};
  FakeNetplay np_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(LobbyFrame, NetplayThenJoinJoinsWithThatRowsRecord) {
  ASSERT_TRUE(model_->netplay_offered);
  np_.lobbies = {FakeNetplay::lobby("srv-1", "First", "Lobby Test", 1, 2, false, 20),
                 FakeNetplay::lobby("lan:192.0.2.4:7010", "Second", "Lobby Test", 1, 2, false, 5)};
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(click_text("NETPLAY"));
  EXPECT_EQ(model_->view, LAUNCHER_VIEW_NETPLAY);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(np_.count("request_lobby_list"), 1);
  // Matches 0 and 1 are passed over, so index 2 is the second row's button, the one with the LAN
  // key.
  ASSERT_TRUE(click_text("Join", 2));  // the column header, then the first row's button
  ASSERT_EQ(np_.calls("join_lobby"), std::vector<std::string>{"join_lobby lan:192.0.2.4:7010 bind=set"});
  EXPECT_EQ(std::memcmp(np_.joined_record.data(), &np_.lobbies[1], 220), 0);
}

TEST_F(LobbyFrame, ANarrowWindowFoldsTheLobbyActions) {
  launcher_model_set_view(model_.get(), LAUNCHER_VIEW_NETPLAY);
  frame(1100);
  // The texts are taken from the second frame at this width, after the layout has had one frame to
  // adjust; the narrow width below does the same.
  std::vector<DrawnText> wide = frame(1100);
  for (const char* label : {"Host Lobby", "Network Settings", "Refresh", "Join Direct"})
    EXPECT_NE(imgui_find_drawn(wide, label), nullptr) << label;
  EXPECT_EQ(imgui_find_drawn(wide, "Actions"), nullptr);
  frame(700);
  std::vector<DrawnText> narrow = frame(700);
  EXPECT_NE(imgui_find_drawn(narrow, "Actions"), nullptr);
  for (const char* label : {"Host Lobby", "Network Settings", "Refresh", "Join Direct"})
    EXPECT_EQ(imgui_find_drawn(narrow, label), nullptr) << label;
}

TEST_F(LobbyFrame, HostLobbyOpensTheModalAndCreates) {
  launcher_model_set_view(model_.get(), LAUNCHER_VIEW_NETPLAY);
  // The create button needs a usable address. The loopback one is listed here and becomes the
  // address advertised below.
  np_.addresses = {FakeNetplay::address("127.0.0.1", "loopback")};
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(click_text("Host Lobby"));
  EXPECT_EQ(model_->host_modal_open, 1);
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(click_text("Create Lobby"));
  const std::vector<std::string> created = np_.calls("create_lobby");
  ASSERT_EQ(created.size(), 1u);
  // The name is built from the player name "Ann". The port is left out of the comparison because
  // an online lobby may move to another free one.
  EXPECT_EQ(created[0].rfind("create_lobby Ann's Lobby 127.0.0.1:", 0), 0u) << created[0];
  EXPECT_EQ(model_->host_modal_open, 0);
}

}  // namespace
