// The lobby view's operations over a fake netplay table: the network settings
// file read back, the host's error codes, joining the selected lobby, taking
// a started match, connecting and listing, and this machine's addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_imgui_lobby_browser.h"
#include "launcher/launcher_imgui_modals.h"
#include "launcher/lm_common.h"
#include "tests/launcher/fake_netplay_table.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Calls the np_ functions directly on a zeroed LauncherModel whose callback table points into the
// fixture's own FakeNetplay, then checks the model's fields and the order of calls in the fake's
// log. A test steers the fake beforehand through its lobbies, addresses, launch record, last error
// or canned answers. Nothing is drawn, so state such as the selected row is written by hand. The
// fake is declared before the model and so outlives it, because the model holds a pointer into it.
class LobbyBrowser : public testing::Test {
 protected:
  // The settings file test also calls this from inside its loop. It replaces the model but leaves
  // np_ untouched, so such a caller has to clear the log itself.
  void SetUp() override {
    model_ = std::make_unique<LauncherModel>();  // value-initialised: every field zero
    // Zero would mean that the first row is selected, so no selection needs -1.
    model_->selected_lobby = -1;
    model_->netplay_offered = 1;
    model_->netplay_callbacks = &np_.table;
    model_->player_count = 4;
    lm_set_text(model_->lobby_port, "7777");
    lm_set_text(model_->detected_ip, "Detecting...");
  }
  LauncherModel* m() { return model_.get(); }

  FakeNetplay np_;
  std::unique_ptr<LauncherModel> model_;
};

// ---- The network settings file ----

TEST_F(LobbyBrowser, SettingsFileLinesAreReadByTheirRules) {
  // "lobby_url=" is 10 characters, so 309 more end exactly at the cut after 319. The remainder
  // starts with a well-formed preferred_port key: if it were read as a new line, the port would no
  // longer be the expected 7777.
  const std::string long_line = "lobby_url=" + std::string(309, 'u') + "preferred_port=9999" + std::string(62, 'p');
  ASSERT_EQ(long_line.size(), 400u);
  struct Row {
    const char* what;
    std::string text;
    // Null stands for the long address after the model has shortened it. An empty string also
    // means that no set_lobby_url call is expected.
    const char* url;
    const char* host_ip;
    const char* preferred_ip;
    const char* port;
  } rows[] = {
      {"carriage return dropped", "lobby_url=a\r\n", "a", "10.0.0.1", "10.0.0.2", "7777"},
      {"empty value ignored", "preferred_ip=\n", "", "10.0.0.1", "10.0.0.2", "7777"},
      {"ip sets both", "preferred_ip=192.0.2.9\n", "", "192.0.2.9", "192.0.2.9", "7777"},
      {"no '=' and unknown key skipped", "lobby_url\nfoo=bar\nLobby_url=x\npreferred_port=7010", "", "10.0.0.1",
       "10.0.0.2", "7010"},
      {"value keeps later '='", "lobby_url=http://h/?a=b\n", "http://h/?a=b", "10.0.0.1", "10.0.0.2", "7777"},
      // The characters from 319 on belong to the cut line, not to a new one.
      {"400-character line cut at 319", long_line + "\npreferred_ip=192.0.2.1\n", nullptr, "192.0.2.1",
       "192.0.2.1", "7777"},
  };
  for (const Row& r : rows) {
    TempDir dir;
    const std::string file = dir.file("network settings");
    ASSERT_TRUE(kestrom_write_file(file, r.text));
    // A fresh model for the row, so that a value read by an earlier row cannot satisfy this one.
    SetUp();
    np_.log.clear();
    // The two addresses differ at the start, so a row shows whether preferred_ip reached both
    // fields or neither.
    lm_set_text(m()->detected_ip, "10.0.0.1");
    lm_set_text(m()->preferred_ip, "10.0.0.2");
    EXPECT_TRUE(np_read_network_settings(m(), file.c_str())) << r.what;
    const std::string url = r.url ? r.url : std::string(255, 'u');  // the model keeps 255 characters
    EXPECT_EQ(m()->lobby_address, url) << r.what;
    EXPECT_STREQ(m()->detected_ip, r.host_ip) << r.what;
    EXPECT_STREQ(m()->preferred_ip, r.preferred_ip) << r.what;
    EXPECT_STREQ(m()->lobby_port, r.port) << r.what;
    // The call carries the address as the model holds it: for the long line that is 255
    // characters, not the 309 in the file.
    const std::vector<std::string> want =
        url.empty() ? std::vector<std::string>{} : std::vector<std::string>{"set_lobby_url " + url};
    EXPECT_EQ(np_.calls("set_lobby_url"), want) << r.what;
  }
}

TEST_F(LobbyBrowser, NoFileMeansNoLobbyUrlCall) {
  TempDir dir;
  // A value set beforehand shows that a failed read leaves the field alone instead of blanking it.
  lm_set_text(m()->lobby_address, "http://kept");
  EXPECT_FALSE(np_read_network_settings(m(), dir.file("missing").c_str()));
  EXPECT_STREQ(m()->lobby_address, "http://kept");
  EXPECT_EQ(np_.count("set_lobby_url http://kept"), 0);
}

// ---- Host error codes ----

TEST_F(LobbyBrowser, EveryErrorCodeHasItsMessageAndIsClearedOnce) {
  // A known code maps to a fixed text. The last two rows take the fallback, which puts "Lobby
  // error: " before the code, so oops_42 stays readable to the player.
  const std::pair<const char*, const char*> rows[] = {
      {"need_players", "Need two players before starting."},
      {"missing_endpoints", "Peer connection info missing \u2014 have guests rejoin, then retry Play."},
      {"relay_unavailable",
       "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy Pellmar-server main."},
      {"connect_timeout_ice",
       "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"oops_42", "Lobby error: oops_42"},
      {"Need_players", "Lobby error: Need_players"},  // compared exactly
  };
  for (const auto& [code, message] : rows) {
    np_.log.clear();
    np_.last_error = code;
    np_ingest_last_error(m(), &np_.table);
    EXPECT_STREQ(m()->netplay_status, message) << code;
    // Comparing the whole log fixes the order too: the code is fetched before it is cleared, and
    // each call is made once.
    EXPECT_EQ(np_.log, (std::vector<std::string>{"last_error", "clear_last_error"})) << code;
  }
}

TEST_F(LobbyBrowser, NoErrorLeavesTheStatusAndClearsNothing) {
  lm_set_text(m()->netplay_status, "kept");
  np_ingest_last_error(m(), &np_.table);
  EXPECT_STREQ(m()->netplay_status, "kept");
  // With no code waiting, the query must not be followed by a clear.
  EXPECT_EQ(np_.log, std::vector<std::string>{"last_error"});
}

// ---- Joining ----

TEST_F(LobbyBrowser, ALockedLobbyOpensThePasswordPromptInstead) {
  // After the key, name and game come the players present, the seats and the locked flag.
  np_.lobbies = {FakeNetplay::lobby("abc", "Locked", "Game", 1, 4, true)};
  m()->selected_lobby = 0;
  // Text left from an earlier prompt has to be wiped, or it would be offered as the password for
  // this lobby.
  lm_set_text(m()->join_password, "stale");
  np_join_selected(m());
  EXPECT_EQ(m()->join_lobby_open, 1);
  EXPECT_STREQ(m()->join_password, "");
  EXPECT_TRUE(np_.calls("join_lobby").empty());
}

// Joins twice on one model, first a lobby whose key starts with "lan:" and then one without it, to
// show that the second join undoes the LAN state of the first.
TEST_F(LobbyBrowser, JoinPassesTheListedRecordAndTakesTheLanAddress) {
  CorvaneLauncherCNetplayLobby listed = FakeNetplay::lobby("lan:192.0.2.4:7010", "Room", "Game", 1, 3, false, 12, 0);
  np_.lobbies = {listed};
  m()->selected_lobby = 0;
  np_join_selected(m());
  ASSERT_EQ(np_.calls("join_lobby"), std::vector<std::string>{"join_lobby lan:192.0.2.4:7010 bind=set"});
  ASSERT_EQ(np_.joined_record.size(), 220u);
  // The record must reach the table byte for byte as it was listed, so the raw 220 bytes are
  // compared and not single fields.
  EXPECT_EQ(std::memcmp(np_.joined_record.data(), &listed, 220), 0);
  EXPECT_EQ(np_.last_password, "");
  // Searching from position 0 and expecting 0 is a starts-with test. The port after the colon is
  // left open.
  EXPECT_EQ(np_.last_bind.rfind("0.0.0.0:", 0), 0u) << np_.last_bind;
  EXPECT_EQ(m()->joined_lan, 1);
  // The address is the lobby's key without its "lan:" prefix.
  EXPECT_STREQ(m()->lan_address, "192.0.2.4:7010");
  EXPECT_EQ(m()->room_max_players, 3);

  // The selection is still 0, which now names this entry. Its key has no "lan:" prefix, so both
  // LAN fields must be reset.
  np_.lobbies = {FakeNetplay::lobby("srv-1", "Online", "Game", 1, 2)};
  np_join_selected(m());
  EXPECT_EQ(m()->joined_lan, 0);
  EXPECT_STREQ(m()->lan_address, "");
}

TEST_F(LobbyBrowser, SeatsNotGivenFollowThePlayerCount) {
  // Columns are the listed seats, the game's player count and the expected room size. With 0 or 1
  // seats listed the player count is used, held between 2 and 8: 1 becomes 2 and 12 becomes 8. A
  // listed 6 is kept even for a 2-player game.
  const int rows[][3] = {{0, 1, 2}, {0, 4, 4}, {0, 12, 8}, {1, 4, 4}, {6, 2, 6}};
  for (const auto& r : rows) {
    np_.lobbies = {FakeNetplay::lobby("srv", "L", "G", 1, r[0])};
    m()->selected_lobby = 0;
    m()->player_count = r[1];
    np_join_selected(m());
    EXPECT_EQ(m()->room_max_players, r[2]) << r[0] << " seats, " << r[1] << " players";
  }
}

TEST_F(LobbyBrowser, JoinFailuresSayWhy) {
  struct Row {
    int selected;
    int rc;
    const char* status;
  } rows[] = {
      {-1, 0, "Select a lobby from the server list."},
      {5, 0, "Selected lobby is no longer available."},
      {0, -3, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."},
      {0, -2, "Could not join lobby."},
      {0, -9, "Could not join lobby."},
  };
  // One entry makes index 5 out of range. The first two rows answer 0, so their messages must come
  // from the check of the selection and not from the join's result.
  np_.lobbies = {FakeNetplay::lobby("lan:10.0.0.9:7777", "L", "G", 1, 2)};
  for (const Row& r : rows) {
    m()->joined_lan = 0;
    m()->selected_lobby = r.selected;
    np_.answers["join_lobby"] = r.rc;
    np_join_selected(m());
    EXPECT_STREQ(m()->netplay_status, r.status) << r.selected << " " << r.rc;
    // The lobby has a LAN key, yet a failed join must not mark it as joined.
    EXPECT_EQ(m()->joined_lan, 0);
  }
}

// ---- Taking a started match ----

std::vector<uint8_t> launch_record() {
  std::vector<uint8_t> r(180);
  // Byte 0 is 1, so the first 32-bit field is not zero and the record counts as a launch. The
  // values 1, 8, 15 and so on wrap at 256 (index 37 gives 4) without repeating within 180 bytes,
  // so a shifted copy would show.
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 7 + 1);
  return r;
}

TEST_F(LobbyBrowser, APendingLaunchIsCopiedAndPlays) {
  np_.launch = launch_record();
  np_try_launch(m());
  EXPECT_EQ(std::memcmp(m()->settings.netplay_session, np_.launch.data(), 180), 0);
  EXPECT_EQ(m()->result, 1);
  // The host is told that the launch was taken after the record has been fetched, not before.
  EXPECT_EQ(np_.log, (std::vector<std::string>{"take_launch", "launch_taken"}));
}

TEST_F(LobbyBrowser, AnEmptyLaunchRecordDoesNothing) {
  np_.launch.assign(180, 0);
  // Byte 4 belongs to the second 32-bit field. It is set so that a wrongly made copy would leave a
  // 9 in the model.
  np_.launch[4] = 9;  // only the first 32-bit field counts
  np_try_launch(m());
  EXPECT_EQ(m()->result, 0);
  EXPECT_EQ(m()->settings.netplay_session[4], 0);
  EXPECT_EQ(np_.count("launch_taken"), 0);
}

// A mod provider's callbacks with settable results. They are plain function pointers, so the
// results live in static members that keep their values between tests; set them before use. An ok
// of 0 refuses the commit, and why is the reason then reported.
struct RefusingMods {
  static int commit_netplay(void*, const char* path) {
    last_path = path ? path : "(null)";
    return ok;
  }
  static const char* error(void*) { return why; }
  static inline int ok = 0;
  static inline const char* why = "mod X is missing";
  static inline std::string last_path;
};

TEST_F(LobbyBrowser, ARefusedModCommitStopsTheLaunch) {
  // Zeroed first, so the callbacks not set below are null.
  CorvaneLauncherCModProvider mods{};
  mods.commit_netplay = RefusingMods::commit_netplay;
  mods.error = RefusingMods::error;
  m()->mod_provider = &mods;
  np_.launch = launch_record();
  // A null reason must still give the player a sentence, hence the general text in the second row.
  const struct {
    const char* why;
    const char* status;
  } rows[] = {{"mod X is missing", "Cannot start: mod X is missing"},
              {nullptr, "Cannot start: The mod operation failed."}};
  for (const auto& r : rows) {
    RefusingMods::ok = 0;
    RefusingMods::why = r.why;
    np_.log.clear();
    np_try_launch(m());
    EXPECT_STREQ(m()->netplay_status, r.status);
    EXPECT_EQ(m()->result, 0);
    // The record's first byte is 1, so a 0 here shows that the commit is asked for before anything
    // is copied.
    EXPECT_EQ(m()->settings.netplay_session[0], 0);
    EXPECT_EQ(np_.count("launch_taken"), 0);
  }
  // The launch record is not filled again: a refusal leaves it in place, and the same record plays
  // once the commit succeeds.
  RefusingMods::ok = 1;
  np_try_launch(m());
  EXPECT_EQ(m()->result, 1);
}

// ---- Connecting and listing ----

TEST_F(LobbyBrowser, ConnectAndListConnectsOnlyWhenIdle) {
  // The list is requested in all three states, but connect is called just when the table reports
  // neither connected nor connecting. The player name is set ahead of that, so it is known when
  // the connection starts.
  struct Row {
    int connected, connecting;
    std::vector<std::string> calls;
    const char* status;
  } rows[] = {
      {0, 0, {"set_player_name Ann", "is_connected", "is_connecting", "connect", "request_lobby_list"},
       "Connecting to lobby server\u2026"},
      {0, 1, {"set_player_name Ann", "is_connected", "is_connecting", "request_lobby_list"},
       "Connecting to lobby server\u2026"},
      {1, 0, {"set_player_name Ann", "is_connected", "is_connecting", "request_lobby_list"}, ""},
  };
  lm_set_text(m()->settings.player_name, "Ann");
  for (const Row& r : rows) {
    np_.log.clear();
    // The status and page flag are cleared because the previous row set them, and the connected
    // row expects an empty status.
    m()->netplay_status[0] = '\0';
    m()->netplay_page_flag = 0;
    np_.answers["is_connected"] = r.connected;
    np_.answers["is_connecting"] = r.connecting;
    np_connect_and_list(m());
    EXPECT_EQ(np_.log, r.calls);
    EXPECT_STREQ(m()->netplay_status, r.status);
    EXPECT_EQ(m()->netplay_page_flag, 1);
  }
}

// The callback table stays in place and a launch is pending, so the cleared netplay_offered flag
// alone has to stop these four functions.
TEST_F(LobbyBrowser, NothingRunsWithoutTheOfferedTable) {
  m()->netplay_offered = 0;
  np_connect_and_list(m());
  m()->selected_lobby = 0;
  np_join_selected(m());
  np_refresh_host_ip(m());
  np_.launch = launch_record();
  np_try_launch(m());
  EXPECT_TRUE(np_.log.empty());
  EXPECT_EQ(m()->netplay_page_flag, 0);
}

// ---- Local addresses ----

TEST_F(LobbyBrowser, LocalAddressesAreListedOnceAndThePreferredOneChosen) {
  np_.addresses = {FakeNetplay::address("10.0.0.5", "eth0"), FakeNetplay::address("", "empty"),
                   FakeNetplay::address("10.0.0.5", "again"), FakeNetplay::address("192.168.1.7", "")};
  lm_set_text(m()->preferred_ip, "192.168.1.7");
  np_refresh_host_ip(m());
  ASSERT_EQ(m()->np_host_ip_count, 2);
  EXPECT_STREQ(m()->np_host_ips[0].label, "eth0");
  EXPECT_STREQ(m()->np_host_ips[1].address, "192.168.1.7");
  EXPECT_STREQ(m()->detected_ip, "192.168.1.7");

  lm_set_text(m()->preferred_ip, "203.0.113.1");  // gone: the first entry
  np_refresh_host_ip(m());
  EXPECT_STREQ(m()->detected_ip, "10.0.0.5");
  // The fallback also overwrites the stored preference, so the address that is gone does not
  // linger in the model.
  EXPECT_STREQ(m()->preferred_ip, "10.0.0.5");
  // The walk goes on until an index has no entry, so four addresses cost five calls in each
  // refresh.
  EXPECT_EQ(np_.calls("local_address_get").size(), 10u);  // 0..4, twice
}

TEST_F(LobbyBrowser, WithoutAddressesTheLocalIpOrUnavailable) {
  // With an empty address list the table's single local address becomes the one entry, under a
  // general label.
  np_.local_ip_text = "10.1.1.1";
  np_refresh_host_ip(m());
  ASSERT_EQ(m()->np_host_ip_count, 1);
  EXPECT_STREQ(m()->np_host_ips[0].label, "Local network");
  EXPECT_STREQ(m()->detected_ip, "10.1.1.1");

  np_.local_ip_text.clear();
  np_refresh_host_ip(m());
  EXPECT_STREQ(m()->detected_ip, "Unavailable");
  // Table entries may be null, and that must end the same way as an empty answer.
  np_.table.local_ip = nullptr;
  np_.table.local_address_get = nullptr;
  // The previous refresh already left "Unavailable" here, which would let the next check pass
  // without any work done.
  lm_set_text(m()->detected_ip, "Detecting...");
  np_refresh_host_ip(m());
  EXPECT_STREQ(m()->detected_ip, "Unavailable");
  EXPECT_EQ(m()->np_host_ip_count, 0);
}

}  // namespace
