#pragma once
// Shared pieces of the launcher's modal dialogs, and the lobby dialogs'
// decisions apart from their drawing.
#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"

// Opens the popup while flag is set and begins it centred and sized to its
// content (width > 0 fixes the width when it opens). False when it is not
// shown; a popup whose flag was cleared closes here. Pair a true return with
// ImGui::EndPopup.
bool modal_begin(const char* name, uint8_t flag, float width = 0.0f);

// Where the lobby dialogs keep the lobby server and the hosting address.
inline constexpr const char* kNpNetworkSettingsPath = "saves/netplay/network settings";

// 1 when the text is a decimal port 1..65535 (digits only).
int np_direct_port_ok(const char* text);
// "Save" in "Player Name": stores the edit, renames a derived lobby name and
// tells the host.
void np_save_player_name(LauncherModel* model);
// "Save" in "Network Settings": tells the host, writes the settings file
// (below the working folder) and lists the lobbies again.
void np_save_network_settings(LauncherModel* model);
// The settings file written whole through a temporary file; 0 when written,
// else -1 with the reason in netplay_status and the old file left alone.
int np_write_network_settings(LauncherModel* model);
// "Join" and "Join Direct": 0 when joined; otherwise the reason is in
// netplay_status (the dialog stays open).
int np_join_listed(LauncherModel* model);
int np_join_direct(LauncherModel* model);
