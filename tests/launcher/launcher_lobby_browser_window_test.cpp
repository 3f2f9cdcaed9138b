// The lobby view in the launcher's own frame loop on a real window (run under
// xvfb-run), over start-up's PlayStation model with the netplay flag and a
// fake table: the footer's "NETPLAY" opens the view, which connects and
// lists, and a row's "Join" joins with that row's record. Buttons are
// activated by their identifiers, so no click depends on window focus.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/launcher/fake_netplay_table.h"
#include "tests/launcher/imgui_windows.h"
#include "tests/launcher/live_launcher.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(LobbyBrowserWindow, NetplayThenJoinJoinsWithThatRowsRecord) {
  TempDir dir;
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());  // no network settings file here
  FakeNetplay fake;
  fake.lobbies = {FakeNetplay::lobby("srv-1", "First", "Test Game", 1, 2, false, 20),
                  FakeNetplay::lobby("lan:192.0.2.4:7010", "Second", "Test Game", 1, 2, false, 5)};
  fake.answers["is_connected"] = 1;
  LiveLauncher live;
  live.model->netplay_offered = 1;
  live.model->netplay_callbacks = &fake.table;
  live.model->mod_provider = nullptr;  // no mod runtime behind this run
  std::strcpy(live.model->settings.player_name, "Ann");
  // A verified disc that the netplay check accepts.
  live.model->image_set = 1;
  live.model->disc_verify.verdict = 1;
  live.model->disc_verify.netplay_ok = 1;
  std::strcpy(live.model->disc_verify.fingerprint, "0123abcd");
  if (!live.open()) {
    fs::current_path(old);
    GTEST_SKIP() << "no launcher window";
  }

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(live.frame());
  ImGuiWindow* main = ImGui::FindWindowByName("##launcher");
  ASSERT_NE(main, nullptr);
  ImGui::ActivateItem(main->GetID("NETPLAY"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(live.frame());
  EXPECT_EQ(live.model->view, LAUNCHER_VIEW_NETPLAY);
  EXPECT_EQ(fake.count("request_lobby_list"), 1);

  ImGuiWindow* lobbies = launcher_drawn_child("netplay_lobbies");
  ASSERT_NE(lobbies, nullptr);
  ImGuiTable* table = ImGui::TableFindByID(lobbies->GetID("netplay_lobby_table"));
  ASSERT_NE(table, nullptr);
  const int row = 1;
  ImGui::ActivateItem(ImHashStr("Join", 0, ImHashData(&row, sizeof row, table->ID)));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(live.frame());
  ASSERT_EQ(fake.calls("join_lobby"), std::vector<std::string>{"join_lobby lan:192.0.2.4:7010 bind=set"});
  EXPECT_EQ(std::memcmp(fake.joined_record.data(), &fake.lobbies[1], 220), 0);
  live.model->result = 2;  // close
  live.frame();
  live.finish();
  fs::current_path(old);
}

}  // namespace
