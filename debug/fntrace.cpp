#include "debug/fntrace.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "debug/diag_hooks.h"

DispTailEntry g_disp_tail[kDispTailSize];
uint64_t g_disp_tail_seq = 0;
SpDomainEntry g_spdom_ring[kSpDomainRingSize];
uint64_t g_spdom_seq = 0;
// Over four million entries: static, and touched only while something is armed.
FntraceEntry g_fntrace_ring[kFntraceRingSize];
uint64_t g_fntrace_seq = 0;

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFF;
constexpr uint32_t kTcbPointerAddr = 0x108;  // guest word holding the current TCB pointer

uint32_t s_game_entry_phys = 0;
int s_game_started = 0;

uint32_t s_spdom_prev_sp = 0;
uint64_t s_last_bail_flattened = 0;

uint32_t s_arm_targets[kFntraceArmMax];
uint32_t s_arm_count = 0;
int s_arm_record_all = 0;
int s_env_record_all = -1;  // PSX_FNTRACE_ALL, read once

uint64_t cycle_now() { return diag_cycle_count(); }

uint32_t frame_now() {
  return (uint32_t)diag_frame_count();
}

void fire_game_start(CPUState* cpu) {
  const DiagHooks& h = g_diag_hooks;
  s_game_started = 1;
  g_fntrace_pending_entry = 0;
  if (h.clear_image_baseline) h.clear_image_baseline();
  if (h.clear_low_boot_scratch) h.clear_low_boot_scratch();
  if (h.cdrom_game_started) h.cdrom_game_started();
  if (h.boot_state_capture) h.boot_state_capture(cpu);
}

// Native game text counts as the game only when the reference image says the
// recompiled code for it is present and intact in RAM.
bool native_game_text_entered(uint32_t address) {
  const DiagHooks& h = g_diag_hooks;
  return h.text_image_registered && h.text_image_registered() && h.game_address_in_text &&
         h.game_address_in_text(address) && h.game_text_native_ok &&
         h.game_text_native_ok(address);
}

bool env_record_all() {
  if (s_env_record_all < 0) {
    const char* v = getenv("PSX_FNTRACE_ALL");
    s_env_record_all = (v && v[0] && v[0] != '0') ? 1 : 0;
  }
  return s_env_record_all == 1;
}

bool is_armed(uint32_t address) {
  for (uint32_t i = 0; i < s_arm_count; ++i)
    if (s_arm_targets[i] == address) return true;
  return false;
}

bool is_separator(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';';
}

}  // namespace

void fntrace_set_game_range(uint32_t entry, uint32_t /*ignored*/) {
  s_game_started = 0;
  s_game_entry_phys = entry & kPhysMask;
  g_fntrace_pending_entry = s_game_entry_phys;
}

int fntrace_is_game_started(void) { return s_game_started; }

void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t address) {
  if (s_game_started || s_game_entry_phys == 0) return;
  if ((address & kPhysMask) == s_game_entry_phys || native_game_text_entered(address))
    fire_game_start(cpu);
}

void fntrace_mark_game_started(CPUState* cpu) {
  if (!s_game_started) fire_game_start(cpu);
}

uint32_t g_fntrace_pending_entry = 0;

void fntrace_record(CPUState* cpu, uint32_t address) {
  const DiagHooks& h = g_diag_hooks;
  const uint32_t ra = cpu->gpr[PSX_REG_RA];
  const uint32_t sp = cpu->gpr[PSX_REG_SP];

  if (h.mod_on_dispatch) h.mod_on_dispatch(address);

  DispTailEntry& tail = g_disp_tail[g_disp_tail_seq % kDispTailSize];
  tail.pc = address;
  tail.ra = ra;
  tail.sp = sp;
  const uint64_t cycle = cycle_now();
  ++g_disp_tail_seq;
  tail.cycle = cycle;

  // Stack domain: the stack pointer left its 64 KiB block. The very first
  // domain is only remembered.
  if ((s_spdom_prev_sp ^ sp) > 0xFFFF) {
    if (s_spdom_prev_sp != 0) {
      // RAM is read directly: a read through the bus would be logged as the
      // guest's, and a wild TCB pointer could reach a device register.
      const uint32_t tcb_ptr = diag_guest_word(kTcbPointerAddr);
      const uint32_t tcb = tcb_ptr ? diag_guest_word(tcb_ptr & kPhysMask) : 0;
      SpDomainEntry& d = g_spdom_ring[g_spdom_seq % kSpDomainRingSize];
      d.seq = g_spdom_seq;
      d.cycle = cycle;
      d.prev_sp = s_spdom_prev_sp;
      d.sp = sp;
      d.pc = address;
      d.ra = ra;
      d.tcb = tcb;
      d.frame = frame_now();
      ++g_spdom_seq;
    }
    s_spdom_prev_sp = sp;
  }

  if (h.parity_armed && h.parity_record && h.parity_armed())
    h.parity_record(0, address, ra, sp, address, parity_rw_cb, cpu);

  if (h.bail_flattened) {
    const uint64_t flattened = h.bail_flattened();
    if (flattened != s_last_bail_flattened) {
      s_last_bail_flattened = flattened;
      if (h.bail_record)
        h.bail_record(h.current_func_addr ? h.current_func_addr() : 0, sp, address, ra);
    }
  }

  fntrace_maybe_mark_game_started(cpu, address);

  // A dispatch into the first 64 bytes of physical memory freezes the
  // interpreter's instruction log; that dispatch is still traced below.
  // The log's state is only asked for when this dispatch would be traced.
  const bool armed = s_arm_record_all || env_record_all() || is_armed(address);
  const bool was_frozen = armed && h.insn_log_frozen && h.insn_log_frozen();
  if ((address & 0x1FFFFFC0) == 0 && h.freeze_insn_log) h.freeze_insn_log();

  if (!armed || was_frozen) return;
  FntraceEntry& e = g_fntrace_ring[g_fntrace_seq % kFntraceRingSize];
  ++g_fntrace_seq;
  e.frame = frame_now();
  e.pc = address;
  e.ra = ra;
  e.a0 = cpu->gpr[4];
  e.a1 = cpu->gpr[5];
  e.a2 = cpu->gpr[6];
  e.a3 = cpu->gpr[7];
  e.s3 = cpu->gpr[19];
  e.sp = sp;
}

void fntrace_arm(int address) {
  if (address == 0) {
    fntrace_arm_clear();
    return;
  }
  if (address == -1) {
    s_arm_record_all = 1;
    return;
  }
  const uint32_t target = (uint32_t)address;
  if (s_arm_count >= kFntraceArmMax || is_armed(target)) return;
  s_arm_targets[s_arm_count++] = target;
}

void fntrace_arm_clear(void) {
  s_arm_count = 0;
  memset(s_arm_targets, 0, sizeof s_arm_targets);
  s_arm_record_all = 0;
}

uint32_t fntrace_arm_count(void) { return s_arm_count; }

uint32_t fntrace_arm_get(uint32_t index) { return index < s_arm_count ? s_arm_targets[index] : 0; }

int fntrace_arm_record_all(void) { return s_arm_record_all; }

void fntrace_arm_from_env(const char* name) {
  const char* p = name ? getenv(name) : nullptr;
  if (!p) return;
  while (*p) {
    if (is_separator(*p)) {
      ++p;
      continue;
    }
    if (toupper((unsigned char)p[0]) == 'A' && toupper((unsigned char)p[1]) == 'L' &&
        toupper((unsigned char)p[2]) == 'L' && (p[3] == '\0' || is_separator(p[3]))) {
      s_arm_record_all = 1;
      p += 3;
      continue;
    }
    const bool numeric = isdigit((unsigned char)p[0]) ||
                         ((p[0] == '-' || p[0] == '+') && isdigit((unsigned char)p[1]));
    if (numeric) fntrace_arm((int)(uint32_t)strtoul(p, nullptr, 0));
    while (*p && !is_separator(*p)) ++p;  // rest of the token
  }
}

void fntrace_clear(void) { g_fntrace_seq = 0; }

uint32_t parity_rw_cb(void*, uint32_t addr) { return diag_guest_word(addr); }
