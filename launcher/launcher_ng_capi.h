#ifndef KESTROM_LAUNCHER_NG_CAPI_H
#define KESTROM_LAUNCHER_NG_CAPI_H
/* The records start-up and the in-process launcher exchange. Plain C so that
 * both sides agree on every offset: the caller zeroes a record, fills what it
 * knows and keeps every text it points to alive for the whole launcher run.
 * Flags are 32-bit integers, any non-zero value meaning "yes"; a null or empty
 * text means the value is absent. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModel;
struct CorvaneLauncherCModProvider;
struct CorvaneLauncherCNetplayLobby;
struct CorvaneLauncherCNetplayAddress;
struct CorvaneLauncherCNetplayLobbyMod;

/* The host's disc check; zeroed by the host before it fills it. */
typedef struct CorvaneLauncherCDiscVerify {
  char serial[16];
  char region[8];
  int32_t accepted;   /* the image was recognised */
  int32_t verdict;    /* 0 none, 1 verified, 2 verified with warnings, 3 not recognised or failed,
                         4 readable with nothing to verify it against */
  int32_t toc_info;   /* copied into the model */
  int32_t netplay_ok; /* the table of contents is usable for netplay */
  char fingerprint[65];
  char detail[160];
} CorvaneLauncherCDiscVerify;

/* The host's BIOS check; zeroed by the launcher before the call. */
typedef struct CorvaneLauncherCBiosVerify {
  int32_t ok;
  int32_t warning; /* usable, but the checksum differs from the known image */
  char message[160];
  int32_t needs_regeneration;
} CorvaneLauncherCBiosVerify;

/* The host's memory-card inspection; zeroed by the launcher before the call. */
typedef struct CorvaneLauncherCMemcard {
  int32_t formatted;
  int32_t used_blocks;
  uint8_t block_used[15]; /* one flag per save block 1..15 */
} CorvaneLauncherCMemcard;

/* One Transfer Pak cartridge as the host's check summarises it. */
typedef struct tpak_info {
  char title[32];
  char trainer_name[16];
  char trainer_id[8];
  int32_t kind; /* 1..4, the cartridge colour */
} tpak_info;

/* One disc of a multi-disc set. */
typedef struct disc_entry {
  int32_t number;           /* <= 0: position + 1 */
  const char* label;        /* null shows "Disc %d" */
  const char* default_path; /* the image the host found, may be null */
} disc_entry;

/* One seat of a lobby, filled by the lobby service. */
typedef struct CorvaneLauncherCNetplayMember {
  uint32_t seat;
  char name[64];
  uint32_t has_lobby_mods;
  uint32_t is_host;
  int32_t latency_ms;
  uint32_t is_self;
  uint32_t bios_known;
  uint32_t has_retail_bios;
  uint32_t uses_openbios;
} CorvaneLauncherCNetplayMember;

/* One local address the host offers for hosting; label may be empty. */
typedef struct CorvaneLauncherCNetplayAddress {
  char address[64];
  char label[64];
} CorvaneLauncherCNetplayAddress;

/* The settings the launcher edits: copied whole into the launcher at start and
 * whole back into the caller's record on PLAY. */
typedef struct CorvaneLauncherCSettings {
  int32_t present_mode;
  int32_t window_scale;
  int32_t fullscreen;
  int32_t reserved_video;
  int32_t linear_filter;
  int32_t widescreen;
  int32_t reserved_aspect;
  int32_t reserved_audio;
  int32_t sample_rate;
  int32_t volume;
  int32_t source[8];
  int32_t deadzone_pct[8];
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t pad_mode[8];
  int32_t aspect_index;
  int32_t window_width;
  int32_t renderer;
  int32_t supersampling;
  int32_t antialiasing;
  int32_t texture_filter;
  int32_t screen_kind;
  int32_t frame_interp;
  int32_t interp_fps;
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t turbo_loads;
  int32_t language;
  char bios_path[512];
  char memcard_path[2][512];
  int32_t memcard_enabled[2];
  char audio_device[128];
  char tpak_rom[4][512];
  char tpak_save[4][512];
  int32_t tpak_enabled[4];
  int32_t kbm_enabled;
  float mouse_sensitivity;
  int32_t mouse_invert_x;
  int32_t mouse_invert_y;
  int32_t mouse_bind[3];
  int32_t integer_scale;
  int32_t hdpack_enabled;
  char hdpack_dir[512];
  int32_t ws_cells;
  int32_t adaptive_view;
  char player_name[64];
  uint8_t netplay_session[180];
  char pad_guid[8][40];
  float gyro_sensitivity;
  int32_t sharp_scaling;
  int32_t affine_smoothing;
  char solar_zip[16];
  char solar_country[8];
  int32_t solar_source;
  int32_t solar_manual_step;
  int32_t solar_full_sun;
  int32_t layout_index;
  int32_t geometry_correction;
  int32_t perspective_texturing;
  int32_t multitap;
  int32_t multitap_analog;
  int32_t assist_enabled;
  int32_t key_codes[8][24];
  int32_t pad_codes[8][24];
  int32_t ff_speed;
  int32_t assist_key[8];
  int32_t assist_pad[8];
  int32_t rewind_depth;
  int32_t rewind_interval;
  char online_name[64];
  char shader_path[512];
  int32_t fmv_filter;
  int32_t vsync;
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char rom_source_path[512];
  char patched_sha1[41];
  char patched_crc32[11];
  int32_t rewind_enabled;
  int32_t disc_number;
  int32_t virtual_stylus;
} CorvaneLauncherCSettings;

/* Reports a running job's progress: fraction 0..1, text may be null. */
typedef void (*CorvaneLauncherCProgressFn)(void* context, float fraction, const char* text);
/* A background job on an image: input path, output buffer and size, message
 * buffer and size, progress function and its context. */
typedef int (*CorvaneLauncherCJobFn)(const char* input_path, char* output, size_t output_size, char* message,
                                     size_t message_size, CorvaneLauncherCProgressFn progress, void* context);

/* The host's lobby service: user_data is the first argument of every slot. */
typedef struct CorvaneLauncherCNetplayCallbacks {
  void* user_data;
  const char* (*lobby_server_url)(void* user_data);
  void (*set_lobby_url)(void* user_data, const char* url);
  void (*connect)(void* user_data);
  int (*is_connected)(void* user_data);
  void (*poll)(void* user_data);
  void (*set_player_name)(void* user_data, const char* name);
  const char* (*default_player_name)(void* user_data);
  void (*request_lobby_list)(void* user_data);
  int (*lobby_count)(void* user_data);
  int (*lobby_get)(void* user_data, int index, struct CorvaneLauncherCNetplayLobby* out);
  int (*local_ip)(void* user_data, char* text, size_t size);
  int (*public_ip)(void* user_data, char* text, size_t size);
  int (*create_lobby)(void* user_data, const char* name, const char* endpoint, const char* password,
                      const CorvaneLauncherCSettings* settings, int lan_only, int seats);
  int (*join_lobby)(void* user_data, const struct CorvaneLauncherCNetplayLobby* lobby, const char* password,
                    const char* bind_address);
  void (*leave_lobby)(void* user_data);
  int (*in_lobby)(void* user_data);
  int (*is_host)(void* user_data);
  int (*member_count)(void* user_data);
  int (*member_get)(void* user_data, int index, CorvaneLauncherCNetplayMember* out);
  void (*host_move_member)(void* user_data, int from_seat, int to_seat);
  void (*slot21)(void* user_data);
  void (*slot22)(void* user_data);
  void (*set_mods_ready)(void* user_data, int ready);
  int (*start_match)(void* user_data, const CorvaneLauncherCSettings* settings);
  int (*launch_pending)(void* user_data);
  void (*launch_taken)(void* user_data);
  int (*take_launch)(void* user_data, uint8_t* launch_record);
  int (*local_address_get)(void* user_data, int index, struct CorvaneLauncherCNetplayAddress* out);
  void (*kick)(void* user_data, int seat);
  const char* (*last_error)(void* user_data);
  void (*clear_last_error)(void* user_data);
  int (*input_delay)(void* user_data);
  void (*set_input_delay)(void* user_data, int frames);
  void (*slot34)(void* user_data);
  void (*slot35)(void* user_data);
  int (*seat_count)(void* user_data);
  int (*forced_relay)(void* user_data);
  void (*slot38)(void* user_data);
  int (*rollback)(void* user_data);
  void (*set_rollback)(void* user_data, int on);
  int (*input_prediction)(void* user_data);
  void (*set_input_prediction)(void* user_data, int frames);
  int (*multitap_analog)(void* user_data);
  void (*set_multitap_analog)(void* user_data, int on);
  int (*is_connecting)(void* user_data);
  void (*slot46)(void* user_data);
  void (*slot47)(void* user_data);
  void (*slot48)(void* user_data);
  void (*slot49)(void* user_data);
  void (*cancel_mod_download)(void* user_data);
  int (*mod_download_progress)(void* user_data);
  int (*mod_download_error)(void* user_data, char* text, size_t size);
  int (*psx_link_supported)(void* user_data);
  int (*lobby_kind)(void* user_data);
  void (*set_lobby_kind)(void* user_data, int kind);
  void (*lobby_mods_changed)(void* user_data);
  int (*lobby_mod_count)(void* user_data);
  int (*lobby_mod_get)(void* user_data, int index, struct CorvaneLauncherCNetplayLobbyMod* out);
  int (*lobby_mods_missing)(void* user_data);
  int (*start_mod_download)(void* user_data);
  int (*request_seat)(void* user_data, int seat);
  int (*request_swap)(void* user_data, int seat);
  int (*incoming_swap)(void* user_data, char* name, size_t size, int* seat);
  void (*answer_swap)(void* user_data, int accept);
  int (*swap_state)(void* user_data);
  void (*clear_swap_state)(void* user_data);
} CorvaneLauncherCNetplayCallbacks;

/* The records the mod provider fills. The provider zero-fills a record only
 * when it is going to succeed, then copies each text cut to its array size
 * minus one, so every text is zero-terminated. */
typedef struct CorvaneLauncherCModAuthorLink {
  char name[64];
  char url[256];
} CorvaneLauncherCModAuthorLink;

typedef struct CorvaneLauncherCModPackage {
  char id[96];
  char version[32]; /* the version the selection means */
  char name[128];
  char author[96];
  CorvaneLauncherCModAuthorLink author_links[8];
  int32_t author_link_count;
  char description[512];
  char license[64];
  char source_name[128];
  char source_url[256];
  char notice[256];
  int32_t enabled; /* some feature of the package is enabled */
  int32_t option_count;
  int32_t inactive; /* no feature is enabled, so the version may be removed */
  int32_t has_notice;
} CorvaneLauncherCModPackage;

typedef struct CorvaneLauncherCModVersion {
  char version[32];
  int32_t selected;
  int32_t inactive; /* 0 only for the selected version while a feature of it is enabled */
} CorvaneLauncherCModVersion;

typedef struct CorvaneLauncherCModFeature {
  char id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char name[128];
  char author[96]; /* the package's when the feature names none */
  CorvaneLauncherCModAuthorLink author_links[8];
  int32_t author_link_count;
  char description[512];
  char source_name[128];
  char source_url[256];
  char group[96];
  char diagnostic[256]; /* the first problem of the preview plan that concerns the feature */
  int32_t enabled;
  int32_t option_count;
  int32_t has_diagnostic;
  int32_t has_camera_controls; /* always 0 from the mod runtime */
  int32_t hidden;
  int32_t maturity; /* 0 none, 1 experimental, 2 developer */
} CorvaneLauncherCModFeature;

typedef struct CorvaneLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128]; /* the value in effect */
  char default_value[128];
  int32_t type; /* 0 boolean, 1 choice, 2 integer; the launcher also reads 3 as text */
  int64_t min;
  int64_t max;
  int64_t step;
  int32_t choice_count;
  int32_t disabled; /* switched off by a boolean option of the same feature */
} CorvaneLauncherCModOption;

typedef struct CorvaneLauncherCModChoice {
  char value[128];
  char label[128];
} CorvaneLauncherCModChoice;

typedef struct CorvaneLauncherCModDiagnostic {
  int32_t severity; /* 2, an error */
  char resource[192];
  char message[512];
  char other_package[96]; /* the other party of the finding */
  char other_feature[96];
} CorvaneLauncherCModDiagnostic;

typedef struct CorvaneLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024]; /* UTF-8 */
  char state[256]; /* "Not selected", "Selected" or "Selected path is missing" */
  char file_patterns[128];
  char file_description[128];
  int32_t required;
  int32_t valid; /* the path names an existing file or directory of the resource's format */
  char format[64];
} CorvaneLauncherCModResource;

/* The mod system's operations: 32 pointer-sized slots, `context` passed first
 * to every operation; a null slot is not offered. Counts and getters take
 * signed indexes; other results are 1 for success and 0 for failure, the
 * reason of a failed change or commit then being read through `error`. */
typedef struct CorvaneLauncherCModProvider {
  void* context;
  int (*package_count)(void* context);
  int (*package_get)(void* context, int index, CorvaneLauncherCModPackage* out);
  int (*option_get)(void* context, const char* package_id, int index, CorvaneLauncherCModOption* out);
  int (*choice_get)(void* context, const char* package_id, const char* option_id, int index,
                    CorvaneLauncherCModChoice* out);
  int (*version_count)(void* context, const char* package_id);
  int (*version_get)(void* context, const char* package_id, int index, CorvaneLauncherCModVersion* out);
  int (*install)(void* context, const char* archive_path);
  int (*remove)(void* context, const char* package_id, const char* version);
  int (*enable)(void* context, const char* package_id, int enabled);
  int (*select)(void* context, const char* package_id, const char* version);
  int (*set_option)(void* context, const char* package_id, const char* option_id, const char* value);
  int (*commit)(void* context, const char* disc_path);
  const char* (*error)(void* context); /* valid until the next operation */
  int (*feature_count)(void* context);
  int (*feature_get)(void* context, int index, CorvaneLauncherCModFeature* out);
  int (*feature_option_get)(void* context, const char* package_id, const char* feature_id, int index,
                            CorvaneLauncherCModOption* out);
  int (*feature_choice_get)(void* context, const char* package_id, const char* feature_id, const char* option_id,
                            int index, CorvaneLauncherCModChoice* out);
  int (*feature_enable)(void* context, const char* package_id, const char* feature_id, int enabled);
  int (*feature_set_option)(void* context, const char* package_id, const char* feature_id, const char* option_id,
                            const char* value);
  int (*diagnostic_count)(void* context, const char* package_id, const char* feature_id);
  int (*diagnostic_get)(void* context, const char* package_id, const char* feature_id, int index,
                        CorvaneLauncherCModDiagnostic* out);
  const char* package_extension;   /* null: the launcher's own file extension */
  const char* package_description; /* null: the launcher's own file-type description */
  int (*commit_netplay)(void* context, const char* disc_path);
  int (*feature_resource_count)(void* context, const char* package_id, const char* feature_id);
  int (*feature_resource_get)(void* context, const char* package_id, const char* feature_id, int index,
                              CorvaneLauncherCModResource* out);
  int (*feature_resource_set_path)(void* context, const char* package_id, const char* feature_id,
                                   const char* resource_id, const char* path);
  /* Packages that failed to load: a count, and a 900-byte record (i32, a
   * 192-byte detail text, a 704-byte package name or path) filled by index. */
  int (*failed_package_count)(void* context);
  int (*failed_package_get)(void* context, int index, void* record);
  void* reserved[2];
} CorvaneLauncherCModProvider;

/* What start-up tells the launcher about the game. */
typedef struct CorvaneLauncherCGameInfo {
  const char* title;
  const char* region;
  uint32_t expected_crc32;
  uint32_t has_expected_crc32;
  const uint8_t (*sha256_list)[32];
  uint64_t sha256_count;
  const char* const* sha1_list;
  uint64_t sha1_count;
  uint32_t widescreen_offered;
  int32_t player_count; /* 0 means 2; capped at 8 */
  uint32_t msu1_offered;
  void* extra_ptr;
  const char* msu1_patch_path;
  const char* battery_save_path;
  const char* console_name;
  const char* system_tag;
  const char* config_path;
  const char* keybinds_path;
  uint32_t pad_mode_selectable;
  uint32_t pad_mode_per_player;
  int32_t forced_pad_mode;
  uint32_t pad_option_offered;
  uint32_t aspect_mask; /* bit 1 16:9, bit 2 21:9; 4:3 is always offered */
  uint32_t window_size_offered;
  uint32_t renderer_offered;
  uint32_t supersampling_offered;
  uint32_t antialiasing_offered;
  uint32_t texture_filter_offered;
  uint32_t screen_kind_offered;
  uint32_t frame_interp_offered;
  uint32_t spu_hq_offered;
  uint32_t skip_fmv_offered;
  uint32_t reserved_flag;
  uint32_t bios_selectable;
  uint32_t deadzone_offered;
  const char* media_noun; /* "Disc" or "ROM"; null means "ROM" */
  const char* const* language_names;
  int32_t language_count;
  int (*verify_disc)(const char* path, CorvaneLauncherCDiscVerify* out);
  int (*inspect_memcard)(const char* path, CorvaneLauncherCMemcard* out);
  const char* boxart_path;
  const char* const* aspect_names;
  int32_t aspect_name_count;
  uint32_t aspect_flag;
  const char* const* audio_device_names;
  uint32_t audio_device_count;
  const char* const* renderer_names;
  int32_t renderer_name_count;
  int32_t tpak_count;
  int (*verify_tpak)(const char* rom_path, const char* save_path, tpak_info* out, int32_t controller);
  uint32_t controller_option_offered;
  uint32_t mouse_offered;
  uint32_t integer_scale_offered;
  uint32_t hdpack_offered;
  const char* password_text_path;
  uint64_t password_text_aux;
  const char* password_save_path;
  uint64_t password_save_aux;
  int32_t password_save_size;
  int32_t password_save_offset;
  uint32_t zapper_offered;
  uint32_t solar_offered;
  uint32_t adaptive_view_offered;
  uint32_t netplay_offered;
  const CorvaneLauncherCNetplayCallbacks* netplay_callbacks;
  uint32_t lobby_autostart;
  const char* lobby_autostart_text;
  uint32_t force_setup_wizard;
  int (*verify_bios)(const char* path, CorvaneLauncherCBiosVerify* out, struct LauncherModel* model);
  int (*prepare_disc_job)(const char* input_path, char* output, size_t output_size, char* message,
                          size_t message_size);
  const char* wizard_texts[2];
  void* reserved_ptr;
  int (*persist_selection)(void* user_data, const char* image_path, const char* bios_path);
  void* host_user_data;
  const struct CorvaneLauncherCModProvider* mod_provider;
  uint32_t gyro_offered;
  uint32_t sharp_scaling_offered;
  uint32_t affine_smoothing_offered;
  const char* const* layout_names;
  int32_t layout_count;
  uint32_t wizard_flag;
  const char* setup_text;
  const char* prepare_start_text;
  const char* prepare_done_text;
  CorvaneLauncherCJobFn prepare_progress_job;
  CorvaneLauncherCJobFn rebuild_job;
  uint32_t build_after_prepare;
  uint32_t relaunch_after_build;
  const char* rebuild_start_text;
  const char* rebuild_done_text;
  CorvaneLauncherCJobFn pgo_job;
  const char* pgo_start_text;
  const char* pgo_done_text;
  CorvaneLauncherCJobFn fmv_timing_job;
  const char* fmv_timing_start_text;
  const char* fmv_timing_done_text;
  uint32_t wizard_files_step;
  uint32_t toolchain_step;
  int (*toolchain_present)(void);
  int (*toolchain_job)(int32_t mode, const char* zip_path, char* message, size_t message_size,
                       CorvaneLauncherCProgressFn progress, void* context);
  uint32_t perspective_offered;
  uint32_t rewind_offered;
  uint32_t vsync_offered;
  uint32_t setup_wizard;
  int (*toolchain_versions)(char* installed, size_t installed_size, char* available, size_t available_size);
  const char* (*toolchain_hint)(void);
  void* reserved_pair[2];
  const CorvaneLauncherCSettings* settings_defaults;
  uint32_t assist_tools_offered;
  const char* assist_tools_text;
  const char* credits_text;
  uint32_t assist_offered;
  const char* const* assist_labels;
  int32_t assist_count; /* clamped to 0..8 */
  uint32_t identity_offered;
  const char* identity_hint;
  uint32_t shader_offered;
  uint32_t fmv_filter_offered;
  const int32_t* assist_key_defaults; /* 8 entries */
  const int32_t* assist_pad_defaults; /* 8 entries */
  int32_t ff_speed_min;
  int32_t ff_speed_max;
  uint32_t rom_patch_offered;
  const char* rom_patch_label;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  const disc_entry* disc_entries;
  int32_t disc_entry_count;
  const char* icon_path;
  int (*persist_disc_set)(void* user_data, const char* const* image_paths, int32_t count, const char* bios_path);
  uint32_t virtual_stylus_offered;
} CorvaneLauncherCGameInfo;

#ifdef __cplusplus
}
#endif

#endif /* KESTROM_LAUNCHER_NG_CAPI_H */
