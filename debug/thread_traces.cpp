/*
 * Defines the storage of the thread-switch, restore and saved-register traces, and turns thread
 * records into JSON text. The arrays and their sequence counters are plain globals that readers
 * index directly, with no locking here. A listing is built by calling append_thread_entry
 * repeatedly, feeding each returned position back in as the next pos and setting first only for
 * the leading record. Each entry carries its kind both as a number and as the text from
 * thread_kind_name.
 */
#include "debug/thread_traces.h"

#include <cstdio>

ThreadTraceRecord g_thread_trace[kThreadTraceSize];
uint64_t g_thread_trace_seq = 0;
RestoreTraceRecord g_restore_trace[kRestoreTraceSize];
uint64_t g_restore_trace_seq = 0;
SregTraceRecord g_sreg_trace[kSregTraceSize];
uint64_t g_sreg_trace_seq = 0;
SregLast g_sreg_last[kSregLastSlots];

// The numbering has gaps (14 to 19, for instance), and those values fall through to "unknown". The
// result is a string literal, so callers must not free it.
const char* thread_kind_name(uint32_t kind) {
  switch (kind) {
    case 1: return "save";
    case 2: return "restore";
    case 3: return "change_enter";
    case 4: return "invalid";
    case 5: return "same";
    case 6: return "inactive_current";
    case 7: return "target_missing";
    case 8: return "switch_to";
    case 9: return "switch_back";
    case 10: return "fiber_entry";
    case 11: return "fiber_done";
    case 12: return "fiber_return_restore";
    case 13: return "fiber_dispatch_exit";
    case 20: return "syscall3_enter";
    case 24: return "syscall3_enter_in_exc";
    case 26: return "fiber_dispatch_exit_in_exc";
    case 30: return "inexc_switch_escape";
    case 31: return "inexc_switch_defer";
    case 32: return "deferred_switch_escape";
    case 33: return "deferred_switch_stale";
    default: return "unknown";
  }
}

const char* restore_kind_name(uint32_t kind) {
  switch (kind) {
    case 1: return "restore_escape";
    case 2: return "rfe_escape";
    case 3: return "restore_resume";
    case 4: return "rfe_resume";
    default: return "unknown";
  }
}

size_t append_thread_entry(char* out, size_t pos, size_t size, const ThreadTraceRecord* r, int first) {
  // Leaves the buffer alone unless one character and the terminator fit. It also keeps size - pos
  // from wrapping, since both are unsigned.
  if (pos + 1 >= size) return pos;
  const int n = snprintf(
      out + pos, size - pos,
      "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
      "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\",\"target_pc\":\"0x%08X\","
      "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
      "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
      "\"s3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\","
      "\"saved_a2\":\"0x%08X\",\"saved_a3\":\"0x%08X\",\"saved_s0\":\"0x%08X\",\"saved_s1\":\"0x%08X\","
      "\"saved_s2\":\"0x%08X\",\"saved_s3\":\"0x%08X\",\"saved_sp\":\"0x%08X\",\"saved_ra\":\"0x%08X\","
      "\"saved_pc\":\"0x%08X\",\"saved_sr\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\","
      "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
      "\"frame\":%u,\"in_exc\":%u}",
      first ? "" : ",", (unsigned long long)r->seq, r->kind, thread_kind_name(r->kind), r->current_tcb,
      r->target_tcb, r->current_state, r->target_state, r->current_ptr, r->target_pc, r->func, r->store_pc, r->ra,
      r->sp, r->a0, r->a1, r->a2, r->a3, r->s0, r->s1, r->s2, r->s3, r->sr, r->epc, r->saved_a0, r->saved_a1,
      r->saved_a2, r->saved_a3, r->saved_s0, r->saved_s1, r->saved_s2, r->saved_s3, r->saved_sp, r->saved_ra,
      r->saved_pc, r->saved_sr, r->task_ptr, r->task_state, r->task_mode, r->task_submode, r->istat, r->imask,
      r->frame, (unsigned)r->in_exc);
  // A negative result is a formatting error; returning the old position makes the next entry
  // overwrite whatever was written.
  if (n < 0) return pos;
  // snprintf returns the length the full text would have had, not what was stored. With size 100,
  // pos 90 and n 700 the result is 99, the index of the terminator, and a further call then
  // returns 99 unchanged.
  return pos + (size_t)n < size ? pos + (size_t)n : size - 1;
}
