#include "host/launcher_handoff.h"

#include <SDL2/SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "config/game_toml_rewriter.h"
#include "config/text_file.h"
#include "core/psx_bios_backend.h"
#include "debug/crash_trace.h"
#include "host/bios_select.h"
#include "host/command_line.h"
#include "host/disc_select.h"
#include "host/frontend_config.h"
#include "host/host_volume.h"
#include "host/launcher_callbacks.h"
#include "host/launcher_handoff_record.h"
#include "host/runtime_paths.h"
#include "host/user_settings_apply.h"
#include "launcher/config_ini_lines.h"
#include "launcher/ini_kv_write.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_window_run.h"

namespace fs = std::filesystem;
using KestromV4::UserSettings;

LauncherRunWindowFn g_launcher_run_window = corvane_launcher_run_window;

namespace {

// What the launcher reads while it runs; kept alive until it returns.
struct GameDescription {
  CorvaneLauncherCGameInfo info;
  std::string title;
  std::string region;
  std::vector<std::string> language_texts;
  std::vector<const char*> languages;
  std::vector<disc_entry> discs;
};

bool bios_choice_offered() { return psx_bios_has_selectable() != 0 || psx_bios_registry_count == 0; }

bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

fs::path canonical_or_absolute(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::weakly_canonical(path, ec);
  if (!ec) return result;
  result = fs::absolute(path, ec);
  return ec ? path : result;
}

// A file the user keeps that could not be written is reported; start-up goes on.
void report_unsaved(const fs::path& file, const std::string& reason) {
  std::fprintf(stderr, "kestrom: cannot save %s: %s\n", file.string().c_str(), reason.c_str());
  std::fflush(stderr);
}

void remember_path(const char* argv0, const char* name, const fs::path& path) {
  std::string reason;
  if (!write_cached_path(argv0, name, path, &reason)) report_unsaved(sidecar_cfg_path(argv0, name), reason);
}

// The BIOS the launcher starts with: the one chosen explicitly, else the
// remembered one; when none exists and nothing is remembered, a retail dump
// found near the program is adopted and remembered.
std::string snapshot_bios(const char* argv0, const StartupValues& v) {
  const bool offered = bios_choice_offered();
  std::string text;
  if (v.bios_explicit && !v.bios.empty())
    text = v.bios;
  else if (offered)
    text = read_cached_path(argv0, "bios.cfg").string();
  if (!text.empty()) {
    const fs::path resolved = resolve_bios_path(text.c_str(), argv0);
    if (exists_quietly(resolved)) return canonical_or_absolute(resolved).string();
    // A BIOS the user named that cannot be used is shown as it is, with the
    // launcher's reason, so that PLAY waits for a usable one.
    if (v.bios_explicit) return text;
  }
  if (!offered || exists_quietly(sidecar_cfg_path(argv0, "bios.cfg"))) return {};
  const fs::path found = discover_retail_bios_near(argv0);
  if (found.empty()) return {};
  remember_path(argv0, "bios.cfg", found);
  std::fprintf(stderr, "kestrom: setup adopted retail BIOS %s\n", found.string().c_str());
  std::fflush(stderr);
  return found.string();
}

void set_every_presence(UserSettings* s) {
  s->has_renderer = s->has_supersampling = s->has_window_width = s->has_antialiasing = true;
  s->has_texture_filtering = s->has_fmv_filter = s->has_geometry_correction = true;
  s->has_perspective_texturing = s->has_crt_filter = s->has_scanlines = s->has_scanline_strength = true;
  s->has_auto_skip_fmv = s->has_turbo_loads = s->has_fast_boot = s->has_bios_hle = s->has_fullscreen = true;
  s->has_low_latency_input = s->has_vsync = s->has_frame_interpolation = s->has_frame_interpolation_fps = true;
  s->has_skip_launcher = s->has_aspect_ratio = s->has_adaptive_view = true;
  s->has_rewind = s->has_rewind_depth = s->has_rewind_interval = true;
  s->has_rewind_pad = s->has_save_state_menu_pad = s->has_spu_hq = s->has_frequency = s->has_volume = true;
  s->has_disc_selected = s->has_enable1 = s->has_enable2 = true;
  for (int p = 0; p < KestromV4::kMaxSettingsPlayers; ++p)
    s->has_pad_device[p] = s->has_pad_mode[p] = s->has_pad_deadzone[p] = true;
  s->has_deadzone = s->has_multitap = s->has_multitap_analog = s->has_language = true;
  s->has_zindle_mode = s->has_zindle_extra_early = s->has_zindle_extra_late = true;
  // A path, a name or an address is present only when there is one.
  s->has_player_name = !s->player_name.empty();
  s->has_lobby_url = !s->lobby_url.empty();
  s->has_bios_path = !s->bios_path.empty();
  s->has_disc_path = !s->disc_path.empty();
  s->has_memcard_dir = !s->memcard_dir.empty();
  s->has_card1 = !s->card1.empty();
  s->has_card2 = !s->card2.empty();
}

// Every user-facing value as it stands now. Keys no launcher control owns
// (vsync, input latency, adaptive view, players 3 to 5, the timing mode)
// keep what settings.toml said, so rewriting the file does not reset them.
UserSettings make_snapshot(const UserSettings& file, const char* argv0, const StartupValues& v) {
  UserSettings s;
  if (!file.parse_failed) {
    if (file.has_low_latency_input) s.low_latency_input = file.low_latency_input;
    if (file.has_vsync) s.vsync = file.vsync;
    if (file.has_adaptive_view) s.adaptive_view = file.adaptive_view;
    for (int p = 2; p < KestromV4::kMaxSettingsPlayers; ++p) {
      if (file.has_pad_device[p]) s.pad_device[p] = file.pad_device[p];
      if (file.has_pad_mode[p]) s.pad_mode[p] = file.pad_mode[p];
      if (file.has_pad_deadzone[p]) s.pad_deadzone[p] = file.pad_deadzone[p];
    }
    if (file.has_zindle_mode) s.zindle_mode = file.zindle_mode;
    if (file.has_zindle_extra_early) s.zindle_extra_early = file.zindle_extra_early;
    if (file.has_zindle_extra_late) s.zindle_extra_late = file.zindle_extra_late;
  }
  s.renderer = g_video_renderer;
  s.supersampling = g_video_scale;
  if (g_video_win_w > 0) s.window_width = g_video_win_w;
  s.antialiasing = g_video_aa != 0;
  s.texture_filtering = g_video_texfilter;
  s.fmv_filter = g_video_fmv_filter;
  s.geometry_correction = g_video_geometry_correction != 0;
  s.perspective_texturing = g_video_perspective_texturing != 0;
  s.crt_filter = g_video_screen;
  s.scanlines = g_video_scanlines != 0;
  s.scanline_strength = g_video_scanline_strength;
  s.auto_skip_fmv = g_auto_skip_fmv != 0;
  s.turbo_loads = g_turbo_loads_enabled != 0;
  s.fast_boot = v.fast_boot;
  s.bios_hle = v.bios_hle;
  s.fullscreen = g_fullscreen;
  s.frame_interpolation = g_frame_interpolation != 0;
  s.frame_interpolation_fps = g_frame_interpolation_fps;
  // The aspect the user wrote, not the run's clamped one.
  const bool file_aspect = !file.parse_failed && file.has_aspect_ratio;
  s.aspect_num = file_aspect ? file.aspect_num : g_video_aspect_num;
  s.aspect_den = file_aspect ? file.aspect_den : g_video_aspect_den;
  s.rewind = g_rewind_enabled != 0;
  s.rewind_depth = g_rewind_depth;
  s.rewind_interval = g_rewind_interval;
  s.frequency = g_audio_freq;
  s.spu_hq = g_audio_spu_hq != 0;
  s.volume = host_volume_get();
  s.rewind_pad = g_hotkey_pad_rewind;
  s.save_state_menu_pad = g_hotkey_pad_save_state_menu;
  s.skip_launcher = v.skip_launcher;
  s.player_name = v.player_name;
  s.lobby_url = g_lnch_lobby_url;
  s.bios_path = snapshot_bios(argv0, v);
  s.disc_path = v.disc_path;
  s.disc_selected = v.disc_index;
  s.memcard_dir = v.memcard_dir;
  s.card1 = v.card_path[0];
  s.card2 = v.card_path[1];
  s.enable1 = v.card_enabled[0];
  s.enable2 = v.card_enabled[1];
  s.multitap = v.multitap;
  s.multitap_analog = v.multitap_analog;
  s.language = v.language;
  for (int p = 0; p < 2; ++p) {
    s.pad_device[p] = v.device[p];
    s.pad_mode[p] = v.pad_mode[p];
    s.pad_deadzone[p] = v.player_deadzone[p];
  }
  s.deadzone = v.deadzone;
  set_every_presence(&s);
  return s;
}

void describe_game(const StartupValues& v, GameDescription* d) {
  d->title = v.display_name;
  d->region = launcher_region_label(v.region, v.game_id);
  for (const auto& language : v.languages)
    d->language_texts.push_back(language.label.empty() ? language.code : language.label);
  for (const auto& text : d->language_texts) d->languages.push_back(text.c_str());
  std::memset(&d->info, 0, sizeof d->info);
  qo_fill_psx_launcher_game_info(&d->info, d->title.empty() ? nullptr : d->title.c_str(),
                                 d->region.empty() ? nullptr : d->region.c_str(), v.players, v.offer_vulkan,
                                 v.lock_mode, v.lock_device, v.game_pad_mode[0], d->languages.data(),
                                 static_cast<int>(d->languages.size()));
  if (v.discs.size() > 1) {
    for (size_t i = 0; i < v.discs.size(); ++i)
      d->discs.push_back(disc_entry{static_cast<int32_t>(i + 1), nullptr, v.discs[i].c_str()});
    d->info.disc_entries = d->discs.data();
    d->info.disc_entry_count = static_cast<int32_t>(d->discs.size());
  }
}

// The BIOS the launcher chose. An image offered and given back empty is the
// user's "Use OpenBIOS": bios/openbios.bin runs and an empty bios.cfg
// remembers the choice. Nothing offered and nothing given back is no choice:
// the BIOS already chosen, bios.cfg and [bios] stay as they are.
void take_back_bios(const CorvaneLauncherCSettings& rec, const std::string& offered, const char* argv0,
                    StartupValues* v, UserSettings* s) {
  const std::string text(rec.bios_path, strnlen(rec.bios_path, sizeof rec.bios_path));
  if (!bios_choice_offered()) return;
  if (text.empty()) {
    if (offered.empty()) return;
    v->bios = bundled_bios_path(argv0).string();
    v->bios_explicit = true;
    s->bios_path.clear();
    s->has_bios_path = false;
    remember_path(argv0, "bios.cfg", fs::path());
    return;
  }
  fs::path path = resolve_bios_path(text.c_str(), argv0);
  path = exists_quietly(path) ? canonical_or_absolute(path) : fs::path(text);
  v->bios = path.string();
  v->bios_explicit = true;
  s->bios_path = path;
  s->has_bios_path = true;
  remember_path(argv0, "bios.cfg", path);
}

void take_back_disc(const CorvaneLauncherCSettings& rec, const char* chosen, const char* argv0, StartupArgs* args,
                    StartupValues* v, UserSettings* s) {
  if (*chosen) {
    s->disc_path = chosen;
    s->has_disc_path = true;
    // The launcher was offered the command line's disc; what it hands back is the one to play.
    args->disc.reset();
  }
  const int discs = static_cast<int>(v->discs.size());
  if (discs > 1 && rec.disc_number > 0) v->disc_index = rec.disc_number < discs ? rec.disc_number : discs;
  s->disc_selected = v->disc_index;
  if (!s->has_disc_path) return;
  const fs::path disc = normalize_disc_path_for_launch(s->disc_path);
  v->disc_path = disc.string();
  s->disc_path = disc;
  remember_path(argv0, "disc.cfg", disc);
}

// The launcher's host shortcuts ("Rewind", "Save states") are the host
// hotkeys of the same names in config.ini's [KeyMap]; the launcher edits
// them as scancodes.
constexpr int kShortcutHotkeys[2] = {14, 15};  // indexes into kHotkeyKey

void fill_shortcut_keys(CorvaneLauncherCSettings* rec) {
  std::string texts[2];
  for (int i = 0; i < 2; ++i) texts[i] = kHotkeyDef[kShortcutHotkeys[i]];
  std::string ini, reason;
  if (KestromV4::read_text_file(g_cvn_config_ini_path, ini, reason)) {
    config_ini_read_section(ini, "KeyMap", [&](const std::string& key, const std::string& value) {
      for (int i = 0; i < 2; ++i)
        if (strcasecmp(key.c_str(), kHotkeyKey[kShortcutHotkeys[i]]) == 0) texts[i] = value.substr(0, value.find(','));
      return true;
    });
  }
  for (int i = 0; i < 2; ++i)
    rec->assist_key[i] = texts[i].empty() ? 0 : static_cast<int32_t>(SDL_GetScancodeFromName(texts[i].c_str()));
}

// A shortcut key the user changed is written where the run reads it; one left
// alone keeps its line (a chord the launcher cannot show included).
void take_back_shortcut_keys(const CorvaneLauncherCSettings& rec, const int32_t (&offered)[2]) {
  for (int i = 0; i < 2; ++i) {
    if (rec.assist_key[i] == offered[i]) continue;
    const int32_t code = rec.assist_key[i];
    const char* name = code > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
    launcher_ini_kv_write(g_cvn_config_ini_path.c_str(), "KeyMap", kHotkeyKey[kShortcutHotkeys[i]], name);
  }
}

void save_game_toml_multitap(const StartupValues& v) {
  if (v.config_path.empty() || g_force_digital_pads) return;
  std::string error;
  if (!KestromV4::upsert_game_toml_controller_bool(v.config_path, "multitap_analog", v.multitap_analog, &error))
    report_unsaved(v.config_path, error);
}

}  // namespace

std::string launcher_region_label(const std::string& region, const std::string& game_id) {
  if (!region.empty()) return region;
  const std::string id = uppercase_ascii(game_id);
  if (id.size() <= 2) return {};
  const auto starts = [&id](const char* prefix) { return id.rfind(prefix, 0) == 0; };
  if (starts("SCUS") || starts("SLUS") || starts("LSP")) return "(USA)";
  if (starts("SCES") || starts("SLES")) return "(Europe)";
  if (starts("SCPS") || starts("SLPS") || starts("SLPM")) return "(Japan)";
  return {};
}

bool launcher_video_driver_is_display(const char* driver) {
  if (!driver || !*driver) return false;
  return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

LauncherOutcome launcher_handoff_exchange(const char* argv0, StartupArgs* args, StartupValues* v,
                                          PsxNetplayConfig* net) {
  const fs::path exe_dir = exe_dir_from_argv(argv0);
  const fs::path settings_path = exe_dir / "settings.toml";
  const UserSettings file = KestromV4::load_user_settings(settings_path);
  UserSettings snap = make_snapshot(file, argv0, *v);
  const std::pair<int, int> snap_aspect(snap.aspect_num, snap.aspect_den);
  g_cvn_keybinds_path = (exe_dir / "keybinds.ini").string();
  g_cvn_config_ini_path = (exe_dir / "config.ini").string();
  // A disc named on the command line is offered even when it cannot be used:
  // the launcher shows it with its reason and PLAY waits for a usable one.
  if (args->disc && !args->disc->empty()) {
    snap.disc_path = normalize_disc_path_for_launch(*args->disc);
    snap.has_disc_path = true;
  }

  LauncherRecordInputs inputs;
  inputs.vulkan_offered = v->offer_vulkan;
  inputs.settings_named_renderer = !file.parse_failed && file.has_renderer;
  inputs.volume = host_volume_get();
  CorvaneLauncherCSettings rec;
  launcher_record_fill(snap, *v, inputs, &rec);
  fill_shortcut_keys(&rec);
  const int32_t offered_keys[2] = {rec.assist_key[0], rec.assist_key[1]};
  const int offered_aspect = rec.aspect_index;
  const int run_aspect_num = g_video_aspect_num;
  const int run_aspect_den = g_video_aspect_den;
  const std::string offered_bios = snap.has_bios_path ? snap.bios_path.string() : std::string();
  g_lnch_argv0 = argv0;  // the window icon is found beside the program
  GameDescription game;
  describe_game(*v, &game);
  g_lnch_expected_serial = v->game_id;
  g_lnch_expected_crc = v->disc_crc;
  g_lnch_has_crc = v->has_disc_crc;
  launcher_boot_timing_mark("host:setup_checks_done");
  char chosen[1024];
  std::memset(chosen, 0, sizeof chosen);
  launcher_boot_timing_mark("host:before_run_window");
  const std::string title = (v->display_name.empty() ? std::string("PSX") : v->display_name) + " - Launcher";
  const std::string initial = snap.has_disc_path ? snap.disc_path.string() : std::string();
  const int result = g_launcher_run_window(title.c_str(), &rec, &game.info, nullptr,
                                           initial.empty() ? nullptr : initial.c_str(), chosen, sizeof chosen);
  launcher_boot_timing_mark("host:after_run_window");
  if (result == 1) return LauncherOutcome::kQuit;
  if (result != 0) return LauncherOutcome::kDiscarded;

  chosen[sizeof chosen - 1] = '\0';
  launcher_record_take_back(rec, v, &snap, net);
  if (rec.aspect_index == offered_aspect) {
    // The aspect was not changed: the run keeps its own (start-up's clamp
    // included) and the file keeps the user's.
    g_video_aspect_num = run_aspect_num;
    g_video_aspect_den = run_aspect_den;
    snap.aspect_num = snap_aspect.first;
    snap.aspect_den = snap_aspect.second;
  }
  take_back_shortcut_keys(rec, offered_keys);
  take_back_disc(rec, chosen, argv0, args, v, &snap);
  take_back_bios(rec, offered_bios, argv0, v, &snap);
  save_game_toml_multitap(*v);
  std::string error;
  if (!KestromV4::save_user_settings(settings_path, snap, &error)) report_unsaved(settings_path, error);
  return LauncherOutcome::kPlay;
}

LauncherOutcome launcher_handoff_run(const char* argv0, StartupArgs* args, StartupValues* v, PsxNetplayConfig* net) {
  launcher_boot_timing_mark("host:before_sdl_init");
  SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
  SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return LauncherOutcome::kSkipped;
  launcher_boot_timing_mark("host:after_sdl_init");
  if (!launcher_video_driver_is_display(SDL_GetCurrentVideoDriver())) {
    // Nobody could click in a window that no screen shows.
    std::fputs("kestrom: no display; starting without the launcher\n", stderr);
    std::fflush(stderr);
    SDL_Quit();
    return LauncherOutcome::kSkipped;
  }
  // Ctrl+C or a termination signal closes the launcher from its own frame loop.
  corvane_launcher_set_close_check([] { return psx_soft_exit_claim() ? 1 : 0; });
  // Closing the launcher leaves SDL up for the run.
  corvane_launcher_set_preserve_sdl(1);
  return launcher_handoff_exchange(argv0, args, v, net);
}
