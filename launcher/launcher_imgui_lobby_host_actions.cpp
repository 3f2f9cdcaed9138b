// Creating a lobby: the port kept (LAN-only) or searched (online), the host's
// netplay settings, the host's create call and the address remembered in the
// network settings file. The password goes only to the host's create call.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui_lobby_host.h"
#include "launcher/launcher_imgui_modals.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_netplay_lobby.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/lm_common.h"

// Creates a lobby in a fixed order: disc check, port check or search, host settings, then the
// host's create call. The model's room and address fields are filled in only after that call
// succeeds. Failures with a message put it in g_host_create_status, which the modal displays.
char g_host_create_status[160];

namespace {

void port_in_use(const char* port) {
  std::snprintf(g_host_create_status, sizeof g_host_create_status,
                "Port %s is already in use. Choose a different port for this LAN lobby.", port);
}

void no_free_port(const char* port) {
  std::snprintf(g_host_create_status, sizeof g_host_create_status, "No free UDP port near %s. Try again.", port);
}

}  // namespace

int np_host_seat_limit(const LauncherModel* m) { return lm_clamp_int(m->player_count, 2, 8); }

bool np_host_create_allowed(const LauncherModel* m) {
  // detected_ip doubles as display text, so the two placeholder words must be ruled out along with
  // an empty field.
  const char* ip = m->detected_ip;
  return np_direct_port_ok(m->lobby_port) && ip[0] && std::strcmp(ip, "Unavailable") != 0 &&
         std::strcmp(ip, "Detecting...") != 0 && launcher_model_netplay_disc_ok(m);
}

void np_host_save_settings(LauncherModel* m) {
  if (np_write_network_settings(m) != 0) lm_set_text(g_host_create_status, m->netplay_status);
}

int np_host_create_lobby(LauncherModel* m) {
  if (!launcher_model_netplay_disc_ok(m)) {
    lm_set_text(g_host_create_status,
                m->netplay_disc_message[0] ? m->netplay_disc_message : "Disc TOC not valid for netplay.");
    return -1;
  }
  const CorvaneLauncherCNetplayCallbacks* np = m->netplay_offered ? m->netplay_callbacks : nullptr;
  if (!np || !np->create_lobby) return -1;
  void* u = np->user_data;
  // A LAN-only lobby does not contact the lobby server.
  if (!m->host_lan_only) np_connect_and_list(m);

  char port_text[sizeof m->lobby_port];
  lm_set_text(port_text, m->lobby_port[0] ? m->lobby_port : "7777");
  char endpoint[96];
  std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->detected_ip[0] ? m->detected_ip : "127.0.0.1", port_text);
  const int port = launcher_endpoint_port(endpoint);
  // LAN-only keeps exactly the requested port or fails. Online may move: if 7777 is busy and the
  // search returns 7780, the endpoint is rewritten to end in 7780.
  if (m->host_lan_only) {
    if (!launcher_udp_port_available(port)) {
      port_in_use(port_text);
      return -1;
    }
  } else {
    const int free_port = launcher_udp_find_free_port(port, 32);
    if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
      no_free_port(port_text);
      return -1;
    }
  }

  const char* name = m->lobby_name[0] ? m->lobby_name : "Netplay Lobby";
  const int seats = lm_clamp_int(m->lobby_max_players, 2, np_host_seat_limit(m));
  m->lobby_max_players = seats;
  // These settings go to the host before create_lobby, so they are in place when the lobby is
  // made.
  if (np->set_rollback) np->set_rollback(u, m->np_rollback ? 1 : 0);
  if (np->set_input_prediction) np->set_input_prediction(u, m->np_input_prediction);
  if (np->set_input_delay) np->set_input_delay(u, m->np_input_delay);
  const int rc = np->create_lobby(u, name, endpoint, m->host_password, &m->settings, m->host_lan_only ? 1 : 0, seats);
  // The host can still find the port taken after the check above, so this code repeats the port
  // messages.
  if (rc == -4) {
    if (m->host_lan_only)
      port_in_use(port_text);
    else
      no_free_port(port_text);
    return rc;
  }
  if (rc != 0) {
    lm_set_text(g_host_create_status, "Could not create lobby.");
    return rc;
  }

  // The port is read back from the endpoint because the search may have changed it.
  const char* colon = std::strrchr(endpoint, ':');
  lm_set_text(m->lobby_port, colon ? colon + 1 : port_text);
  lm_set_text(m->lan_address, endpoint);
  char host_ip[sizeof m->detected_ip];
  lm_set_text(host_ip, m->detected_ip);
  lm_set_text(m->preferred_ip, host_ip);
  m->room_max_players = seats;
  // Cleared before saving, so that a failed save can still leave its message.
  g_host_create_status[0] = '\0';
  np_host_save_settings(m);
  // An online lobby counts as LAN unless the host confirms a server connection; a missing
  // is_connected also gives 1.
  if (m->host_lan_only)
    m->joined_lan = 1;
  else
    m->joined_lan = np->is_connected ? (np->is_connected(u) ? 0 : 1) : 1;
  m->host_modal_open = 0;
  return 0;
}
