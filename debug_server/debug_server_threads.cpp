// Commands about guest threads and exception exits: the thread-switch,
// restore and saved-register traces, the core's thread-context ring and the
// stack-domain ring of the dispatcher.
#include <cstdlib>
#include <cstring>

#include "core/psx_tcb.h"
#include "debug/fntrace.h"
#include "debug/thread_traces.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"

namespace {

uint64_t min_u64(uint64_t a, uint64_t b) { return a < b ? a : b; }
// Needs lo <= hi. The callers pass oldest and total, which always satisfy that because oldest is
// total minus a part of it.
uint64_t clamp_u64(uint64_t v, uint64_t lo, uint64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Appends one object, with the kind both as a number and as its name. The caller passes first for
// the first object actually written, which drops the leading comma.
void add_restore_entry(DebugText* t, const RestoreTraceRecord& r, bool first) {
  t->add("%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
         "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
         "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
         "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
         "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
         first ? "" : ",", (unsigned long long)r.seq, r.kind, restore_kind_name(r.kind), r.jmp, r.target, r.cpu_pc,
         r.func, r.store_pc, r.byte_seq, r.ra, r.sp, r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.s0, r.s1, r.sr, r.epc,
         r.istat, r.imask, r.frame, (unsigned)r.in_exc);
}

// The yield functions sreg_trace_find looks for with "yield_only".
bool is_yield_func(uint32_t func) { return func == 0x800171D4u || func == 0x800223E0u || func == 0x8005B40Cu; }

}  // namespace

// --- Thread-switch trace ----------------------------------------------------

void cmd_thread_trace(int id, const char* req) {
  const uint64_t total = g_thread_trace_seq;
  // The counter runs on past the ring size, so the records held are those from oldest up to total
  // - 1. A counter five past the ring size gives oldest = 5.
  const uint64_t held = min_u64(total, kThreadTraceSize);
  const uint64_t oldest = total - held;
  const int count = trace_clamp(json_get_int(req, "count", 200), 0, 2048);
  uint64_t limit = min_u64(held, (uint64_t)count);
  const int newest = json_get_int(req, "newest", 0);
  uint64_t seq_lo = 0;
  const bool has_lo = trace_key_u64(req, "seq_lo", &seq_lo);
  uint64_t start;
  if (has_lo) {
    // With oldest 100, total 500 and count 200, seq_lo 450 starts at 450 and cuts limit to 50. A
    // seq_lo of 20 is raised to 100, and one of 900 becomes 500, which lists nothing.
    start = clamp_u64(seq_lo, oldest, total);
    limit = min_u64(limit, total - start);
  } else {
    start = total - limit;
  }
  uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu, kind = 0, cur = 0, tgt = 0, tcb = 0;
  trace_key_u64(req, "frame_lo", &frame_lo);
  trace_key_u64(req, "frame_hi", &frame_hi);
  const bool has_kind = trace_key_u64(req, "kind", &kind);
  const bool has_cur = trace_key_u64(req, "current_tcb", &cur);
  const bool has_tgt = trace_key_u64(req, "target_tcb", &tgt);
  const bool has_tcb = trace_key_u64(req, "tcb", &tcb);
  // Stands after the last trace_key read and before any output, so a refused key ends the command
  // before a listing is begun. A new filter key should be read above it.
  if (debug_key_refused(id)) return;
  // A frame range equal to the defaults counts as no filter, even if sent. The has_ flags matter
  // for the others, since 0 is a value a client may search for.
  const bool filtered = has_kind || has_cur || has_tgt || has_tcb || frame_lo != 0 || frame_hi != 0xFFFFFFFFu;
  // A filtered listing counts matching records from the oldest held one.
  if (filtered && !has_lo) start = oldest;
  DebugText t;
  if (!debug_text_open(id, &t, (size_t)limit * 1152 + 256, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)held);
  uint64_t emitted = 0;
  // With newest, start is the floor of a walk down from total - 1: total 500, seq_lo 300 and count
  // 50 list 499 down to 450.
  const uint64_t lowest = start > oldest ? start : oldest;
  const uint64_t steps = newest ? (total > lowest ? total - lowest : 0) : total - start;
  // limit counts the records written, not those visited, so a filtered walk goes on past records
  // that do not match.
  for (uint64_t i = 0; i < steps && emitted < limit; i++) {
    const uint64_t seq = newest ? total - 1 - i : start + i;
    const ThreadTraceRecord& r = g_thread_trace[seq % kThreadTraceSize];
    if (r.frame < frame_lo || r.frame > frame_hi) continue;
    if ((has_kind && r.kind != kind) || (has_cur && r.current_tcb != cur) || (has_tgt && r.target_tcb != tgt))
      continue;
    // tcb matches on either side of the switch, while current_tcb and target_tcb each test one
    // side. All the filters given must hold together.
    if (has_tcb && r.current_tcb != tcb && r.target_tcb != tcb) continue;
    // Stops once fewer than 1152 bytes of the requested size are left. The subtraction cannot
    // wrap, because the loop body runs only with limit at least 1.
    if (t.len > limit * 1152 - 896) break;
    // append_thread_entry works on the raw buffer and returns the new length, which has to be
    // stored back for the next add to continue there.
    t.len = append_thread_entry(t.buf, t.len, t.cap, &r, emitted == 0);
    emitted++;
  }
  t.add("],\"emitted\":%d,\"oldest_seq\":%llu}", (int)emitted, (unsigned long long)oldest);
  debug_text_send(&t);
}

// Resets the counter alone. held is derived from it, so the old records drop out of reach and new
// ones are numbered from 0.
void cmd_thread_trace_clear(int id, const char*) {
  g_thread_trace_seq = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// --- Restore trace ----------------------------------------------------------

void cmd_restore_trace(int id, const char* req) {
  const uint64_t total = g_restore_trace_seq;
  const uint64_t held = min_u64(total, kRestoreTraceSize);
  const uint64_t shown = min_u64((uint64_t)trace_clamp(json_get_int(req, "count", 200), 0, 65536), held);
  DebugText t;
  if (!debug_text_open(id, &t, (size_t)shown * 512 + 256, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)held);
  // Goes on only while at least 512 bytes of the requested size remain. With shown 0 the loop does
  // not run and the list is empty.
  for (uint64_t seq = total - shown; seq < total && t.len + 256 <= shown * 512; seq++)
    add_restore_entry(&t, g_restore_trace[seq % kRestoreTraceSize], seq == total - shown);
  t.add("]}");
  debug_text_send(&t);
}

// Searches by byte_seq instead of by sequence number, so it scans all the held records and lists
// matches in recording order, several for one byte_seq if they exist.
void cmd_restore_trace_window(int id, const char* req) {
  const int byte_seq = json_get_int(req, "byte_seq", -1);
  if (byte_seq < 0) return debug_send_error(id, "missing byte_seq");
  const int before = json_get_int(req, "before", 8);
  const int after = json_get_int(req, "after", 16);
  // Worked out signed so that a window reaching below 0 can be cut there: byte_seq 5 with before 8
  // gives -3 and becomes 0. Both ends are included, so byte_seq 100 with the defaults covers 92 to
  // 116.
  const int64_t lo_signed = (int64_t)byte_seq - (before > 0 ? before : 0);
  const uint64_t lo = lo_signed > 0 ? (uint64_t)lo_signed : 0;
  const uint64_t hi = (uint64_t)byte_seq + (uint64_t)(after > 0 ? after : 0);
  const uint64_t total = g_restore_trace_seq;
  const uint64_t held = min_u64(total, kRestoreTraceSize);
  DebugText t;
  if (!debug_text_open(id, &t, 4194304, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
        (unsigned long long)total, (unsigned long long)held, byte_seq);
  int emitted = 0;
  // The number of matches is not known ahead, so the buffer is a fixed 4 MB. The limit is 512
  // bytes below its size, and a very long list ends early there.
  for (uint64_t seq = total - held; seq < total && t.len <= 4193792; seq++) {
    const RestoreTraceRecord& r = g_restore_trace[seq % kRestoreTraceSize];
    if (r.byte_seq < lo || r.byte_seq > hi) continue;
    add_restore_entry(&t, r, emitted == 0);
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

void cmd_restore_trace_clear(int id, const char*) {
  g_restore_trace_seq = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// --- Saved-register trace ---------------------------------------------------

void cmd_sreg_trace_stats(int id, const char*) {
  const uint64_t total = g_sreg_trace_seq;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id,
                        (unsigned long long)total, (unsigned long long)min_u64(total, kSregTraceSize),
                        (unsigned)kSregTraceSize);
}

void cmd_sreg_trace_dump(int id, const char* req) {
  const uint64_t total = g_sreg_trace_seq;
  const uint64_t held = min_u64(total, kSregTraceSize);
  const uint64_t oldest = total - held;
  const int count = trace_clamp(json_get_int(req, "count", 256), 1, 4096);
  const int newest = json_get_int(req, "newest", 0);
  uint64_t seq_lo = 0;
  const bool has_lo = trace_key_u64(req, "seq_lo", &seq_lo);
  // Without seq_lo the listing starts count records before the end, but never before oldest. The
  // test against total comes first because total - count would wrap on a short trace: total 100
  // with count 256 starts at oldest.
  uint64_t start = has_lo ? clamp_u64(seq_lo, oldest, total)
                          : ((uint64_t)count >= total ? oldest : (total - count > oldest ? total - count : oldest));
  uint32_t tcb = 0, func_lo = 0, func_hi = 0xFFFFFFFFu;
  const bool has_tcb = trace_key_hex(req, "tcb", &tcb);
  trace_key_hex(req, "func_lo", &func_lo);
  trace_key_hex(req, "func_hi", &func_hi);
  uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
  trace_key_u64(req, "frame_lo", &frame_lo);
  trace_key_u64(req, "frame_hi", &frame_hi);
  if (debug_key_refused(id)) return;
  const bool filtered = has_tcb || func_lo != 0 || frame_lo != 0 || func_hi != 0xFFFFFFFFu || frame_hi != 0xFFFFFFFFu;
  // With a filter, the last count records might hold no match, so the search covers everything
  // held. An explicit seq_lo still wins.
  if (filtered && !has_lo) start = oldest;
  // Sized by count, not by the records held, so the largest count of 4096 asks for a little over 4
  // MB.
  const size_t cap = (size_t)count * 1024 + 256;
  DebugText t;
  if (!debug_text_open(id, &t, cap, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[", id,
        (unsigned long long)total, (unsigned long long)held, (unsigned long long)oldest);
  int emitted = 0;
  const uint64_t steps = total - start;
  // count is at least 1, so the length limit cannot wrap; it leaves more than 1024 bytes of the
  // requested size for the next record and the tail.
  for (uint64_t i = 0; i < steps && emitted < count && t.len < (size_t)count * 1024 - 768; i++) {
    const uint64_t seq = newest ? total - 1 - i : start + i;
    const SregTraceRecord& r = g_sreg_trace[seq % kSregTraceSize];
    // A slot whose own number differs from the expected one holds another record and is skipped.
    // func_hi is exclusive and frame_hi inclusive: equal func bounds match nothing, while equal
    // frame bounds select that one frame.
    if (r.seq != seq || (has_tcb && r.tcb != tcb) || r.func < func_lo || r.func >= func_hi || r.frame < frame_lo ||
        r.frame > frame_hi)
      continue;
    t.add("%s{\"seq\":%llu,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
          "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\","
          "\"s6\":\"0x%08X\",\"s7\":\"0x%08X\",\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\",\"prev_s2\":\"0x%08X\","
          "\"prev_s3\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
          "\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\","
          "\"stk28\":\"0x%08X\",\"stk40\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\","
          "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"frame\":%u,\"reason\":%u}",
          emitted ? "," : "", (unsigned long long)seq, r.tcb, r.func, r.ra, r.sp, r.s0, r.s1, r.s2, r.s3, r.s4, r.s5,
          r.s6, r.s7, r.prev_s0, r.prev_s1, r.prev_s2, r.prev_s3, r.a0, r.a1, r.a2, r.a3, r.stk10, r.stk14, r.stk18,
          r.stk1c, r.stk20, r.stk28, r.stk40, r.task_ptr, r.task_state, r.task_mode, r.task_submode, r.frame,
          (unsigned)r.reason);
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

// Finds one record, then lists its neighbours. By default the match must be in a yield function
// with s0 and s1 both zero; sending zero or yield_only as 0 drops that condition.
void cmd_sreg_trace_find(int id, const char* req) {
  uint32_t tcb = 0;
  const bool has_tcb = trace_key_hex(req, "tcb", &tcb);
  uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
  trace_key_u64(req, "frame_lo", &frame_lo);
  trace_key_u64(req, "frame_hi", &frame_hi);
  if (debug_key_refused(id)) return;
  const uint64_t total = g_sreg_trace_seq;
  // This short answer leaves out available and oldest_seq, so a client must not count on them when
  // total is 0.
  if (total == 0) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
    return;
  }
  const uint64_t held = min_u64(total, kSregTraceSize);
  const uint64_t oldest = total - held;
  const int zero = json_get_int(req, "zero", 1);
  const int yield_only = json_get_int(req, "yield_only", 1);
  const int newest = json_get_int(req, "newest", 0);
  const int window = trace_clamp(json_get_int(req, "window", 24), 0, 80);
  bool found = false;
  uint64_t m = 0;
  // Stops at the first match in the chosen direction: the earliest one held, or the latest with
  // newest set.
  for (uint64_t i = 0; i < held && !found; i++) {
    const uint64_t seq = newest ? total - 1 - i : oldest + i;
    const SregTraceRecord& r = g_sreg_trace[seq % kSregTraceSize];
    if (r.seq != seq || (has_tcb && r.tcb != tcb) || r.frame < frame_lo || r.frame > frame_hi) continue;
    if ((yield_only && !is_yield_func(r.func)) || (zero && (r.s0 != 0 || r.s1 != 0))) continue;
    found = true;
    m = seq;
  }
  // Room for the match and window records on each side, 640 characters apiece: the default 24
  // makes 49 records and 31360 characters.
  const size_t span = (size_t)(2 * window + 1) * 640;
  DebugText t;
  if (!debug_text_open(id, &t, span + 512, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"found\":%s", id,
        (unsigned long long)total, (unsigned long long)held, (unsigned long long)oldest, found ? "true" : "false");
  if (!found) {
    t.add(",\"entries\":[]}");
    debug_text_send(&t);
    return;
  }
  const SregTraceRecord& match = g_sreg_trace[m % kSregTraceSize];
  t.add(",\"match_seq\":%llu,\"match_frame\":%u,\"entries\":[", (unsigned long long)m, match.frame);
  // Compared by adding to oldest, since m - window could wrap. With oldest 100 and window 24, a
  // match at 110 starts at 100 and one at 300 starts at 276. to is exclusive, so the latter ends
  // with 324 unless total comes first.
  const uint64_t from = m >= oldest + (uint64_t)window ? m - (uint64_t)window : oldest;
  const uint64_t to = min_u64(m + (uint64_t)window + 1, total);
  int emitted = 0;
  for (uint64_t seq = from; seq < to && t.len < span - 128; seq++) {
    const SregTraceRecord& r = g_sreg_trace[seq % kSregTraceSize];
    // Only the tcb filter applies to the neighbours. Frame range, zero and yield_only chose the
    // match, and the records around it are shown whether they meet them or not.
    if (r.seq != seq || (has_tcb && r.tcb != tcb)) continue;
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
          "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"prev_s0\":\"0x%08X\","
          "\"prev_s1\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\","
          "\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\","
          "\"reason\":%u}",
          emitted ? "," : "", (unsigned long long)seq, r.frame, r.tcb, r.func, r.ra, r.sp, r.s0, r.s1, r.s2, r.s3,
          r.prev_s0, r.prev_s1, r.stk10, r.stk14, r.stk18, r.stk1c, r.stk20, r.stk40, r.task_state, r.task_mode,
          (unsigned)r.reason);
    emitted++;
  }
  t.add("]}");
  debug_text_send(&t);
}

// Zeroes g_sreg_last as well as the counter, unlike the other clears here, so nothing from before
// the clear stays in that table.
void cmd_sreg_trace_clear(int id, const char*) {
  memset(g_sreg_last, 0, sizeof g_sreg_last);
  g_sreg_trace_seq = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// --- Thread contexts and stack domains ------------------------------------------

void cmd_thread_ctx_ring(int id, const char* req) {
  const uint64_t total = g_thread_ctx_ring_seq;
  const uint64_t held = min_u64(total, PSX_THREAD_CTX_RING_SIZE);
  const uint64_t shown = min_u64(held, (uint64_t)trace_clamp(json_get_int(req, "count", 64), 0, 256));
  DebugText t;
  if (!debug_text_open(id, &t, (size_t)shown * 240 + 256, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)held);
  for (uint64_t seq = total - shown; seq < total; seq++) {
    const PsxThreadCtxEntry& e = g_thread_ctx_ring[seq % PSX_THREAD_CTX_RING_SIZE];
    // Any nonzero kind is shown as a restore, and 0 as a save.
    t.add("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
          seq == total - shown ? "" : ",", e.seq, e.frame, e.kind ? "restore" : "save", e.tcb, e.resume_pc, e.sp,
          e.ra, e.sr, e.epc);
  }
  t.add("]}\n");
  debug_text_send(&t);
}

// Lists the latest stack-domain records, oldest first. count is at least 1, but shown is still 0
// on an empty ring, which gives an empty list. The answer has no available key.
void cmd_sp_ring(int id, const char* req) {
  const uint64_t total = g_spdom_seq;
  const uint64_t count = (uint64_t)trace_clamp(json_get_int(req, "count", 64), 1, 512);
  const uint64_t shown = min_u64(min_u64(total, kSpDomainRingSize), count);
  DebugText t;
  if (!debug_text_open(id, &t, (size_t)shown * 200 + 256, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  for (uint64_t seq = total - shown; seq < total && t.len < shown * 200; seq++) {
    const SpDomainEntry& e = g_spdom_ring[seq % kSpDomainRingSize];
    // new_sp is the entry's sp field and target is its pc field. An entry takes at most about 180
    // characters, within the 200 allotted.
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
          seq == total - shown ? "" : ",", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame,
          e.prev_sp, e.sp, e.pc, e.ra, e.tcb);
  }
  t.add("]}");
  debug_text_send(&t);
}
