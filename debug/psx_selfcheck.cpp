#include "debug/psx_selfcheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "debug/diag_hooks.h"
#include "debug/fntrace.h"

namespace {

constexpr uint32_t kMaxSpan = 120;
constexpr uint32_t kFirstWindow = 900;
constexpr uint32_t kArmFrames = 10;
constexpr uint32_t kComparedParts = 14;  // cpu .. sioT
constexpr uint16_t kMashBits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                    0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};

enum { kOff, kWait, kSnapWanted, kRecording, kLoadWanted, kResim };

SelfcheckPorts s_ports;
SelfcheckTestHook s_test_hook;

int s_phase;
CPUState* s_cpu;
uint32_t s_bios_checksum, s_entry_pc;
uint32_t s_interval = 600, s_span = 32, s_prime = 1, s_mash_rate = 75;
int s_fault, s_mash;

uint32_t s_boundary, s_next_window, s_arm_deadline, s_window_no, s_windows_pass, s_windows_fail;

uint8_t* s_blob;
size_t s_blob_len;
uint32_t s_snap_boundary, s_snap_csv;
uint64_t s_snap_host_frame;

SelfcheckPadRecord s_staged[8];
SelfcheckFrameRecord s_rec[kMaxSpan], s_r1[kMaxSpan];
uint32_t s_r1_gpr[kMaxSpan][32];
uint64_t s_r1_cyc[kMaxSpan];
uint32_t s_r1_csv[kMaxSpan], s_r1_pc[kMaxSpan];

uint32_t s_replay_idx, s_pass, s_prime_left;
int s_warming, s_load_after_present;
uint32_t s_drift, s_drift_first_idx;
char s_drift_parts[129];
uint32_t s_cold_mismatches, s_cold_first_idx, s_mismatches, s_first_bad_idx;
// A part that could not be digested after a load: the window ends at the
// next frame boundary (a load itself cannot stop, it resumes the guest).
char s_pending_abort[64];

struct PostLoad {
  int valid;
  SelfcheckFrameRecord d;
  uint32_t gpr[32];
  uint32_t pc;
  uint64_t cyc, host_frame;
} s_post_load_r1;

uint32_t s_mash_rng = 0xC0FFEE, s_mash_hold_left, s_mash_latched_boundary = 0xFFFFFFFFu, s_mash_edges;
uint16_t s_mash_word = 0xFFFF;

void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("kestrom: selfcheck ", stderr);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fflush(stderr);
}

uint32_t csv_now(void) { return g_diag_hooks.cycles_since_vblank ? g_diag_hooks.cycles_since_vblank() : 0; }

void set_load_freeze(int on) {
  if (s_ports.set_overlay_load_freeze) s_ports.set_overlay_load_freeze(on);
}
int pending_savestate(void) { return s_ports.savestate_pending && s_ports.savestate_pending(); }

void free_snapshot(void) {
  free(s_blob);
  s_blob = nullptr;
  s_blob_len = 0;
}

void abort_window(const char* reason) {
  say("win#%u aborted (%s)\n", s_window_no, reason);
  free_snapshot();
  set_load_freeze(0);
  s_next_window = s_boundary + s_interval;
  s_load_after_present = 0;
  s_warming = 0;
  s_pending_abort[0] = 0;
  s_phase = kWait;
}

// The digests of the current machine state (pads zero).
void take_digests(SelfcheckFrameRecord* d) {
  std::memset(d, 0, sizeof *d);
  netplay_digest_missing_clear();
  if (s_cpu) {
    CPUState copy = *s_cpu;
    copy.pc = 0;  // where the frame stopped is not part of the state compared
    netplay_core_digest_parts(&copy, &d->core);
  } else {
    netplay_core_digest_parts(nullptr, &d->core);
  }
  d->av = netplay_av_digest();
  d->aux = netplay_aux_digest();
  d->cd = netplay_cdrom_digest();
  d->spad = netplay_spad_digest();
  d->dma = netplay_dma_digest();
  netplay_sio_digest_parts(&d->sio);
  d->missing = netplay_digest_missing() & ((1u << kComparedParts) - 1);
}

// "digest not computed (ram,av)" for a record with missing parts; false
// when every compared part was digested.
bool missing_reason(const SelfcheckFrameRecord* d, char* out, size_t cap) {
  if (!d->missing) return false;
  int n = snprintf(out, cap, "digest not computed (");
  const char* sep = "";
  for (uint32_t i = 0; i < kComparedParts && n < (int)cap; i++)
    if (d->missing & (1u << i)) {
      n += snprintf(out + n, cap - n, "%s%s", sep, netplay_digest_part_name(i));
      sep = ",";
    }
  if (n < (int)cap) snprintf(out + n, cap - n, ")");
  return true;
}

void dump_gpr(const uint32_t kept[32], const char* tag, const char* suffix) {
  if (!s_cpu) return;
  char list[512];
  int count = 0;
  psx_selfcheck_gpr_diff_text(kept, s_cpu->gpr, list, sizeof list, &count);
  say("%s gpr_diff n=%d %s%s\n", tag, count, list, suffix);
}

void log_vblank(const char* tag) {
  if (s_ports.log_last_vblank) s_ports.log_last_vblank(tag);
}

void schedule_load(uint32_t b) {
  s_load_after_present = 1;
  s_arm_deadline = b + kArmFrames;
  s_phase = kLoadWanted;
}

void reset_window_counters(void) {
  s_drift = s_drift_first_idx = 0;
  s_drift_parts[0] = 0;
  s_cold_mismatches = s_cold_first_idx = 0;
  s_mismatches = s_first_bad_idx = 0;
  s_post_load_r1.valid = 0;
}

// A resume address the snapshot may name: dispatchable, aligned, not an
// exception vector, in the BIOS or in RAM above the kernel's low page.
bool resume_candidate_ok(uint32_t a) {
  if (!s_ports.dispatchable || !s_ports.dispatchable(a)) return false;
  if ((a & 3) || a == 0x80000000u || a == 0x80000080u || a == 0xBFC00180u) return false;
  if (a >= 0xBFC00000u && a <= 0xBFCFFFFFu) return true;
  const uint32_t phys = a & 0x1FFFFFFFu;
  return phys >= 0x1000 && phys <= 0x1FFFFF;
}

void take_snapshot(CPUState* cpu, uint32_t edge_pc) {
  const uint32_t cands[5] = {edge_pc, s_ports.last_irq_check_pc ? s_ports.last_irq_check_pc() : 0,
                             s_ports.compiled_irq_resume_pc ? s_ports.compiled_irq_resume_pc() : 0,
                             cpu->gpr[PSX_REG_RA], cpu->pc};
  int chosen = -1;
  for (int i = 0; i < 5 && chosen < 0; i++)
    if (resume_candidate_ok(cands[i])) chosen = i;
  if (chosen < 0) return;  // the arm deadline ends a window that never finds one
  CPUState copy = *cpu;
  copy.pc = cands[chosen];
  free_snapshot();
  if (!s_ports.save || !s_ports.save(&copy, s_bios_checksum, s_entry_pc, &s_blob, &s_blob_len) || !s_blob) {
    abort_window("snap save failed");
    return;
  }
  s_snap_boundary = s_boundary;
  s_snap_csv = csv_now();
  s_snap_host_frame = diag_frame_count();
  s_phase = kRecording;
  say("win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n", s_window_no, s_snap_boundary,
      cands[chosen], s_blob_len, s_span, s_snap_csv, (unsigned long long)s_snap_host_frame,
      chosen == 0 ? "" : " (picked)");
}

void post_load_check(void) {
  SelfcheckFrameRecord d;
  take_digests(&d);
  if (missing_reason(&d, s_pending_abort, sizeof s_pending_abort)) return;
  const uint64_t cyc = diag_cycle_count(), host_f = diag_frame_count();
  DiagOverlayStatus ov = {};
  if (g_diag_hooks.overlay_status) g_diag_hooks.overlay_status(&ov);
  const int ovl = ov.registered, freeze = ov.load_freeze;
  PostLoad& k = s_post_load_r1;
  if (s_pass == 1) {
    k.valid = 1;
    k.d = d;
    std::memcpy(k.gpr, s_cpu->gpr, sizeof k.gpr);
    k.pc = s_cpu->pc;
    k.cyc = cyc;
    k.host_frame = host_f;
    say("win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x clk=%08x cyc=%llu "
        "host_f=%llu ovl=%d freeze=%d\n",
        s_window_no, s_cpu->pc, s_span, d.core.total, d.core.ram, d.core.cpu, d.core.clk, (unsigned long long)cyc,
        (unsigned long long)host_f, ovl, freeze);
    return;
  }
  if (!k.valid) return;
  char parts[129];
  const int n = psx_selfcheck_compare(&k.d, &d, parts, sizeof parts);
  say("win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x ram=%08x/%08x "
      "cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
      s_window_no, (int)s_pass, s_cpu->pc, s_span, n ? "MISMATCH" : "MATCH", n ? parts : "-", k.d.core.total,
      d.core.total, k.d.core.ram, d.core.ram, k.d.core.cpu, d.core.cpu, k.d.core.clk, d.core.clk,
      (unsigned long long)k.cyc, (unsigned long long)cyc, (unsigned long long)k.host_frame,
      (unsigned long long)host_f, ovl, freeze);
  char tag[48];
  if (n) {
    snprintf(tag, sizeof tag, "win#%u post_load", s_window_no);
    dump_gpr(k.gpr, tag, "");
  } else if (std::memcmp(k.gpr, s_cpu->gpr, sizeof k.gpr) != 0) {
    snprintf(tag, sizeof tag, "win#%u post_load_gpr", s_window_no);
    dump_gpr(k.gpr, tag, "");
  }
  if (k.pc != s_cpu->pc) say("win#%u post_load PC 0x%08x vs 0x%08x\n", s_window_no, k.pc, s_cpu->pc);
}

// Loads the snapshot and resumes the guest at its pc: does not return on
// success. Nothing here holds anything that needs unwinding.
void load_snapshot(CPUState* cpu, const char* via) {
  if (!cpu) {
    abort_window("load with null cpu");
    return;
  }
  if (!s_blob) {
    abort_window("no snap blob");
    return;
  }
  s_load_after_present = 0;
  char diag[512] = "";
  if (s_ports.load_diag_text) s_ports.load_diag_text(diag, sizeof diag);
  say("win#%u load ambient pre pass=%d via=%s %s\n", s_window_no, s_warming ? 0 : (int)s_pass + 1, via, diag);
  if (!s_ports.load || !s_ports.load(s_blob, s_blob_len, s_bios_checksum, s_entry_pc, cpu)) {
    abort_window("snap load failed");
    return;
  }
  if (s_ports.resync_after_load) s_ports.resync_after_load(cpu, s_snap_csv, s_snap_host_frame);
  s_replay_idx = 0;
  s_cpu = cpu;
  if (s_warming) {
    s_phase = kResim;
    say("win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window_no, cpu->pc, s_span, via);
  } else {
    if (s_pass == 0) reset_window_counters();
    s_pass++;
    s_phase = kResim;
    post_load_check();
  }
  if (s_ports.resume_at) s_ports.resume_at(cpu->pc);
}

void push_recorded_pads(const SelfcheckPadRecord* pads) {
  for (int slot = 0; slot < 8; slot++) {
    const SelfcheckPadRecord& p = pads[slot];
    if (!p.present) continue;
    if (s_ports.pad_on_multitap && s_ports.pad_on_multitap(slot) && s_ports.set_pad_config_capable)
      s_ports.set_pad_config_capable(slot, 0);
    if (s_ports.set_pad_state_slot) s_ports.set_pad_state_slot(slot, p.buttons);
    if (s_ports.set_pad_sticks) s_ports.set_pad_sticks(slot, p.axis[0], p.axis[1], p.axis[2], p.axis[3]);
    if (s_ports.request_pad_type) s_ports.request_pad_type(slot, p.mode != 0);
  }
}

void keep_r1(uint32_t i, const SelfcheckFrameRecord& d) {
  s_r1[i] = d;
  std::memcpy(s_r1_gpr[i], s_cpu ? s_cpu->gpr : s_r1_gpr[i], sizeof s_r1_gpr[i]);
  s_r1_cyc[i] = diag_cycle_count();
  s_r1_csv[i] = csv_now();
  s_r1_pc[i] = s_cpu ? s_cpu->pc : 0;
}

void end_window(uint32_t b) {
  char drift[200];
  if (!s_drift)
    snprintf(drift, sizeof drift, "restore-drift 0/%u", s_span);
  else
    snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_span, s_drift_first_idx,
             s_drift_parts);
  char mash[32] = "";
  if (s_mash) snprintf(mash, sizeof mash, " mash_edges=%u", s_mash_edges);
  if (!s_mismatches) {
    s_windows_pass++;
    say("win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s (pass=%u fail=%u)%s\n",
        s_window_no, s_span, s_span, s_cold_mismatches, s_span, drift, s_windows_pass, s_windows_fail, mash);
  } else {
    s_windows_fail++;
    say("win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) mismatched=%u/%u "
        "first_idx=%u; %s (pass=%u fail=%u)%s\n",
        s_window_no, s_mismatches, s_span, s_first_bad_idx, s_cold_mismatches, s_span, s_cold_first_idx, drift,
        s_windows_pass, s_windows_fail, mash);
  }
  set_load_freeze(0);
  free_snapshot();
  s_load_after_present = 0;
  s_phase = kWait;
  s_next_window = b + s_interval;
}

void resim_frame(uint32_t b) {
  const uint32_t i = s_replay_idx;
  if (i >= s_span) {
    s_phase = kWait;
    s_next_window = b + s_interval;
    return;
  }
  push_recorded_pads(s_rec[i].pads);
  SelfcheckFrameRecord d;
  take_digests(&d);
  char reason[64];
  if (missing_reason(&d, reason, sizeof reason)) {
    abort_window(reason);
    return;
  }
  char parts[129];
  char tag[48];
  const uint64_t cyc = diag_cycle_count();
  const uint32_t pc = s_cpu ? s_cpu->pc : 0;
  if (s_warming) {
    // ambient prime: nothing compared
  } else if (s_pass == 1) {
    std::memcpy(d.pads, s_rec[i].pads, sizeof d.pads);
    keep_r1(i, d);
    if (psx_selfcheck_compare(&s_rec[i], &d, parts, sizeof parts) && s_drift++ == 0) {
      s_drift_first_idx = i;
      snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
    }
  } else if (s_pass == 2) {
    if (psx_selfcheck_compare(&s_r1[i], &d, parts, sizeof parts) && s_cold_mismatches++ == 0) {
      s_cold_first_idx = i;
      say("win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window_no, i, parts, s_r1_pc[i], pc);
      snprintf(tag, sizeof tag, "win#%u cold idx=%u", s_window_no, i);
      dump_gpr(s_r1_gpr[i], tag, "");
      log_vblank(tag);
    }
    std::memcpy(d.pads, s_r1[i].pads, sizeof d.pads);
    keep_r1(i, d);
  } else if (psx_selfcheck_compare(&s_r1[i], &d, parts, sizeof parts)) {
    const SelfcheckFrameRecord& k = s_r1[i];
    if (s_mismatches++ == 0) s_first_bad_idx = i;
    say("win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x av=%08x/%08x "
        "cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu raw_pc=%08x/%08x\n",
        s_window_no, i, parts, k.core.total, d.core.total, k.core.ram, d.core.ram, k.core.cpu, d.core.cpu,
        k.core.clk, d.core.clk, k.av, d.av, k.cd, d.cd, k.sio.pacing, d.sio.pacing,
        (unsigned long long)s_r1_cyc[i], (unsigned long long)cyc, (long long)(cyc - s_r1_cyc[i]), s_r1_csv[i],
        csv_now(), (unsigned long long)diag_frame_count(), s_r1_pc[i], pc);
    if (s_mismatches == 1) {
      snprintf(tag, sizeof tag, "win#%u idx=%u", s_window_no, i);
      dump_gpr(s_r1_gpr[i], tag, "");
      log_vblank(tag);
    }
  }
  if (++s_replay_idx < s_span) return;

  if (s_warming) {
    if (s_prime_left == 0 || --s_prime_left == 0) {
      say("win#%u ambient-prime done — starting counted resims\n", s_window_no);
      s_warming = 0;
      s_pass = 0;
    } else {
      say("win#%u ambient-prime pass done (%u left)\n", s_window_no, s_prime_left);
    }
    schedule_load(b);
  } else if (s_pass == 1) {
    if (s_fault) {
      s_r1[s_span / 2].core.ram ^= 1;
      say("win#%u fault injected idx=%u\n", s_window_no, s_span / 2);
    }
    schedule_load(b);
  } else if (s_pass == 2) {
    schedule_load(b);
  } else {
    end_window(b);
  }
}

uint32_t env_u32(const char* name, uint32_t def) {
  const char* v = getenv(name);
  if (!v || !*v) return def;
  return (uint32_t)strtoul(v, nullptr, 10);
}

uint32_t clamp_u32(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

uint32_t mash_draw(void) {
  uint32_t x = s_mash_rng;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  if (x == 0) x = 0xA5A5A5A5u;
  s_mash_rng = x;
  return x;
}

}  // namespace

void psx_selfcheck_set_ports(const SelfcheckPorts* ports) { s_ports = ports ? *ports : SelfcheckPorts{}; }
void psx_selfcheck_set_test_hook(SelfcheckTestHook hook) { s_test_hook = hook; }

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
  free_snapshot();
  s_phase = kOff;
  s_window_no = s_windows_pass = s_windows_fail = 0;
  s_load_after_present = s_warming = 0;
  s_pending_abort[0] = 0;
  const char* on = getenv("PSX_RB_SELFCHECK");
  if (!on || !*on || on[0] == '0') return;
  s_interval = clamp_u32(env_u32("PSX_RB_SELFCHECK_INTERVAL", 600), 120, 1000000);
  s_span = clamp_u32(env_u32("PSX_RB_SELFCHECK_SPAN", 32), 4, kMaxSpan);
  s_fault = env_u32("PSX_RB_SELFCHECK_FAULT", 0) != 0;
  s_prime = clamp_u32(env_u32("PSX_RB_SELFCHECK_PRIME", 1), 0, 4);
  s_mash = env_u32("PSX_RB_SELFCHECK_MASH", 0) != 0;
  s_mash_rate = clamp_u32(env_u32("PSX_RB_SELFCHECK_MASH_RATE", 75), 1, 100);
  s_mash_rng = env_u32("PSX_RB_SELFCHECK_MASH_SEED", 0xC0FFEE);
  if (s_mash_rng == 0) s_mash_rng = 1;
  s_mash_word = 0xFFFF;
  s_mash_hold_left = 0;
  s_mash_latched_boundary = 0xFFFFFFFFu;
  s_mash_edges = 0;
  if (!s_ports.hle_scheduler_enabled || !s_ports.hle_scheduler_enabled()) {
    say("disabled — requires the HLE scheduler (rewind longjmp)\n");
    return;
  }
  s_cpu = cpu;
  s_bios_checksum = bios_checksum;
  s_entry_pc = entry_pc;
  const int idle_skip_was_on = s_ports.idle_skip_get && s_ports.idle_skip_get();
  if (s_ports.idle_skip_set) s_ports.idle_skip_set(0);
  if (idle_skip_was_on) say("— idle_skip forced off\n");
  s_phase = kWait;
  s_boundary = 0;
  s_next_window = kFirstWindow;
  say("enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n", s_interval, s_span, s_fault,
      s_prime, s_mash, s_mash_rate, s_mash_rng);
}

int psx_selfcheck_enabled(void) { return s_phase != kOff; }
int psx_selfcheck_defer_present(void) { return s_phase >= kSnapWanted && s_phase <= kResim; }
int psx_selfcheck_resim_active(void) { return s_phase >= kRecording && s_phase <= kResim; }
int psx_selfcheck_input_locked(void) { return psx_selfcheck_resim_active(); }
int psx_selfcheck_replay_input(void) { return s_phase == kLoadWanted || s_phase == kResim; }

void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t left_x, uint8_t left_y, uint8_t right_x,
                            uint8_t right_y, int analog) {
  if (s_phase != kSnapWanted && s_phase != kRecording) return;
  if (slot < 0 || slot >= 8) return;
  s_staged[slot] = SelfcheckPadRecord{buttons, {left_x, left_y, right_x, right_y}, (uint8_t)(analog != 0), 1};
}

int psx_selfcheck_mash_override(uint16_t* word) {
  if (!s_mash || s_phase < kWait || s_phase > kRecording) return 0;
  if (s_mash_latched_boundary != s_boundary) {
    s_mash_latched_boundary = s_boundary;
    const uint16_t prev = s_mash_word;
    if (s_mash_hold_left > 0) {
      s_mash_hold_left--;
    } else if (mash_draw() % 100 < s_mash_rate) {
      const uint32_t k = mash_draw();
      uint16_t pressed = kMashBits[mash_draw() % 12];
      for (uint32_t j = 0; j < k % 3; j++) pressed |= kMashBits[mash_draw() % 12];
      if (mash_draw() % 100 <= 7) pressed |= 0x0008;
      s_mash_word = (uint16_t)~pressed;
      s_mash_hold_left = mash_draw() % 3 + 1;
    } else {
      s_mash_word = 0xFFFF;
      s_mash_hold_left = mash_draw() % 3;
    }
    if (s_mash_word != prev) s_mash_edges++;
  }
  if (word) *word = s_mash_word;
  return 1;
}

void psx_selfcheck_poll(CPUState* ctx, uint32_t pc) {
  if (s_ports.netplay_active && s_ports.netplay_active()) return;
  if (s_phase == kSnapWanted && ctx) {
    take_snapshot(ctx, pc);
  } else if (s_phase == kLoadWanted && !s_load_after_present) {
    load_snapshot(ctx ? ctx : s_cpu, "poll");
  }
}

void psx_selfcheck_flush_load(void) {
  if (s_phase != kLoadWanted || !s_load_after_present) return;
  if (s_ports.netplay_active && s_ports.netplay_active()) return;
  load_snapshot(s_cpu, "present");
}

void psx_selfcheck_finish_frame(int veto) {
  if (s_phase == kOff) return;
  if (s_ports.netplay_active && s_ports.netplay_active()) {
    say("off (netplay active)\n");
    free_snapshot();
    set_load_freeze(0);
    s_phase = kOff;
    return;
  }
  if (s_phase == kResim && s_ports.top_level_resume_clear) s_ports.top_level_resume_clear();
  if (s_test_hook && s_phase >= kSnapWanted) {
    const uint32_t idx = s_phase == kResim ? s_replay_idx : s_phase == kRecording ? s_boundary - s_snap_boundary : 0;
    s_test_hook(s_window_no, s_phase, s_warming ? 0 : s_pass, idx);
  }
  const uint32_t b = ++s_boundary;
  switch (s_phase) {
    case kWait:
      if (b >= s_next_window && !veto && fntrace_is_game_started() &&
          !(s_ports.display_depth24 && s_ports.display_depth24()) && !pending_savestate()) {
        s_window_no++;
        std::memset(s_staged, 0, sizeof s_staged);
        set_load_freeze(1);
        s_arm_deadline = b + kArmFrames;
        s_phase = kSnapWanted;
      }
      break;
    case kSnapWanted:
      std::memset(s_staged, 0, sizeof s_staged);
      if (b > s_arm_deadline) abort_window("no BB-edge save opportunity");
      break;
    case kRecording: {
      if (pending_savestate()) {
        abort_window("user savestate during record");
        break;
      }
      const uint32_t i = b - s_snap_boundary - 1;
      if (i < s_span) {
        SelfcheckFrameRecord& r = s_rec[i];
        take_digests(&r);
        std::memcpy(r.pads, s_staged, sizeof r.pads);
        char reason[64];
        if (missing_reason(&r, reason, sizeof reason)) {
          abort_window(reason);
          break;
        }
      }
      std::memset(s_staged, 0, sizeof s_staged);
      if (b - s_snap_boundary >= s_span) {
        s_pass = 0;
        s_prime_left = s_prime;
        s_warming = s_prime != 0;
        schedule_load(b);
      }
      break;
    }
    case kLoadWanted:
      if (b > s_arm_deadline) abort_window("no BB-edge load opportunity");
      break;
    case kResim:
      if (pending_savestate()) {
        abort_window("user savestate during replay");
      } else if (s_pending_abort[0]) {
        char reason[64];
        snprintf(reason, sizeof reason, "%s", s_pending_abort);
        abort_window(reason);
      } else {
        resim_frame(b);
      }
      break;
    default:
      break;
  }
}

int psx_selfcheck_compare(const SelfcheckFrameRecord* a, const SelfcheckFrameRecord* b, char* text, size_t cap) {
  const uint32_t av[kComparedParts] = {a->core.cpu, a->core.clk, a->core.tim, a->core.ram, a->core.dirty,
                                       a->av,       a->aux,      a->cd,       a->spad,     a->dma,
                                       a->sio.regs, a->sio.pads, a->sio.cards, a->sio.pacing};
  const uint32_t bv[kComparedParts] = {b->core.cpu, b->core.clk, b->core.tim, b->core.ram, b->core.dirty,
                                       b->av,       b->aux,      b->cd,       b->spad,     b->dma,
                                       b->sio.regs, b->sio.pads, b->sio.cards, b->sio.pacing};
  char buf[129] = "";
  size_t len = 0;
  int n = 0;
  for (uint32_t i = 0; i < kComparedParts; i++) {
    if (av[i] == bv[i]) continue;
    const int w = snprintf(buf + len, sizeof buf - len, "%s%s", n ? "," : "", netplay_digest_part_name(i));
    if (w > 0) len = len + (size_t)w < sizeof buf ? len + (size_t)w : sizeof buf - 1;
    n++;
  }
  if (text && cap) snprintf(text, cap, "%s", buf);
  return n;
}

void psx_selfcheck_gpr_diff_text(const uint32_t kept[32], const uint32_t now[32], char* out, size_t cap,
                                 int* count) {
  int n = 0;
  size_t len = 0;
  out[0] = 0;
  for (int r = 0; r < 32; r++) {
    if (kept[r] == now[r]) continue;
    if (n == 12) {
      snprintf(out + len, cap - len, " ...");
      n++;
      break;
    }
    const int w = snprintf(out + len, cap - len, "%sr%d=%08x/%08x", n ? " " : "", r, kept[r], now[r]);
    if (w > 0) len = len + (size_t)w < cap ? len + (size_t)w : cap - 1;
    n++;
  }
  if (n == 0) snprintf(out, cap, "(none)");
  if (count) {
    int total = 0;
    for (int r = 0; r < 32; r++) total += kept[r] != now[r];
    *count = total;
  }
}
