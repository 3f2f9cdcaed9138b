#include "host/user_settings_apply.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config/game_options.h"
#include "config/user_settings.h"
#include "devices/sio.h"
#include "host/command_line.h"
#include "host/disc_select.h"
#include "host/frontend_config.h"
#include "host/host_volume.h"
#include "host/mod_disc_reader.h"
#include "host/mod_host_ports.h"
#include "host/mod_setters.h"
#include "host/runtime_paths.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate.h"

namespace fs = std::filesystem;

std::string g_lnch_settings_path;
std::string g_lnch_lobby_url;

namespace {

void report_broken_settings(const fs::path& path) {
  const fs::path bad = fs::path(path.string() + ".bad");
  std::error_code ec;
  fs::remove(bad, ec);
  fs::rename(path, bad, ec);
  std::string text =
      "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, BIOS/disc "
      "paths, everything).\n\n";
  text += ec ? "The broken file was left at:\n" + path.string() : "The broken file was preserved as:\n" + bad.string();
  text +=
      "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a fresh "
      "settings.toml will be written).";
  launcher_warning("Settings file ignored", text.c_str());
}

void apply_settings_disc_choice(const KestromV4::UserSettings& s, const StartupArgs& args, StartupValues* v) {
  const bool cli_disc = args.disc.has_value();
  if (!cli_disc && s.has_disc_path) v->disc_path = normalize_disc_path_for_launch(s.disc_path).string();
  const int n = static_cast<int>(v->discs.size());
  if (n > 0) v->disc_index = s.has_disc_selected ? std::clamp(s.disc_selected, 1, n) : 1;
  if (cli_disc || n <= 1) return;
  const std::string disc_stem = uppercase_ascii(fs::path(v->disc_path).stem().string());
  if (s.has_disc_selected) {
    const std::string& entry = v->discs[v->disc_index - 1];
    if (v->disc_path.empty() || disc_stem != uppercase_ascii(fs::path(entry).stem().string())) v->disc_path = entry;
  } else if (!v->disc_path.empty()) {
    if (const int listed = listed_disc_number(v->discs, v->disc_path)) v->disc_index = listed;
  }
  if (!v->disc_path.empty()) v->disc_path = normalize_disc_path_for_launch(v->disc_path).string();
}

void apply_settings_controllers(const KestromV4::UserSettings& s, StartupValues* v) {
  for (int p = 0; p < 2; ++p) {
    if (s.has_pad_device[p]) v->device[p] = s.pad_device[p];
    if (s.has_pad_mode[p]) v->pad_mode[p] = s.pad_mode[p];
    if (s.has_pad_deadzone[p]) v->player_deadzone[p] = s.pad_deadzone[p];
  }
  if (s.has_deadzone) v->deadzone = s.deadzone;
}

// The absolute, normalised form of a --memcard-dir argument.
fs::path cli_memcard_dir(const char* argv0, const std::string& arg) {
  fs::path dir(arg);
  if (dir.is_relative()) dir = exe_dir_from_argv(argv0) / dir;
  return dir.lexically_normal();
}

int env_atoi(const char* name, bool* present) {
  const char* value = std::getenv(name);
  *present = value != nullptr;
  return value ? std::atoi(value) : 0;
}

}  // namespace

int normalize_pad_hotkey(int v, int d) {
  if (v == 0) return 0;
  if (v < 0) return d;
  if (v <= 21) return v;
  if (v < 100) return d;
  if (v <= 111) return v;
  if (v <= 1000) return d;
  return v;
}

void apply_user_settings(const fs::path& path, const StartupArgs& args, StartupValues* v) {
  g_lnch_settings_path = path.string();
  const KestromV4::UserSettings s = KestromV4::load_user_settings(path);
  if (s.parse_failed) {
    std::error_code ec;
    if (fs::exists(path, ec)) report_broken_settings(path);
    return;
  }
  if (s.has_skip_launcher) v->skip_launcher = s.skip_launcher;
  if (s.has_renderer) {
    g_video_renderer = s.renderer;
    if (s.renderer == 2 && !v->offer_vulkan) {
      g_video_renderer = 1;
      std::printf(
          "kestrom: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL.\n");
    }
  }
  if (s.has_player_name && !s.player_name.empty()) v->player_name = s.player_name;
  if (s.has_lobby_url && !s.lobby_url.empty()) g_lnch_lobby_url = s.lobby_url;
  if (s.has_supersampling) g_video_scale = s.supersampling;
  if (s.has_window_width) {
    g_video_win_w = s.window_width;
    if (s.window_width > 0) g_video_win_w_explicit = true;
  }
  if (s.has_antialiasing) g_video_aa = s.antialiasing ? 1 : 0;
  if (s.has_texture_filtering) g_video_texfilter = s.texture_filtering;
  if (s.has_fmv_filter) g_video_fmv_filter = s.fmv_filter;
  if (s.has_geometry_correction) g_video_geometry_correction = s.geometry_correction ? 1 : 0;
  if (s.has_perspective_texturing) g_video_perspective_texturing = s.perspective_texturing ? 1 : 0;
  if (s.has_crt_filter) g_video_screen = s.crt_filter;
  if (s.has_scanlines) g_video_scanlines = s.scanlines ? 1 : 0;
  if (s.has_scanline_strength) g_video_scanline_strength = static_cast<float>(s.scanline_strength);
  if (s.has_auto_skip_fmv) g_auto_skip_fmv = s.auto_skip_fmv ? 1 : 0;
  if (s.has_turbo_loads && s.turbo_loads) {
    std::printf(
        "kestrom: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast Loading (host "
        "pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
  }
  if (s.has_fast_boot) v->fast_boot = s.fast_boot;
  if (s.has_bios_hle) v->bios_hle = s.bios_hle;
  if (s.has_fullscreen) g_fullscreen = s.fullscreen;
  if (s.has_aspect_ratio) {
    g_video_aspect_num = s.aspect_num;
    g_video_aspect_den = s.aspect_den;
  }
  if (s.has_frequency) g_audio_freq = s.frequency;
  if (s.has_spu_hq) g_audio_spu_hq = s.spu_hq ? 1 : 0;
  if (s.has_volume) host_volume_set(s.volume);
  if (s.has_rewind) g_rewind_enabled = s.rewind ? 1 : 0;
  if (s.has_rewind_depth) g_rewind_depth = s.rewind_depth;
  if (s.has_rewind_interval) g_rewind_interval = s.rewind_interval;
  if (s.has_rewind_pad) g_hotkey_pad_rewind = normalize_pad_hotkey(s.rewind_pad, 1272);
  if (s.has_save_state_menu_pad) g_hotkey_pad_save_state_menu = normalize_pad_hotkey(s.save_state_menu_pad, 2040);
  if (s.has_bios_path && !args.bios_explicit && !s.bios_path.empty()) {
    v->bios = s.bios_path.string();
    v->bios_explicit = true;
  }
  apply_settings_disc_choice(s, args, v);
  if (s.has_memcard_dir) v->memcard_dir = s.memcard_dir.string();
  if (s.has_card1) v->card_path[0] = s.card1.string();
  if (s.has_card2) v->card_path[1] = s.card2.string();
  if (s.has_enable1) v->card_enabled[0] = s.enable1;
  if (s.has_enable2) v->card_enabled[1] = s.enable2;
  if (s.has_multitap) v->multitap = s.multitap;
  if (s.has_multitap_analog) {
    v->multitap_analog = s.multitap_analog;
    sio_set_multitap_analog(s.multitap_analog ? 1 : 0);
  }
  if (s.has_language) v->language = s.language;
  apply_settings_controllers(s, v);

  g_offline_pad_count = std::clamp(v->players, 1, 2);
  if (s.has_low_latency_input) g_low_latency_input = s.low_latency_input ? 1 : 0;
  if (s.has_vsync) g_video_vsync = s.vsync;
  if (s.has_frame_interpolation) g_frame_interpolation = s.frame_interpolation ? 1 : 0;
  if (s.has_frame_interpolation_fps) g_frame_interpolation_fps = s.frame_interpolation_fps;
}

void apply_controller_locks_and_mod_clamps(StartupValues* v) {
  g_force_digital_pads = 0;
  if (v->lock_mode) {
    v->pad_mode[0] = v->game_pad_mode[0];
    v->pad_mode[1] = v->game_pad_mode[1];
    if (v->pad_mode[0] == 2 && v->pad_mode[1] == 2) {
      g_force_digital_pads = 1;
      v->multitap_analog = false;
      sio_set_multitap_analog(0);
    }
  }
  if (g_auto_skip_fmv != 0) {
    g_auto_skip_fmv = 0;
    std::printf("kestrom: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
  }
  if (g_turbo_loads_enabled != 0) {
    g_turbo_loads_enabled = 0;
    std::printf("kestrom: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
  }
  if (g_frame_interpolation != 0 || g_frame_interpolation_fps != 0) {
    g_frame_interpolation = g_frame_interpolation_fps = 0;
    std::printf("kestrom: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
  }
  if (g_video_aspect_num != 4 || g_video_aspect_den != 3) {
    std::printf("kestrom: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", g_video_aspect_num,
                g_video_aspect_den);
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
  }
  std::fflush(stdout);
}

void apply_frontend_env_switches(void) {
  bool present = false;
  int value = env_atoi("PSX_LOW_LATENCY_INPUT", &present);
  if (present) g_low_latency_input = value != 0;
  value = env_atoi("PSX_VSYNC", &present);
  if (present) g_video_vsync = value;
  value = env_atoi("PSX_SMOOTH_60FPS", &present);
  if (present) g_smooth_60fps = value != 0;
  value = env_atoi("PSX_FRAME_INTERPOLATION", &present);
  if (present) g_frame_interpolation = value != 0;
  value = env_atoi("PSX_FRAME_INTERPOLATION_FPS", &present);
  if (present && (value == 0 || value > 89)) g_frame_interpolation_fps = value;
}

bool settle_writable_state_dir(const char* argv0, const StartupArgs& args, StartupValues* v) {
  if (args.memcard_dir) {
    const fs::path dir = cli_memcard_dir(argv0, *args.memcard_dir);
    v->memcard_dir = dir.string();
    v->card_path[0].clear();
    v->card_path[1].clear();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
      std::fprintf(stderr, "kestrom: cannot create --memcard-dir %s: %s\n", dir.string().c_str(),
                   (ec ? ec : std::make_error_code(std::errc::not_a_directory)).message().c_str());
      return false;
    }
    std::printf("kestrom: CLI writable-state directory = %s\n", dir.string().c_str());
    std::fflush(stdout);
  }
  if (v->memcard_dir.empty()) v->memcard_dir = exe_dir_from_argv(argv0).string();
  return true;
}

void arm_game_options(const StartupValues& v) {
  if (!v.have_game_config) return;
  const fs::path definitions = fs::path(v.config_dir) / "game_options.toml";
  const fs::path values = fs::path(v.memcard_dir) / ((v.game_id.empty() ? std::string("game") : v.game_id) + ".options");
  std::vector<KestromV4::GameOption> options;
  try {
    options = KestromV4::load_game_options(definitions);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrom: game_options.toml ignored: %s\n", e.what());
    return;
  }
  std::vector<uint32_t> addrs;
  std::vector<uint8_t> sizes;
  std::vector<const char*> names;
  std::vector<int32_t> mins, maxs;
  for (const auto& o : options) {
    addrs.push_back(o.addr);
    sizes.push_back(static_cast<uint8_t>(o.size));
    names.push_back(o.name.c_str());
    mins.push_back(o.has_range ? static_cast<int32_t>(o.min) : INT32_MIN);
    maxs.push_back(o.has_range ? static_cast<int32_t>(o.max) : INT32_MAX);
  }
  game_options_configure(values.string().c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(),
                         static_cast<int>(options.size()));
  std::printf("kestrom: game options persistence armed (%d field(s)) -> %s\n", static_cast<int>(options.size()),
              values.string().c_str());
  std::fflush(stdout);
}

void init_mod_runtime(const char* argv0, const StartupValues& v) {
  mod_disc_reader_install();
  mod_host_ports_install();
  std::string error;
  if (!KestromV4::mod_runtime_initialize(exe_dir_from_argv(argv0) / "mods", v.game_id, v.entry_pc, v.exe_path,
                                         &error)) {
    std::fprintf(stderr, "kestrom: mods unavailable: %s\n", error.c_str());
  }
}

void apply_after_launcher(const char* argv0, const StartupArgs& args, const PsxNetplayConfig& net,
                          StartupValues* v) {
  g_mod_controller_policy[0] = g_mod_controller_policy[1] = ModControllerPolicy{nullptr, 1, 0};
  g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
  g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
  g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
  g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled;
  g_turbo_load_wall_multiplier = 0;
  g_turbo_load_release_frames = 6;
  g_turbo_loads_enabled = 0;
  g_frame_interpolation_blend = 0;

  mod_runtime_activate_plugins();
  apply_netplay_local_viewport_aspect(net.enabled != 0);
  for (int p = 0; p < 2; ++p) {
    if (g_mod_controller_mode_override[p] >= 0) v->pad_mode[p] = g_mod_controller_mode_override[p];
  }
  const int m = g_mod_load_wall_multiplier;
  if (m >= 0) {
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = m;
    g_turbo_load_release_frames = g_mod_load_release_frames;
    g_turbo_audio_sink_enabled = m > 1;
    if (m > 0)
      std::printf("kestrom: mod selected %dx load acceleration (%d release frames)\n", m, g_turbo_load_release_frames);
    else
      std::printf("kestrom: mod selected uncapped load acceleration (%d release frames)\n",
                  g_turbo_load_release_frames);
    std::fflush(stdout);
  }
  text_xlate_set_language(v->language.c_str());
  if (args.renderer != -1) g_video_renderer = args.renderer;
  if (args.window_title) v->window_title = *args.window_title;
  if (args.memcard_dir) {
    v->memcard_dir = cli_memcard_dir(argv0, *args.memcard_dir).string();
    v->card_path[0].clear();
    v->card_path[1].clear();
  }
}
