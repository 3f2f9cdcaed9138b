// The lobby view drawn headless over a fake netplay table: the first visit
// connects and lists, the forced name prompt, the status rules, the rows'
// texts and tags, and the disc-gated Join button joining with its row's
// record.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_imgui_panels.h"
#include "launcher/lm_common.h"
#include "tests/launcher/fake_netplay_table.h"
#include "tests/launcher/panel_harness.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Draws draw_netplay one frame at a time on a model that persists between frames, so the tests can
// follow how one frame's state affects the next. The model's netplay_page_flag ties a visit
// together: while it is 0 the next frame counts as a new visit and connects and lists again. A
// test sets the fake's answers, calls draw(), and reads the returned text, the model or the call
// log. Buttons are pressed by computed identifier, which needs an earlier draw.
class LobbyView : public PanelHarness {
 protected:
  void SetUp() override {
    PanelHarness::SetUp();
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());  // no network settings file here
    model_ = std::make_unique<LauncherModel>();  // value-initialised: every field zero
    // A leftover selection, so that the reset to -1 on entering the view can be seen.
    model_->selected_lobby = 5;
    model_->netplay_offered = 1;
    model_->netplay_callbacks = &np_.table;
    model_->player_count = 2;
    lm_set_text(model_->settings.player_name, "Ann");
    lm_set_text(model_->lobby_port, "7777");
    lm_set_text(model_->detected_ip, "Detecting...");
  }
  void TearDown() override {
    // The working directory belongs to the whole process, so it is put back before dir_ is
    // destroyed.
    fs::current_path(old_cwd_);
    PanelHarness::TearDown();
  }
  std::string draw() {
    return frame([&] { draw_netplay(model_.get(), theme_); });
  }
  // The Join button of row i, inside the lobby table of the view's child.
  static ImGuiID join_id(int row) {
    // Before the child window and its table have been drawn there is nothing to look up, and the
    // result is 0.
    ImGuiWindow* child = launcher_drawn_child("netplay_lobbies");
    if (!child) return 0;
    ImGuiTable* t = ImGui::TableFindByID(child->GetID("netplay_lobby_table"));
    if (!t) return 0;
    // Rebuilds ImGui's identifier chain: the table's ID seeds the hash of the row number's bytes,
    // and that seeds the hash of the label. The row number is what tells apart buttons that share
    // the label "Join".
    return ImHashStr("Join", 0, ImHashData(&row, sizeof row, t->ID));
  }

  TempDir dir_;
  fs::path old_cwd_;
  FakeNetplay np_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(LobbyView, RowsShowNamesTagsAndPlaceholders) {
  np_.answers["is_connected"] = 1;
  // The first lobby has neither name nor game and must show placeholders. The last argument of 1
  // gives the [ZOV-Izir] tag, which stands before [locked]. Kay's latency of 0 is a real value and
  // must read "0 ms".
  np_.lobbies = {FakeNetplay::lobby("a", "", "", 1, 4),
                 FakeNetplay::lobby("b", "Zed", "Racer", 2, 4, true, 35, 1),
                 FakeNetplay::lobby("c", "Kay", "Racer", 1, 2, true, 0, 0),
                 FakeNetplay::lobby("d", "Linked", "Racer", 3, 4, false, 7, 1)};
  const std::string text = draw();
  for (const char* want : {"LOBBIES", "Lobby", "Game", "Players", "Latency", "Unnamed lobby", "\u2014", "1 / 4",
                           "Zed  [ZOV-Izir] [locked]", "35 ms", "Kay  [locked]", "0 ms", "Linked  [ZOV-Izir]",
                           "3 / 4"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_EQ(text.find("No lobbies yet"), std::string::npos);
}

TEST_F(LobbyView, AnEmptyListInvitesHosting) {
  // A negative count is treated like an empty list, and so is a null callback below.
  np_.answers["lobby_count"] = -1;
  EXPECT_NE(draw().find("No lobbies yet - host one."), std::string::npos);
  np_.table.lobby_count = nullptr;
  EXPECT_NE(draw().find("No lobbies yet - host one."), std::string::npos);
}

TEST_F(LobbyView, EachVisitConnectsAndListsOnce) {
  draw();
  draw();
  // Two frames make one visit, so there is one request, while poll runs in both frames.
  EXPECT_EQ(np_.count("request_lobby_list"), 1);
  EXPECT_EQ(np_.count("connect"), 1);
  EXPECT_EQ(model_->selected_lobby, -1);
  EXPECT_EQ(np_.count("poll"), 2);
  model_->netplay_page_flag = 0;  // the view was left and entered again
  draw();
  EXPECT_EQ(np_.count("request_lobby_list"), 2);
}

TEST_F(LobbyView, AnEmptyPlayerNameForcesThePromptOnce) {
  model_->settings.player_name[0] = '\0';
  draw();
  EXPECT_EQ(model_->player_name_modal_open, 1);
  EXPECT_EQ(model_->name_prompted, 1);
  model_->player_name_modal_open = 0;  // the prompt was closed
  draw();
  // The name is still empty, but name_prompted is set, so closing the prompt is respected.
  EXPECT_EQ(model_->player_name_modal_open, 0);
}

TEST_F(LobbyView, TheServerNotAnsweringIsReported) {
  draw();  // not connected, not connecting
  EXPECT_STREQ(model_->netplay_status, "Could not reach lobby server.");
  np_.answers["is_connecting"] = 1;
  // Starts a new visit, so that the connecting text replaces the failure message.
  model_->netplay_page_flag = 0;
  draw();
  EXPECT_STREQ(model_->netplay_status, "Connecting to lobby server\u2026");
  np_.answers["is_connected"] = 1;
  // The page flag is left alone here: an ordinary frame clears the text once the table reports a
  // connection.
  draw();
  EXPECT_STREQ(model_->netplay_status, "");
}

TEST_F(LobbyView, HostErrorsAndStartedMatchesAreTakenEachFrame) {
  np_.answers["is_connected"] = 1;
  draw();
  np_.last_error = "not_host";
  draw();
  EXPECT_STREQ(model_->netplay_status, "Only the host can start the match.");
  np_.launch.assign(180, 3);
  np_.answers["launch_pending"] = 1;
  draw();
  EXPECT_EQ(model_->result, 1);
  // Index 179 is the last byte, so the record was copied to its end.
  EXPECT_EQ(model_->settings.netplay_session[179], 3);
}

TEST_F(LobbyView, JoinJoinsWithItsRowsRecord) {
  np_.answers["is_connected"] = 1;
  np_.lobbies = {FakeNetplay::lobby("srv-1", "One", "G", 1, 2),
                 FakeNetplay::lobby("lan:192.0.2.4:7010", "Two", "G", 1, 0)};
  // The table must have been drawn once before join_id can find it.
  draw();
  press(join_id(1));
  draw();
  draw();
  ASSERT_EQ(np_.calls("join_lobby"), std::vector<std::string>{"join_lobby lan:192.0.2.4:7010 bind=set"});
  EXPECT_EQ(std::memcmp(np_.joined_record.data(), &np_.lobbies[1], 220), 0);
  EXPECT_EQ(model_->selected_lobby, 1);
  EXPECT_EQ(model_->joined_lan, 1);
  // The record lists 0 seats, so the room size comes from the model's player count of 2.
  EXPECT_EQ(model_->room_max_players, 2);
}

TEST_F(LobbyView, JoinIsDisabledWhileTheDiscFailsTheCheck) {
  model_->profile = &kSystemProfilePsx;  // a disc game with no verified disc mounted
  np_.answers["is_connected"] = 1;
  np_.lobbies = {FakeNetplay::lobby("srv-1", "One", "G", 1, 2)};
  draw();
  press(join_id(0));
  draw();
  draw();
  EXPECT_TRUE(np_.calls("join_lobby").empty());
  // The visit reset the selection to -1, and the press on the disabled button must not change it.
  EXPECT_EQ(model_->selected_lobby, -1);
}

}  // namespace
