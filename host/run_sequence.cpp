#include "host/run_sequence.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/game_options.h"
#include "core/bios_hle_plan.h"
#include "core/cpu_state.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"
#include "core/psx_scheduler.h"
#include "debug/audio_trace.h"
#include "debug/crash_trace.h"
#include "debug/diag_hooks.h"
#include "debug/device_trace.h"
#include "debug/diag_records.h"
#include "debug/fntrace.h"
#include "debug/freeze_heartbeat.h"
#include "debug/latency_ring.h"
#include "debug/parity_trace.h"
#include "debug/psx_selfcheck.h"
#include "debug/starvation_ring.h"
#include "debug_server/server.h"
#include "devices/dma.h"
#include "devices/gte_hooks.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/pgxp.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/spu_shadow.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "disc/iso_reader_c.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_gl_renderer.h"
#include "gpu/gpu_render.h"
#include "host/audio_output.h"
#include "host/bios_select.h"
#include "host/command_line.h"
#include "host/debug_server_host.h"
#include "host/disc_select.h"
#include "host/frame_smoothing.h"
#include "host/freeze_sources.h"
#include "host/frontend_config.h"
#include "host/host_frame.h"
#include "host/host_keymap.h"
#include "host/host_present.h"
#include "host/host_wiring.h"
#include "host/input_map.h"
#include "host/launcher_callbacks.h"
#include "host/perf_probes.h"
#include "host/pad_sampling.h"
#include "host/present_cadence.h"
#include "host/psx_lobby_client.h"
#include "host/psx_rewind.h"
#include "host/runtime_paths.h"
#include "host/savestate.h"
#include "host/window_events.h"
#include "machine/machine_assembly.h"
#include "machine/machine_modules.h"
#include "machine/machine_state.h"
#include "mods/mod_runtime.h"
#include "overlay/autocapture.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"

namespace fs = std::filesystem;

namespace {

// Set, not empty and not beginning with "0".
bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

// The CPU record of the run. It has static storage so that the exit-time run
// report, which reads the record the debug side was given, never reads a
// record whose frame is gone.
CPUState s_cpu;

void reset_run_state() {
  psx_cycles_reset_for_boot();
  host_frame_reset_run_state();
  gpu_vblank_clear_deferred_present();
  psx_netplay_cold_reset();
  sdl_audio_run_reset();
  smooth_60_reset();
  host_present_reset_run();
  s_frame_count = 0;
  g_debug_current_func_addr = 0;
  g_debug_last_store_pc = 0;
  g_exec_hooks.overlay_call_depth = 0;
  g_psx_dispatch_depth = 0;
}

void choose_renderer(const PsxNetplayConfig& net) {
  if (g_video_renderer == 2) {
    std::printf("kestrom: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL "
                "instead.\n");
    g_video_renderer = 1;
  }
  gl_renderer_set_cpu_auth_dual(0);
  if (net.enabled) {
    gr_set_backend(GR_BACKEND_SOFTWARE);
    std::printf("kestrom: renderer backend requested: software (netplay sim)\n");
    return;
  }
  const bool gl = g_video_renderer == 1;
  gr_set_backend(gl ? GR_BACKEND_OPENGL : GR_BACKEND_SOFTWARE);
  std::printf("kestrom: renderer backend requested: %s\n", gl ? "opengl" : "software");
}

void set_video_scale(const PsxNetplayConfig& net) {
  g_video_scale = std::clamp(g_video_scale, 1, 4);
  if (!net.enabled) {
    gr_set_scale(g_video_scale);
  } else {
    gr_set_scale(1);
    if (g_video_scale > 1)
      std::printf("kestrom: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n",
                  g_video_scale);
  }
  g_video_scale = gr_scale();
  gr_set_texture_filter(g_video_texfilter);
}

void apply_video_switches_and_report() {
  if (env_on("PSX_GEOMETRY_CORRECTION")) g_video_geometry_correction = 1;
  if (env_on("PSX_PERSPECTIVE_TEXTURING")) g_video_perspective_texturing = 1;
  if (env_on("PSX_PGXP_CPU_MODE")) g_video_pgxp_cpu_mode = 1;
  gte_geometry_correction_set(g_video_geometry_correction);
  gpu_texture_correction_set(g_video_perspective_texturing);
  pgxp_set_cpu_mode(g_video_pgxp_cpu_mode);
  pgxp_set_tolerance(g_video_pgxp_tolerance);
  if (env_on("PSX_SCANLINES")) g_video_scanlines = 1;
  if (const char* s = std::getenv("PSX_SCANLINE_STRENGTH")) {
    const double strength = std::atof(s);
    if (strength >= 0.0 && strength <= 1.0) g_video_scanline_strength = (float)strength;
  }
  const bool gc = g_video_geometry_correction != 0;
  std::printf("kestrom: geometry correction %s, perspective texturing %s%s\n", gc ? "on" : "off",
              g_video_perspective_texturing ? "on" : "off",
              gc && g_video_scale < 2 ? " (needs [video] supersampling >= 2 to be visible)" : "");
  if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
    std::printf("kestrom: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_video_aspect_num,
                g_video_aspect_den, g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                g_ws_anchor_addr != 0 ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
  }
  gpu_set_screen_kind((uint32_t)g_video_screen);
  const char* filter = (g_video_scale < 2 && g_video_texfilter) ? "bilinear"
                                                                : (g_video_texfilter ? "bilinear" : "nearest");
  std::printf("kestrom: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_scale,
              g_video_aa ? "on" : "off", filter);
  if (g_video_screen != 0) {
    std::printf("kestrom: screen-colour model %s\n",
                g_video_screen == 1 ? "crt" : (g_video_screen == 2 ? "composite" : "trinitron"));
  }
}

void connect_pads(const StartupValues& v, const PsxNetplayConfig& net) {
  for (int i = 0; i < 2; ++i) {
    PlayerInput& p = g_players[i];
    p.pad_mode = (uint32_t)v.pad_mode[i];
    p.deadzone = v.player_deadzone[i];
    p.source = (uint32_t)KestromV4::launcher_source_from_device(v.device[i]);
    std::memset(p.device_guid, 0, sizeof p.device_guid);
    if (p.source == 2) {
      std::string name = trim_copy(v.device[i]);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return (char)std::tolower(c); });
      if (name != "auto" && name != "gamepad" && name != "controller")
        std::snprintf(p.device_guid, sizeof p.device_guid, "%s", trim_copy(v.device[i]).c_str());
    }
  }
  if (net.enabled) {
    sio_netplay_canonicalize_session_pads();
    return;
  }
  for (int port = 0; port < 2; ++port) {
    const int mode = effective_player_mode_for_sio(g_players[port], port);
    sio_set_pad_connected(port, g_players[port].source != 0 || (port == 0 && dev_any_input_enabled()));
    sio_set_pad_analog(port, mode == 1, 128, 128, 128, 128);
    sio_set_pad_config_capable(port, mode != 2);
  }
}

// Returns false after the warning when a disc was given and the drive's
// power-on could not mount it.
bool disc_mounted(const std::string& disc) {
  if (disc.empty() || cdrom_has_disc()) return true;
  const KestromV4::DiscPathResolution r = KestromV4::resolve_disc_path(disc);
  // What the drive found in the file (empty, not a disc image, ...), when it
  // said.
  const std::string found = iso_open_error();
  std::string text = (found.empty() ? std::string("The CD-ROM drive could not mount the disc image")
                                    : "The CD-ROM drive could not mount the disc image: " + found) +
                     "\n\nThe game would boot with an empty drive.\n\nSelected:\n" + disc;
  if (r.mount_path.string() != disc) text += "\nMounted as:\n" + r.mount_path.string();
  if (!r.notice.empty()) text += "\n\n" + r.notice;
  text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
          "directly also works.";
  launcher_warning("Disc Could Not Be Mounted", text.c_str());
  return false;
}

void identify_region(const std::string& disc, const StartupValues& v) {
  if (disc.empty()) return;
  const std::string serial = expected_serial_for_disc(disc, v.game_id);
  const KestromV4::DiscIdentity id = KestromV4::identify_disc(disc, serial, v.disc_crc, v.has_disc_crc);
  if (id.region == "PAL") {
    g_guest_frame_period_ms = 20.0;
    g_frame_period_ms = 20.0;
    interrupts_set_vblank_cycles(PSX_PAL_FRAME_CYCLES);
  }
  if (!id.serial.empty()) std::printf("kestrom: disc region %s (serial %s)\n", id.region.c_str(), id.serial.c_str());
}

// The drive's speed after the game starts: "instant" 0, "4x" 4, "2x" 2,
// anything else 1; a mod's divisor wins. The instant budget likewise.
void set_disc_speed(const StartupValues& v) {
  int speed = v.disc_speed == "instant" ? 0 : v.disc_speed == "4x" ? 4 : v.disc_speed == "2x" ? 2 : 1;
  if (g_mod_disc_speed_divisor >= 0) speed = g_mod_disc_speed_divisor;
  cdrom_set_game_speed(speed);
  if (g_mod_disc_instant_rate > 0) {
    cdrom_set_instant_rate(g_mod_disc_instant_rate);
  } else if (v.instant_budget > 0) {
    cdrom_set_instant_rate((int32_t)v.instant_budget);
  }
  if (speed != 1)
    std::printf("kestrom: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", speed,
                cdrom_get_instant_rate());
}

void open_memory_cards(const StartupValues& v) {
  std::string paths[2];
  MemcardSlotSpec specs[2];
  for (int i = 0; i < 2; ++i) {
    paths[i] = !v.card_path[i].empty()
                   ? v.card_path[i]
                   : (fs::path(v.memcard_dir) / (i == 0 ? "card1.mcd" : "card2.mcd")).string();
    specs[i] = {paths[i].c_str(), v.card_enabled[i] ? 1 : 0};
  }
  memcard_init_slots(v.memcard_dir.c_str(), specs);
}

// PSX_LOAD_SLOT: a slot 0..11 to load as soon as the game can take it.
void stage_load_slot() {
  const char* text = std::getenv("PSX_LOAD_SLOT");
  if (text == nullptr) return;
  const int slot = std::atoi(text);
  if (slot < 0 || slot >= kSaveStateSlots) return;
  if (psx_netplay_active()) {
    std::printf("kestrom: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", slot);
  } else if (savestate_request_load(slot)) {
    std::printf("kestrom: PSX_LOAD_SLOT=%d staged\n", slot);
  }
}

// The netplay session: the disc is checked for online play first, then the
// record is settled and the session started. False after the line that says
// why (the run then ends with exit code 1).
bool start_netplay(const PsxNetplayConfig& net, const std::string& disc, const StartupValues& v) {
  PsxNetplayConfig cfg = net;
  if (!disc.empty()) {
    const KestromV4::NetplayDiscExpect expect = netplay_expect_for_disc(disc);
    const KestromV4::DiscIdentity id = KestromV4::identify_disc(disc, expected_serial_for_disc(disc, v.game_id),
                                                                v.disc_crc, v.has_disc_crc, false, &expect);
    if (!id.netplay_ok || id.toc_fingerprint.empty()) {
      std::fprintf(stderr, "kestrom: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                   id.netplay_error.empty() ? "TOC fingerprint missing or policy failed" : id.netplay_error.c_str());
      return false;
    }
    g_session_disc_fp = id.toc_fingerprint;
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
  } else if (g_session_disc_fp.empty()) {
    std::fprintf(stderr, "kestrom: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported "
                         ".cue dump)\n");
    return false;
  }
  if (cfg.bind[0] == '\0') {
    std::fprintf(stderr, "kestrom: netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' session=%u)\n",
                 cfg.bind, cfg.peer, cfg.session_id);
    return false;
  }
  if ((uint32_t)cfg.input_player > 1u) {
    cfg.input_player = g_players[0].source != 0 ? 0 : (g_players[1].source != 0 ? 1 : 0);
  }
  cfg.slots = 2;
  const int rc = psx_netplay_start(&cfg);
  if (rc != 0) {
    std::fprintf(stderr,
                 "kestrom: netplay start failed (%d) \xE2\x80\x94 built without Pellmar, or bind/peer invalid "
                 "(slot=%d bind=%s peer=%s)\n",
                 rc, cfg.slot, cfg.bind, cfg.peer);
    return false;
  }
  std::printf("kestrom: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s "
              "session=%u\n",
              psx_netplay_transport_name(), cfg.slot, cfg.input_player, cfg.delay, cfg.force_turn, cfg.bind,
              cfg.transport == 1 ? "(ice)" : cfg.peer, cfg.session_id);
  return true;
}

// The controller mapping, the dead zones and the players' devices.
void open_input(const char* argv0) {
  load_input_config(argv0);
  controller_deadzone = controller_deadzone < 0 ? 3277 : std::clamp(controller_deadzone, 0, 32767);
  for (PlayerInput& p : g_players) p.deadzone = p.deadzone < 0 ? controller_deadzone : std::clamp(p.deadzone, 0, 32767);
  controller_deadzone = g_players[0].deadzone;
  refresh_player_devices();
}

// config.ini beside the program, else in the working folder, else none.
void load_host_hotkeys(const char* argv0) {
  std::error_code ec;
  const fs::path beside = exe_dir_from_argv(argv0) / "config.ini";
  if (fs::is_regular_file(beside, ec)) {
    host_keymap_load(beside.string().c_str());
  } else if (fs::is_regular_file("config.ini", ec)) {
    host_keymap_load("config.ini");
  } else {
    host_keymap_load(nullptr);
  }
}

void plan_bios_emulation(const StartupValues& v) {
  const PsxBiosHlePlanRequest request =
      psx_bios_hle_plan_request(v.bios_hle, v.bios_hle_keep_intro, v.fast_boot, v.entry_pc != 0);
  PsxBiosHlePlan plan;
  psx_bios_hle_plan(&plan, &request);
  psx_bios_hle_apply_plan(&plan, stdout);
}

// The audio trace, latency and starvation rings and the profile reports:
// the SPU, the audio output and the crash report reach them through their
// hook slots, filled here.
void start_diagnostics() {
  // The PCM taps cost every mixed sample: they are filled only when something
  // reads them (the debug server, the runtime perf report).
  const bool pcm_read = diag_records_on() || runtime_perf_diag_requested();
  g_spu_audio_trace.pcm = pcm_read ? audio_trace_pcm : nullptr;
  g_spu_audio_trace.event = [](uint32_t type, uint32_t value, uint32_t aux) {
    audio_trace_event(type, (int)value, aux);
  };
  g_host_audio_trace.note_frame = [](uint64_t frame) { audio_trace_note_frame((int)frame); };
  g_host_audio_trace.pcm = pcm_read ? audio_trace_pcm : nullptr;
  g_host_audio_trace.event = [](uint32_t type, uint32_t value, uint32_t aux) {
    audio_trace_event(type, (int)value, aux);
  };
  g_host_audio_trace.set_tap_rate = [](unsigned tap, uint32_t rate) { audio_trace_set_tap_rate(tap, (int)rate); };
  g_diag_hooks.stack_profile_json = stack_profile_json;
  g_diag_hooks.ce_profile_json = ce_profile_json;
  // The fatal stop's freeze dump and the values the freeze heartbeat samples.
  g_diag_hooks.fatal_dump = freeze_heartbeat_fatal_dump;
  freeze_sources_install();
  parity_trace_install_hooks();
  parity_trace_startup_from_env();
  device_trace_startup_from_env();
  audio_trace_init();
  starvation_ring_reset();
  latency_ring_set_clock(SDL_GetPerformanceCounter, SDL_GetPerformanceFrequency());
}

// Once the output device and the presenter are open: the output rate the
// host tap records at, and the backend and present mode the latency summary
// names.
void describe_output_to_diagnostics() {
  audio_trace_set_tap_rate(2, g_audio_host_rate);
  latency_ring_set_backend(gr_backend() == GR_BACKEND_OPENGL ? "opengl" : "software");
  latency_ring_set_present_mode(present_effective_swap_interval());
}

void end_of_run_report(const CPUState& cpu) {
  std::printf("kestrom runtime: execution completed, PC=0x%08X\n", cpu.pc);
  std::printf("kestrom runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
              "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
              (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken,
              (unsigned long long)g_dirty_ram_insns_run, g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter,
              g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want);
  std::fflush(stdout);
}

}  // namespace

void write_exit_trace_to(const CPUState& cpu, std::FILE* out) {
  const uint64_t seq = g_fntrace_seq;
  std::fprintf(out,
               "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
               "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
               cpu.pc, cpu.gpr[PSX_REG_RA], cpu.gpr[PSX_REG_SP], (unsigned long long)seq);
  const uint64_t count = std::min<uint64_t>(seq, 128);
  for (uint64_t s = seq - count; s < seq; ++s) {
    const FntraceEntry& e = g_fntrace_ring[s & 0x3FFFFFu];
    std::fprintf(out,
                 "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                 "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                 (unsigned long long)s, e.frame, e.pc, e.ra, e.sp, e.a0, e.a1, s + 1 < seq ? "," : "");
  }
  std::fputs("  ],\n  \"stack\": [\n", out);
  const uint32_t base = (cpu.gpr[PSX_REG_SP] - 64u) & ~3u;
  for (uint32_t i = 0; i < 40; ++i) {
    const uint32_t addr = base + 4u * i;
    const uint32_t val = cpu.read32 ? cpu.read32(addr) : 0;
    std::fprintf(out, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val, i + 1 < 40 ? "," : "");
  }
  std::fputs("  ]\n}\n", out);
}

bool write_exit_trace(const CPUState& cpu, const char* path) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) return false;
  write_exit_trace_to(cpu, f);
  std::fclose(f);
  return true;
}

// The overlay pipeline's exit: the compile job ends, the capture writers
// finish, then the final store write, which takes the newest generation and
// so becomes the store. Once per process, whether the run ends here or by
// exit() (the debug server's quit, a termination signal).
static void overlay_exit_steps(void) {
  static bool s_done = false;
  if (s_done) return;
  s_done = true;
  autocompile_shutdown();
  overlay_autocapture_shutdown();
  overlay_capture_wait_pending();
  overlay_capture_write_json();
}

void shutdown_runtime(void) {
  psx_netplay_shutdown();
  psx_rewind_shutdown();
  memcard_flush_all();
  overlay_exit_steps();
  sdl_audio_close_device();
  host_present_shutdown_devices();
  debug_server_shutdown();
}

int run_console(const RunInputs& in) {
  const StartupValues& v = *in.values;
  const PsxNetplayConfig& net = *in.net;

  std::printf("kestrom runtime: loading BIOS from %s%s\n", in.bios.c_str(), "");
  // The command line's port wins over the configured one; without either no
  // port is opened, and the records only a debugger reads are not kept.
  const int debug_port = in.args->debug_port_given && in.args->debug_port > 0 ? in.args->debug_port : v.debug_port;
  diag_records_set(debug_port > 0 ? 1 : 0);
  machine_assemble();
  reset_run_state();
  machine_register_exec_hooks();
  host_wire_machine();
  start_diagnostics();
  if (!validate_bios_for_launch(in.bios)) {
    std::fprintf(stderr, "kestrom: BIOS activate failed for %s%s\n", in.bios.c_str(), "");
    return 1;
  }
  // The GPU's power-on initialises the renderer chosen here, and the SPU's
  // takes the float shadow's switch.
  choose_renderer(net);
  spu_shadow_set_enabled(g_audio_spu_hq);
  if (g_audio_spu_hq) std::printf("kestrom: SPU float-shadow enabled (verified-enhancement)\n");
  psx_event_step_conservative_env_init();
  const MachineMedia media = {in.bios.c_str(), in.disc.empty() ? nullptr : in.disc.c_str()};
  machine_power_on(&media);
  overlay_loader_power_on();
  set_video_scale(net);
  apply_video_switches_and_report();
  connect_pads(v, net);

  if (!disc_mounted(in.disc)) return 1;
  for (const KestromV4::RuntimeConfig::WarmCdRoute& route : v.warm_cd_routes) {
    cdrom_register_warm_route(route.arm_lba, route.lbas.data(), (int32_t)route.lbas.size(),
                              route.instant_max_per_frame);
    std::printf("kestrom: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", route.arm_lba,
                route.lbas.size(), route.instant_max_per_frame);
  }
  identify_region(in.disc, v);
  if (v.have_game_config) {
    arm_text_image_guard(v.exe_path, v.load_address, in.disc);
    mod_runtime_enable_disc_patches();
  } else {
    mod_runtime_note_unapplied();
  }
  set_disc_speed(v);
  open_memory_cards(v);
  // Exit handlers run in reverse: the card flush and the option save come
  // before the overlay steps, whatever those do.
  std::atexit(overlay_exit_steps);
  std::atexit(memcard_flush_all);
  std::atexit(game_options_save_now);
  freeze_heartbeat_start("psx-runtime");
  if (v.have_game_config && v.entry_pc != 0) fntrace_set_game_range(v.entry_pc, 0);

  if (g_headless) {
    std::printf("kestrom: headless frontend enabled\n");
  } else {
    if (!host_present_open(v, in.argv0)) return 1;
    HostWindowServices services{};
    services.shutdown_runtime = shutdown_runtime;
    services.hold_present = rewind_pause_present;
    services.toggle_fps_readout = host_fps_readout_hotkey;
    services.set_scanlines = psx_video_set_scanlines;
    host_window_set_services(&services);
    open_input(in.argv0);
    sdl_audio_open_device();
  }
  describe_output_to_diagnostics();

  if (net.enabled && !start_netplay(net, in.disc, v)) {
    host_present_close();
    return 1;
  }

  psx_cpu_state_init(&s_cpu);
  plan_bios_emulation(v);
  load_host_hotkeys(in.argv0);
  if (v.entry_pc != 0) {
    savestate_set_disc_scope(v.discs.size() > 1 ? v.disc_index : 0);
    const bool shipped = psx_bios_active && psx_bios_active->image && psx_bios_active->image->bundled;
    savestate_configure(v.memcard_dir.c_str(), memory_get_bios_checksum(), v.entry_pc,
                        shipped ? "openbios" : "scph1001", shipped ? psx_bios_active->image->image_wordsum : 0);
    psx_rewind_set_enabled(g_rewind_enabled);
    psx_rewind_set_depth(g_rewind_depth);
    psx_rewind_set_interval(g_rewind_interval);
    psx_rewind_configure(memory_get_bios_checksum(), v.entry_pc);
    stage_load_slot();
  }
  psx_netplay_bind_guest_saves();
  psx_netplay_bind_cpu(&s_cpu);
  psx_selfcheck_init(&s_cpu, memory_get_bios_checksum(), v.entry_pc);
  if (debug_port > 0) debug_server_start(debug_port);
  std::printf("kestrom: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
              psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  std::fflush(stdout);

  psx_scheduler_run(&s_cpu);

  write_exit_trace(s_cpu, "psx_cps_exit_trace.json");
  if (env_on("PSX_EXIT_HALT")) {
    psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
  }
  end_of_run_report(s_cpu);
  shutdown_runtime();
  host_present_close();
  return 0;
}
