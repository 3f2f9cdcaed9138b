// The runtime cadence line, the post-load probe, the stack profile's JSON and
// the load-transition reader. Counters this build does not keep (CD-ROM
// controller internals, interrupt-check path counters) report 0.
#include "host/perf_probes.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/audio_trace.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "disc/cdrom.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_gl_present.h"
#include "host/audio_output.h"
#include "host/host_frame.h"
#include "host/host_present.h"
#include "overlay/autocapture.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_shadow_diff.h"
#include "overlay/overlay_status.h"

RuntimePerf g_runtime_perf;

RuntimePerfSnapshot runtime_perf_snapshot(uint64_t tick) {
  RuntimePerfSnapshot s = {};
  s.tick = tick;
  s.frame = s_frame_count;
  s.work_guest = g_runtime_perf.guest_work_ticks;
  s.work_pacer = g_runtime_perf.pacer_ticks;
  s.work_autocapture = g_runtime_perf.autocapture_ticks;
  s.work_provider_poll = g_runtime_perf.provider_poll_ticks;
  s.dirty_insns = g_dirty_ram_insns_run;
  s.dirty_dispatches = g_dirty_window_dispatches;
  if (g_diag_hooks.overlay_status) {
    DiagOverlayStatus ov = {};
    g_diag_hooks.overlay_status(&ov);
    s.overlay_loads = ov.loads;
    s.overlay_invalidations = ov.invalidations;
    s.overlay_native = ov.disp_native;
    s.overlay_interp = ov.disp_interp;
    s.overlay_stale = ov.stale_blocked;
    s.overlay_revalidations = ov.revalidations;
  }
  overlay_loader_get_counters(nullptr, nullptr, &s.overlay_unregistered, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
  overlay_loader_take_hot_native(&s.hot_native_addr, &s.hot_native_count);
  overlay_loader_get_shadow_summary(&s.shadow, &s.shadow_divergences, &s.shadow_first_divergence);
  overlay_autocapture_get_status(nullptr, &s.capture_triggers, &s.capture_last_dispatch_delta);
  s.captures = overlay_capture_count();
  return s;
}

// ---- runtime cadence line ----------------------------------------------------

namespace {

struct CadenceBase {
  bool valid;
  RuntimePerfSnapshot snap;
  AudioTraceStats audio;
  uint64_t underruns, overflows;
  GlRuntimeDiag gl;
  uint64_t load_total_us, load_max_us, load_last_us;
};
CadenceBase s_cadence = {};

}  // namespace

void runtime_perf_diag_reset(void) { s_cadence = {}; }

bool runtime_perf_diag_requested(void) {
  const char* on = std::getenv("PSX_RUNTIME_PERF_DIAG");
  return on != nullptr && on[0] != '\0' && on[0] != '0';
}

void runtime_perf_diag_tick(void) {
  if (g_runtime_perf.enabled) runtime_perf_diag_tick_at(SDL_GetPerformanceCounter());
}

void runtime_perf_diag_tick_at(uint64_t now) {
  const RuntimePerf& p = g_runtime_perf;
  if (!p.enabled) return;
  const uint64_t freq = p.frequency ? p.frequency : 1;
  if (s_cadence.valid && now - s_cadence.snap.tick < (uint64_t)p.interval_ms * freq / 1000) return;
  CadenceBase cur = {};
  cur.valid = true;
  cur.snap = runtime_perf_snapshot(now);
  audio_trace_get_stats(&cur.audio);
  double fill_ms = 0, corr = 0;
  psx_audio_out_stats(&fill_ms, nullptr, &cur.underruns, &cur.overflows, &corr, nullptr, nullptr);
  gl_renderer_runtime_diag(&cur.gl);
  overlay_loader_get_load_timing(&cur.load_total_us, &cur.load_max_us, &cur.load_last_us);
  if (!s_cadence.valid) {
    s_cadence = cur;
    return;
  }
  const CadenceBase& b = s_cadence;
  const RuntimePerfSnapshot& e = cur.snap;
  const RuntimePerfSnapshot& s = b.snap;
  const double dt = (double)(now - s.tick) / (double)freq;
  const double inv = dt > 0 ? 1.0 / dt : 0.0;
  // Milliseconds of counter ticks per second of the interval.
  auto ms_per_s = [&](uint64_t ticks) { return (double)ticks * 1000.0 / (double)freq * inv; };
  std::printf(
      "kestrom: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, overflows=+%llu, "
      "corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work "
      "guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; overlay "
      "native=+%llu interp=+%llu hot_native=0x%08X/+%llu shadow=+%llu div=+%llu first_div=0x%08X loads=+%u "
      "revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d "
      "last_dispatch_delta=%llu\n",
      (double)(e.frame - s.frame) * inv, (double)(cur.audio.tap_total[0] - b.audio.tap_total[0]) * inv, fill_ms,
      (unsigned long long)(cur.underruns - b.underruns), (unsigned long long)(cur.overflows - b.overflows), corr,
      (double)(cur.gl.v[0] - b.gl.v[0]) * inv, (double)(cur.gl.v[1] - b.gl.v[1]) * inv,
      (double)(cur.gl.v[2] - b.gl.v[2]) * inv / 1000000.0, ms_per_s(cur.gl.v[3] - b.gl.v[3]),
      ms_per_s(cur.gl.v[4] - b.gl.v[4]), ms_per_s(cur.gl.v[5] - b.gl.v[5]), ms_per_s(e.work_guest - s.work_guest),
      ms_per_s(e.work_pacer - s.work_pacer), ms_per_s(e.work_autocapture - s.work_autocapture),
      ms_per_s(e.work_provider_poll - s.work_provider_poll), (double)(e.dirty_insns - s.dirty_insns) * inv,
      (double)(e.dirty_dispatches - s.dirty_dispatches) * inv, (unsigned long long)(e.overlay_native - s.overlay_native),
      (unsigned long long)(e.overlay_interp - s.overlay_interp), e.hot_native_addr,
      (unsigned long long)e.hot_native_count, (unsigned long long)(e.shadow - s.shadow),
      (unsigned long long)(e.shadow_divergences - s.shadow_divergences), e.shadow_first_divergence,
      e.overlay_loads - s.overlay_loads, e.overlay_revalidations - s.overlay_revalidations,
      (double)(cur.load_total_us - b.load_total_us) / 1000.0, (double)cur.load_max_us / 1000.0,
      (double)cur.load_last_us / 1000.0,
      e.capture_triggers - s.capture_triggers, e.captures - s.captures,
      (unsigned long long)e.capture_last_dispatch_delta);
  std::fflush(stdout);
  s_cadence = cur;
}

// ---- post-load probe ------------------------------------------------------------

namespace {

struct PcCount {
  uint32_t pc;
  uint32_t count;
};
struct PcHistogram {
  PcCount e[8];
  int n;
};

void histogram_count(PcHistogram* h, uint32_t pc) {
  for (int i = 0; i < h->n; i++) {
    if (h->e[i].pc != pc) continue;
    if (h->e[i].count != 0xFFFFFFFFu) h->e[i].count++;
    return;
  }
  if (h->n < 8) h->e[h->n++] = {pc, 1};
}

void histogram_print(const PcHistogram& h, const char* name, const char* tag) {
  if (h.n == 0) return;
  std::fprintf(stderr, "post_load_probe %s (%s):", name, tag);
  for (int i = 0; i < h.n; i++) std::fprintf(stderr, " 0x%08X\xC3\x97%u", h.e[i].pc, h.e[i].count);
  std::fprintf(stderr, "\n");
}

// Counters the probe line reports as differences since the previous probe.
struct ProbeCounters {
  uint64_t gp0;
  uint64_t dirty_insns;
  uint64_t cycles;
  uint64_t host_ticks;
  uint64_t svc_calls;
};

ProbeCounters probe_counters(void) {
  return {gpu_get_gp0_count(), g_dirty_ram_insns_run, psx_get_cycle_count(), SDL_GetPerformanceCounter(),
          g_plp_svc_calls};
}

struct PostLoadProbe {
  int remaining;
  int n;
  uint64_t swap_tot, skip_tot, dirty_tot, gp0_tot;
  ProbeCounters prev;
  int stalled;
  int stall_len;
  PcHistogram stall_pcs;
  PcHistogram live_pcs;
};
PostLoadProbe s_plp = {};

void probe_line(const CPUState* cpu, int turbo, int reached, uint64_t swaps, uint64_t skips, uint64_t dirty,
                int forced, uint64_t gp0, const ProbeCounters& now) {
  const uint32_t live = cpu ? cpu->pc : 0;
  const uint32_t ra = cpu ? cpu->gpr[PSX_REG_RA] : 0;
  const uint32_t gp = cpu ? cpu->gpr[28] : 0;
  const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
  const uint32_t cause = cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0;
  const int gp9f8 = cpu && cpu->read32 ? (int)cpu->read32(gp + 0x9F8) : 0;
  const int gpa48 = cpu && cpu->read32 ? (int)cpu->read32(gp + 0xA48) : 0;
  GpuDisplayInfo d = {};
  gpu_get_display_info(&d);
  const int rect_dirty = g_gl_active && d.width && d.height
                             ? gl_renderer_present_rect_dirty((int)d.x, (int)d.y, (int)d.width, (int)d.height)
                             : 0;
  uint64_t total_checks = 0, cooldown = 0, deliveries = 0, reentry = 0;
  int32_t dispatch_cnt = 0;
  uint32_t in_exc = 0;
  psx_get_freeze_diag(&total_checks, &dispatch_cnt, &in_exc, &cooldown, &deliveries, &reentry);
  const double host_ms = (double)(now.host_ticks - s_plp.prev.host_ticks) * 1000.0 /
                         (double)(SDL_GetPerformanceFrequency() ? SDL_GetPerformanceFrequency() : 1);
  std::fprintf(
      stderr,
      "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X idle=0x%08X "
      "unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d rect_dirty=%d "
      "fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d wait=%d boost=%d) "
      "exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d gpA48=%d dirty_blks=%llu "
      "dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu "
      "fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu "
      "enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
      s_plp.n, live, ra, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), g_debug_current_func_addr,
      g_debug_last_store_pc, 0u, (int)g_exec_hooks.overlay_call_depth, (int)g_psx_dispatch_depth, turbo, reached,
      (unsigned long long)swaps, (unsigned long long)skips, (unsigned long long)dirty, forced, rect_dirty, d.width,
      d.height, d.x, d.y, (int)d.display_disabled, (int)d.is_24bit, (unsigned long long)gp0, 0, 0u, 0,
      cdrom_data_read_active(), 0, cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active(),
      (int)cdrom_savestate_boost_vblanks_remaining(), (int)in_exc, (int)(cooldown != 0), i_stat, i_mask, 0ull, 0ull,
      0ull, 0u, gp9f8, gpa48, 0ull, (unsigned long long)(now.dirty_insns - s_plp.prev.dirty_insns), 0ull, 0ull, sr,
      (int)(sr & 1u), (int)((sr >> 10) & 1u), cause, (unsigned long long)(now.cycles - s_plp.prev.cycles), host_ms,
      0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0u,
      (unsigned long long)(now.svc_calls - s_plp.prev.svc_calls), 0ull, 0ull, 0ull, 0ull);
}

}  // namespace

void post_load_probe_arm(void) {
  s_plp = {};
  s_plp.remaining = 300;
  uint64_t skips, swaps, dirty;
  int forced;
  gl_renderer_present_probe_take(&skips, &swaps, &dirty, &forced);
  s_plp.prev = probe_counters();
  g_plp_cycle_diag = 1;
  std::fprintf(stderr,
               "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void post_load_probe_on_state_loaded(void) {
  static int s_enabled = -1;
  if (s_enabled < 0) {
    const char* v = std::getenv("PSX_POST_LOAD_PROBE");
    s_enabled = v != nullptr && v[0] == '1' ? 1 : 0;
  }
  if (s_enabled) post_load_probe_arm();
}

void post_load_probe_on_vblank(int turbo, int reached) {
  if (s_plp.remaining <= 0) return;
  s_plp.remaining--;
  s_plp.n++;
  uint64_t skips = 0, swaps = 0, dirty = 0;
  int forced = 0;
  gl_renderer_present_probe_take(&skips, &swaps, &dirty, &forced);
  s_plp.skip_tot += skips;
  s_plp.swap_tot += swaps;
  s_plp.dirty_tot += dirty;
  const ProbeCounters now = probe_counters();
  const uint64_t gp0 = now.gp0 - s_plp.prev.gp0;
  s_plp.gp0_tot += gp0;
  const CPUState* cpu = debug_cpu_ptr;
  bool print = true;
  if (gp0 != 0) {
    if (s_plp.stalled) {
      std::fprintf(stderr,
                   "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                   "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                   s_plp.n, s_plp.stall_len, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(),
                   g_debug_current_func_addr, cpu ? cpu->pc : 0, cpu ? cpu->gpr[PSX_REG_RA] : 0,
                   (int)g_exec_hooks.overlay_call_depth, (int)g_psx_dispatch_depth);
      histogram_print(s_plp.stall_pcs, "stall_pcs", "end");
      histogram_print(s_plp.live_pcs, "live_pcs", "end");
      s_plp.stalled = 0;
      s_plp.stall_len = 0;
      s_plp.stall_pcs = {};
      s_plp.live_pcs = {};
    }
    print = s_plp.n <= 32 || s_plp.n % 15 == 0 || s_plp.remaining == 0;
  } else {
    s_plp.stall_len++;
    s_plp.stalled = 1;
    const uint32_t irq_pc = psx_last_irq_check_pc() ? psx_last_irq_check_pc() : psx_compiled_irq_resume_pc();
    if (irq_pc) histogram_count(&s_plp.stall_pcs, irq_pc);
    if (g_debug_current_func_addr) histogram_count(&s_plp.stall_pcs, g_debug_current_func_addr);
    if (cpu && cpu->pc) histogram_count(&s_plp.live_pcs, cpu->pc);
  }
  if (print) probe_line(cpu, turbo, reached, swaps, skips, dirty, forced, gp0, now);
  s_plp.prev = now;
  if (s_plp.remaining == 0) {
    if (s_plp.stalled) {
      histogram_print(s_plp.stall_pcs, "stall_pcs", "done-still-stalled");
      histogram_print(s_plp.live_pcs, "live_pcs", "done-still-stalled");
    }
    g_plp_cycle_diag = 0;
    std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                 s_plp.n, (unsigned long long)s_plp.swap_tot, (unsigned long long)s_plp.skip_tot,
                 (unsigned long long)s_plp.dirty_tot, (unsigned long long)s_plp.gp0_tot);
  }
}

// ---- stack profile and load transitions -------------------------------------------

int stack_profile_json(char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  const uint32_t count = g_stack_prof_seq < 512 ? g_stack_prof_seq : 512;
  int len = std::snprintf(buf, (size_t)size,
                          "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                          g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, 128u, count);
  for (uint32_t i = 0; i < count && len < size && size - len > 48; i++) {
    const StackProfileSample& s = g_stack_prof[(g_stack_prof_seq - count + i) % 512];
    len += std::snprintf(buf + len, (size_t)(size - len), "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame,
                         s.kilobytes);
  }
  if (len < size) len += std::snprintf(buf + len, (size_t)(size - len), "]}");
  return len < size ? len : size - 1;
}

uint64_t load_transition_total(void) { return s_load_transition_total; }

int load_transition_get(uint64_t seq, LoadTransitionEntry* out) {
  if (seq >= s_load_transition_total || s_load_transition_total - seq > LOAD_TRANSITION_RING) return 0;
  if (out) *out = s_load_transitions[seq % LOAD_TRANSITION_RING];
  return 1;
}
