// Hosting a lobby over a fake netplay table: the "Create Lobby" gate, the
// port kept (LAN-only) or searched (online) with real UDP sockets on
// 127.0.0.1, the creation steps in the call log and the settings file; and
// the "Host Lobby" modal drawn headless (seat row, tooltip, closing).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_imgui_lobby_host.h"
#include "launcher/launcher_imgui_modals.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/lm_common.h"
#include "tests/launcher/fake_netplay_table.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/launcher_files.h"
#include "tests/launcher/panel_harness.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// A UDP socket bound to 127.0.0.1 on a port the kernel chose, whose next
// port was free when it was taken.
class HeldLoopbackPort {
 public:
  // The port after the kernel's choice can be taken, so up to 50 sockets are tried. If none fits,
  // port() stays 0, which the tests check before they go on.
  HeldLoopbackPort() {
    for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
      fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
      // The zeroed port number asks the kernel to choose one; getsockname then writes the chosen
      // port back into addr.
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof addr;
      if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        const int p = ntohs(addr.sin_port);
        // 65535 has no next port. The next one was free when checked but is not held, so another
        // process could still take it.
        if (p < 65535 && launcher_udp_port_available(p + 1)) {
          port_ = p;
          // Returns with the socket open: the port stays occupied until the destructor closes it.
          return;
        }
      }
      if (fd_ >= 0) ::close(fd_);
      // Marks the socket as closed, so that the destructor does not close the same descriptor
      // again.
      fd_ = -1;
    }
  }
  ~HeldLoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// SetUp leaves a model that passes the checks for creating an online lobby: a valid port, a real
// address and no disc profile. A test then changes the one thing it is about. Creation runs
// through np_host_create_lobby, which reports failures in the global g_host_create_status, while
// the seat row, tooltip and closing are checked by drawing the modal.
class LobbyHost : public PanelHarness {
 protected:
  void SetUp() override {
    PanelHarness::SetUp();
    old_cwd_ = fs::current_path();
    // The network settings are saved under a relative path, so the working directory decides where
    // saves/netplay ends up.
    fs::current_path(dir_.path());
    model_ = std::make_unique<LauncherModel>();  // value-initialised: every field zero
    m()->netplay_offered = 1;
    m()->netplay_callbacks = &np_.table;
    m()->player_count = 4;
    m()->lobby_max_players = 4;
    m()->np_rollback = 1;
    m()->np_input_delay = 2;
    m()->np_input_prediction = 6;
    m()->host_modal_open = 1;
    lm_set_text(m()->detected_ip, "127.0.0.1");
    lm_set_text(m()->lobby_port, "7777");
    lm_set_text(m()->lobby_address, "http://lobby.example");
    lm_set_text(m()->lobby_name, "Ann's Lobby");
    // A distinctive text, so that a search of the settings file or the drawn texts cannot match it
    // by chance.
    lm_set_text(m()->host_password, "pw-never-stored");
    // This text is a global shared by the tests, so one left by an earlier test must be blanked.
    g_host_create_status[0] = '\0';
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    PanelHarness::TearDown();
  }
  LauncherModel* m() { return model_.get(); }
  std::string settings_file() { return launcher_read_text(dir_.file("saves/netplay/network settings")); }
  void draw() {
    frame([&] { draw_netplay_host_modal(m(), theme_); }, mouse_);
  }

  TempDir dir_;
  fs::path old_cwd_;
  FakeNetplay np_;
  std::unique_ptr<LauncherModel> model_;
  // Far outside the window, so nothing is hovered until a test moves it.
  ImVec2 mouse_ = ImVec2(-FLT_MAX, -FLT_MAX);
};

TEST_F(LobbyHost, CreateIsAllowedOnlyWithAPortAnAddressAndTheDisc) {
  // Ports 1 and 65535 are the accepted limits. "77a7" must be refused as a whole and not read as
  // 77, and the two placeholder texts count as having no address.
  struct Row {
    const char* port;
    const char* ip;
    bool disc_ok;
    bool allowed;
  } rows[] = {
      {"7777", "127.0.0.1", true, true},     {"65535", "127.0.0.1", true, true},
      {"1", "127.0.0.1", true, true},        {"0", "127.0.0.1", true, false},
      {"65536", "127.0.0.1", true, false},   {"7a7", "127.0.0.1", true, false},
      {"77a7", "127.0.0.1", true, false},    {"", "127.0.0.1", true, false},
      {"7777", "Detecting...", true, false}, {"7777", "Unavailable", true, false},
      {"7777", "", true, false},             {"7777", "127.0.0.1", false, false},
  };
  for (const Row& r : rows) {
    lm_set_text(m()->lobby_port, r.port);
    lm_set_text(m()->detected_ip, r.ip);
    m()->profile = r.disc_ok ? nullptr : &kSystemProfilePsx;  // a disc game without a verified disc
    EXPECT_EQ(np_host_create_allowed(m()), r.allowed) << r.port << " " << r.ip << " " << r.disc_ok;
  }
}

// The held port p is taken and p + 1 is free, so the search has to settle on p + 1. That number
// must then appear in the create call, the model, the LAN address and the saved file alike.
TEST_F(LobbyHost, AnOnlineLobbyMovesToTheNextFreePort) {
  HeldLoopbackPort held;
  ASSERT_NE(held.port(), 0);
  const std::string p = std::to_string(held.port());
  const std::string next = std::to_string(held.port() + 1);
  lm_set_text(m()->lobby_port, p.c_str());
  ASSERT_EQ(np_host_create_lobby(m()), 0) << g_host_create_status;
  EXPECT_EQ(np_.calls("create_lobby"),
            std::vector<std::string>{"create_lobby Ann's Lobby 127.0.0.1:" + next + " lan=0 seats=4"});
  EXPECT_STREQ(m()->lobby_port, next.c_str());
  EXPECT_EQ(std::string(m()->lan_address), "127.0.0.1:" + next);
  EXPECT_EQ(settings_file(),
            "lobby_url=http://lobby.example\npreferred_ip=127.0.0.1\npreferred_port=" + next + "\n");
  EXPECT_EQ(settings_file().find("pw-never-stored"), std::string::npos);
  // The password does reach the table, although the file just checked does not contain it.
  EXPECT_EQ(np_.last_password, "pw-never-stored");
  // Compares pointers: the table is handed the model's own settings, not a copy.
  EXPECT_EQ(np_.last_settings, &m()->settings);
  EXPECT_EQ(m()->host_modal_open, 0);
  EXPECT_EQ(m()->room_max_players, 4);
  EXPECT_EQ(m()->joined_lan, 1);  // the fake is not connected to a lobby server
  EXPECT_STREQ(g_host_create_status, "");
}

// The same held port as in the online case, but with host_lan_only set the lobby must not move to
// another one. Creation stops with a message instead.
TEST_F(LobbyHost, ALanLobbyKeepsItsPortAndIsRefusedWhenItIsTaken) {
  HeldLoopbackPort held;
  ASSERT_NE(held.port(), 0);
  const std::string p = std::to_string(held.port());
  lm_set_text(m()->lobby_port, p.c_str());
  m()->host_lan_only = 1;
  EXPECT_NE(np_host_create_lobby(m()), 0);
  EXPECT_EQ(std::string(g_host_create_status),
            "Port " + p + " is already in use. Choose a different port for this LAN lobby.");
  EXPECT_TRUE(np_.calls("create_lobby").empty());
  EXPECT_TRUE(np_.calls("request_lobby_list").empty());  // a LAN lobby does not list
  EXPECT_EQ(m()->host_modal_open, 1);
  // The refusal comes before the settings are saved, so there is no file.
  EXPECT_FALSE(fs::exists(dir_.file("saves/netplay/network settings")));
}

TEST_F(LobbyHost, CreationCallsTheSettingsInOrderThenCreate) {
  np_.answers["is_connected"] = 1;
  m()->player_count = 3;
  m()->lobby_max_players = 8;  // clamped to the game's players
  m()->lobby_name[0] = '\0';
  m()->np_rollback = 0;
  m()->np_input_delay = 5;
  m()->np_input_prediction = 9;
  ASSERT_EQ(np_host_create_lobby(m()), 0) << g_host_create_status;
  const std::vector<std::string> settings_calls = {"set_rollback 0", "set_input_prediction 9", "set_input_delay 5"};
  // The tests below index the log from this call, which fixes the three settings and the create
  // call as four consecutive entries.
  const int first = np_.position("set_rollback 0");
  ASSERT_GE(first, 0);
  EXPECT_GT(first, np_.position("request_lobby_list"));  // an online lobby lists first
  for (size_t i = 0; i < settings_calls.size(); ++i) EXPECT_EQ(np_.log[first + i], settings_calls[i]);
  // An empty lobby name is replaced by "Netplay Lobby". The port is not compared, since 7777 may
  // be in use on the machine and the search would then move on.
  EXPECT_EQ(np_.log[first + 3].rfind("create_lobby Netplay Lobby 127.0.0.1:", 0), 0u) << np_.log[first + 3];
  EXPECT_NE(np_.log[first + 3].find("lan=0 seats=3"), std::string::npos) << np_.log[first + 3];
  EXPECT_EQ(m()->lobby_max_players, 3);
  EXPECT_EQ(m()->joined_lan, 0);  // connected to the lobby server
}

TEST_F(LobbyHost, CreateFailuresStayInTheModal) {
  struct Row {
    bool lan;
    int rc;
    const char* status;
  } rows[] = {{false, -4, "No free UDP port near %s. Try again."},
              {true, -4, "Port %s is already in use. Choose a different port for this LAN lobby."},
              {false, -1, "Could not create lobby."},
              {true, 7, "Could not create lobby."}};
  for (const Row& r : rows) {
    // The port must really be free, so that the failure comes from create_lobby's answer and not
    // from the port check before it. The search starts between 20000 and 39999 depending on the
    // process: process 41234 starts at 21234. Test runs side by side thus tend to start apart.
    const int free_port = launcher_udp_find_free_port(20000 + (getpid() % 20000), 32);
    ASSERT_GT(free_port, 0);
    const std::string p = std::to_string(free_port);
    lm_set_text(m()->lobby_port, p.c_str());
    m()->host_lan_only = r.lan;
    np_.answers["create_lobby"] = r.rc;
    EXPECT_NE(np_host_create_lobby(m()), 0);
    char want[160];
    // The status is a format string. Rows without %s ignore the extra argument, which printf
    // formatting allows.
    std::snprintf(want, sizeof want, r.status, p.c_str());
    EXPECT_STREQ(g_host_create_status, want);
    // The modal stays open, so the player can read the message and try again.
    EXPECT_EQ(m()->host_modal_open, 1);
  }
}

TEST_F(LobbyHost, AFailedSettingsWriteIsShownInTheModal) {
  // An ordinary file takes the folder's name, so creating saves/netplay below it must fail.
  kestrom_write_file(dir_.file("saves"), "not a folder");  // the settings folder cannot be made
  np_host_save_settings(m());
  EXPECT_EQ(std::string(g_host_create_status).rfind("Network settings not saved: ", 0), 0u) << g_host_create_status;
  // The file in the way must be left as it was, not replaced by a folder.
  EXPECT_EQ(launcher_read_text(dir_.file("saves")), "not a folder");
}

TEST_F(LobbyHost, AFailingDiscCreatesNothing) {
  m()->profile = &kSystemProfilePsx;
  EXPECT_NE(np_host_create_lobby(m()), 0);
  // The model has no message of its own yet, so the general text is used; the second attempt shows
  // the model's text instead.
  EXPECT_STREQ(g_host_create_status, "Disc TOC not valid for netplay.");
  lm_set_text(m()->netplay_disc_message, "Disc fingerprint unknown.");
  np_host_create_lobby(m());
  EXPECT_STREQ(g_host_create_status, "Disc fingerprint unknown.");
  // Covers both attempts: the disc check comes first, so not even the lobby list was requested.
  EXPECT_TRUE(np_.log.empty());
}

// Without link support the seats follow the player count, with 2 as the least. With link support,
// kind 0 gives one console's 2 seats, and kind 1 takes the player count, so 4 players get 4 seats
// and 3 get 3.
TEST_F(LobbyHost, SeatRowFollowsTheGameAndTheLobbyType) {
  struct Row {
    int players;
    int link;  // psx_link_supported
    int kind;  // lobby_kind
    const char* note;
    int seats;
  } rows[] = {{2, 0, 0, "(this game is 2-player)", 2},
              {1, 0, 0, "(this game is 2-player)", 2},
              {4, 0, 0, nullptr, 4},
              {4, 1, 0, "(one console seats 2)", 2},
              {4, 1, 1, "(set by lobby type)", 4},
              {3, 1, 1, "(set by lobby type)", 3}};
  for (const Row& r : rows) {
    m()->player_count = r.players;
    // Higher than any expected result, so drawing the modal has to bring the value down in each
    // row.
    m()->lobby_max_players = 8;
    np_.answers["psx_link_supported"] = r.link;
    np_.answers["lobby_kind"] = r.kind;
    draw();
    // ImGui can keep a window hidden on the frame in which it first appears, so the texts are read
    // after a second one.
    draw();
    const std::vector<DrawnText> texts = imgui_drawn_texts();
    // Looks for all three notes, so a row fails on a wrong extra note as well as on a missing one.
    // A null note expects none of them.
    for (const char* note : {"(this game is 2-player)", "(one console seats 2)", "(set by lobby type)"})
      EXPECT_EQ(imgui_find_drawn(texts, note) != nullptr, r.note && std::strcmp(note, r.note) == 0)
          << r.players << " " << note;
    EXPECT_EQ(imgui_find_drawn(texts, "Lobby Type") != nullptr, r.link != 0);
    EXPECT_EQ(m()->lobby_max_players, r.seats) << r.players << " " << r.link << " " << r.kind;
    EXPECT_EQ(imgui_find_drawn(texts, "P1/P2 on console A, P3/P4 on console B") != nullptr, r.kind == 1);
  }
}

TEST_F(LobbyHost, TheDisabledCreateButtonExplainsTheDisc) {
  m()->profile = &kSystemProfilePsx;
  lm_set_text(m()->netplay_disc_message, "Disc fingerprint unknown.");
  draw();
  draw();
  const DrawnText* button = imgui_find_drawn(imgui_drawn_texts(), "Create Lobby");
  ASSERT_NE(button, nullptr);
  mouse_ = ImVec2((button->min.x + button->max.x) * 0.5f, button->centre_y());
  for (int i = 0; i < 12; ++i) draw();  // the tooltip waits for the hover delay
  EXPECT_NE(imgui_find_drawn(imgui_drawn_texts(), "Disc fingerprint unknown."), nullptr);
  EXPECT_TRUE(np_.calls("create_lobby").empty());
}

TEST_F(LobbyHost, TheModalShowsTheFieldsAndClosesWithItsFlag) {
  np_.addresses = {FakeNetplay::address("10.0.0.5", "eth0"), FakeNetplay::address("192.168.1.7", "")};
  np_refresh_host_ip(m());
  draw();
  draw();
  std::vector<DrawnText> texts = imgui_drawn_texts();
  for (const char* want : {"Host Lobby", "Lobby name", "Max Players", "LAN/Direct IP Only", "Password (optional)",
                           "7777", "Cancel", "Create Lobby", "eth0 (10.0.0.5)"})
    EXPECT_NE(imgui_find_drawn(texts, want), nullptr) << want;
  // The two headers on one line read as one text with the gap as spaces.
  bool headers = false;
  // Accepts a text that starts with the first header and whose last five characters are " Port",
  // whatever the width of the gap between them.
  for (const DrawnText& t : texts)
    headers |= t.text.rfind("Advertised IP Address ", 0) == 0 && t.text.size() > 4 &&
               t.text.compare(t.text.size() - 5, 5, " Port") == 0;
  EXPECT_TRUE(headers);
  EXPECT_EQ(imgui_find_drawn(texts, "pw-never-stored"), nullptr);  // masked
  // An old message is put in place to show that closing the modal blanks it, so it does not greet
  // the player at the next opening.
  lm_set_text(g_host_create_status, "Could not create lobby.");
  m()->host_modal_open = 0;
  draw();
  draw();
  EXPECT_EQ(imgui_find_drawn(imgui_drawn_texts(), "Lobby name"), nullptr);
  EXPECT_STREQ(g_host_create_status, "");
}

}  // namespace
