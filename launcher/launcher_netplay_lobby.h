#pragma once
// One lobby as the host's netplay table lists it, and the lobby browser's
// operations the footer and the lobby dialogs call.
#include <cstdint>

#include "launcher/launcher_ng_capi.h"

struct LauncherModel;

// Always zeroed before the host fills it or reads it.
struct CorvaneLauncherCNetplayLobby {
  char id[40];  // "lan:" + "IP:PORT" marks a LAN/Direct IP lobby
  char name[64];
  char game[96];
  int32_t players;
  int32_t max_players;  // 1 or less: not given
  uint32_t locked;
  int32_t latency_ms;
  uint32_t kind;
};
static_assert(sizeof(CorvaneLauncherCNetplayLobby) == 220, "the host's lobby record is 220 bytes");
static_assert(sizeof(CorvaneLauncherCNetplayAddress) == 128, "the host's address record is 128 bytes");

// Connects when needed and asks the host for the lobby list.
void np_connect_and_list(LauncherModel* model);
// Rebuilds the local addresses offered for hosting and picks the host IP.
void np_refresh_host_ip(LauncherModel* model);
