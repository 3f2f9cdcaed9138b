// The host frame: once per emulated vblank, between two guest instructions.
// It counts the frame, runs the runtime diagnostics and the FPS readout, sets
// the pads, and with a window handles its events, paces and presents. A
// headless frame neither paces nor presents, so a headless run goes as fast
// as the host allows.
#include "host/host_frame.h"

#include <SDL.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios_hle.h"
#include "core/dirty_ram_interp.h"
#include "core/memory.h"
#include "debug/fntrace.h"
#include "debug/psx_selfcheck.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "disc/cdrom.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_gl_present.h"
#include "host/frame_decisions.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/mod_setters.h"
#include "core/psx_scheduler.h"
#include "debug/crash_trace.h"
#include "debug/diag_hooks.h"
#include "debug/latency_ring.h"
#include "devices/sio.h"
#include "host/audio_output.h"
#include "host/frontend_config.h"
#include "host/host_present.h"
#include "host/host_time.h"
#include "host/perf_probes.h"
#include "host/present_cadence.h"
#include "host/pad_sampling.h"
#include "host/psx_netplay.h"
#include "host/runtime_paths.h"
#include "host/window_events.h"
#include "overlay/autocapture.h"
#include "overlay/code_provider.h"
#include "overlay/overlay_capture.h"

uint32_t g_stack_frame_now = 0;
uint32_t g_stack_used_now_kb = 0;
uint32_t g_stack_used_max_kb = 0;
StackProfileSample g_stack_prof[512];
uint32_t g_stack_prof_seq = 0;

namespace {

uint64_t frame_count_hook(void) { return s_frame_count; }
struct InstallFrameHook {
  InstallFrameHook() {
    g_diag_hooks.frame_count = frame_count_hook;
    const AutocaptureInputs inputs = {frame_count_hook, SDL_GetTicks64, nullptr, nullptr, nullptr};
    overlay_autocapture_set_inputs(&inputs);
  }
} s_install_frame_hook;


int s_fps_telemetry_enabled = -1;
uint64_t s_fps_last_time = 0;
uint64_t s_fps_last_frame = 0;
std::string s_fps_base_title;

FastForwardState s_fast_forward = {0, 0};
int s_turbo_present_skip = 0;
int s_fmv_skip_present_skip = 0;

bool parse_u64_whole(const char* begin, const char* end, uint64_t* out) {
  if (begin == end) return false;
  uint64_t v = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    const uint64_t next = v * 10 + (uint64_t)(*p - '0');
    if (next / 10 != v) return false;
    v = next;
  }
  *out = v;
  return true;
}

double ticks_ms(uint64_t ticks) { return (double)ticks * 1000.0 / (double)g_runtime_perf.frequency; }

void perf_diag_first_call() {
  RuntimePerf& p = g_runtime_perf;
  p.initialised = true;
  if (!runtime_perf_diag_requested()) return;
  p.enabled = true;
  p.frequency = SDL_GetPerformanceFrequency();
  if (p.frequency == 0) p.frequency = 1;
  if (const char* ms = std::getenv("PSX_RUNTIME_PERF_DIAG_MS")) {
    if (!parse_perf_interval_ms(ms, &p.interval_ms))
      std::fprintf(stderr, "kestrom: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
  }
  if (const char* w = std::getenv("PSX_BENCH_WINDOW")) {
    if (parse_bench_window(w, &p.bench_start, &p.bench_end)) {
      p.bench_armed = true;
    } else {
      std::fprintf(stderr,
                   "kestrom: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n",
                   w);
    }
  }
  std::printf("kestrom: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
  if (p.bench_armed) {
    std::printf(", bench=%llu:%llu", (unsigned long long)p.bench_start, (unsigned long long)p.bench_end);
  }
  std::printf("\n");
  std::fflush(stdout);
}

void perf_diag_frame() {
  RuntimePerf& p = g_runtime_perf;
  if (!p.initialised) perf_diag_first_call();
  if (!p.enabled) return;
  const uint64_t now = SDL_GetPerformanceCounter();
  if (p.last_frame_end != 0 && p.last_frame_end < now) p.guest_work_ticks += now - p.last_frame_end;
  if (!p.bench_armed || p.bench_finished) return;
  if (s_frame_count == p.bench_start) {
    p.start_snapshot = runtime_perf_snapshot(now);
    p.bench_started = true;
  }
  if (s_frame_count == p.bench_end && p.bench_started) {
    const RuntimePerfSnapshot e = runtime_perf_snapshot(now);
    const RuntimePerfSnapshot& s = p.start_snapshot;
    std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                (unsigned long long)p.bench_start, (unsigned long long)p.bench_end,
                (unsigned long long)(e.frame - s.frame), ticks_ms(e.tick - s.tick),
                ticks_ms(e.work_guest - s.work_guest), ticks_ms(e.work_pacer - s.work_pacer),
                ticks_ms(e.work_autocapture - s.work_autocapture),
                ticks_ms(e.work_provider_poll - s.work_provider_poll),
                (unsigned long long)(e.dirty_insns - s.dirty_insns),
                (unsigned long long)(e.dirty_dispatches - s.dirty_dispatches),
                (unsigned long long)(e.overlay_native - s.overlay_native),
                (unsigned long long)(e.overlay_interp - s.overlay_interp), e.overlay_loads - s.overlay_loads,
                e.overlay_invalidations - s.overlay_invalidations, e.overlay_unregistered - s.overlay_unregistered,
                (unsigned long long)(e.overlay_stale - s.overlay_stale),
                e.overlay_revalidations - s.overlay_revalidations, e.capture_triggers - s.capture_triggers,
                e.captures - s.captures,
                (unsigned long long)e.capture_last_dispatch_delta);
    std::fflush(stdout);
    p.bench_finished = true;
  }
}

// How deep the main thread's stack is at the frame, in KiB, with the deepest
// seen and a sample every 128th frame.
void stack_profile() {
  static uintptr_t s_stack_top = 0;
  if (s_stack_top == 0) {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      if (pthread_attr_getstack(&attr, &base, &size) == 0) s_stack_top = (uintptr_t)base + size;
      pthread_attr_destroy(&attr);
    }
    if (s_stack_top == 0) s_stack_top = 1;
  }
  volatile char here = 0;
  const intptr_t depth = (intptr_t)s_stack_top - (intptr_t)&here - 255;
  const uint32_t kb = s_stack_top > 1 && depth > 0 ? (uint32_t)(depth / 1024) : 0;
  g_stack_frame_now = (uint32_t)s_frame_count;
  g_stack_used_now_kb = kb;
  if (kb > g_stack_used_max_kb) g_stack_used_max_kb = kb;
  if ((s_frame_count % 128) == 0) {
    g_stack_prof[g_stack_prof_seq % 512] = {(uint32_t)s_frame_count, kb};
    g_stack_prof_seq++;
  }
}

// Autocapture, then the code provider's poll; with diagnostics on each is
// timed into its accumulator.
void overlay_frame_step() {
  RuntimePerf& p = g_runtime_perf;
  const uint64_t t0 = p.enabled ? SDL_GetPerformanceCounter() : 0;
  overlay_autocapture_tick();
  const uint64_t t1 = p.enabled ? SDL_GetPerformanceCounter() : 0;
  const CodeProvider* provider = code_provider_active();
  if (provider->poll != nullptr) provider->poll();
  if (p.enabled) {
    p.autocapture_ticks += t1 - t0;
    p.provider_poll_ticks += SDL_GetPerformanceCounter() - t1;
  }
}

void fps_readout() {
  if (s_fps_telemetry_enabled < 0) {
    const char* v = std::getenv("PSX_FPS_TELEMETRY");
    s_fps_telemetry_enabled = (v != nullptr && v[0] != '\0' && v[0] != '0') ? 1 : 0;
  }
  if (!s_fps_telemetry_enabled || psx_netplay_in_load_barrier()) return;
  const uint64_t now = SDL_GetPerformanceCounter();
  const uint64_t f = SDL_GetPerformanceFrequency();
  if (s_fps_last_time == 0) {
    s_fps_last_time = now;
    s_fps_last_frame = s_frame_count;
    if (sdl_window && s_fps_base_title.empty()) s_fps_base_title = SDL_GetWindowTitle(sdl_window);
    return;
  }
  if (f == 0 || now - s_fps_last_time < f) return;
  const double game = (double)(s_frame_count - s_fps_last_frame) / ((double)(now - s_fps_last_time) / (double)f);
  // A display rate of its own exists only while the OpenGL presenter
  // interpolates frames.
  double display = -1.0;
  if (g_frame_interpolation && g_gl_active) {
    if (g_frame_interpolation_fps >= 1)
      display = g_frame_interpolation_fps;
    else if (g_host_refresh_hz > 0)
      display = g_host_refresh_hz;
  }
  if (!g_headless && sdl_window) {
    SDL_SetWindowTitle(sdl_window, fps_readout_title(s_fps_base_title, game, display).c_str());
    host_osd_set_status(fps_readout_status(game, display).c_str());
  }
  std::fputs(fps_readout_line(game, s_frame_count).c_str(), stderr);
  std::fflush(stderr);
  s_fps_last_time = now;
  s_fps_last_frame = s_frame_count;
}

// Input for both pads: nothing pressed headless, else the host devices; then
// a pad word a debug client injects. frame_start: the frame's first sampling.
void sample_pads(bool frame_start) {
  uint16_t mash = 0xFFFF;
  if (psx_selfcheck_mash_override(&mash)) {
    apply_input_override_to_sio(mash);
  } else if (g_headless) {
    sio_set_pad_state_slot(0, 0xFFFF);
    sio_set_pad_state_slot(1, 0xFFFF);
  } else {
    sample_pad_into_sio();
  }
  apply_debug_input_override(frame_start);
}

// Load detection and acceleration, with the transition record.
int load_acceleration(bool netplay) {
  const int loading =
      fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active()) ? 1 : 0;
  int accelerated = load_acceleration_step(loading, !g_turbo_loads_enabled || netplay);
  if (psx_bios_hle_boot_turbo_active()) accelerated = 1;
  load_transition_note((uint32_t)s_frame_count, SDL_GetTicks(), cdrom_data_read_active() ? 1 : 0, loading,
                       accelerated);
  return accelerated;
}

// Automatic movie skipping: while it acts the game is told the movie is at
// its end (or START is pressed when the game has no frame-total table).
int fmv_auto_skip(bool netplay) {
  if (!g_auto_skip_fmv || netplay) return 0;
  const int acting = fmv_skip_step((int32_t)mdec_get_decode_count(), cdrom_xa_stream_active());
  if (!acting) return 0;
  if (g_fmv_skip_total_table != 0) {
    const uint32_t movie = psx_read_byte(g_fmv_skip_movie_id);
    psx_write_half(g_fmv_skip_total_table + 2 * movie, (uint32_t)g_fmv_skip_end_total & 0xFFFF);
  } else {
    sio_set_pad_state_slot(0, 0xFFF7);
  }
  return 1;
}

void pace(HostFrameResult* r, double period_ms) {
  if (period_ms <= 0) return;
  const uint64_t before = g_runtime_perf.enabled ? SDL_GetPerformanceCounter() : 0;
  frame_pacer_wait(&s_frame_pacer, period_ms);
  latency_ring_mark(LATENCY_MARK_PACED);
  if (g_runtime_perf.enabled) g_runtime_perf.pacer_ticks += SDL_GetPerformanceCounter() - before;
  r->skip_pacing = 1;
}

// Fast forward while the hotkey is held: returns true when this frame ends
// without a present.
bool fast_forward(HostFrameResult* r) {
  const bool focus = !sdl_window || (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_INPUT_FOCUS);
  const bool held = focus && host_keymap_down(1, SDL_GetKeyboardState(nullptr), SDL_GetModState());
  const int m = held ? manual_fast_forward_multiplier() : 0;
  const FastForwardFrame f = fast_forward_step(&s_fast_forward, held ? 1 : 0, m, g_frame_period_ms);
  if (!f.active) return false;
  if (f.show_message) host_osd_push(fast_forward_message(m).c_str(), 900);
  if (f.pace_ms > 0) pace(r, f.pace_ms);
  r->skip_pacing = 1;
  return f.skip_present != 0;
}

void frame_body(HostFrameResult* r) {
  psx_soft_exit_poll();
  *r = {0, 0, -1};
  psx_scheduler_top_level_resume_clear();
  s_frame_count++;
  latency_ring_frame_begin();
  perf_diag_frame();
  runtime_perf_diag_tick();
  fps_readout();
  stack_profile();
  overlay_frame_step();
  host_frame_show_write_failures();
  if (!g_headless && sdl_window && host_window_events_frame()) {
    r->skip_pacing = 1;
    return;
  }
  r->netplay_active = psx_netplay_active() ? 1 : 0;
  if (r->netplay_active) {
    psx_netplay_finish_frame();
  } else {
    // The self-check replays its recorded input itself; a window may not open
    // while more offline pads are configured than fit without the multitap.
    if (!psx_selfcheck_replay_input()) sample_pads(true);
    psx_selfcheck_finish_frame(g_offline_pad_count > 2 && !sio_get_multitap() ? 1 : 0);
  }
  if (!g_headless) update_controller_rumble();
  const bool netplay = r->netplay_active != 0;
  const bool resimulating = psx_netplay_is_resimulating() || psx_selfcheck_resim_active();
  if (!resimulating) cdrom_savestate_boost_vblank();
  const int accelerated = load_acceleration(netplay);
  post_load_probe_on_vblank(accelerated, fntrace_is_game_started() ? 1 : 0);
  const int skip = fmv_auto_skip(netplay);
  if (!resimulating) sdl_audio_update(skip, accelerated && g_turbo_audio_sink_enabled);
  if (g_headless) {
    r->skip_pacing = 1;
    return;
  }
  refresh_host_display_cadence(0, 0);
  if (fast_forward(r)) return;
  if (accelerated) {
    g_turbo_loads_frames++;
    if (g_turbo_load_wall_multiplier > 1 && !r->skip_pacing) pace(r, g_frame_period_ms / g_turbo_load_wall_multiplier);
    s_turbo_present_skip = (s_turbo_present_skip + 1) % 30;
    if (s_turbo_present_skip != 0) {
      r->skip_pacing = 1;
      return;
    }
  }
  if (skip) {
    s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
    if (s_fmv_skip_present_skip != 0) {
      r->skip_pacing = 1;
      return;
    }
  }
  if (!netplay) {
    const int interpolation_owns =
        g_frame_interpolation && g_gl_active && gl_renderer_interpolation_owns_cadence() ? 1 : 0;
    if (frame_pace_wanted(r->skip_pacing != 0 ? 1 : 0, g_frame_period_ms, interpolation_owns))
      pace(r, g_frame_period_ms);
    if (g_low_latency_input && !psx_selfcheck_input_locked()) {
      SDL_GameControllerUpdate();
      SDL_PumpEvents();
      sample_pads(false);
      latency_ring_restamp_input();
    }
  }
  mod_run_frame_hooks();
  host_present_adaptive_aspect();
  if (gpu_depth24_present_hold_tick() != 0) return;
  host_present_widescreen_step();
  host_present_frame();
}

}  // namespace

bool parse_bench_window(const char* text, uint64_t* start, uint64_t* end) {
  if (text == nullptr) return false;
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  uint64_t s = 0, e = 0;
  if (!parse_u64_whole(text, colon, &s) || !parse_u64_whole(colon + 1, colon + std::strlen(colon), &e)) return false;
  if (s < 1 || e <= s) return false;
  *start = s;
  *end = e;
  return true;
}

bool parse_perf_interval_ms(const char* text, uint32_t* out_ms) {
  if (text == nullptr || text[0] == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  *out_ms = (uint32_t)(v < 250 ? 250 : (v > 600000 ? 600000 : v));
  return true;
}

std::string fps_readout_line(double game_fps, uint64_t frames) {
  char line[128];
  std::snprintf(line, sizeof line, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game_fps, game_fps / 59.94,
                (unsigned long long)frames);
  return line;
}

std::string fps_readout_title(const std::string& base, double game_fps, double display_fps) {
  char title[256];
  if (display_fps >= 0)
    std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", base.c_str(), game_fps,
                  game_fps / 59.94, display_fps);
  else
    std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", base.c_str(), game_fps, game_fps / 59.94);
  return title;
}

std::string fps_readout_status(double game_fps, double display_fps) {
  char status[96];
  if (display_fps >= 0)
    std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game_fps, game_fps / 59.94,
                  display_fps);
  else
    std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", game_fps, game_fps / 59.94);
  return status;
}

const char* host_fps_readout_toggle(void) {
  if (s_fps_telemetry_enabled < 0) {
    const char* v = std::getenv("PSX_FPS_TELEMETRY");
    s_fps_telemetry_enabled = (v != nullptr && v[0] != '\0' && v[0] != '0') ? 1 : 0;
  }
  s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
  s_fps_last_time = 0;
  s_fps_last_frame = 0;
  const char* message = "FPS readout on";
  if (!s_fps_telemetry_enabled) {
    if (sdl_window && !s_fps_base_title.empty()) SDL_SetWindowTitle(sdl_window, s_fps_base_title.c_str());
    host_osd_set_status(nullptr);
    message = "FPS readout off";
  }
  s_fps_base_title.clear();
  return message;
}

void host_frame_show_write_failures(void) {
  char text[160];
  if (memcard_take_write_failure(text, sizeof text)) host_osd_push(text, 5000);
}

void host_fps_readout_hotkey(void) { host_osd_push(host_fps_readout_toggle(), 1500); }

int host_fps_readout_enabled(void) { return s_fps_telemetry_enabled > 0 ? 1 : 0; }

void host_frame_restart_fps_readout(void) {
  s_fps_last_time = 0;
  s_fps_last_frame = 0;
}

void host_frame_reset_run_state(void) {
  s_frame_count = 0;
  s_fps_last_time = 0;
  s_fps_last_frame = 0;
  s_fps_base_title.clear();
  s_turbo_present_skip = 0;
  s_fmv_skip_present_skip = 0;
  s_fast_forward.skip = 0;
  frame_decisions_reset_run();
  s_frame_pacer.next = 0;
}

void sdl_vblank_present(void) {
  HostFrameResult r;
  frame_body(&r);
  psx_selfcheck_flush_load();
  if (g_runtime_perf.enabled) g_runtime_perf.last_frame_end = SDL_GetPerformanceCounter();
}
