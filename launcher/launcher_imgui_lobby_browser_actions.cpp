// What the lobby view does apart from drawing: connecting and listing,
// joining the selected lobby, the host's error codes, taking a started match,
// this machine's addresses for hosting and the network settings file.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_imgui_lobby_browser.h"
#include "launcher/launcher_imgui_modals.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/lm_common.h"

namespace {

// Carries out the lobby view's requests through the host's callback table and leaves the results
// in the model. Callbacks are tested for null before use, so a host may supply only some of them.
// Failures mostly end as text in netplay_status, which the view shows. The network settings are
// read before the local addresses are listed, because the remembered address decides which of them
// is chosen.
bool s_network_settings_loaded = false;

// A null model, netplay not offered and a missing callback table all come out as null, so callers
// need a single test.
const CorvaneLauncherCNetplayCallbacks* table(const LauncherModel* m) {
  return m && m->netplay_offered ? m->netplay_callbacks : nullptr;
}

struct ErrorText {
  const char* code;
  const char* message;
};

constexpr ErrorText kErrorTexts[] = {
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy Pellmar-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
};

// Adds an address unless it is empty or already listed.
void add_host_ip(LauncherModel* m, const char* address, const char* label) {
  // The list stops at eight entries and further addresses are dropped. For a repeated address the
  // first label stays.
  if (!address[0] || m->np_host_ip_count >= 8) return;
  for (int i = 0; i < m->np_host_ip_count; ++i)
    if (std::strcmp(m->np_host_ips[i].address, address) == 0) return;
  CorvaneLauncherCNetplayAddress& e = m->np_host_ips[m->np_host_ip_count++];
  // A refresh resets only the count, so the slot may still hold an entry from the previous list.
  std::memset(&e, 0, sizeof e);
  lm_set_text(e.address, address);
  lm_set_text(e.label, label);
}

}  // namespace

void np_connect_and_list(LauncherModel* m) {
  const CorvaneLauncherCNetplayCallbacks* np = table(m);
  if (!np) return;
  void* u = np->user_data;
  // The name is handed over before connect is called, so the host already has it when the
  // connection starts.
  if (np->set_player_name && m->settings.player_name[0]) np->set_player_name(u, m->settings.player_name);
  const bool connected = np->is_connected && np->is_connected(u);
  const bool connecting = np->is_connecting && np->is_connecting(u);
  if (!connected && !connecting && np->connect) np->connect(u);
  if (np->request_lobby_list) np->request_lobby_list(u);
  m->netplay_page_flag = 1;
  // connected was sampled before the connect call, so this text appears even if the connection
  // came up at once; connection_state then removes it. The text must keep starting with
  // "Connecting", since that is how it is recognised there.
  if (!connected) lm_set_text(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
}

void np_join_selected(LauncherModel* m) {
  const CorvaneLauncherCNetplayCallbacks* np = table(m);
  if (!np) return;
  if (m->selected_lobby < 0) {
    lm_set_text(m->netplay_status, "Select a lobby from the server list.");
    return;
  }
  CorvaneLauncherCNetplayLobby lobby;
  std::memset(&lobby, 0, sizeof lobby);
  // The lobby is fetched again by index because the list may have changed since the row was drawn.
  if (!np->lobby_get || !np->lobby_get(np->user_data, m->selected_lobby, &lobby)) {
    lm_set_text(m->netplay_status, "Selected lobby is no longer available.");
    return;
  }
  lobby.id[sizeof lobby.id - 1] = '\0';  // a host that filled all 40 bytes still gives a text
  // A locked lobby leaves here, before a UDP port is looked for, and the password prompt takes
  // over. The field is emptied so that an earlier entry does not reappear.
  if (lobby.locked) {
    m->join_password[0] = '\0';
    m->join_lobby_open = 1;
    return;
  }
  if (!np->join_lobby) return;
  char bind[64];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    lm_set_text(m->netplay_status, "No free UDP port near 7778. Try again.");
    return;
  }
  const int rc = np->join_lobby(np->user_data, &lobby, "", bind);
  // This code gets its own message; other nonzero results share the general one below. In both
  // cases the room fields keep their previous values.
  if (rc == -3) {
    lm_set_text(m->netplay_status,
                "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    return;
  }
  if (rc != 0) {
    lm_set_text(m->netplay_status, "Could not join lobby.");
    return;
  }
  // An id of "lan:box:7777" sets joined_lan and stores "box:7777" as the address. Any other id
  // empties lan_address, so nothing remains from an earlier LAN join.
  const bool lan = std::strncmp(lobby.id, "lan:", 4) == 0;
  m->joined_lan = lan ? 1 : 0;
  lm_set_text(m->lan_address, lan ? lobby.id + 4 : "");
  // A lobby size of 0 or 1 is not usable, so the game's own player count stands in, clamped: 1
  // gives 2 and 12 gives 8.
  m->room_max_players = lobby.max_players > 1 ? lobby.max_players : lm_clamp_int(m->player_count, 2, 8);
}

// Codes are compared exactly and in table order. An unlisted code is printed as it came, so a new
// host error still shows something.
void np_lobby_error_text(const char* code, char* out, size_t size) {
  for (const ErrorText& e : kErrorTexts) {
    if (std::strcmp(code, e.code) == 0) {
      std::snprintf(out, size, "%s", e.message);
      return;
    }
  }
  std::snprintf(out, size, "Lobby error: %s", code);
}

void np_ingest_last_error(LauncherModel* m, const CorvaneLauncherCNetplayCallbacks* np) {
  if (!m || !np || !np->last_error) return;
  const char* code = np->last_error(np->user_data);
  if (!code || !*code) return;
  // The message is written before the host is told to clear, because code points at the host's
  // text. Clearing keeps the same error from overwriting netplay_status on each later frame.
  np_lobby_error_text(code, m->netplay_status, sizeof m->netplay_status);
  if (np->clear_last_error) np->clear_last_error(np->user_data);
}

void np_try_launch(LauncherModel* m) {
  const CorvaneLauncherCNetplayCallbacks* np = table(m);
  if (!np || !np->take_launch) return;
  // Sized from the settings field, so the copy further down always fits.
  uint8_t record[sizeof m->settings.netplay_session];
  std::memset(record, 0, sizeof record);
  if (!np->take_launch(np->user_data, record)) return;
  // A record whose first four bytes are zero counts as no match, even if the host reported
  // success. memcpy reads them without relying on the buffer's alignment.
  int32_t first = 0;
  std::memcpy(&first, record, sizeof first);
  if (first == 0) return;
  const CorvaneLauncherCModProvider* mods = m->mod_provider;
  // The mods must be committed before the session is stored. If that fails, netplay_session and
  // result stay as they were, launch_taken is not called and the launcher remains open with the
  // reason shown.
  if (mods && mods->commit_netplay && !mods->commit_netplay(mods->context, launcher_model_rom_path(m))) {
    const char* why = mods->error ? mods->error(mods->context) : nullptr;
    lm_set_text(m->mod_status, why && *why ? why : "The mod operation failed.");
    const std::string status = std::string("Cannot start: ") + m->mod_status;
    lm_set_text(m->netplay_status, status.c_str());
    return;
  }
  std::memcpy(m->settings.netplay_session, record, sizeof record);
  if (np->launch_taken) np->launch_taken(np->user_data);
  m->result = 1;
}

void np_refresh_host_ip(LauncherModel* m) {
  const CorvaneLauncherCNetplayCallbacks* np = table(m);
  if (!np) return;
  // The list is rebuilt from nothing each time; otherwise addresses that have gone would stay on
  // offer.
  m->np_host_ip_count = 0;
  if (np->local_address_get) {
    for (int i = 0; i < 8; ++i) {
      CorvaneLauncherCNetplayAddress a;
      std::memset(&a, 0, sizeof a);
      // The first refused index ends the listing, so the host must number its addresses without
      // gaps.
      if (!np->local_address_get(np->user_data, i, &a)) break;
      a.address[sizeof a.address - 1] = '\0';
      a.label[sizeof a.label - 1] = '\0';
      add_host_ip(m, a.address, a.label);
    }
  }
  // The single-address callback is used only when the listing gave nothing.
  if (m->np_host_ip_count == 0) {
    if (!np->local_ip) {
      lm_set_text(m->detected_ip, "Unavailable");
      return;
    }
    char ip[64] = {};
    if (np->local_ip(np->user_data, ip, sizeof ip) && ip[0]) {
      ip[sizeof ip - 1] = '\0';
      add_host_ip(m, ip, "Local network");
    }
  }
  if (m->np_host_ip_count == 0) {
    // preferred_ip is left alone here, so a later refresh can still find the remembered address.
    lm_set_text(m->detected_ip, "Unavailable");
    return;
  }
  // With A and B listed, a remembered B is chosen. A remembered C matches nothing, so index 0
  // stands and A replaces it in both fields.
  const char* wanted = m->preferred_ip[0] ? m->preferred_ip : m->detected_ip;
  int chosen = 0;
  for (int i = 0; i < m->np_host_ip_count; ++i)
    if (std::strcmp(m->np_host_ips[i].address, wanted) == 0) chosen = i;
  char address[64];
  lm_set_text(address, m->np_host_ips[chosen].address);
  lm_set_text(m->detected_ip, address);
  lm_set_text(m->preferred_ip, address);
}

bool np_read_network_settings(LauncherModel* m, const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char line[320];
  bool line_start = true;
  while (std::fgets(line, sizeof line, f)) {
    // fgets returns at most 319 characters. A 700-byte line, newline included, arrives as 319, 319
    // and 62: the first piece is parsed, the other two are skipped, and the newline in the last
    // marks the next read as a line start.
    const bool whole = std::strchr(line, '\n') != nullptr;
    const bool skip = !line_start;  // the rest of a line longer than 319 characters
    line_start = whole;
    if (skip) continue;
    // The file is opened in binary mode, so a carriage return can reach this point and has to be
    // cut with the newline.
    line[std::strcspn(line, "\r\n")] = '\0';
    // The split is at the first equals sign, so a value may contain more of them. Keys are not
    // trimmed: a space before the sign makes the key unknown.
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const char* value = eq + 1;
    // An empty value leaves the model's current setting in place.
    if (!*value) continue;
    if (std::strcmp(line, "lobby_url") == 0) {
      lm_set_text(m->lobby_address, value);
    } else if (std::strcmp(line, "preferred_ip") == 0) {
      lm_set_text(m->detected_ip, value);
      lm_set_text(m->preferred_ip, value);
    } else if (std::strcmp(line, "preferred_port") == 0) {
      lm_set_text(m->lobby_port, value);
    }
  }
  std::fclose(f);
  const CorvaneLauncherCNetplayCallbacks* np = table(m);
  // This also runs when the file has no lobby_url line, as long as the model already holds an
  // address.
  if (np && np->set_lobby_url && m->lobby_address[0]) np->set_lobby_url(np->user_data, m->lobby_address);
  return true;
}

void np_load_network_settings_once(LauncherModel* m) {
  if (s_network_settings_loaded) return;
  // Set before reading, so a missing file is not tried again on each frame.
  s_network_settings_loaded = true;
  np_read_network_settings(m, kNpNetworkSettingsPath);
  // Follows the read because preferred_ip from the file selects the entry.
  np_refresh_host_ip(m);
}
