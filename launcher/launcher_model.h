#pragma once
// The whole state of one launcher run: a copy of the game description, the
// console profile, the chosen media, the settings being edited, the state of
// every view, modal and capture, and the display texts of bindings. The views
// change it only through the launcher_model_* operations, which run on the
// launcher thread, accept a null model (doing nothing or returning 0, -1 or an
// empty text) and clamp indices instead of failing. Labels are written into
// small static buffers that stay valid until the same label operation runs
// again. The model owns nothing on the heap: its texts point into the
// caller's game description.
#include <cstdint>

#include "launcher/launcher_ng_capi.h"

struct LauncherPadButton {
  const char* name;
  int32_t index;
};

struct LauncherPadMode {
  int32_t mode;
  const char* label;
  int32_t button_count;
};

// One constant row per console.
struct LauncherSystemProfile {
  const char* id;
  const char* name;
  const char* binds_id;
  const char* media_noun;
  const LauncherPadButton* pad_buttons;
  int32_t button_count;
  const char* pad_art;
  const char* pad_art_analog;
  const char* pad_art_digital;
  int32_t max_players;
  int32_t key_slots;  // key bindings per pad input; above 1 mouse buttons count as keys
  const LauncherPadMode* pad_modes;
  int32_t pad_mode_count;
  int32_t save_panel;
  int32_t ws_cells_offered;
  int32_t disc_media;  // the medium is a disc the host verifies
  int (*verify_media)(LauncherModel* model, CorvaneLauncherCDiscVerify* out);
  uint32_t hotkey_mask;                   // bit i shows hotkey i
  const char* const* panels_dashboard;    // null-ended panel ids
  const char* const* panels_settings;
  const char* const* panels_controller;
  const char* const* screen_kinds;  // null: the built-in names
  int32_t screen_kind_count;
  const char* const* file_patterns;
  int32_t file_pattern_count;
  const char* file_filter_name;
  const char* const* renderer_labels;  // two texts, null: "Software"/"OpenGL"
  int32_t audio_panel;
  const char* brand_art;
};

extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfile_vb;

// The map-all order of the 24 PlayStation pad inputs, as input indices.
extern const int32_t kPsxGamepadBindOrder[24];

enum {
  LAUNCHER_VIEW_DASHBOARD = 0,
  LAUNCHER_VIEW_SETTINGS = 1,
  LAUNCHER_VIEW_CONTROLLER = 2,
  LAUNCHER_VIEW_NETPLAY = 3,
  LAUNCHER_VIEW_MODS = 4,
  LAUNCHER_VIEW_ASSIST_TOOLS = 5,
  LAUNCHER_VIEW_CREDITS = 6,
  LAUNCHER_VIEW_COUNT = 7,
};

// A player without a connected controller. SDL numbers controllers from 0, so
// 0 is a real controller (the first one plugged in), not "none".
constexpr int32_t kLauncherNoPad = -1;

typedef int (*LauncherPrepareDiscFn)(const char* input_path, char* output, size_t output_size, char* message,
                                     size_t message_size);

struct LauncherModel {
  // 1. Game description copy.
  const char* title;
  const char* region;
  const char* console_name;
  uint8_t widescreen_offered;
  uint8_t msu1_offered;
  void* extra_ptr;
  const char* msu1_patch_path;
  uint8_t msu1_offer;
  uint8_t msu1_offer_dismissed;
  uint8_t battery_save_offered;
  const char* battery_save_path;
  uint8_t solar_offered;
  uint8_t integer_scale_offered;
  uint8_t hdpack_offered;
  const char* password_text_path;
  uint64_t password_text_aux;
  const char* password_save_path;
  uint64_t password_save_aux;
  int32_t password_save_size;
  int32_t password_save_offset;
  char password_text[128];
  uint8_t zapper_offered;
  uint8_t zapper_mouse;
  uint8_t zapper_crosshair;

  // 2. Memory-card inspection: bit i of card_blocks = save block i + 1 in use.
  uint16_t card_blocks[2];
  uint8_t card_created[2];
  uint8_t card_formatted[2];
  uint8_t card_inspected[2];

  // 3. Host callbacks.
  int (*verify_disc)(const char* path, CorvaneLauncherCDiscVerify* out);
  int (*inspect_memcard)(const char* path, CorvaneLauncherCMemcard* out);
  int (*verify_bios)(const char* path, CorvaneLauncherCBiosVerify* out, LauncherModel* model);
  int (*persist_selection)(void* user_data, const char* image_path, const char* bios_path);
  int (*persist_disc_set)(void* user_data, const char* const* image_paths, int32_t count, const char* bios_path);
  void* host_user_data;

  // 4. Job block.
  LauncherPrepareDiscFn prepare_disc_job;
  CorvaneLauncherCJobFn prepare_progress_job;
  CorvaneLauncherCJobFn rebuild_job;
  CorvaneLauncherCJobFn pgo_job;
  CorvaneLauncherCJobFn fmv_timing_job;
  const char* wizard_texts[2];
  const char* setup_text;
  const char* prepare_start_text;
  const char* prepare_done_text;
  const char* rebuild_start_text;
  const char* rebuild_done_text;
  const char* pgo_start_text;
  const char* pgo_done_text;
  const char* fmv_timing_start_text;
  const char* fmv_timing_done_text;
  uint8_t wizard_flag;
  uint8_t build_after_prepare;
  uint8_t relaunch_after_build;
  uint8_t wizard_files_step;
  uint8_t toolchain_step;
  int (*toolchain_present)(void);
  int (*toolchain_job)(int32_t mode, const char* zip_path, char* message, size_t message_size,
                       CorvaneLauncherCProgressFn progress, void* context);
  int (*toolchain_versions)(char* installed, size_t installed_size, char* available, size_t available_size);
  uint8_t wizard_files_ready;
  char relaunch_exe[512];

  // 5. Box art and Transfer Pak.
  const char* boxart_path;
  int32_t tpak_count;
  int (*verify_tpak)(const char* rom_path, const char* save_path, ::tpak_info* out, int32_t controller);
  ::tpak_info tpak_info[4];
  uint8_t tpak_valid[4];

  // 6. Lists and feature switches.
  const char* const* audio_device_names;
  int32_t audio_device_count;
  const char* const* renderer_names;
  int32_t renderer_name_count;
  uint8_t controller_option_offered;
  uint8_t mouse_offered;
  uint8_t gyro_offered;
  uint8_t sharp_scaling_offered;
  uint8_t affine_smoothing_offered;
  uint8_t shader_offered;
  uint8_t netplay_offered;  // the flag and the callback table are both present
  uint8_t setup_wizard;
  const CorvaneLauncherCNetplayCallbacks* netplay_callbacks;
  const CorvaneLauncherCModProvider* mod_provider;
  int32_t mod_selected_feature;  // mods page state, kept by the views
  int32_t mod_selected_package;
  uint8_t mods_tab;  // 1 shows the installed package list
  char mod_search[96];
  char mod_status[256];
  char mods_off[256];  // why the mods are off for this run (a state file that cannot be read); empty when on
  char play_refused[256];  // why the last PLAY click could not start the game; empty when none
  uint8_t rom_patch_offered;
  const char* rom_patch_label;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  char rom_patch_status[256];
  char patched_rom_path[512];
  char patched_sha1_text[41];

  // 7. Display lists.
  const char* const* aspect_names;
  int32_t aspect_name_count;
  uint8_t aspect_flag;
  void* reserved_pair[2];
  uint8_t adaptive_view_offered;
  const char* const* layout_names;
  int32_t layout_count;
  uint8_t assist_tools_offered;
  const char* assist_tools_text;
  uint8_t virtual_stylus_offered;
  uint8_t assist_offered;
  const char* const* assist_labels;
  int32_t assist_count;  // 0..8
  const char* credits_text;
  int32_t ff_speed_min;
  int32_t ff_speed_max;
  int32_t assist_key_defaults[8];
  int32_t assist_pad_defaults[8];

  // 8. Players and identities.
  int32_t player_count;  // 1..8
  uint32_t expected_crc32;
  uint8_t has_expected_crc32;
  const uint8_t (*sha256_list)[32];
  uint64_t sha256_count;
  const char* const* sha1_list;
  uint64_t sha1_count;
  uint8_t pad_mode_selectable;
  uint8_t pad_mode_per_player;
  int32_t forced_pad_mode;  // 0..2
  uint8_t pad_option_offered;
  uint32_t aspect_mask;
  uint8_t window_size_offered;
  uint8_t renderer_offered;
  uint8_t supersampling_offered;
  uint8_t antialiasing_offered;
  uint8_t texture_filter_offered;
  uint8_t fmv_filter_offered;
  uint8_t screen_kind_offered;
  uint8_t frame_interp_offered;
  uint8_t spu_hq_offered;
  uint8_t rewind_offered;
  uint8_t vsync_offered;
  uint8_t skip_fmv_offered;
  uint8_t reserved_flag;
  uint8_t perspective_offered;
  uint8_t bios_selectable;
  uint8_t deadzone_offered;
  uint8_t identity_offered;
  const char* identity_hint;
  const char* media_noun;  // "ROM" when absent
  const char* const* language_names;
  int32_t language_count;
  const LauncherSystemProfile* profile;

  // 9. The chosen image.
  uint8_t image_set;
  char image_path[512];
  char image_sha1[41];
  char image_name[128];
  char image_size_text[48];  // "--" when unknown
  uint8_t crc_match;
  uint8_t sha256_match;
  uint8_t sha1_match;
  const disc_entry* disc_entries;
  int32_t disc_count;     // 0..8
  int32_t disc_selected;  // -1 without discs
  char disc_path[8][512];
  char disc_label[8][32];
  CorvaneLauncherCDiscVerify disc_verify;

  // 10. The settings being edited and the factory defaults.
  CorvaneLauncherCSettings settings;
  CorvaneLauncherCSettings settings_defaults;
  uint8_t has_defaults;

  // 11. View and modal state.
  int32_t view;    // LAUNCHER_VIEW_*
  int32_t result;  // 1 PLAY, 3 PLAY and relaunch
  int32_t selected_player;  // 0..7
  uint8_t skip_confirm_open;
  uint8_t pgo_confirm_open;
  uint8_t fmv_timing_confirm_open;
  uint8_t wizard_open;

  // 12. Toolchain state.
  int32_t toolchain_ok;
  uint8_t toolchain_auto_download;
  uint8_t toolchain_installed;
  uint8_t toolchain_update_available;
  uint8_t toolchain_keep_current;
  char toolchain_installed_version[64];
  char toolchain_available_version[64];
  char toolchain_zip[512];

  // 13. BIOS state.
  uint8_t bios_ok;
  uint8_t bios_warning;
  uint8_t bios_needs_regen;
  char bios_status[256];
  uint8_t bios_confirm_open;
  char bios_pending_path[512];
  uint8_t bios_confirm_from_wizard;
  uint8_t bios_prev_saved;
  char bios_prev_path[512];
  uint8_t bios_play_prompt_open;

  // 14. Job state.
  uint8_t job_running;
  float job_progress;
  float job_progress_hint;  // -1: none yet
  char job_title[128];
  char job_status[256];
  char job_error[256];

  // 15. Lobby page state (read and written by the lobby pages).
  uint8_t netplay_page_flag;  // cleared when the netplay view is left
  uint8_t name_prompted;
  uint8_t joined_lan;
  uint8_t host_lan_only;
  int32_t selected_lobby;  // starts -1
  char player_name_copy[64];
  char lobby_address[256];
  char lobby_name[96];
  char lobby_port[16];   // starts "7777"
  char detected_ip[64];  // starts "Detecting..."
  char lobby_autostart_text[96];
  uint8_t lobby_autostart_given;
  char direct_ip[64];    // starts "127.0.0.1"
  char direct_port[16];  // starts "7777"
  int32_t seat_count;    // starts 2
  int32_t np_input_prediction;  // starts 6
  uint8_t np_rollback;          // starts 1; the lobby service may replace it
  int32_t lobby_max_players;    // the player count clamped to 2..8
  int32_t np_input_delay;
  int32_t room_max_players;
  uint8_t np_settings_prompt;
  uint8_t np_mods_prompt;
  uint8_t np_manual_delay;
  uint8_t np_manual_prediction;
  uint8_t np_forced_relay;
  uint8_t np_public_ip_fetched;
  char np_public_ip[64];
  char host_password[64];
  char join_password[64];
  char preferred_ip[64];
  char lan_address[96];
  char netplay_status[160];
  char netplay_disc_message[160];
  int32_t np_host_ip_count;  // local addresses offered for hosting
  CorvaneLauncherCNetplayAddress np_host_ips[8];
  // Open flags of the lobby dialogs, set by the frame and the lobby pages.
  uint8_t player_name_modal_open;
  uint8_t network_settings_open;
  uint8_t join_lobby_open;
  uint8_t join_direct_open;
  uint8_t host_modal_open;

  // 16. Restore confirmation and the players' gamepads.
  uint8_t restore_confirm_open;
  int32_t pad_instance[8] = {kLauncherNoPad, kLauncherNoPad, kLauncherNoPad, kLauncherNoPad,
                             kLauncherNoPad, kLauncherNoPad, kLauncherNoPad, kLauncherNoPad};  // SDL instance ids
  char pad_name[8][64];

  // 17. Capture state.
  uint8_t capturing;
  int32_t capture_index;
  int32_t capture_slot;  // 0 primary, 1 alternate key
  uint8_t capture_from_pad;
  uint8_t map_all_active;
  uint8_t map_all_from_pad;
  int32_t map_all_pos;  // 0..23
  uint8_t capture_armed;
  uint8_t camera_capture;
  int32_t camera_index;  // 0..11
  uint8_t assist_capture;
  uint8_t hotkey_capture;
  int32_t hotkey_index;  // 0..15
  uint8_t capture_wait_release;  // a pad capture waits until the player's pad is at rest

  // 18. Binding display texts, written by the binding glue.
  char key_name[8][24][32];
  char key_alt_name[8][24][32];
  char pad_input_name[8][24][32];
  char camera_bind_name[12][32];
  char hotkey_key_name[16][32];
};

// Views and name tables.
void launcher_model_set_view(LauncherModel* model, int view);
void launcher_model_open_config(LauncherModel* model, int player);
const char* launcher_view_name(int i);
const char* launcher_button_name(int i);
const char* launcher_hotkey_name(int i);
