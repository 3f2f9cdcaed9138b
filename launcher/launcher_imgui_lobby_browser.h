#pragma once
// The lobby view's operations apart from its drawing: joining the selected
// lobby, turning the host's error codes into messages, taking a started
// match, and reading the network settings file back.
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_lobby.h"

// Joins the lobby in selected_lobby; a locked one opens the password prompt.
void np_join_selected(LauncherModel* model);
// The message for one host error code ("Lobby error: <code>" when unknown).
void np_lobby_error_text(const char* code, char* out, size_t size);
// Moves the host's last error into netplay_status and clears it at the host.
void np_ingest_last_error(LauncherModel* model, const CorvaneLauncherCNetplayCallbacks* table);
// Takes a started match from the host and ends the launcher with play.
void np_try_launch(LauncherModel* model);
// Reads the network settings file at path into the model; true when the
// file was open (set_lobby_url is then called with a non-empty address).
bool np_read_network_settings(LauncherModel* model, const char* path);
// The first call of the process reads kNpNetworkSettingsPath, then refreshes
// the local addresses; later calls do nothing.
void np_load_network_settings_once(LauncherModel* model);
