#pragma once
// The "Host Lobby" modal's decisions apart from its drawing.
#include "launcher/launcher_model.h"

// The modal's own message line; cleared whenever the modal is not shown.
extern char g_host_create_status[160];

// "Create Lobby" is enabled: a decimal port 1..65535, a usable host address
// and a disc that passes the netplay check.
bool np_host_create_allowed(const LauncherModel* model);
// The upper bound of the seat choice: the game's players clamped to 2..8.
int np_host_seat_limit(const LauncherModel* model);
// Writes the network settings file; a failure goes to g_host_create_status.
void np_host_save_settings(LauncherModel* model);
// "Create Lobby": checks the disc and the port, asks the host to create the
// lobby and, on success, records the address and closes the modal. 0 when
// created; otherwise the reason is in g_host_create_status (or nothing was
// offered to create with).
int np_host_create_lobby(LauncherModel* model);
