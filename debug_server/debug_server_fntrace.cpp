// Commands about how guest code is entered and left: the function entry and
// exit rings, the call-focus ring, the dispatcher's function-entry trace, the
// dispatch counters and the unknown-dispatch ring.
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "debug/call_rings.h"
#include "debug/crash_trace.h"
#include "debug/fntrace.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"

namespace {


// The armed count the commands show: record-all, armed with 0xFFFFFFFF, is
// listed as that target so a client sees what it armed.
uint32_t armed_shown(void) { return fntrace_arm_count() + (fntrace_arm_record_all() ? 1u : 0u); }

// A list answer built in a buffer of its own; null after answering "oom".
char* answer_buffer(int id, size_t cap) {
  // The memory is not initialised, so callers put a terminator at the start before they add text.
  // On null the error is already answered and the caller must only return.
  char* buf = static_cast<char*>(malloc(cap));
  if (!buf) debug_send_error(id, "oom");
  return buf;
}

// Takes over the buffer from answer_buffer; the caller must not use it, or a DebugText built on
// it, afterwards.
void send_and_free(char* buf) {
  debug_server_send_line(buf);
  free(buf);
}

}  // namespace

// Returns 1 only if a value was read. An absent key and a malformed one both return 0, but the
// malformed one is also noted, so callers test debug_key_refused before they treat 0 as absent.
int trace_key_hex(const char* req, const char* key, uint32_t* out) {
  const int got = debug_get_hex(req, key, out);
  if (got < 0) debug_key_note_refused(key);
  return got > 0;
}

int trace_key_window(int id, const char* req, uint32_t* lo, uint32_t* hi) {
  // Both bounds are read into copies, because the caller may pass live globals, as cmd_fn_filter
  // does. If lo is good and hi is malformed, neither bound changes. An absent key keeps its
  // current bound.
  uint32_t new_lo = *lo, new_hi = *hi;
  trace_key_hex(req, "lo", &new_lo);
  trace_key_hex(req, "hi", &new_hi);
  if (debug_key_refused(id)) return 0;
  *lo = new_lo;
  *hi = new_hi;
  return 1;
}

// Same contract as trace_key_hex, for 64-bit numbers such as sequence numbers and frames.
int trace_key_u64(const char* req, const char* key, uint64_t* out) {
  const int got = debug_get_u64(req, key, out);
  if (got < 0) debug_key_note_refused(key);
  return got > 0;
}

void debug_fntrace_start(void) { call_rings_alloc(); }

// A single value and not a list: each call overwrites the one before.
void debug_server_log_call_entry_fn(uint32_t func) { g_psx_last_fn_entry = func; }
void debug_server_log_call_entry_cpu(CPUState*) {}

// Fills in defaults and then lets the request override them. It only notes malformed keys, so the
// caller has to check debug_key_refused before it uses the result, and it does not clip the
// sequence window to what the ring holds.
void fn_dump_parse(const char* req, uint64_t total, FnDumpKeys* out) {
  // The default window is the last 1048576 numbers: a total of 1048580 starts at 4. The test keeps
  // the unsigned subtraction from wrapping for smaller totals.
  out->seq_lo = total >= 1048576 ? total - 1048576 : 0;
  out->seq_hi = total;
  out->addr_lo = 0;
  out->addr_hi = 0xFFFFFFFFu;
  trace_key_u64(req, "seq_lo", &out->seq_lo);
  trace_key_u64(req, "seq_hi", &out->seq_hi);
  trace_key_hex(req, "addr_lo", &out->addr_lo);
  trace_key_hex(req, "addr_hi", &out->addr_hi);
  // This bound also fixes the largest answer buffer fn_ring_dump asks for.
  out->count = trace_clamp(json_get_int(req, "count", 256), 1, 2048);
}

// --- Function entry and exit rings -----------------------------------------

void cmd_fn_stats(int id, const char*) {
  // The totals go on counting after a ring is full; a total above its capacity means that the
  // oldest records have been overwritten.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,"
      "\"unmatched_returns\":%llu,\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,"
      "\"exit_capacity\":%llu,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,"
      "\"direct_seen\":%llu,\"direct_no_cpu\":%llu,\"direct_filtered\":%llu}\n",
      id, (unsigned long long)g_fn_entry_seq, (unsigned long long)g_fn_exit_seq, g_fn_stack_top,
      (unsigned long long)g_fn_unmatched_returns, (unsigned long long)g_fn_stack_overflows,
      (unsigned long long)g_fn_tail_calls, (unsigned long long)kFnEntryRingSize,
      (unsigned long long)kFnExitRingSize, g_fn_trace_filter_lo, g_fn_trace_filter_hi, g_fn_trace_active,
      (unsigned long long)g_fn_direct_seen, (unsigned long long)g_fn_direct_no_cpu,
      (unsigned long long)g_fn_direct_filtered);
}

void cmd_fn_clear(int id, const char*) {
  // Entry records carry an exit number and exit records an entry number, so both numberings
  // restart together. The records are not erased, but with totals of 0 the dumps list none of
  // them. The filter window and the active flag stay as they are.
  g_fn_entry_seq = g_fn_exit_seq = 0;
  g_fn_stack_top = 0;
  g_fn_unmatched_returns = g_fn_stack_overflows = g_fn_tail_calls = 0;
  g_fn_direct_seen = g_fn_direct_no_cpu = g_fn_direct_filtered = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_fn_disable(int id, const char*) {
  // Only the flag changes: the window and the records stay, and the rings can still be dumped.
  g_fn_trace_active = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

void cmd_fn_filter(int id, const char* req) {
  // On a malformed bound the error is already answered, and both the window and the active flag
  // are left alone.
  if (!trace_key_window(id, req, &g_fn_trace_filter_lo, &g_fn_trace_filter_hi)) return;
  // Setting a filter also switches tracing on, so a request without keys resumes it after
  // cmd_fn_disable with the window already set.
  g_fn_trace_active = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}\n", id,
                        g_fn_trace_filter_lo, g_fn_trace_filter_hi, 1);
}

// The format and FN_ENTRY_ARGS are one pair of eleven items in the same order. A field added to or
// moved in one must change in the other too, or the values land under the wrong names.
#define FN_ENTRY_FIELDS                                                                                    \
  "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\"," \
  "\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\""
// The argument is repeated eleven times without parentheses, so pass a plain name and no
// expression with side effects.
#define FN_ENTRY_ARGS(e) e.func, e.ra, e.a0, e.a1, e.a2, e.a3, e.t1, e.s0, e.s1, e.s2, e.s3

void cmd_fn_entry_tail(int id, const char* req) {
  if (!g_fn_entry) return debug_send_error(id, "not initialized");
  const int n = trace_clamp(json_get_int(req, "count", 64), 1, 256);
  // 512 bytes for each record and 256 for the text around them: a count of 64 gives 33024. The
  // loop stops once fewer than 512 bytes are left past its limit, so with a count of 1 the header
  // has to stay under 256 characters.
  const size_t cap = (size_t)n * 512 + 256;
  char* buf = answer_buffer(id, cap);
  if (!buf) return;
  DebugText t{buf, cap, 0};
  buf[0] = '\0';
  const uint64_t total = g_fn_entry_seq;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  // With a total of 100 and n of 64 the list starts at 36 and ends at 99. The next line moves the
  // start up if the ring no longer holds that far back.
  uint64_t start = total > (uint64_t)n ? total - (uint64_t)n : 0;
  if (total > kFnEntryRingSize && start < total - kFnEntryRingSize) start = total - kFnEntryRingSize;
  int emitted = 0;
  for (uint64_t seq = start; seq < total && t.len < cap - 512; seq++) {
    const FnEntryRecord& e = g_fn_entry[seq % kFnEntryRingSize];
    // A slot is shared by all numbers that are equal modulo the ring size. If it holds another
    // record than the one asked for, it is left out instead of being shown under the wrong number.
    if (e.seq != seq) continue;
    t.add("%s{\"seq\":%llu," FN_ENTRY_FIELDS ",\"frame\":%u}", emitted ? "," : "", (unsigned long long)seq,
          FN_ENTRY_ARGS(e), e.frame);
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  send_and_free(buf);
}

// Entry (exits 0) or exit records in a sequence and address window.
static void fn_ring_dump(int id, const char* req, bool exits) {
  // Each dump needs only its own ring, so the other one may be missing.
  if (exits ? !g_fn_exit : !g_fn_entry) return debug_send_error(id, "not initialized");
  const uint64_t total = exits ? g_fn_exit_seq : g_fn_entry_seq;
  const uint64_t ring = exits ? kFnExitRingSize : kFnEntryRingSize;
  FnDumpKeys k;
  fn_dump_parse(req, total, &k);
  // fn_dump_parse only notes bad keys; the check belongs here, before a buffer exists that would
  // have to be freed.
  if (debug_key_refused(id)) return;
  // Serves both as the share of the buffer for a record and as the space that must remain before
  // another is added. Entry records have more fields and so get more; 2048 of them need 1310976
  // bytes.
  const size_t per = exits ? 512 : 640;
  size_t cap = (size_t)k.count * per + 256;
  if (cap > 134217728) cap = 134217728;
  char* buf = answer_buffer(id, cap);
  if (!buf) return;
  DebugText t{buf, cap, 0};
  buf[0] = '\0';
  const uint64_t oldest = total >= ring ? total - ring : 0;
  // The window asked for is cut to what the ring holds. While nothing has been overwritten, a
  // total of 10 with seq_lo 4 and seq_hi 50 gives 4 to 9.
  const uint64_t lo = k.seq_lo > oldest ? k.seq_lo : oldest;
  const uint64_t hi = k.seq_hi < total ? k.seq_hi : total;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
        (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)lo, (unsigned long long)hi);
  int emitted = 0;
  // Runs from the oldest record up, and count limits the matches, not the records looked at. With
  // a long window the answer therefore holds its earliest matches, and a client can go on from the
  // last number plus one. Bounds that cross give an empty list.
  for (uint64_t seq = lo; lo < hi && seq < hi && emitted < k.count && t.len < cap - per; seq++) {
    if (exits) {
      const FnExitRecord& e = g_fn_exit[seq % ring];
      // The address window leaves out its upper end.
      if (e.func < k.addr_lo || e.func >= k.addr_hi) continue;
      t.add("%s{\"seq\":%llu,\"entry_seq\":%llu,\"func\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
            "\"depth\":%u,\"frame\":%u}",
            emitted ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.entry_seq, e.func, e.v0, e.v1,
            e.depth, e.frame);
    } else {
      const FnEntryRecord& e = g_fn_entry[seq % ring];
      if (e.func < k.addr_lo || e.func >= k.addr_hi) continue;
      t.add("%s{\"seq\":%llu," FN_ENTRY_FIELDS ",\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}", emitted ? "," : "",
            (unsigned long long)e.seq, FN_ENTRY_ARGS(e), e.depth, e.frame, (unsigned long long)e.exit_seq);
    }
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  send_and_free(buf);
}

void cmd_fn_entry_dump(int id, const char* req) { fn_ring_dump(id, req, false); }
void cmd_fn_exit_dump(int id, const char* req) { fn_ring_dump(id, req, true); }

// --- Call-focus ring --------------------------------------------------------

void cmd_call_focus_reset(int id, const char*) {
  // Only the counter restarts; old records stay in their slots. cmd_call_focus_dump does not show
  // them, because it stops at the new total and compares each slot's stored number.
  g_call_focus_seq = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_call_focus_stats(int id, const char*) {
  const uint64_t total = g_call_focus_seq;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}", id,
      (unsigned long long)total, (int)kCallFocusRingSize,
      (unsigned long long)(total >= kCallFocusRingSize ? total - kCallFocusRingSize : 0),
      (unsigned long long)(total ? total - 1 : 0));
}

void cmd_call_focus_dump(int id, const char* req) {
  if (!g_call_focus) return debug_send_error(id, "call_focus not initialized");
  const uint64_t total = g_call_focus_seq;
  // Never more than total, so the subtraction for oldest cannot wrap.
  const uint64_t available = total < kCallFocusRingSize ? total : (uint64_t)kCallFocusRingSize;
  const uint64_t oldest = total - available;
  uint64_t lo = oldest, hi = total;
  trace_key_u64(req, "seq_lo", &lo);
  trace_key_u64(req, "seq_hi", &hi);
  // Both ends are pulled into the range from oldest to total. They may still cross, which is
  // handled where steps is computed.
  lo = lo < oldest ? oldest : lo > total ? total : lo;
  hi = hi < oldest ? oldest : hi > total ? total : hi;
  uint32_t func_lo = 0, func_hi = 0xFFFFFFFFu, func = 0;
  // An exact func wins: it becomes a window one address wide, 0x80010000 to 0x80010001 for
  // example, and func_lo and func_hi are not read at all.
  if (trace_key_hex(req, "func", &func)) {
    func_lo = func;
    func_hi = func + 1;
  } else {
    trace_key_hex(req, "func_lo", &func_lo);
    trace_key_hex(req, "func_hi", &func_hi);
  }
  // The frame window includes both ends, unlike the func window, so the default upper bound covers
  // every 32-bit frame number.
  uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
  trace_key_u64(req, "frame_lo", &frame_lo);
  trace_key_u64(req, "frame_hi", &frame_hi);
  // One check for all the keys above, before the buffer is allocated.
  if (debug_key_refused(id)) return;
  const int count = trace_clamp(json_get_int(req, "count", 128), 1, 512);
  const int newest = json_get_int(req, "newest", 0);
  const size_t cap = (size_t)count * 1280 + 256;
  char* buf = answer_buffer(id, cap);
  if (!buf) return;
  DebugText t{buf, cap, 0};
  buf[0] = '\0';
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)oldest,
        (unsigned long long)lo, (unsigned long long)hi);
  int emitted = 0;
  // Crossed bounds give no steps; without the test the unsigned difference would be huge.
  const uint64_t steps = lo < hi ? hi - lo : 0;
  // The buffer has count * 1280 + 256 bytes, so stopping at count * 1280 - 1024 leaves 1280 for
  // the next record and the end. A field added to the format uses up part of that share.
  for (uint64_t i = 0; i < steps && emitted < count && t.len < (size_t)count * 1280 - 1024; i++) {
    // For lo 10 and hi 14, newest walks 13, 12, 11, 10 and the default walks 10, 11, 12, 13. With
    // a count of 2 the choice therefore decides which records are listed, not just their order.
    const uint64_t seq = newest ? hi - 1 - i : lo + i;
    const CallFocusRecord& r = g_call_focus[seq % kCallFocusRingSize];
    // The stored number must match first, since the slot may hold a record from another pass of
    // the ring.
    if (r.seq != seq || r.func < func_lo || r.func >= func_hi || r.frame < frame_lo || r.frame > frame_hi) continue;
    t.add("%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"sp\":\"0x%08X\","
          "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
          "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
          "\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\","
          "\"obj\":\"0x%08X\",\"obj10\":\"0x%08X\",\"obj14\":\"0x%08X\",\"obj18\":\"0x%08X\",\"obj30\":\"0x%08X\","
          "\"obj30_0\":%u,\"obj30_1\":%u,\"obj34\":%u,\"obj35\":%u,\"obj36\":%u,\"obj37\":%u,\"obj38\":%u,"
          "\"obj3c\":\"0x%08X\",\"obj40\":\"0x%08X\",\"obj44\":%u,\"obj45\":%u,\"obj46\":%u,\"obj49\":%u,"
          "\"obj4a\":%u,\"obj50\":%u,\"obje0\":%u,\"obje3\":%u,\"obje4\":%u,\"obje5\":%u,\"obje6\":%u,\"obje8\":%u,"
          "\"obje9\":%u,\"objea\":%u}",
          emitted ? "," : "", (unsigned long long)seq, r.func, r.ra, r.pc, r.frame, r.sp, r.v0, r.v1, r.a0, r.a1,
          r.a2, r.a3, r.t0, r.t1, r.s0, r.s1, r.s2, r.s3, r.stk10, r.stk14, r.stk18, r.stk20, r.stk40, r.obj,
          r.obj10, r.obj14, r.obj18, r.obj30, r.obj30_0, r.obj30_1, r.obj34, r.obj35, r.obj36, r.obj37, r.obj38,
          r.obj3c, r.obj40, r.obj44, r.obj45, r.obj46, r.obj49, r.obj4a, r.obj50, r.obje0, r.obje3, r.obje4,
          r.obje5, r.obje6, r.obje8, r.obje9, r.objea);
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  send_and_free(buf);
}

// --- Function-entry trace of the dispatcher ----------------------------------

void cmd_fntrace_arm(int id, const char* req) {
  uint32_t target = 0;
  const int got = trace_key_hex(req, "target", &target);
  // This has to come before the test for a missing target, because a malformed target also leaves
  // got at 0 and would be reported as missing.
  if (debug_key_refused(id)) return;
  if (!got) return debug_send_error(id, "missing target");
  // Target 0 is not an address to arm here but a request to clear, the same as
  // cmd_fntrace_arm_clear.
  if (target == 0) {
    fntrace_arm_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    return;
  }
  // The cast keeps the bits, so 0xFFFFFFFF arrives as -1. The count in the answer is read after
  // arming and includes this request's effect.
  fntrace_arm((int)target);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target, armed_shown());
}

void cmd_fntrace_arm_clear(int id, const char*) {
  fntrace_arm_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_fntrace_armed(int id, const char*) {
  char* buf = answer_buffer(id, 2048);
  if (!buf) return;
  DebugText t{buf, 2048, 0};
  buf[0] = '\0';
  t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, armed_shown());
  const uint32_t n = fntrace_arm_count();
  for (uint32_t i = 0; i < n; i++) t.add("%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
  // Record-all is not among the targets that fntrace_arm_get lists, yet armed_shown counts it.
  // Adding it by hand keeps the list as long as the count says.
  if (fntrace_arm_record_all()) t.add("%s\"0x%08X\"", n ? "," : "", 0xFFFFFFFFu);
  t.add("]}");
  send_and_free(buf);
}

void cmd_fntrace_clear(int id, const char*) {
  fntrace_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_fntrace_dump(int id, const char* req) {
  const uint64_t total = g_fntrace_seq;
  const uint64_t available = total < kFntraceRingSize ? total : (uint64_t)kFntraceRingSize;
  uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
  trace_key_hex(req, "target_lo", &target_lo);
  trace_key_hex(req, "target_hi", &target_hi);
  uint64_t given_lo = 0, given_hi = 0;
  // Whether a key was given matters here, not just its value: either sequence key turns the dump
  // from newest first into a range read oldest first.
  const bool has_lo = trace_key_u64(req, "seq_lo", &given_lo);
  const bool has_hi = trace_key_u64(req, "seq_hi", &given_hi);
  if (debug_key_refused(id)) return;
  const int count = trace_clamp(json_get_int(req, "count", 256), 1, (int)kFntraceRingSize);
  const size_t cap = 4194304;
  char* buf = answer_buffer(id, cap);
  if (!buf) return;
  DebugText t{buf, cap, 0};
  buf[0] = '\0';
  const bool range = has_lo || has_hi;
  uint64_t lo = 0, hi = 0;
  if (range) {
    // An absent seq_hi, a 0 and a value beyond the end all mean up to the newest record.
    hi = (!has_hi || given_hi == 0 || given_hi > total) ? total : given_hi;
    // The lower end cannot go below the oldest record held, and the next line keeps it from
    // passing hi, so hi - lo cannot wrap. With a total of 500, seq_lo 480 and seq_hi 490 give 10
    // steps, and seq_lo 600 gives none.
    lo = given_lo > total - available ? given_lo : total - available;
    if (lo > hi) lo = hi;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)lo,
        (unsigned long long)hi, target_lo, target_hi, armed_shown());
  const uint64_t steps = range ? hi - lo : available;
  int emitted = 0;
  // The limit is 256 bytes below the buffer's size. count may be as large as the ring, so the text
  // limit can end the list first; emitted tells how many records were written.
  for (uint64_t i = 0; i < steps && emitted < count && t.len <= 4194048; i++) {
    // Without a range the walk goes back from the newest record, and seq_lo and seq_hi are shown
    // as 0 in the answer.
    const uint64_t seq = range ? lo + i : total - 1 - i;
    const FntraceEntry& e = g_fntrace_ring[seq % kFntraceRingSize];
    if (e.pc < target_lo || e.pc >= target_hi) continue;
    t.add("%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
          "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
          emitted ? "," : "", (unsigned long long)seq, e.pc, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3, e.sp, e.frame);
    emitted++;
  }
  t.add("],\"emitted\":%d}\n", emitted);
  send_and_free(buf);
}

// --- Dispatch ---------------------------------------------------------------

void cmd_dispatch_tail(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[", id, 0ull, 0);
  debug_server_send_line("]}\n");
}

void cmd_dispatch_check(int id, const char* req) {
  uint64_t addr64 = 0;
  trace_key_u64(req, "addr", &addr64);
  if (debug_key_refused(id)) return;
  const uint32_t addr = (uint32_t)addr64;
  bool found = false;
  // The table is open-addressed: start at the word address modulo the table size and step by one
  // slot, wrapping at the end. Whatever fills the table has to use the same start and step, or
  // addresses in it would not be found.
  uint32_t slot = (addr >> 2) % kDispatchUniqueSlots;
  // The bound ends the search in a full table, where no empty slot would stop it.
  for (uint32_t probe = 0; probe < kDispatchUniqueSlots; probe++) {
    const uint32_t v = g_dispatch_unique[slot];
    if (v == addr) {
      // 0 marks an empty slot, so address 0 matches the first empty slot it meets and must still
      // be answered as not found.
      found = v != 0;
      break;
    }
    // An empty slot ends the probe chain: the address would have been stored here at the latest.
    if (v == 0) break;
    slot = (slot + 1) % kDispatchUniqueSlots;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}\n", id, addr,
                        found ? "true" : "false", 0ull);
}

void cmd_dispatch_stats(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d}", id,
                        (unsigned long long)g_dispatch_static_hits,
                        (unsigned long long)crash_trace_unknown_seq_get(), (int)crash_trace_unknown_unique_count());
}

void cmd_unknown_dispatch_log(int id, const char* req) {
  const size_t cap = 2097152;
  char* buf = answer_buffer(id, cap);
  if (!buf) return;
  DebugText t{buf, cap, 0};
  buf[0] = '\0';
  const uint64_t total = crash_trace_unknown_seq_get();
  const uint64_t held = total < kUnknownRingSize ? total : (uint64_t)kUnknownRingSize;
  const int tail = json_get_int(req, "tail", 0);
  // Chooses between two answers. A tail of 1 or more lists the newest records, oldest first, and
  // leaves the counts alone; anything else gives a summary by target, which uses up the table's
  // counts and has to rebuild them.
  if (tail >= 1) {
    const uint64_t n = tail < (int)kUnknownRingSize ? (uint64_t)tail : (uint64_t)kUnknownRingSize;
    // Cut first to the ring's size and then to the records held, so total - shown cannot wrap.
    const uint64_t shown = n < held ? n : held;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[", id,
          (unsigned long long)total, (int)crash_trace_unknown_unique_count(), (int)shown);
    for (uint64_t seq = total - shown; seq < total && t.len <= 2096896; seq++) {
      UnknownDispatchEntry e;
      crash_trace_unknown_get(&e, (uint32_t)(seq % kUnknownRingSize));
      t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"frame\":%u}",
            seq == total - shown ? "" : ",", (unsigned long long)e.seq, e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
    }
    t.add("]}\n");
    send_and_free(buf);
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id, (unsigned long long)total,
        (int)crash_trace_unknown_unique_count());
  // Picks the largest count left on each pass, up to 200 targets: counts of 5, 9 and 2 are listed
  // as 9, 5, 2. On a tie the lower slot comes first, because a later one has to be strictly
  // larger.
  for (int listed = 0; listed < 200; listed++) {
    UnknownTargetSlot* best = nullptr;
    for (uint32_t s = 0; s < kUnknownUniqueSlots; s++) {
      UnknownTargetSlot* slot = crash_trace_unknown_unique_slot(s);
      if (slot->target != 0 && slot->hits > 0 && (!best || slot->hits > best->hits)) best = slot;
    }
    if (!best || t.len > 2097024) break;
    t.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", listed ? "," : "", best->target,
          (unsigned long long)best->hits);
    // Takes the target out of the next passes. This destroys the count it just listed, which is
    // why the table is rebuilt after the loop.
    best->hits = 0;
  }
  // The table is left holding the counts of the ring's window.
  crash_trace_unknown_unique_clear();
  // Counts the records still in the ring again, oldest first. Hits whose records have been
  // overwritten are gone from the table afterwards, so a later summary can show smaller counts
  // than this one.
  for (uint64_t seq = total - held; seq < total; seq++) {
    UnknownDispatchEntry e;
    crash_trace_unknown_get(&e, (uint32_t)(seq % kUnknownRingSize));
    crash_trace_unknown_unique_count_target(e.phys);
  }
  t.add("]}\n");
  send_and_free(buf);
}
