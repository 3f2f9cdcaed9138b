#pragma once
// The write traces (guest stores into the armed address ranges), the I/O
// read, write and probe traces, and the stores' shared helpers. Not for use
// outside debug_server/.
#include <cstddef>
#include <cstdint>

#include "debug_server/debug_server_internal.h"

// Physical address window lo <= a < hi.
struct TraceRange {
  uint32_t lo;
  uint32_t hi;
};

// One store into an armed range with the guest's registers at the store.
struct WriteTraceEntry {
  uint64_t seq;
  uint32_t addr, old, new_value, ra, func, pc, cpu_pc, sp;
  uint32_t v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, s4, s5;
  uint32_t frame;
  uint8_t w;
  int8_t dma_ch;  // -1 outside a DMA transfer
};
static_assert(sizeof(WriteTraceEntry) == 104);

enum : uint32_t {
  kWtraceRingSize = 262144,
  kWtraceBootSize = 262144,
  kWtraceAllSize = 4194304,
  kWtraceTransSize = 1048576,
  kWtraceRangeMax = 64,
};

// Large zeroed stores: anonymous pages that cost nothing until touched, and
// that a clear hands back to the system instead of writing every page.
void* trace_store_alloc(size_t bytes);  // null when refused
void trace_store_zero(void* p, size_t bytes);

// An address key ("0x" optional, hexadecimal; a bare decimal arrives as hex
// text) masked to 29 bits. 1 when read; 0 when absent (*out kept); -1 after
// answering "invalid <key>".
int trace_key_phys(int id, const char* req, const char* key, uint32_t* out);

// A listing's text: room for count entries of at most entry_chars each and
// 512 characters of head and tail, capped below what the transport carries
// in one answer (64 MiB). A listing stops when the next entry and the tail
// would not fit.
size_t trace_text_cap(int count, size_t entry_chars);
int trace_text_room(const DebugText& t, size_t entry_chars);

// Write traces: stores and range table allocated and loaded by the server's
// start; the bus's write check reaches them through g_diag_hooks.
void debug_wtrace_start(void);
// The boot write store's part of the write check (debug_server_wtrace_boot.cpp).
void wtrace_boot_start(void);
void wtrace_boot_note(const WriteTraceEntry& e);

void cmd_wtrace_add(int id, const char* req);
void cmd_wtrace_del(int id, const char* req);
void cmd_wtrace_range(int id, const char* req);
void cmd_wtrace_ranges(int id, const char* req);
void cmd_wtrace_disarm_all(int id, const char* req);
void cmd_wtrace_clear(int id, const char* req);
void cmd_wtrace_stats(int id, const char* req);
void cmd_wtrace_dump(int id, const char* req);
void cmd_wtrace_boot_stats(int id, const char* req);
void cmd_wtrace_boot_dump(int id, const char* req);
void cmd_wtrace_boot_summary(int id, const char* req);
void cmd_wtrace_boot_clear(int id, const char* req);
void cmd_wtrace_all_stats(int id, const char* req);
void cmd_wtrace_all_dump(int id, const char* req);
void cmd_wtrace_all_reset(int id, const char* req);
void cmd_wtrace_trans_stats(int id, const char* req);
void cmd_wtrace_trans_dump(int id, const char* req);
void cmd_wtrace_trans_reset(int id, const char* req);

// I/O read and write traces and the probe trace (debug_server_rtrace.cpp).
void debug_rtrace_start(void);
// The probe point's hook: nothing in the system takes probe samples.
void debug_server_log_probe(void);

void cmd_rtrace_arm(int id, const char* req);
void cmd_rtrace_ranges(int id, const char* req);
void cmd_rtrace_stats(int id, const char* req);
void cmd_rtrace_dump(int id, const char* req);
void cmd_rtrace_clear(int id, const char* req);
void cmd_mmio_dump(int id, const char* req);
void cmd_mmio_clear(int id, const char* req);
void cmd_probe_trace(int id, const char* req);
void cmd_probe_clear(int id, const char* req);
