// What the lobby dialogs do on Save and Join: the player name, the network
// settings file and the two ways into a lobby. Passwords only ever go to the
// host's join call; nothing here logs or stores them.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/file_replace.h"
#include "launcher/launcher_imgui_modals.h"
#include "launcher/launcher_netplay_lobby.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/lm_common.h"

namespace {

// Gives null when netplay is not offered, even if a callback table is set. Callers therefore test
// one pointer first and then the single callbacks they need.
const CorvaneLauncherCNetplayCallbacks* table(const LauncherModel* m) {
  return m->netplay_offered ? m->netplay_callbacks : nullptr;
}

// Reserves the local UDP address the guest binds; false (with the status
// set) when no port near the game's is free.
bool reserve_bind(LauncherModel* m, char (&bind)[64]) {
  // The call reports success as 0. On failure the status text is already written when false comes
  // back, so both join functions just return -1.
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) == 0) return true;
  lm_set_text(m->netplay_status, "No free UDP port near 7778. Try again.");
  return false;
}

int clamped_players(const LauncherModel* m) { return lm_clamp_int(m->player_count, 2, 8); }

}  // namespace

// Returns 1 for a text of digits worth 1 to 65535, else 0. Null, "", "0", "+80" and " 80" fail;
// "007778" passes, since leading zeros leave the value at 7778.
int np_direct_port_ok(const char* text) {
  if (!text || !*text) return 0;
  long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    value = value * 10 + (*p - '0');
    // Tested after each digit, so value can reach at most 65535 * 10 + 9 = 655359 and a very long
    // run of digits cannot overflow it.
    if (value > 65535) return 0;
  }
  return value >= 1 ? 1 : 0;
}

void np_save_player_name(LauncherModel* m) {
  // Rebuilds the default lobby name from the old player name, so it must run before that name is
  // overwritten. Renaming "P1" to "P2" turns "P1's Lobby" into "P2's Lobby", while a lobby called
  // "Friday Game" keeps its name. The buffer has the size of lobby_name, so a long default is cut
  // at the same place and still compares equal.
  char old_lobby[sizeof m->lobby_name];
  std::snprintf(old_lobby, sizeof old_lobby, "%s's Lobby", m->settings.player_name);
  lm_set_text(m->settings.player_name, m->player_name_copy);
  if (!m->lobby_name[0] || std::strcmp(m->lobby_name, old_lobby) == 0)
    std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", m->settings.player_name);
  const CorvaneLauncherCNetplayCallbacks* np = table(m);
  // Passes on the settings text rather than the edit copy, so the callback sees the name as it was
  // stored.
  if (np && np->set_player_name) np->set_player_name(np->user_data, m->settings.player_name);
  m->player_name_modal_open = 0;
}

int np_write_network_settings(LauncherModel* m) {
  const std::filesystem::path file(kNpNetworkSettingsPath);
  // With an error_code, create_directories reports filesystem errors here instead of throwing. A
  // directory that already exists is no error.
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // The chosen address wins; without one the detected address is written under the same key.
  const char* ip = m->preferred_ip[0] ? m->preferred_ip : m->detected_ip;
  const std::string text = std::string("lobby_url=") + m->lobby_address + "\npreferred_ip=" + ip +
                           "\npreferred_port=" + m->lobby_port + "\n";
  std::string reason;
  // ec is tested first, so no write is tried without the directory. The reason then comes from ec,
  // otherwise from replace_file.
  if (!ec && KestromV4::replace_file(file, text, &reason)) return 0;
  if (ec) reason = file.parent_path().string() + ": " + ec.message();
  std::snprintf(m->netplay_status, sizeof m->netplay_status, "Network settings not saved: %s",
                KestromV4::replace_file_brief(file, reason).c_str());
  return -1;
}

// The new address reaches the callbacks before np_connect_and_list runs. A failed file write does
// not stop the sequence: connecting and closing the dialog follow either way.
void np_save_network_settings(LauncherModel* m) {
  const CorvaneLauncherCNetplayCallbacks* np = table(m);
  if (np && np->set_lobby_url) np->set_lobby_url(np->user_data, m->lobby_address);
  np_write_network_settings(m);
  np_connect_and_list(m);
  m->network_settings_open = 0;
}

// Returns 0 once joined, -1 when a callback is missing, the selected entry cannot be fetched or no
// port is free, and otherwise the join callback's own code. The dialog is closed on success alone,
// so the player can correct the password and retry.
int np_join_listed(LauncherModel* m) {
  const CorvaneLauncherCNetplayCallbacks* np = table(m);
  if (!np || !np->lobby_get || !np->join_lobby) return -1;
  CorvaneLauncherCNetplayLobby lobby;
  std::memset(&lobby, 0, sizeof lobby);
  if (!np->lobby_get(np->user_data, m->selected_lobby, &lobby)) return -1;
  lobby.id[sizeof lobby.id - 1] = '\0';  // a host that filled all 40 bytes still gives a text
  char bind[64];
  if (!reserve_bind(m, bind)) return -1;
  const int rc = np->join_lobby(np->user_data, &lobby, m->join_password, bind);
  if (rc != 0) {
    lm_set_text(m->netplay_status, rc == -2   ? "Incorrect password."
                                   : rc == -3 ? "No LAN/Direct IP lobby at that address."
                                              : "Could not join lobby.");
    return rc;
  }
  // An id such as "lan:host:7778" leaves "host:7778" in lan_address. For other lobbies the address
  // is emptied, so none remains from an earlier LAN join.
  const bool lan = std::strncmp(lobby.id, "lan:", 4) == 0;
  m->joined_lan = lan ? 1 : 0;
  lm_set_text(m->lan_address, lan ? lobby.id + 4 : "");
  // A listed maximum of 0 or 1 is no usable room size; the model's own count, held to 2 to 8,
  // stands in.
  m->room_max_players = lobby.max_players > 1 ? lobby.max_players : clamped_players(m);
  m->join_lobby_open = 0;
  m->netplay_status[0] = '\0';
  return 0;
}

int np_join_direct(LauncherModel* m) {
  static const char kJoinFailed[] = "Could not join (lobby full, already started, or game/version mismatch).";
  const CorvaneLauncherCNetplayCallbacks* np = table(m);
  if (!np || !np->join_lobby) return -1;
  CorvaneLauncherCNetplayLobby lobby;
  std::memset(&lobby, 0, sizeof lobby);
  // Builds an id in the "lan:" form that np_join_listed recognises, so both ways in use the same
  // join callback. The rest of the record stays zero.
  const int n = std::snprintf(lobby.id, sizeof lobby.id, "lan:%s:%s", m->direct_ip, m->direct_port);
  // snprintf returns the length it needed without the terminator, so a result equal to the buffer
  // size already means a lost character. A cut address could name another host or port and is
  // refused before a port is reserved.
  if (n < 0 || static_cast<size_t>(n) >= sizeof lobby.id) {
    lm_set_text(m->netplay_status, kJoinFailed);
    return -1;
  }
  char bind[64];
  if (!reserve_bind(m, bind)) return -1;
  const int rc = np->join_lobby(np->user_data, &lobby, m->join_password, bind);
  if (rc != 0) {
    lm_set_text(m->netplay_status, rc == -2 ? "Incorrect password."
                                   : rc == -3
                                       ? "No response from that IP:port. Check the host is in the LAN waiting room, "
                                         "UDP is forwarded, and the firewall allows the game port."
                                       : kJoinFailed);
    return rc;
  }
  m->joined_lan = 1;
  lm_set_text(m->lan_address, lobby.id + 4);
  m->netplay_status[0] = '\0';
  m->join_direct_open = 0;
  // No listing was fetched here and max_players is still zero, so the room size comes from the
  // model.
  m->room_max_players = clamped_players(m);
  return 0;
}
