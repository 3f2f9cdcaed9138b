#pragma once
// Draw functions the launcher frame and its pages call: the panels of the
// registry, the footer, the modals (in the order the frame draws them) and
// the pages of the lobby and mods views. Each draws into the current Dear
// ImGui window from the model and acts on a click through the model's
// operations.
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// Registry panels.
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);

// The strip under the body: the view's left control and PLAY.
void draw_footer(LauncherModel* model, const LauncherTheme& theme);

// Modals, each drawn every frame and open while its model flag is set.
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_bios_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_bios_play_prompt_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_pgo_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_fmv_timing_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_builtin_rom_picker_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_skip_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_player_name_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_network_settings_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_join_lobby_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_join_direct_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_room_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_restore_defaults_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_tpak_modal(LauncherModel* model, const LauncherTheme& theme);

// Pages of the lobby and mods views.
void draw_netplay(LauncherModel* model, const LauncherTheme& theme);
void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme);
void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);

// The text of a stored gamepad input code (a button, an axis with its sign or
// a chord of buttons), at most out_size - 1 characters.
void settings_pad_label(int code, char* out, size_t out_size);
