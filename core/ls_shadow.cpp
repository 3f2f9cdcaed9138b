// The load/store shadow log, its memory hooks and the shadow runs. Main
// thread only; the hooks run inside the guest's memory accesses. The log is
// a fixed static array, so recording never allocates.
#include "core/ls_shadow.h"

#include "core/ls_shadow_internal.h"

int g_ls_mode = 0;
int g_ls_replay_active = 0;
int g_ls_suppress_record = 0;

LsShadowLog g_ls_shadow;

namespace {

enum : int { kOwnerNone = 0, kOwnerRecording = 1, kOwnerReplaying = 2 };

void record(uint8_t kind, uint32_t address, int width, uint32_t value) {
  if (g_ls_shadow.trace_n >= (int)LS_TRACE_CAPACITY) {
    g_ls_shadow.overflow = 1;
    return;
  }
  g_ls_shadow.trace[g_ls_shadow.trace_n++] = {kind, (uint8_t)width, address, value};
}

void note_mismatch(int kind, uint32_t address, uint32_t expected, uint32_t actual) {
  if (g_ls_shadow.mismatch) return;
  g_ls_shadow.mismatch = 1;
  g_ls_shadow.m_kind = kind;
  g_ls_shadow.m_pc = g_ls_shadow.cur_pc;
  g_ls_shadow.m_addr = address;
  g_ls_shadow.m_exp = expected;
  g_ls_shadow.m_act = actual;
}

}  // namespace

uint32_t ls_read_hook(uint32_t address, int width, uint32_t value) {
  if (g_ls_mode == 1) {
    record(LS_KIND_LOAD, address, width, value);
    return value;
  }
  if (g_ls_mode != 2) return value;
  if (g_ls_shadow.trace_idx >= g_ls_shadow.trace_n) {
    g_ls_shadow.replay_done = 1;
    return 0;
  }
  const LsTraceEntry& e = g_ls_shadow.trace[g_ls_shadow.trace_idx];
  if (e.kind == LS_KIND_LOAD && e.width == width && e.addr == address) {
    g_ls_shadow.trace_idx++;
    return e.value;
  }
  note_mismatch(LS_MISMATCH_LOAD, address, address, e.addr);
  return 0;
}

void ls_write_hook(uint32_t address, int width, uint32_t value) {
  if (g_ls_mode == 1) {
    record(LS_KIND_STORE, address, width, value);
    return;
  }
  if (g_ls_mode != 2) return;
  if (g_ls_shadow.trace_idx >= g_ls_shadow.trace_n) {
    g_ls_shadow.replay_done = 1;
    return;
  }
  const LsTraceEntry& e = g_ls_shadow.trace[g_ls_shadow.trace_idx];
  if (e.kind == LS_KIND_STORE && e.width == width && e.addr == address) {
    if (e.value != value) note_mismatch(LS_MISMATCH_STORE_VALUE, address, value, e.value);
    g_ls_shadow.trace_idx++;
    return;
  }
  note_mismatch(LS_MISMATCH_STORE_ORDER, address, address, e.addr);
}

void ls_note_exception_entry(void) {
  if (g_ls_arm.func_active) g_ls_arm.func_saw_irq = 1;
  if (g_ls_shadow.shadow_owner == kOwnerRecording) g_ls_shadow.shadow_saw_exception = 1;
}

void ls_suppress_begin(void) { g_ls_suppress_record++; }

void ls_suppress_end(void) {
  if (g_ls_suppress_record > 0) g_ls_suppress_record--;
}

int ls_shadow_record_begin(void) {
  if (g_ls_shadow.shadow_owner != kOwnerNone || g_ls_mode != 0 || g_ls_replay_active || g_ls_arm.func_active || g_ls_arm.prev_valid) {
    return 0;
  }
  ls_log_restart();
  g_ls_shadow.replay_done = 0;
  g_ls_shadow.shadow_saw_exception = 0;
  g_ls_shadow.shadow_owner = kOwnerRecording;
  g_ls_mode = 1;
  return 1;
}

int ls_shadow_record_end(int* count, int* saw_exception) {
  if (g_ls_shadow.shadow_owner != kOwnerRecording) return 0;
  g_ls_mode = 0;
  g_ls_shadow.shadow_owner = kOwnerNone;
  if (count) *count = g_ls_shadow.trace_n;
  if (saw_exception) *saw_exception = g_ls_shadow.shadow_saw_exception;
  return g_ls_shadow.overflow ? 0 : 1;
}

int ls_shadow_replay_begin(void) {
  if (g_ls_shadow.shadow_owner != kOwnerNone || g_ls_mode != 0 || g_ls_replay_active || g_ls_shadow.overflow) return 0;
  ls_replay_restart();
  g_ls_shadow.shadow_owner = kOwnerReplaying;
  g_ls_replay_active = 1;
  g_ls_mode = 2;
  return 1;
}

int ls_shadow_replay_end(int* cursor, int* kind, uint32_t* pc, uint32_t* addr, uint32_t* expected,
                         uint32_t* actual) {
  if (g_ls_shadow.shadow_owner != kOwnerReplaying) return 0;
  g_ls_mode = 0;
  g_ls_replay_active = 0;
  g_ls_shadow.shadow_owner = kOwnerNone;
  if (cursor) *cursor = g_ls_shadow.trace_idx;
  if (kind) *kind = g_ls_shadow.m_kind;
  if (pc) *pc = g_ls_shadow.m_pc;
  if (addr) *addr = g_ls_shadow.m_addr;
  if (expected) *expected = g_ls_shadow.m_exp;
  if (actual) *actual = g_ls_shadow.m_act;
  return !g_ls_shadow.mismatch && !g_ls_shadow.replay_done && g_ls_shadow.trace_idx == g_ls_shadow.trace_n ? 1 : 0;
}

void ls_shadow_abort(void) {
  g_ls_mode = 0;
  g_ls_replay_active = 0;
  g_ls_shadow.shadow_owner = kOwnerNone;
  g_ls_shadow.shadow_saw_exception = 0;
}
