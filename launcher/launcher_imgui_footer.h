#pragma once
// The footer's decisions, apart from its drawing: why PLAY is disabled, what
// a click on it does, and the lobby actions of the netplay page.
#include <cstddef>

#include "launcher/launcher_model.h"

// The tooltip of a disabled PLAY button.
const char* footer_play_tooltip(const LauncherModel* model, char* out, size_t out_size);
// Why PLAY cannot start the game now, or null when it can: the disabled
// button's reason, else what refused the last click (the mod commit). The
// one source of the reason the footer shows beside PLAY.
const char* footer_play_reason(const LauncherModel* model, char* out, size_t out_size);
// An enabled PLAY click: the BIOS prompt, or the ROM patch and the mod commit
// and then result 1; a failed patch shows the mods view.
void footer_play_click(LauncherModel* model);
// The lobby actions of the netplay page.
void footer_host_lobby(LauncherModel* model);
void footer_network_settings(LauncherModel* model);
void footer_refresh_lobbies(LauncherModel* model);
// The lobby server URL from the host (empty without a table, slot or text)
// into the network dialog's edit.
void footer_reload_lobby_url(LauncherModel* model);
