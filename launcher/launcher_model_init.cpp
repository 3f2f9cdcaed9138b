/*
 * Builds a ready-to-show launcher model from the game description and the user's saved settings,
 * and hands the settings back on commit. launcher_model_init zeroes the model, copies the
 * description, takes the settings, then corrects them in passes that depend on what earlier passes
 * stored: the offered flags and counts come first, then the system profile, then the clamps that
 * read both. View state is reset after that, and the wizard and toolchain decisions come near the
 * end because they depend on the image, BIOS and wizard state. Values the user can change live in
 * m->settings, which the commit and restore functions copy as a whole.
 */
#include "launcher/launcher_model_init.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model_display.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/lm_common.h"

namespace {

// Display names for player 1's first twelve buttons, in the profile's button order;
// default_binding_names shows later buttons as unbound.
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
float clamp_float(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Turns any nonzero value into 1. A plain cast to uint8_t would keep just the low byte, so 256
// would become 0.
uint8_t flag(uint32_t v) { return v ? 1 : 0; }

// Several names may lead to one profile, so aliases are extra rows.
struct ProfileName {
  const char* name;
  const LauncherSystemProfile* profile;
};

// Compares whole names without regard to ASCII case, so "Game Boy" cannot match the "GAME BOY
// COLOR" row and the row order does not matter. A null result makes select_profile guess from the
// offered features.
const LauncherSystemProfile* profile_by_name(const char* name) {
  const ProfileName rows[] = {
      {"PLAYSTATION", &kSystemProfilePsx},
      {"SUPER NINTENDO", &kSystemProfileSnes},
      {"NINTENDO 64", &kSystemProfileN64},
      {"SEGA GENESIS", &kSystemProfileGenesis},
      {"genesis", &kSystemProfileGenesis},
      {"GAME BOY ADVANCE", &kSystemProfileGba},
      {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
      {"nintendo", &kSystemProfileNes},
      {"GAME BOY COLOR", &kSystemProfileGbc},
      {"GAME BOY", &kSystemProfileGb},
      {"NINTENDO DS", &kSystemProfileNds},
      {"MASTER SYSTEM", &kSystemProfile_smsgg},
      {"VIRTUAL BOY", &kSystemProfile_vb},
  };
  if (!name || !*name) return nullptr;
  for (const ProfileName& row : rows)
    if (lps_streq_ci(name, row.name)) return row.profile;
  return nullptr;
}

// Runs on a zeroed model, and fields it skips stay zero. Tables such as renderer_names are kept as
// pointers, not duplicated, so the caller's arrays must outlive the model. Counts used as loop
// bounds later are clamped here.
void copy_game_info(LauncherModel* m, const CorvaneLauncherCGameInfo& g) {
  m->title = g.title ? g.title : "Unknown Game";
  m->region = g.region ? g.region : "";
  m->console_name = g.console_name;
  m->widescreen_offered = flag(g.widescreen_offered);
  m->msu1_offered = flag(g.msu1_offered);
  m->extra_ptr = g.extra_ptr;
  m->msu1_patch_path = g.msu1_patch_path;
  // There is no separate flag for this feature: a non-null path is what offers it.
  m->battery_save_offered = g.battery_save_path ? 1 : 0;
  m->battery_save_path = g.battery_save_path;
  m->solar_offered = flag(g.solar_offered);
  m->integer_scale_offered = flag(g.integer_scale_offered);
  m->hdpack_offered = flag(g.hdpack_offered);
  m->password_text_path = g.password_text_path;
  m->password_text_aux = g.password_text_aux;
  m->password_save_path = g.password_save_path;
  m->password_save_aux = g.password_save_aux;
  m->password_save_size = g.password_save_size;
  m->password_save_offset = g.password_save_offset;
  m->zapper_offered = flag(g.zapper_offered);

  m->verify_disc = g.verify_disc;
  m->inspect_memcard = g.inspect_memcard;
  m->verify_bios = g.verify_bios;
  m->persist_selection = g.persist_selection;
  m->persist_disc_set = g.persist_disc_set;
  m->host_user_data = g.host_user_data;

  m->setup_wizard = flag(g.setup_wizard);
  // Without the wizard these fields stay zero. That includes toolchain_step, which makes
  // check_toolchain report the toolchain as fine.
  if (m->setup_wizard) {
    m->prepare_disc_job = g.prepare_disc_job;
    m->prepare_progress_job = g.prepare_progress_job;
    m->rebuild_job = g.rebuild_job;
    m->wizard_texts[0] = g.wizard_texts[0];
    m->wizard_texts[1] = g.wizard_texts[1];
    m->setup_text = g.setup_text;
    m->prepare_start_text = g.prepare_start_text;
    m->prepare_done_text = g.prepare_done_text;
    m->rebuild_start_text = g.rebuild_start_text;
    m->rebuild_done_text = g.rebuild_done_text;
    m->wizard_flag = flag(g.wizard_flag);
    m->build_after_prepare = flag(g.build_after_prepare);
    m->wizard_files_step = flag(g.wizard_files_step);
    m->toolchain_step = flag(g.toolchain_step);
    m->toolchain_present = g.toolchain_present;
    m->toolchain_job = g.toolchain_job;
    m->toolchain_versions = g.toolchain_versions;
  }
  m->pgo_job = g.pgo_job;
  m->pgo_start_text = g.pgo_start_text;
  m->pgo_done_text = g.pgo_done_text;
  m->fmv_timing_job = g.fmv_timing_job;
  m->fmv_timing_start_text = g.fmv_timing_start_text;
  m->fmv_timing_done_text = g.fmv_timing_done_text;
  m->relaunch_after_build = flag(g.relaunch_after_build);

  m->boxart_path = g.boxart_path;
  m->tpak_count = lm_clamp_int(g.tpak_count, 0, 4);
  m->verify_tpak = g.verify_tpak;

  m->audio_device_names = g.audio_device_names;
  m->audio_device_count = static_cast<int32_t>(g.audio_device_count);
  m->renderer_names = g.renderer_names;
  m->renderer_name_count = g.renderer_name_count;
  m->controller_option_offered = flag(g.controller_option_offered);
  m->mouse_offered = flag(g.mouse_offered);
  m->gyro_offered = flag(g.gyro_offered);
  m->sharp_scaling_offered = flag(g.sharp_scaling_offered);
  m->affine_smoothing_offered = flag(g.affine_smoothing_offered);
  m->shader_offered = flag(g.shader_offered);
  // Both the flag and the callback table are required, so code that sees netplay_offered set may
  // use netplay_callbacks without a null check, as lobby_autostart does.
  m->netplay_offered = g.netplay_offered && g.netplay_callbacks ? 1 : 0;
  m->netplay_callbacks = g.netplay_callbacks;
  // Must be stored before the launcher_mods_problem call below, which reads the provider from the
  // model.
  m->mod_provider = g.mod_provider;
  // Why the mods are off (a state file that cannot be read), shown on the
  // mods page from the first frame.
  lm_set_text(m->mod_status, launcher_mods_problem(m));
  lm_set_text(m->mods_off, m->mod_status);
  m->rom_patch_offered = flag(g.rom_patch_offered);
  m->rom_patch_label = g.rom_patch_label;
  m->rom_patch_cache_dir = g.rom_patch_cache_dir;
  m->rom_patch_expected_sha1 = g.rom_patch_expected_sha1;

  m->aspect_names = g.aspect_names;
  m->aspect_name_count = g.aspect_name_count;
  m->aspect_flag = flag(g.aspect_flag);
  m->reserved_pair[0] = g.reserved_pair[0];
  m->reserved_pair[1] = g.reserved_pair[1];
  m->adaptive_view_offered = flag(g.adaptive_view_offered);
  m->layout_names = g.layout_names;
  m->layout_count = g.layout_count;
  m->assist_tools_offered = flag(g.assist_tools_offered);
  m->assist_tools_text = g.assist_tools_text;
  m->virtual_stylus_offered = flag(g.virtual_stylus_offered);
  m->assist_offered = flag(g.assist_offered);
  m->assist_labels = g.assist_labels;
  m->assist_count = lm_clamp_int(g.assist_count, 0, 8);
  m->credits_text = g.credits_text;
  // A minimum below 1 counts as unset and becomes 2. The maximum is raised to the minimum if it is
  // not above it, so 0 and 1 give the range 2 to 2, and the clamp in take_settings gets ordered
  // bounds.
  m->ff_speed_min = g.ff_speed_min < 1 ? 2 : g.ff_speed_min;
  m->ff_speed_max = g.ff_speed_max > m->ff_speed_min ? g.ff_speed_max : m->ff_speed_min;

  // Zero means the description gave no count and yields 2; other values are held to 1 through 8,
  // so 12 becomes 8. select_profile may lower the result further.
  m->player_count = g.player_count == 0 ? 2 : lm_clamp_int(g.player_count, 1, 8);
  m->expected_crc32 = g.expected_crc32;
  m->has_expected_crc32 = flag(g.has_expected_crc32);
  m->sha256_list = g.sha256_list;
  m->sha256_count = g.sha256_count;
  m->sha1_list = g.sha1_list;
  m->sha1_count = g.sha1_count;
  m->pad_mode_selectable = flag(g.pad_mode_selectable);
  m->pad_mode_per_player = flag(g.pad_mode_per_player);
  m->forced_pad_mode = lm_clamp_int(g.forced_pad_mode, 0, 2);
  m->pad_option_offered = flag(g.pad_option_offered);
  m->aspect_mask = g.aspect_mask;
  m->window_size_offered = flag(g.window_size_offered);
  m->renderer_offered = flag(g.renderer_offered);
  m->supersampling_offered = flag(g.supersampling_offered);
  m->antialiasing_offered = flag(g.antialiasing_offered);
  m->texture_filter_offered = flag(g.texture_filter_offered);
  m->fmv_filter_offered = flag(g.fmv_filter_offered);
  m->screen_kind_offered = flag(g.screen_kind_offered);
  m->frame_interp_offered = flag(g.frame_interp_offered);
  m->spu_hq_offered = flag(g.spu_hq_offered);
  m->rewind_offered = flag(g.rewind_offered);
  m->vsync_offered = flag(g.vsync_offered);
  m->skip_fmv_offered = flag(g.skip_fmv_offered);
  m->reserved_flag = flag(g.reserved_flag);
  m->perspective_offered = flag(g.perspective_offered);
  m->bios_selectable = flag(g.bios_selectable);
  m->deadzone_offered = flag(g.deadzone_offered);
  m->identity_offered = flag(g.identity_offered);
  m->identity_hint = g.identity_hint;
  m->media_noun = g.media_noun ? g.media_noun : "ROM";
  m->language_names = g.language_names;
  m->language_count = g.language_count;

  int discs = 0;
  // At most eight discs are used, and counting stops at the first entry without a path. With paths
  // "a", "" and "c" the count is 1, so entries must be filled without gaps.
  const int limit = g.disc_entry_count < 8 ? g.disc_entry_count : 8;
  while (g.disc_entries && discs < limit && g.disc_entries[discs].default_path &&
         *g.disc_entries[discs].default_path)
    ++discs;
  m->disc_count = discs;
  m->disc_entries = discs ? g.disc_entries : nullptr;
}

// Rewind depth and interval outside the sets the cycles offer fall back to 50
// and 15; an interval of 30 is offered, so a chosen 30 survives the next start.
void validate_rewind(CorvaneLauncherCSettings& s) {
  if (!launcher_rewind_depth_offered(s.rewind_depth)) s.rewind_depth = 50;
  if (!launcher_rewind_interval_offered(s.rewind_interval)) s.rewind_interval = 15;
}

// Needs copy_game_info to have run, since the disc count, the patch flag and the speed range come
// from the model. With no saved settings the record keeps its zeros apart from the few defaults
// set here.
void take_settings(LauncherModel* m, const CorvaneLauncherCSettings* settings, bool have_game) {
  CorvaneLauncherCSettings& s = m->settings;
  if (settings) {
    s = *settings;
    // Saved disc numbers start at 1 and the selection at 0, with -1 for no disc. For two discs, a
    // saved 3 becomes index 1 and a saved 0 becomes index 0.
    m->disc_selected = m->disc_count > 0 ? lm_clamp_int(settings->disc_number - 1, 0, m->disc_count - 1) : -1;
    validate_rewind(s);
    if (m->rom_patch_offered) {
      // A patch cannot stay enabled without a file to apply.
      if (!s.rom_patch_path[0]) s.rom_patch_enabled = 0;
    } else {
      // The game takes no patch, so a path left in the settings is cleared along with the switch.
      s.rom_patch_enabled = 0;
      s.rom_patch_path[0] = '\0';
    }
  } else {
    s.rewind_depth = 50;
    s.rewind_interval = 15;
    m->disc_selected = have_game && m->disc_count > 0 ? 0 : -1;
  }
  // These describe one particular image, so values saved by an earlier run are dropped before
  // launcher_model_set_rom is called.
  s.rom_source_path[0] = s.patched_sha1[0] = s.patched_crc32[0] = '\0';
  // A speed below 1 counts as unset and takes the minimum. With a range of 2 to 8, a saved 0 gives
  // 2 and a saved 12 gives 8.
  s.ff_speed = s.ff_speed < 1 ? m->ff_speed_min : lm_clamp_int(s.ff_speed, m->ff_speed_min, m->ff_speed_max);
}

// Keeps the default assist bindings beside the user's own. Both default arrays must be supplied,
// and each must be as long as the model's array, because the copy takes the full array size and
// not just assist_count entries.
void take_assist_defaults(LauncherModel* m, const CorvaneLauncherCGameInfo* g) {
  CorvaneLauncherCSettings& s = m->settings;
  if (g && g->assist_key_defaults && g->assist_pad_defaults) {
    std::memcpy(m->assist_key_defaults, g->assist_key_defaults, sizeof m->assist_key_defaults);
    std::memcpy(m->assist_pad_defaults, g->assist_pad_defaults, sizeof m->assist_pad_defaults);
    for (int i = 0; i < m->assist_count; ++i) {
      // Zero means unbound here, so an assist key saved as 0 gets its default back at each start;
      // the pad binding below follows the same rule.
      if (!s.assist_key[i]) s.assist_key[i] = m->assist_key_defaults[i];
      if (!s.assist_pad[i]) s.assist_pad[i] = m->assist_pad_defaults[i];
    }
  } else {
    // With no defaults supplied, the bindings as loaded serve as the defaults.
    std::memcpy(m->assist_key_defaults, s.assist_key, sizeof m->assist_key_defaults);
    std::memcpy(m->assist_pad_defaults, s.assist_pad, sizeof m->assist_pad_defaults);
  }
}

// Fills the netplay fields with starting values, which lobby_autostart may replace later.
// Callbacks are optional, both the table and each entry used here.
void set_lobby_defaults(LauncherModel* m) {
  CorvaneLauncherCSettings& s = m->settings;
  std::memset(s.netplay_session, 0, sizeof s.netplay_session);
  const CorvaneLauncherCNetplayCallbacks* cb = m->netplay_callbacks;
  // The host's suggested name is used just when the user has not saved one.
  if (!s.player_name[0] && cb && cb->default_player_name) lm_set_text(s.player_name, cb->default_player_name(cb->user_data));
  lm_set_text(m->player_name_copy, s.player_name);
  if (cb && cb->lobby_server_url) lm_set_text(m->lobby_address, cb->lobby_server_url(cb->user_data));
  // A player called "Player" gets "Player's Lobby"; without a name the lobby name stays empty. A
  // long name is cut to fit the buffer.
  if (s.player_name[0]) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", s.player_name);
  m->selected_lobby = -1;
  lm_set_text(m->lobby_port, "7777");
  lm_set_text(m->detected_ip, "Detecting...");
  lm_set_text(m->direct_ip, "127.0.0.1");
  lm_set_text(m->direct_port, "7777");
  m->seat_count = 2;
  m->np_input_prediction = 6;
  m->np_rollback = 1;
  // A lobby needs two seats at least, so a one-player game is lifted from 1 to 2.
  m->lobby_max_players = lm_clamp_int(m->player_count, 2, 8);
}

// Leaves m->profile non-null, which the later passes rely on, and then brings the player count
// within what that system supports.
void select_profile(LauncherModel* m, const CorvaneLauncherCGameInfo* g) {
  const LauncherSystemProfile* p = g ? profile_by_name(g->console_name) : nullptr;
  if (!p) {
    // An unknown console name is judged by its features: one of these five options is enough to
    // pick the PlayStation profile, otherwise the Super Nintendo one is used.
    const bool psx_like = g && (g->pad_mode_selectable || g->window_size_offered || g->renderer_offered ||
                                g->bios_selectable || g->supersampling_offered);
    p = psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
  }
  m->profile = p;
  // A profile that lists no player maximum still allows one player.
  const int limit = p->max_players < 1 ? 1 : p->max_players;
  if (m->player_count > limit) m->player_count = limit;
  if (m->player_count < 1) m->player_count = 1;
}

// Runs after select_profile because the permitted modes come from the profile. If the game has no
// selectable pad mode, the stored values are left as they are.
void clamp_pad_modes(LauncherModel* m) {
  if (!m->pad_mode_selectable) return;
  CorvaneLauncherCSettings& s = m->settings;
  const LauncherSystemProfile* p = m->profile;
  const bool listed = p && p->pad_modes && p->pad_mode_count > 0;
  for (int i = 0; i < 8; ++i) {
    int32_t& mode = s.pad_mode[i];
    // One mode applies to the whole game, so it overwrites the stored choice of all eight players.
    if (!m->pad_mode_per_player) {
      mode = m->forced_pad_mode;
    } else if (listed) {
      bool known = false;
      for (int k = 0; k < p->pad_mode_count; ++k) known = known || p->pad_modes[k].mode == mode;
      // A mode the profile does not list falls back to the first listed one, so the order of that
      // list matters.
      if (!known) mode = p->pad_modes[0].mode;
    } else {
      // Without a list, 0 becomes 1. The next test runs afterwards and wins: a player whose source
      // is 1 ends with mode 2 whatever was stored.
      if (mode == 0) mode = 1;
      if (s.source[i] == 1) mode = 2;
    }
  }
}

// Checks the saved cartridge files again at start. A slot that is empty or refused keeps the
// zeroed info and valid flag, while its path stays in the settings.
void validate_tpaks(LauncherModel* m) {
  for (int i = 0; i < m->tpak_count; ++i) {
    if (!m->verify_tpak || !m->settings.tpak_rom[i][0]) continue;
    // An empty save path is passed to the callback as null.
    const char* save = m->settings.tpak_save[i][0] ? m->settings.tpak_save[i] : nullptr;
    ::tpak_info info{};
    // The callback fills a local record, so whatever it wrote before refusing a file does not
    // reach the model.
    if (m->verify_tpak(m->settings.tpak_rom[i], save, &info, i)) {
      m->tpak_info[i] = info;
      m->tpak_valid[i] = 1;
    }
  }
}

// Bit v of the mask permits aspect v, and 0 is accepted without a look at the mask. With mask 2, a
// stored 2 is not permitted and falls back to 1; with mask 4, a stored 1 falls to 0 and a stored 5
// is first cut to 2 and kept.
int clamp_aspect_by_mask(int v, uint32_t mask) {
  if (v < 1) return 0;
  if (v > 2) v = 2;
  if ((mask >> v) & 1u) return v;
  return (mask & 2u) && v != 1 ? 1 : 0;
}

// Null names are skipped, and index 0 is the answer when no name contains "OpenGL".
int first_opengl_renderer(const LauncherModel* m) {
  for (int i = 0; i < m->renderer_name_count; ++i)
    if (m->renderer_names[i] && std::strstr(m->renderer_names[i], "OpenGL")) return i;
  return 0;
}

// Integer division rounds down to a multiple of 5 within 0 to 50: 23 gives 20, 63 gives 50 and -3
// gives 0.
int deadzone_step(int v) { return v < 0 ? 0 : (v > 50 ? 50 : v) / 5 * 5; }

// Brings saved indexes into the ranges this game offers, so that they can be used to look up
// names. Most settings of a feature not offered stay as stored, but the layout and language
// indexes return to 0 when there is no list.
void clamp_display(LauncherModel* m) {
  CorvaneLauncherCSettings& s = m->settings;
  // A list of names takes precedence over the mask; with neither, the stored index is left alone.
  if (m->aspect_names && m->aspect_name_count > 0)
    s.aspect_index = lm_clamp_int(s.aspect_index, 0, m->aspect_name_count - 1);
  else if (m->aspect_mask)
    s.aspect_index = clamp_aspect_by_mask(s.aspect_index, m->aspect_mask);
  s.layout_index = m->layout_names && m->layout_count > 0 ? lm_clamp_int(s.layout_index, 0, m->layout_count - 1) : 0;
  if (m->window_size_offered && !launcher_window_width_offered(s.window_width)) s.window_width = 960;
  if (m->supersampling_offered) s.supersampling = lm_clamp_int(s.supersampling, 1, 4);
  if (m->screen_kind_offered) {
    const LauncherSystemProfile* p = m->profile;
    // The profile's own list sets the range; four kinds are assumed when it has none.
    const int n = p && p->screen_kinds && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
    s.screen_kind = lm_clamp_int(s.screen_kind, 0, n - 1);
  }
  if (m->texture_filter_offered) s.texture_filter = lm_clamp_int(s.texture_filter, 0, 1);
  // An invalid value becomes 4 rather than the nearest bound, so 0 also turns into 4.
  if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
  if (m->renderer_offered) {
    if (m->renderer_names && m->renderer_name_count > 0) {
      // An index outside the list says nothing about the wanted renderer, so it goes to the first
      // OpenGL entry instead of the closest end.
      if (s.renderer < 0 || s.renderer >= m->renderer_name_count) s.renderer = first_opengl_renderer(m);
    } else {
      s.renderer = lm_clamp_int(s.renderer, 0, 1);
    }
  }
  if (m->frame_interp_offered && !launcher_interp_fps_offered(s.interp_fps)) s.interp_fps = 0;
  if (m->vsync_offered && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
  s.language = m->language_names && m->language_count > 0 ? lm_clamp_int(s.language, 0, m->language_count - 1) : 0;
  if (m->deadzone_offered) {
    s.deadzone_pct[0] = deadzone_step(s.deadzone_pct[0]);
    // Both pads share one dead zone, so a separate value saved for the second is replaced.
    s.deadzone_pct[1] = s.deadzone_pct[0];
  }
}

void clamp_pointing(LauncherModel* m) {
  CorvaneLauncherCSettings& s = m->settings;
  if (m->mouse_offered) {
    // A sensitivity of zero or less marks settings that never had mouse values. Storing 0.06 below
    // ends that state, so later starts take the other branch and keep the user's choices.
    if (s.mouse_sensitivity <= 0.0f) {
      // First use: player 1 plays with keyboard and mouse.
      s.source[0] = 1;
      s.kbm_enabled = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_bind[0] = 0;
      s.mouse_bind[1] = 2;
      s.mouse_bind[2] = -1;
    } else {
      // Holds a saved value to 0.01 through 0.5; 0.9 becomes 0.5.
      s.mouse_sensitivity = clamp_float(s.mouse_sensitivity, 0.01f, 0.5f);
    }
  }
  if (m->gyro_offered)
    s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : clamp_float(s.gyro_sensitivity, 0.25f, 4.0f);
  // Zero means unset and gives 8, while other values are clamped: 20 becomes 16 and -3 becomes 1.
  if (m->profile && m->profile->ws_cells_offered) s.ws_cells = s.ws_cells == 0 ? 8 : lm_clamp_int(s.ws_cells, 1, 16);
}

// Must run before the wizard and toolchain decisions in launcher_model_init, because it closes the
// wizard and empties the job status that those steps may set.
void reset_views(LauncherModel* m) {
  m->view = LAUNCHER_VIEW_DASHBOARD;
  m->result = 0;
  m->selected_player = 0;
  m->skip_confirm_open = m->pgo_confirm_open = m->fmv_timing_confirm_open = m->wizard_open = 0;
  m->bios_confirm_open = m->bios_play_prompt_open = m->restore_confirm_open = 0;
  m->bios_status[0] = '\0';
  m->toolchain_installed_version[0] = m->toolchain_available_version[0] = '\0';
  m->job_title[0] = m->job_status[0] = m->job_error[0] = '\0';
  m->job_progress = 0.0f;
  m->job_progress_hint = -1.0f;
}

// Opens the netplay page directly when the host is already in a lobby. It has to follow
// reset_views, which selects the dashboard, and set_lobby_defaults, whose rollback and seat values
// it replaces where the callbacks exist.
void lobby_autostart(LauncherModel* m, const CorvaneLauncherCGameInfo& g) {
  const CorvaneLauncherCNetplayCallbacks* cb = m->netplay_callbacks;
  if (!g.lobby_autostart || !m->netplay_offered || !cb->in_lobby || !cb->in_lobby(cb->user_data)) return;
  m->view = LAUNCHER_VIEW_NETPLAY;
  lm_set_text(m->lobby_autostart_text, g.lobby_autostart_text);
  m->lobby_autostart_given = g.lobby_autostart_text ? 1 : 0;
  if (cb->rollback) m->np_rollback = cb->rollback(cb->user_data) ? 1 : 0;
  if (cb->seat_count) {
    const int seats = cb->seat_count(cb->user_data);
    // Fewer than two seats reported still counts as two.
    m->seat_count = seats < 2 ? 2 : seats;
  }
}

// Settles whether the toolchain holds the user up. It reads wizard_open, so that must be decided
// first: with the wizard closed, a missing or outdated toolchain still gives toolchain_ok 1.
void check_toolchain(LauncherModel* m, const char* (*toolchain_hint)(void)) {
  if (!m->toolchain_step) {
    m->toolchain_ok = 1;
    m->toolchain_installed = 1;
    return;
  }
  if (!m->toolchain_present || !m->toolchain_present()) {
    m->toolchain_installed_version[0] = m->toolchain_available_version[0] = '\0';
    const char* hint = toolchain_hint ? toolchain_hint() : nullptr;
    // The hint takes the status line, which reset_views has just emptied.
    lm_set_text(m->job_status, hint);
    m->toolchain_ok = m->wizard_open ? 0 : 1;
    return;
  }
  m->toolchain_installed = 1;
  // The callback writes both version texts, and its nonzero result means an update is available.
  if (m->toolchain_versions &&
      m->toolchain_versions(m->toolchain_installed_version, sizeof m->toolchain_installed_version,
                            m->toolchain_available_version, sizeof m->toolchain_available_version))
    m->toolchain_update_available = 1;
  // An update holds back an open wizard until the user chooses to keep the current toolchain.
  m->toolchain_ok = !m->wizard_open || !m->toolchain_update_available || m->toolchain_keep_current ? 1 : 0;
}

// Sets display texts, not bindings. At most 24 buttons are filled, or 12 without a profile; with
// 14 buttons, player 1 gets twelve key names and two unbound entries.
void default_binding_names(LauncherModel* m) {
  const int n = m->profile ? (m->profile->button_count > 24 ? 24 : m->profile->button_count) : 12;
  for (int i = 0; i < n; ++i) {
    lm_set_text(m->key_name[0][i], i < 12 ? kP1Defaults[i] : "(unbound)");
    lm_set_text(m->key_name[1][i], "(unbound)");
    lm_set_text(m->pad_input_name[0][i], "(unbound)");
    lm_set_text(m->pad_input_name[1][i], "(unbound)");
  }
  std::memset(m->hotkey_key_name, 0, sizeof m->hotkey_key_name);
}

}  // namespace

// Folds just the letters a to z, independent of locale; other bytes must match exactly. A null
// argument equals nothing, not even another null.
bool lps_streq_ci(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  // The loop ends when either string does, so this is true just when both ended together. A prefix
  // such as "GAME BOY" against "GAME BOY COLOR" compares a terminator with a space and fails.
  return *a == *b;
}

// The order of the calls matters, since each pass reads fields stored by earlier ones. Settings,
// game description and both together may be null; a null model is ignored.
void launcher_model_init(LauncherModel* m, const CorvaneLauncherCSettings* settings,
                         const CorvaneLauncherCGameInfo* game_info, const char* initial_path) {
  if (!m) return;
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  for (int32_t& pad : m->pad_instance) pad = kLauncherNoPad;
  if (game_info) {
    copy_game_info(m, *game_info);
  } else {
    m->player_count = 2;
    m->media_noun = "ROM";
    m->title = "Unknown Game";
    m->region = "";
  }
  take_settings(m, settings, game_info != nullptr);
  take_assist_defaults(m, game_info);
  if (m->sharp_scaling_offered) {
    CorvaneLauncherCSettings& s = m->settings;
    // The two filters exclude each other and linear wins: if both were saved as on, linear stays 1
    // and sharp becomes 0.
    const bool filter_was_off = !s.linear_filter;
    s.linear_filter = s.linear_filter ? 1 : 0;
    s.sharp_scaling = s.sharp_scaling && filter_was_off ? 1 : 0;
  }
  set_lobby_defaults(m);
  if (game_info && game_info->settings_defaults) {
    // Copied by value and as given; the rewind values are checked when the defaults are restored.
    m->settings_defaults = *game_info->settings_defaults;
    m->has_defaults = 1;
  }
  if (!m->adaptive_view_offered) m->settings.adaptive_view = 0;
  // memcard_enabled is taken as it stands: start-up fills both flags from
  // the user's settings, so 0 is a slot the user switched off.
  select_profile(m, game_info);
  clamp_pad_modes(m);
  validate_tpaks(m);
  clamp_display(m);
  clamp_pointing(m);
  launcher_model_set_rom(m, initial_path);
  launcher_model_password_reload(m);
  // Saved card paths are opened again just when the host can inspect cards.
  for (int slot = 0; slot < 2; ++slot)
    if (m->settings.memcard_path[slot][0] && m->inspect_memcard)
      launcher_model_set_memcard_path(m, slot, m->settings.memcard_path[slot]);
  reset_views(m);
  // The description may supply toolchain callbacks without asking for the step, so they are
  // dropped here.
  if (!m->toolchain_step) {
    m->toolchain_present = nullptr;
    m->toolchain_job = nullptr;
    m->toolchain_versions = nullptr;
  }
  // Goes before the wizard decision, which reads the BIOS flags.
  launcher_model_refresh_bios_status(m);
  if (game_info) lobby_autostart(m, *game_info);
  if (m->setup_wizard) {
    // A BIOS blocks the start if the game lets the user select one and it is neither accepted nor
    // marked for regeneration.
    const bool bios_blocked = m->bios_selectable && !m->bios_ok && !m->bios_needs_regen;
    const bool size_unknown = !lm_image_size_known(m);
    if (!m->image_set || size_unknown || bios_blocked || (game_info && game_info->force_setup_wizard))
      m->wizard_open = 1;
  }
  m->toolchain_ok = 1;
  m->toolchain_auto_download = 1;
  check_toolchain(m, game_info ? game_info->toolchain_hint : nullptr);
  // A profile that lists no buttons keeps its binding names empty.
  if (!m->profile || m->profile->button_count > 0) default_binding_names(m);
}

// Copies the whole record, including values corrected at start-up, so the caller's settings change
// even if the user touched nothing.
void launcher_model_commit(const LauncherModel* m, CorvaneLauncherCSettings* settings) {
  if (m && settings) *settings = m->settings;
}

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults ? 1 : 0; }

// Opens the confirmation; the settings stay untouched until launcher_model_restore_defaults is
// called.
void launcher_model_request_restore_defaults(LauncherModel* m) {
  if (m && m->has_defaults) m->restore_confirm_open = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
  if (m) m->restore_confirm_open = 0;
}

void launcher_model_restore_defaults(LauncherModel* m) {
  if (!m || !m->has_defaults) return;
  // Replaces the entire record, so paths and bindings are taken from the defaults as well.
  m->settings = m->settings_defaults;
  validate_rewind(m->settings);
  m->restore_confirm_open = 0;
}

// Returns an empty string, not null, when there is no provider, no error callback or no error, so
// callers can copy the result directly. The model itself must not be null.
const char* launcher_mods_problem(const LauncherModel* m) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  const char* why = p && p->error ? p->error(p->context) : nullptr;
  return why ? why : "";
}
