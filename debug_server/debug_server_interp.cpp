// Interpreter and dirty-RAM commands: run counters, the per-entry table and
// the page bitmaps, the last unsupported instruction, the three one-record
// logs (also as files inside the working folder), the instruction-log freeze
// and the watch windows whose values these commands set and report.
#include <cstdio>
#include <cstring>

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/exec_probes.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"

namespace {

// Answers debug commands about the dirty-RAM interpreter from globals that the interpreter shares
// with these handlers. A handler takes the request id and text, reads its optional keys, changes a
// watch or freeze setting if asked, and sends one JSON line built in a DebugText or by
// debug_server_send_fmt. Hex keys are read into locals and checked with debug_key_refused before a
// global is set, so a refused request leaves the settings as they were; the gate command instead
// hands its globals to trace_key_window. Arming a watch also clears its valid flag, which tells a
// fresh capture from an old one.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// A key that holds an unsigned 32-bit hex number; anything else counts as absent.

void add_regs(DebugText& t, const uint32_t* gpr) {
  // The index is the MIPS register number, so gpr must hold 32 words in hardware order. The whole
  // list comes to 577 characters, well inside the 2048-byte buffers of its callers.
  for (int i = 0; i < 32; i++) t.add("%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], gpr[i]);
}

// A bitmap list: words of get(i) for i below 16, stopping after the word
// that takes the length past limit.
void add_words(DebugText& t, uint32_t (*get)(uint32_t), size_t limit) {
  // One count serves all three bitmaps, so each getter passed in has to accept the indexes below
  // dirty_ram_get_bitmap_word_count().
  const uint32_t n = dirty_ram_get_bitmap_word_count();
  for (uint32_t i = 0; i < n; i++) {
    t.add("%s\"0x%08X\"", i ? "," : "", get(i));
    // Tested after the word is added, so a list can pass limit by one entry of up to 13
    // characters. The comma goes before an entry, so stopping here leaves no dangling one.
    if (t.len > limit) break;
  }
}

void add_insn_record(DebugText& t, const DirtyInsnLogRecord& r, bool full) {
  t.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
        "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
        "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
        "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"",
        (unsigned long long)r.seq, r.pc, r.insn, r.next_pc, r.target, r.before_s0, r.after_s0, r.sp, r.ra, r.v0,
        r.v1, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.t2);
  // The list answer asks for these extra registers and task fields; the file dump passes false and
  // leaves them out.
  if (full) {
    t.add(",\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\","
          "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\"",
          r.at, r.k0, r.k1, r.current_tcb, r.task_ptr, r.task_mode, r.task_submode);
  }
  t.add(",\"frame\":%u,\"transferred\":%u}", r.frame, (unsigned)r.transferred);
}

// The list answers and the file put the block record's registers in
// different orders.
void add_block_record(DebugText& t, const DirtyBlockLogRecord& r, bool sp_before_t) {
  t.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
        "\"a3\":\"0x%08X\"",
        (unsigned long long)r.seq, r.target, r.ra, r.a0, r.a1, r.a2, r.a3);
  // With sp_before_t the order is a3, sp, t0, t1, t2; without it sp follows t2. The two tests are
  // opposites, so sp is written exactly once.
  if (sp_before_t) t.add(",\"sp\":\"0x%08X\"", r.sp);
  t.add(",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"", r.t0, r.t1, r.t2);
  if (!sp_before_t) t.add(",\"sp\":\"0x%08X\"", r.sp);
  t.add(",\"frame\":%u}", r.frame);
}

// The flow and block lists: the held record (written by add_record) is
// listed when one was logged and its target lies in [target_lo, target_hi).
void send_target_log(int id, const char* req, uint64_t total, uint32_t target, void (*add_record)(DebugText&)) {
  // Without keys the window is 0 up to but not including 0xFFFFFFFF, because target_hi is
  // exclusive.
  uint32_t lo = 0, hi = 0xFFFFFFFFu;
  trace_key_hex(req, "target_lo", &lo);
  trace_key_hex(req, "target_hi", &hi);
  // One check covers both keys, and it comes before the buffer is touched.
  if (debug_key_refused(id)) return;
  // Shared by the flow and block commands and rebuilt from the start on each call.
  static char buf[1024];
  DebugText t{buf, sizeof buf, 0};
  // total is the running sequence number while just the newest record is held: after 5000 logged
  // records the answer says total 5000, available 1.
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\","
        "\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)(total ? 1 : 0), lo, hi);
  // A total of 0 means nothing has been logged, so the record's fields are not looked at. For one
  // exact target T, ask for target_lo T and target_hi T+1.
  const bool listed = total && target >= lo && target < hi;
  if (listed) add_record(t);
  t.add("],\"emitted\":%d}\n", listed ? 1 : 0);
  debug_server_send_line(buf);
}

// Writes "[", the held record when present, "]\n" to path; a file that cannot
// be written whole is removed. 1 when written.
int write_log_file(int id, const char* path, const char* body) {
  // Mode "w" empties an existing file at once, so a later failure loses the earlier dump as well.
  FILE* f = fopen(path, "w");
  if (!f) {
    debug_send_error(id, "open failed");
    return 0;
  }
  // fputs may only fill the stdio buffer, and a full disk can then show up first in fclose, so
  // both results count. fclose stands first in the condition so that the file is closed even when
  // fputs has failed.
  const bool wrote = fputs(body, f) >= 0;
  if (fclose(f) != 0 || !wrote) {
    // Removed after closing, so that no truncated JSON stays behind for a reader to pick up.
    remove(path);
    debug_send_error(id, "write failed");
    return 0;
  }
  return 1;
}

void dump_log_file(int id, const char* req, const char* fallback, bool block_log) {
  char path[512];
  if (!debug_require_path(id, req, "path", fallback, path, sizeof path)) return;
  static char body[1024];
  DebugText t{body, sizeof body, 0};
  const uint64_t total = block_log ? g_dirty_ram_block_log_seq : g_dirty_ram_insn_log_seq;
  t.add("[");
  // An empty log is not an error: the file then holds just "[]" and a newline, and the answer
  // reports 0 entries.
  if (total) {
    if (block_log) {
      add_block_record(t, g_dirty_ram_block_log, false);
    } else {
      add_insn_record(t, g_dirty_ram_insn_log, false);
    }
  }
  t.add("]\n");
  // write_log_file has already sent the error answer, so a second one must not follow.
  if (!write_log_file(id, path, body)) return;
  char shown[1024];
  // The path goes inside a JSON string, where a raw backslash or quote would break the answer.
  json_escape_string(shown, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, shown, total ? 1 : 0);
}

}  // namespace

void cmd_dirty_ram_stats(int id, const char*) {
  static char buf[32768];
  DebugText t{buf, sizeof buf, 0};
  t.add("{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
        "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
        id, (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
        (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_guard_yields,
        (unsigned long long)g_dirty_ram_native_handoffs, dirty_ram_get_bitmap());
  // Table entries can be skipped, so the loop index cannot tell whether a comma is due.
  bool first = true;
  for (const DirtyRamPcEntry& e : g_dirty_ram_pc_table) {
    // A zero offset counts as an unused slot, and entries without dispatches are left out to save
    // room.
    if (!e.offset || !e.dispatches) continue;
    // The JSON names differ from the fields: hits carries dispatches, and entries carries
    // noncontinuations.
    t.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu}", first ? "" : ",", e.offset,
          (unsigned long long)e.dispatches, (unsigned long long)e.insns, (unsigned long long)e.noncontinuations);
    first = false;
    // Ends the table once 30720 of the 32768 bytes are used, which leaves about 2 KB for the
    // bitmaps and text counters that follow.
    if (t.len > 30719) break;
  }
  t.add("],\"dirty_bitmap_words\":[");
  add_words(t, dirty_ram_get_bitmap_word, 32703);
  uint64_t mismatches = 0;
  // Filled by position: range, length, mismatch address, live value, reference value, in the order
  // the answer prints them. The zeros stand if the call leaves an element alone.
  uint32_t last[5] = {};
  dirty_ram_text_exact_mismatch_stats(&mismatches, last);
  t.add("],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
        "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
        "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
        (unsigned long long)dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(),
        (unsigned long long)mismatches, last[0], last[1], last[2], last[3], last[4]);
  add_words(t, dirty_ram_text_modified_bitmap_word, 32703);
  t.add("],\"text_diverged_bitmap_words\":[");
  add_words(t, dirty_ram_text_diverged_bitmap_word, 32703);
  t.add("]}\n");
  debug_server_send_line(buf);
}

void cmd_dirty_ram_unsupported(int id, const char*) {
  char reason[1024];
  // The reason pointer is null until one is set, and is then reported as an empty string.
  json_escape_string(reason, g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
                        "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
                        "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
                        id, (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_unsupported_midblock,
                        g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
                        g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns,
                        g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn, reason);
}

void cmd_dirty_insn_log(int id, const char* req) {
  uint32_t lo = 0, hi = 0xFFFFFFFFu;
  trace_key_hex(req, "pc_lo", &lo);
  trace_key_hex(req, "pc_hi", &hi);
  if (debug_key_refused(id)) return;
  // Reduced to 0 or 1, since the answer echoes it as a flag.
  const int changed_only = json_get_int(req, "changed_only", 0) ? 1 : 0;
  static char buf[2048];
  DebugText t{buf, sizeof buf, 0};
  const uint64_t total = g_dirty_ram_insn_log_seq;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
        "\"changed_only\":%d,\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)(total ? 1 : 0), lo, hi, changed_only);
  const DirtyInsnLogRecord& r = g_dirty_ram_insn_log;
  // pc_hi is exclusive, so pc_lo 0x80010000 with pc_hi 0x80010004 selects one instruction.
  // changed_only looks at s0 alone: a record that altered some other register does not pass.
  const bool listed =
      total && r.pc >= lo && r.pc < hi && (!changed_only || r.before_s0 != r.after_s0);
  if (listed) add_insn_record(t, r, true);
  t.add("],\"emitted\":%d}\n", listed ? 1 : 0);
  debug_server_send_line(buf);
}

void cmd_dirty_flow_log(int id, const char* req) {
  // The lambda must stay without captures to convert to the plain function pointer, which is why
  // it reads the global record itself.
  send_target_log(id, req, g_dirty_ram_flow_log_seq, g_dirty_ram_flow_log.target, [](DebugText& t) {
    const DirtyFlowLogRecord& r = g_dirty_ram_flow_log;
    t.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
          "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
          (unsigned long long)r.seq, r.pc, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.frame);
  });
}

void cmd_dirty_block_log(int id, const char* req) {
  // Passes true, so sp comes before t0 here, unlike in the file written by
  // cmd_dirty_block_dump_file.
  send_target_log(id, req, g_dirty_ram_block_log_seq, g_dirty_ram_block_log.target,
                  [](DebugText& t) { add_block_record(t, g_dirty_ram_block_log, true); });
}

void cmd_dirty_insn_dump_file(int id, const char* req) { dump_log_file(id, req, "dirty_insn_log.json", false); }

void cmd_dirty_block_dump_file(int id, const char* req) { dump_log_file(id, req, "dirty_block_log.json", true); }

void cmd_insn_freeze(int id, const char* req) {
  uint32_t addr = 0;
  const bool has_addr = trace_key_hex(req, "addr", &addr);
  if (debug_key_refused(id)) return;
  // Drops the top three address bits, so 0x80012340 and 0xA0012340 both become 0x00012340. Without
  // addr the earlier address stays in force.
  if (has_addr) g_insn_freeze_addr = addr & 0x1FFFFFFFu;
  // nth is not remembered: a request without it goes back to 1.
  g_insn_freeze_nth = (uint32_t)json_get_int(req, "nth", 1);
  // Counting restarts and the frozen flag drops on every accepted call, so a request with no keys
  // re-arms the same address.
  g_insn_freeze_count = 0;
  g_insn_log_frozen = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, g_insn_freeze_addr,
                        g_insn_freeze_nth);
}

void cmd_insn_freeze_status(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                        "\"insn_log_seq\":%llu}\n",
                        id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen,
                        (unsigned long long)g_dirty_ram_insn_log_seq);
}

void cmd_insn_freeze_target(int id, const char* req) {
  // Starts from the current target, so a request without one keeps it and merely re-arms. Unlike
  // the freeze address, the target is stored unmasked.
  uint32_t target = g_insn_freeze_on_target;
  trace_key_hex(req, "target", &target);
  if (debug_key_refused(id)) return;
  g_insn_freeze_on_target = target;
  // The same flag that cmd_insn_freeze clears, so either command ends a freeze caused by the
  // other.
  g_insn_log_frozen = 0;
  // Only the flag is cleared; the snapshot's registers keep their old contents until the next
  // capture.
  g_freeze_snap_valid = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, g_insn_freeze_on_target);
}

void cmd_insn_freeze_snapshot(int id, const char*) {
  char buf[2048];
  DebugText t{buf, sizeof buf, 0};
  // The register values mean something only when valid is non-zero, because they are sent either
  // way.
  t.add("{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
        "\"target\":\"0x%08X\",\"regs\":{",
        id, g_freeze_snap_valid, g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb, g_insn_freeze_on_target);
  add_regs(t, g_freeze_snap_gpr);
  t.add("}}\n");
  debug_server_send_line(buf);
}

void cmd_dirty_insn_gate(int id, const char* req) {
  // The helper gets the live gate bounds and fills them itself; when it returns false, no success
  // answer may be sent.
  if (!trace_key_window(id, req, &g_insn_gate_lo, &g_insn_gate_hi)) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, g_insn_gate_lo,
                        g_insn_gate_hi);
}

void cmd_ra_load_watch(int id, const char* req) {
  uint32_t value = 0;
  const bool has_value = trace_key_hex(req, "value", &value);
  if (debug_key_refused(id)) return;
  // has_value, not the number, decides whether to arm, so 0 can be watched too. Without the key
  // the command only reports, and a captured snapshot survives being read.
  if (has_value) {
    g_ra_load_watch = value;
    g_ra_load_snap_valid = 0;
  }
  char buf[2048];
  DebugText t{buf, sizeof buf, 0};
  t.add("{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
        "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{",
        id, g_ra_load_watch, g_ra_load_snap_valid, g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra,
        g_ra_load_snap_srcaddr);
  add_regs(t, g_ra_load_snap_gpr);
  t.add("}}\n");
  debug_server_send_line(buf);
}

void cmd_s3_smear_watch(int id, const char* req) {
  uint32_t lo = 0, hi = 0, excl = 0;
  const bool has_lo = trace_key_hex(req, "lo", &lo);
  trace_key_hex(req, "hi", &hi);
  trace_key_hex(req, "excl", &excl);
  if (debug_key_refused(id)) return;
  // Only lo arms the watch: hi or excl sent without it are parsed and then dropped. With lo
  // present, a missing hi or excl is stored as 0.
  if (has_lo) {
    g_s3_smear_lo = lo;
    g_s3_smear_hi = hi;
    g_s3_smear_excl = excl;
    g_s3_smear_valid = 0;
  }
  // armed is derived from the bounds. Sending lo 0x80000000 without hi stores hi as 0, leaves an
  // empty window and so answers armed false, which serves to switch the watch off.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                        "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\","
                        "\"call_target\":\"0x%08X\",\"frame\":%u}\n",
                        id, g_s3_smear_lo < g_s3_smear_hi ? "true" : "false", g_s3_smear_lo, g_s3_smear_hi,
                        g_s3_smear_excl, g_s3_smear_valid, g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old,
                        g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame);
}
