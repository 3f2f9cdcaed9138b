// The lobby room in the launcher's own frame loop on a real window (run under
// xvfb-run): after joining a lobby of the fake netplay table the frame draws
// "LOBBY"; the host's "▶ Play" starts the match and a pending launch ends the
// launcher with play.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

#include "launcher/launcher_imgui_lobby_browser.h"
#include "launcher/launcher_imgui_lobby_room.h"
#include "tests/launcher/fake_netplay_table.h"
#include "tests/launcher/live_launcher.h"

namespace {

// The host's netplay layer readies the launch when the match starts.
FakeNetplay* g_fake = nullptr;
int (*g_fake_start)(void*, const CorvaneLauncherCSettings*) = nullptr;

int start_and_ready_launch(void* c, const CorvaneLauncherCSettings* settings) {
  const int rc = g_fake_start(c, settings);
  g_fake->launch.assign(180, 0);
  g_fake->launch[0] = 7;
  g_fake->answers["launch_pending"] = 1;
  return rc;
}

CorvaneLauncherCNetplayMember seated(unsigned seat, const char* name, bool self, bool host) {
  CorvaneLauncherCNetplayMember r{};
  r.seat = seat;
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.is_self = self;
  r.is_host = host;
  r.has_lobby_mods = 1;
  r.latency_ms = 30;
  return r;
}

TEST(LobbyRoomWindow, JoiningOpensTheRoomAndTheHostsPlayLaunchesTheMatch) {
  FakeNetplay fake;
  fake.lobbies = {FakeNetplay::lobby("room-1", "Ann's Lobby", "Test Game", 1, 2)};
  fake.answers["is_connected"] = 1;
  LiveLauncher live;
  live.model->netplay_offered = 1;
  live.model->netplay_callbacks = &fake.table;
  live.model->mod_provider = nullptr;  // no mod runtime behind this run
  if (!live.open()) GTEST_SKIP() << "no launcher window";

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(live.frame());
  EXPECT_EQ(ImGui::FindWindowByName("LOBBY"), nullptr);  // not in a lobby yet

  live.model->selected_lobby = 0;
  np_join_selected(live.model.get());
  ASSERT_EQ(fake.calls("join_lobby"), std::vector<std::string>{"join_lobby room-1 bind=set"});
  fake.answers["in_lobby"] = 1;
  fake.answers["is_host"] = 1;
  fake.members = {seated(0, "Ann", true, true), seated(1, "Bo", false, false)};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(live.frame());
  ImGuiWindow* lobby = ImGui::FindWindowByName("LOBBY");
  ASSERT_NE(lobby, nullptr);
  EXPECT_TRUE(lobby->Active);

  g_fake = &fake;
  g_fake_start = fake.table.start_match;
  fake.table.start_match = start_and_ready_launch;
  ImGui::ActivateItem(lobby->GetID("▶ Play"));
  bool running = true;
  for (int i = 0; i < 5 && running; ++i) running = live.frame();
  EXPECT_FALSE(running);
  EXPECT_EQ(fake.count("start_match"), 1);
  EXPECT_EQ(live.model->settings.netplay_session[0], 7);
  EXPECT_EQ(live.finish(), 1);
}

}  // namespace
