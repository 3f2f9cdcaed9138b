#pragma once
// What start-up tells the launcher about the game, and the three callbacks the
// launcher calls to judge a BIOS file, a disc image and a memory card while
// the user chooses them. The callbacks never show dialogs and never throw.
#include <cstdint>
#include <string>

#include "launcher/launcher_ng_capi.h"

extern const char* g_lnch_argv0;
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;
extern bool g_lnch_netplay_available;
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;
extern std::string g_cvn_config_ini_path;
extern std::string g_cvn_keybinds_path;

int qo_fill_psx_launcher_game_info(CorvaneLauncherCGameInfo* info, const char* title, const char* region,
                                   int player_count, bool vulkan_offered, bool pad_modes_locked,
                                   bool controller_panel_hidden, int locked_pad_mode, const char* const* languages,
                                   int language_count);
// The launcher passes its model as a third argument, which the check does not need.
int qo_bios_verify(const char* path, CorvaneLauncherCBiosVerify* out, LauncherModel* model = nullptr);
int qo_disc_verify(const char* path, CorvaneLauncherCDiscVerify* out);
int qo_memcard_inspect(const char* path, CorvaneLauncherCMemcard* out);
