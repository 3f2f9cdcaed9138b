#include "host/game_config_apply.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "config/config_loader.h"
#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/idle_skip.h"
#include "core/load_accel.h"
#include "core/psx_scheduler.h"
#include "host/command_line.h"
#include "host/frontend_config.h"
#include "host/runtime_paths.h"
#include "host/widescreen_handover.h"
#include "mods/text_xlate.h"

namespace fs = std::filesystem;

namespace {

// The active configuration path text lives for the whole process.
std::string s_active_config_path;

bool env_flag_on(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && v[0] != '0';
}

std::string upper_stem(const std::string& path) { return uppercase_ascii(fs::path(path).stem().string()); }

void apply_disc_maps(const KestromV4::GameConfig& cfg) {
  g_disc_serials.clear();
  g_disc_netplay_fps.clear();
  for (size_t i = 0; i < cfg.discs.size(); ++i) {
    const std::string stem = upper_stem(cfg.discs[i].string());
    if (i < cfg.disc_serials.size() && !cfg.disc_serials[i].empty()) g_disc_serials[stem] = cfg.disc_serials[i];
    if (i < cfg.required_disc_fps.size() && !cfg.required_disc_fps[i].empty())
      g_disc_netplay_fps[stem] = cfg.required_disc_fps[i];
  }
}

void print_deprecated_turbo_keys(const KestromV4::RuntimeConfig& rt) {
  if (!rt.has_turbo_loads && !rt.has_offer_turbo_loads) return;
  std::printf(
      "kestrom: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the player "
      "enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
      rt.has_turbo_loads ? "turbo_loads" : "", rt.has_turbo_loads && rt.has_offer_turbo_loads ? " / " : "",
      rt.has_offer_turbo_loads ? "offer_turbo_loads" : "");
}

void apply_idle_skip(const KestromV4::RuntimeConfig& rt) {
  const char* env = std::getenv("PSX_IDLE_SKIP");
  bool on = rt.idle_skip;
  const char* suffix = "";
  if (env) {
    on = env[0] == '1';
    suffix = " (environment override)";
  }
  g_idle_skip_enabled = on ? 1 : 0;
  std::printf("kestrom: idle_skip %s%s\n", on ? "enabled" : "disabled", suffix);
}

void apply_video(const KestromV4::RuntimeConfig& rt) {
  g_video_scale = rt.supersampling;
  if (rt.window_width > 0) {
    g_video_win_w = rt.window_width;
    g_video_win_w_explicit = true;
  }
  g_video_pgxp_tolerance = static_cast<float>(rt.pgxp_tolerance);
  g_video_aa = rt.antialiasing ? 1 : 0;
  g_video_scanline_strength = static_cast<float>(rt.scanline_strength);
  g_video_texfilter = rt.texture_filtering;
  g_video_fmv_filter = rt.fmv_filter;
  g_video_geometry_correction = rt.geometry_correction ? 1 : 0;
  g_video_perspective_texturing = rt.perspective_texturing ? 1 : 0;
  g_video_pgxp_cpu_mode = rt.pgxp_cpu_mode ? 1 : 0;
  g_video_renderer = rt.renderer;
  g_video_screen = rt.crt_filter;
  g_video_scanlines = rt.scanlines ? 1 : 0;
  g_video_aspect_num = rt.aspect_num;
  g_video_aspect_den = rt.aspect_den;
  g_low_latency_input = rt.low_latency_input ? 1 : 0;
  g_video_vsync = rt.vsync;
  g_frame_interpolation = rt.frame_interpolation ? 1 : 0;
  g_frame_interpolation_fps = rt.frame_interpolation_fps;
  g_fmv_skip_total_table = rt.fmv_skip_total_table;
  g_fmv_skip_movie_id = rt.fmv_skip_movie_id;
  if (rt.fmv_skip_end_total != 0) g_fmv_skip_end_total = static_cast<int>(rt.fmv_skip_end_total);
  g_fmv_skip_no_xa = rt.fmv_skip_no_xa ? 1 : 0;
  g_fmv_skip_no_xa_hold = static_cast<int>(rt.fmv_skip_no_xa_hold);
}

void apply_controller(const KestromV4::RuntimeConfig& rt, StartupValues* v) {
  g_audio_spu_hq = rt.spu_hq ? 1 : 0;
  g_auto_skip_fmv = rt.auto_skip_fmv ? 1 : 0;
  if (rt.has_pad_modes) {
    v->pad_mode[0] = rt.p1_mode;
    v->pad_mode[1] = rt.p2_mode;
  }
  if (rt.has_p1_device) v->device[0] = rt.p1_device;
  if (rt.has_p2_device) v->device[1] = rt.p2_device;
  v->game_pad_mode[0] = v->pad_mode[0];
  v->game_pad_mode[1] = v->pad_mode[1];
  v->lock_mode = rt.lock_mode;
  v->lock_device = rt.lock_device;
  if (rt.has_deadzone) v->deadzone = v->player_deadzone[0] = v->player_deadzone[1] = rt.deadzone;
  if (rt.has_anti_deadzone) controller_anti_deadzone = rt.anti_deadzone;
  v->multitap_analog = rt.has_multitap_analog ? rt.multitap_analog : true;
  startup_apply_pad_port_config(rt.has_multitap_port, rt.multitap_port, rt.has_multitap_analog,
                                v->multitap_analog, rt.legacy_pad_config);
}

void apply_overlay_region(const KestromV4::GameConfig& cfg) {
  const uint32_t text_end = (cfg.load_address + cfg.text_size) & 0x1FFFFFFFu;
  if (text_end > 0x10000) g_overlay_region_floor = text_end;
  const uint32_t text_start = cfg.load_address & 0x1FFFFFFFu;
  if (text_start > 0x10000 && text_start < g_overlay_region_floor) g_text_image_lo = text_start;
  if (cfg.runtime.has_overlay_region_floor && (cfg.runtime.overlay_region_floor & 0x1FFF0000u))
    g_overlay_region_floor = cfg.runtime.overlay_region_floor & 0x1FFFFFFFu;
  const char* env = std::getenv("PSX_OVERLAY_REGION_FLOOR");
  if (env && *env) {
    const uint32_t floor = static_cast<uint32_t>(std::strtoul(env, nullptr, 0));
    if (floor & 0x1FFF0000u) g_overlay_region_floor = floor & 0x1FFFFFFFu;
  }
  std::printf("kestrom: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
              g_overlay_region_floor, g_text_image_lo);
}

}  // namespace

std::optional<std::string> locate_game_config(const StartupArgs& args, const char* argv0) {
  std::optional<std::string> chosen;
  if (args.game) {
    chosen = *args.game;
    if (!fs::path(*args.game).is_absolute()) {
      const fs::path found = resolve_existing_runtime_path(args.game->c_str(), argv0);
      if (!found.empty()) chosen = found.string();
    }
  } else {
    const fs::path found = resolve_existing_runtime_path("game.toml", argv0);
    if (!found.empty()) chosen = found.string();
  }
  s_active_config_path = chosen.value_or("");
  g_active_config_path = chosen ? s_active_config_path.c_str() : nullptr;
  return chosen;
}

bool apply_game_config(const std::string& path, StartupValues* v) {
  KestromV4::GameConfig cfg;
  try {
    cfg = KestromV4::load_game_config(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrom: failed to load --game %s: %s\n", path.c_str(), e.what());
    return false;
  }
  const KestromV4::RuntimeConfig& rt = cfg.runtime;
  v->have_game_config = true;
  v->config_path = path;
  v->config_dir = fs::path(path).parent_path().string();

  v->display_name = cfg.name;
  v->game_id = cfg.id;
  v->region = cfg.region;
  v->players = cfg.players;
  g_offline_pad_count = std::clamp(cfg.players, 1, 2);

  g_netplay_disc_expect = cfg.netplay_expect;
  g_netplay_local_viewport = cfg.local_viewport == "vertical_split" ? 1 : 0;
  g_netplay_local_viewport_aspect = cfg.local_viewport_aspect == "16:9"       ? 1
                                    : cfg.local_viewport_aspect == "21:9"     ? 2
                                    : cfg.local_viewport_aspect == "adaptive" ? 3
                                                                              : 0;

  v->discs.clear();
  for (const auto& d : cfg.discs) v->discs.push_back(d.string());
  apply_disc_maps(cfg);
  v->has_disc_crc = cfg.has_disc_crc;
  v->disc_crc = cfg.disc_crc;
  v->exe_path = cfg.exe_path.string();
  v->load_address = cfg.load_address;
  v->entry_pc = cfg.entry_pc;
  v->text_size = cfg.text_size;

  if (!v->discs.empty()) v->disc_path = v->discs.front();
  if (rt.has_memcard_dir) v->memcard_dir = rt.memcard_dir.string();
  if (rt.has_window_title) v->window_title = rt.window_title;
  if (rt.has_debug_port) v->debug_port = rt.debug_port;

  text_xlate_init(cfg.project_root.string().c_str(), rt.language.c_str());
  v->language = rt.language;
  v->languages = rt.languages;

  v->disc_speed = rt.disc_speed;
  v->instant_budget = rt.has_instant_max_per_frame ? rt.instant_max_per_frame : 0;
  v->warm_cd_routes = rt.warm_cd_routes;

  print_deprecated_turbo_keys(rt);
  if (rt.turbo_audio_sink) {
    g_turbo_audio_sink_config_enabled = g_turbo_audio_sink_enabled = 1;
    std::printf("kestrom: turbo_audio_sink enabled (opt-in)\n");
  }
  apply_idle_skip(rt);

  psx_precise_slice_init_from_env();
  for (uint32_t site : cfg.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
  for (uint32_t site : cfg.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(site);

  apply_video(rt);

  g_ws_anchor_addr = static_cast<int>(cfg.sprite_anchor_addr);
  g_ws_hud_sprt = cfg.hud_sprt_squash ? 1 : 0;
  g_ws_native_wide = cfg.native_wide ? 1 : 0;
  hand_over_widescreen_config(cfg);

  apply_controller(rt, v);
  if (env_flag_on("PSX_GL_FORCE_CPU_PRESENT")) g_gl_fbo_present = 0;

  v->fast_boot = rt.fast_boot;
  v->bios_hle = rt.bios_hle;
  v->bios_hle_keep_intro = rt.bios_hle_keep_intro;
  s_openbios_allowed = rt.openbios;
  psx_hle_scheduler_set_default(rt.hle_scheduler ? 1 : 0);
  v->offer_vulkan = rt.offer_vulkan || cfg.offer_vulkan;

  apply_overlay_region(cfg);
  v->overlay_cache = rt.overlay_cache;
  if (rt.overlay_cache) {
    v->codegen_hash = KestromV4::overlay_codegen_config_hash(cfg);
    StartupValues::OverlaySettings& o = v->overlay;
    o.project_root = cfg.project_root.string();
    o.capture_history = rt.overlay_capture_history;
    o.capture_persist_dir = rt.overlay_capture_persist_dir;
    o.native_block = rt.overlay_native_block;
    o.backend = rt.overlay_backend;
    o.has_cmd = rt.has_overlay_autocompile_cmd && !rt.overlay_autocompile_cmd.empty();
    o.has_cmd_tcc = rt.has_overlay_autocompile_cmd_tcc && !rt.overlay_autocompile_cmd_tcc.empty();
    o.cmd = rt.overlay_autocompile_cmd;
    o.cmd_tcc = rt.overlay_autocompile_cmd_tcc;
  }

  std::printf("kestrom: loaded game config %s (%s, %s)\n", path.c_str(), v->display_name.c_str(), v->game_id.c_str());
  std::fflush(stdout);
  return true;
}
