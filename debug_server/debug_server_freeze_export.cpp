/*
 * Writes recent diagnostic trace records into a freeze dump as JSON arrays and installs the
 * writers in the diagnostics hook table. debug_freeze_export_start fills the table, and the dump
 * code then reaches the exporters through it. The ring exporters read the sequence counter once,
 * work out where the newest entries begin, and copy each record to a local before formatting it.
 * Reading the counter once fixes the end of the walk, so entries added meanwhile are not chased.
 * With nothing to show, they still write an empty array.
 */
#include "debug_server/debug_server_freeze_export.h"

#include "core/exec_probes.h"
#include "debug/call_rings.h"
#include "debug/diag_hooks.h"
#include "debug/freeze_dump_out.h"
#include "debug/thread_traces.h"

namespace {

// First sequence number of the newest min(total, capacity, count) entries.
uint64_t newest_first(uint64_t total, uint64_t capacity, uint32_t count) {
  // The count is limited to what was written and what the ring holds, so the subtraction cannot go
  // below zero. With total 1000, capacity 256 and count 64 the walk starts at 936; with total 10
  // it starts at 0.
  uint64_t n = total < capacity ? total : capacity;
  if (count < n) n = count;
  return total - n;
}

}  // namespace

// Writes an empty array whatever count is asked for, so this section of the dump stays valid JSON.
void debug_server_freeze_dump_sio_pc_json(FreezeDumpFile* f, uint32_t) {
  if (f) freeze_dump_put(f, "[]");
}

void debug_server_freeze_dump_thread_trace_json(FreezeDumpFile* f, uint32_t count) {
  if (!f) return;
  const uint64_t total = diag_relaxed(g_thread_trace_seq);
  freeze_dump_put(f, "[");
  bool first = true;
  for (uint64_t seq = newest_first(total, kThreadTraceSize, count); seq < total; ++seq) {
    ThreadTraceRecord r;
    diag_relaxed_copy(&r, &g_thread_trace[seq % kThreadTraceSize], sizeof r);
    // The printed seq comes from the copied record, not from the loop counter, so it shows which
    // entry the slot really held.
    freeze_dump_printf(
        f,
        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
        "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\","
        "\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
        "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
        first ? "" : ",", (unsigned long long)r.seq, r.kind, thread_kind_name(r.kind), r.current_tcb, r.target_tcb,
        r.current_state, r.target_state, r.target_pc, r.func, r.store_pc, r.ra, r.sp, r.a0, r.a1, r.sr, r.epc,
        r.istat, r.imask, r.frame, r.in_exc);
    first = false;
  }
  freeze_dump_put(f, "]");
}

// Walks the restore ring the same way as the thread trace above, with its own counter and size;
// the two sequences are numbered independently.
void debug_server_freeze_dump_restore_trace_json(FreezeDumpFile* f, uint32_t count) {
  if (!f) return;
  const uint64_t total = diag_relaxed(g_restore_trace_seq);
  freeze_dump_put(f, "[");
  bool first = true;
  for (uint64_t seq = newest_first(total, kRestoreTraceSize, count); seq < total; ++seq) {
    RestoreTraceRecord r;
    diag_relaxed_copy(&r, &g_restore_trace[seq % kRestoreTraceSize], sizeof r);
    freeze_dump_printf(
        f,
        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
        first ? "" : ",", (unsigned long long)r.seq, r.kind, restore_kind_name(r.kind), r.jmp, r.target, r.cpu_pc,
        r.func, r.store_pc, r.byte_seq, r.ra, r.sp, r.sr, r.epc, r.istat, r.imask, r.frame, r.in_exc);
    first = false;
  }
  freeze_dump_put(f, "]");
}

void debug_server_freeze_dump_fn_entry_json(FreezeDumpFile* f, uint32_t count) {
  if (!f) return;
  // This ring is reached through a pointer that may be null. In that case the loop below starts at
  // total and the array stays empty.
  const FnEntryRecord* ring = __atomic_load_n(&g_fn_entry, __ATOMIC_RELAXED);
  const uint64_t total = diag_relaxed(g_fn_entry_seq);
  freeze_dump_put(f, "[");
  bool first = true;
  for (uint64_t seq = ring ? newest_first(total, kFnEntryRingSize, count) : total; seq < total; ++seq) {
    FnEntryRecord r;
    // Copied before the sequence test, so the test judges the same bytes that are printed.
    diag_relaxed_copy(&r, &ring[seq % kFnEntryRingSize], sizeof r);
    if (r.seq != seq) continue;  // the slot was overwritten under us
    freeze_dump_printf(f,
                       "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                       "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u}",
                       first ? "" : ",", (unsigned long long)r.seq, r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1,
                       r.frame);
    first = false;
  }
  freeze_dump_put(f, "]");
}

// The log is a single record rather than a ring, so at most the latest block is written, and count
// matters only as zero or not zero.
void debug_server_freeze_dump_dirty_block_json(FreezeDumpFile* f, uint32_t count) {
  if (!f) return;
  freeze_dump_put(f, "[");
  const uint64_t total = diag_relaxed(g_dirty_ram_block_log_seq);
  if (total && count) {
    DirtyBlockLogRecord r;
    diag_relaxed_copy(&r, &g_dirty_ram_block_log, sizeof r);
    // The counter is one past the last sequence number, so a count of 8 expects record 7. Any
    // other number means the copy does not belong to the counter just read, and it is left out.
    if (r.seq == total - 1) {
      freeze_dump_printf(f,
                         "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\","
                         "\"frame\":%u}",
                         (unsigned long long)r.seq, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.sp,
                         r.frame);
    }
  }
  freeze_dump_put(f, "]");
}

// Fills the exporter slots of the shared hook table; the frame history writer comes from
// debug_server_frames.cpp. The slots are assigned one by one, so a new exporter needs its own line
// here to be reached.
void debug_freeze_export_start(void) {
  DiagFreezeExporters& x = g_diag_hooks.freeze_exporters;
  x.wtrace_all = debug_server_freeze_dump_wtrace_all_json;
  x.wtrace = debug_server_freeze_dump_wtrace_json;
  x.frame_history = debug_server_freeze_dump_frame_history_json;
  x.sio_pc = debug_server_freeze_dump_sio_pc_json;
  x.thread_trace = debug_server_freeze_dump_thread_trace_json;
  x.restore_trace = debug_server_freeze_dump_restore_trace_json;
  x.fn_entry = debug_server_freeze_dump_fn_entry_json;
  x.dirty_block = debug_server_freeze_dump_dirty_block_json;
}
