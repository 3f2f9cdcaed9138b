#pragma once
// The thread-switch, restore and saved-register traces the debug commands
// list and the freeze exporter reads, with the names of their kinds. Nothing
// in this build writes them (their feed hooks stay empty), so they read as
// empty; static arrays whose untouched pages cost nothing.
#include <cstddef>
#include <cstdint>

enum : uint32_t {
  kThreadTraceSize = 65536,   // slot = low 16 bits of the sequence
  kRestoreTraceSize = 65536,  // slot = low 16 bits of the sequence
  kSregTraceSize = 262144,
  kSregLastSlots = 64,
};

struct ThreadTraceRecord {
  uint64_t seq;
  uint32_t kind;  // thread event kind (thread_kind_name)
  uint32_t current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc;
  uint32_t func, store_pc, ra, sp, a0, a1, a2, a3, s0, s1, s2, s3, sr, epc;  // live CPU values
  uint32_t saved_a0, saved_a1, saved_a2, saved_a3, saved_s0, saved_s1, saved_s2, saved_s3, saved_sp, saved_ra,
      saved_pc, saved_sr;  // values held in the thread record
  uint32_t task_ptr, task_state, task_mode, task_submode;
  uint32_t istat, imask, frame;
  uint8_t in_exc;
};

struct RestoreTraceRecord {
  uint64_t seq;
  uint32_t kind;  // restore_kind_name
  uint32_t jmp;   // escape code: 1 left by RFE, 2 restore-state escape
  uint32_t target, cpu_pc, func, store_pc;
  uint32_t byte_seq;  // sequence of the byte stream the restore belongs to
  uint32_t ra, sp, v0, v1, a0, a1, a2, a3, s0, s1, sr, epc, istat, imask, frame;
  uint8_t in_exc;
};

struct SregTraceRecord {
  uint64_t seq;
  uint32_t tcb, func, ra, sp, s0, s1, s2, s3, s4, s5, s6, s7, prev_s0, prev_s1, prev_s2, prev_s3;
  uint32_t a0, a1, a2, a3;
  uint32_t stk10, stk14, stk18, stk1c, stk20, stk28, stk40;  // guest words at sp + offset
  uint32_t task_ptr, task_state, task_mode, task_submode, frame;
  uint8_t reason;
};

// Last saved-register values per thread record.
struct SregLast {
  uint32_t tcb, s0, s1, s2, s3;
};

extern ThreadTraceRecord g_thread_trace[kThreadTraceSize];
extern uint64_t g_thread_trace_seq;
extern RestoreTraceRecord g_restore_trace[kRestoreTraceSize];
extern uint64_t g_restore_trace_seq;
extern SregTraceRecord g_sreg_trace[kSregTraceSize];
extern uint64_t g_sreg_trace_seq;
extern SregLast g_sreg_last[kSregLastSlots];

// Name of a thread event kind; "unknown" for any kind without one.
const char* thread_kind_name(uint32_t kind);
// Name of a restore kind; "unknown" for any kind without one.
const char* restore_kind_name(uint32_t kind);
// Appends one thread record as a JSON object at pos (preceded by "," unless
// first) and returns the new write position; the text is cut at size.
size_t append_thread_entry(char* out, size_t pos, size_t size, const ThreadTraceRecord* r, int first);
