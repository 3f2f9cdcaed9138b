// Panels, footer, modals and pages that are not built yet: each draws nothing,
// so the frame and the pages that call them keep their layout. A function
// leaves this file when its own module defines it.
#include "launcher/launcher_imgui_game_panel.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_netplay_lobby.h"

void panel_controller_draw(LauncherModel*, const LauncherTheme*) {}
void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
void panel_save_draw(LauncherModel*, const LauncherTheme*) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {}
void panel_input_draw(LauncherModel*, const LauncherTheme*) {}
void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}
void panel_hotkeys_draw(LauncherModel*, const LauncherTheme*) {}
void panel_controller_config_draw(LauncherModel*, const LauncherTheme*) {}

void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme&) {}
void draw_netplay_host_modal(LauncherModel*, const LauncherTheme&) {}
void draw_netplay_room_modal(LauncherModel*, const LauncherTheme&) {}
void draw_tpak_modal(LauncherModel*, const LauncherTheme&) {}

void draw_netplay(LauncherModel*, const LauncherTheme&) {}
void np_connect_and_list(LauncherModel*) {}
void np_refresh_host_ip(LauncherModel*) {}
void draw_mod_packages(LauncherModel*, const LauncherTheme&) {}
void draw_mod_features(LauncherModel*, const LauncherTheme&) {}

void settings_pad_label(int, char* out, size_t out_size) {
  if (out && out_size) out[0] = '\0';
}

void draw_save_row(LauncherModel*, const LauncherTheme&) {}
