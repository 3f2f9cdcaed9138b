#pragma once
// The dispatch, function and thread trace command families and the key
// readers they share. Not for use outside debug_server/.
#include <cstdint>

struct CPUState;

// A hex key read by debug_get_hex. 1 when read into *out; 0 when absent or
// no such number (*out kept; the bad key is noted for debug_key_refused).
int trace_key_hex(const char* req, const char* key, uint32_t* out);
// A number key read by debug_get_u64, with the same result and note.
int trace_key_u64(const char* req, const char* key, uint64_t* out);
// The "lo" and "hi" hex keys, each given one replacing *lo or *hi; 0 after
// answering "invalid <key>" (nothing replaced), else 1.
int trace_key_window(int id, const char* req, uint32_t* lo, uint32_t* hi);

// v limited to [lo, hi].
inline int trace_clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Allocates the function and call-focus rings when the server starts.
void debug_fntrace_start(void);

// Feeds of generated code: the function entered at its start (kept as the
// last function entry) and the CPU record at that point (not kept).
void debug_server_log_call_entry_fn(uint32_t func);
void debug_server_log_call_entry_cpu(CPUState* cpu);

// Key reader of fn_entry_dump and fn_exit_dump for a ring holding total records.
struct FnDumpKeys {
  uint64_t seq_lo, seq_hi;
  uint32_t addr_lo, addr_hi;
  int32_t count;
};
void fn_dump_parse(const char* req, uint64_t total, FnDumpKeys* out);

// Function entry and exit rings.
void cmd_fn_stats(int id, const char* req);
void cmd_fn_clear(int id, const char* req);
void cmd_fn_disable(int id, const char* req);
void cmd_fn_filter(int id, const char* req);
void cmd_fn_entry_tail(int id, const char* req);
void cmd_fn_entry_dump(int id, const char* req);
void cmd_fn_exit_dump(int id, const char* req);
// Call-focus ring.
void cmd_call_focus_reset(int id, const char* req);
void cmd_call_focus_stats(int id, const char* req);
void cmd_call_focus_dump(int id, const char* req);
// Function-entry trace of the dispatcher.
void cmd_fntrace_arm(int id, const char* req);
void cmd_fntrace_arm_clear(int id, const char* req);
void cmd_fntrace_armed(int id, const char* req);
void cmd_fntrace_clear(int id, const char* req);
void cmd_fntrace_dump(int id, const char* req);
// Dispatch.
void cmd_dispatch_tail(int id, const char* req);
void cmd_dispatch_check(int id, const char* req);
void cmd_dispatch_stats(int id, const char* req);
void cmd_unknown_dispatch_log(int id, const char* req);

// Thread, restore and saved-register traces; thread contexts, stack domains.
void cmd_thread_trace(int id, const char* req);
void cmd_thread_trace_clear(int id, const char* req);
void cmd_restore_trace(int id, const char* req);
void cmd_restore_trace_window(int id, const char* req);
void cmd_restore_trace_clear(int id, const char* req);
void cmd_sreg_trace_stats(int id, const char* req);
void cmd_sreg_trace_dump(int id, const char* req);
void cmd_sreg_trace_find(int id, const char* req);
void cmd_sreg_trace_clear(int id, const char* req);
void cmd_thread_ctx_ring(int id, const char* req);
void cmd_sp_ring(int id, const char* req);
