// The boot write store: the first 262,144 stores into the armed ranges since
// the server started (or since its reset), never overwritten, with its
// listing and a per-address summary of what was written.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/debug_server_wtrace.h"
#include "debug_server/server.h"

namespace {

constexpr size_t kBootEntryChars = 512;
// Longest summary text (every number at its widest), so that the buffer
// holds every summary whole.
constexpr size_t kSummaryChars = 1024;
constexpr int kSummaryTransitions = 8;

WriteTraceEntry* s_wtrace_boot = nullptr;
uint64_t s_wtrace_boot_total = 0;
uint32_t s_wtrace_boot_count = 0;
uint32_t s_wtrace_boot_range_count = 0;

// What the boot store holds about one address.
struct BootWriteSummary {
  uint32_t addr;
  uint64_t writes;
  uint64_t first_seq, last_seq;
  uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func;
  uint32_t first_frame, last_frame, first_w, last_w;
  uint32_t nonzero_writes;
  uint32_t min_new, max_new, or_new;
  bool has_ff, has_ffff;
  uint64_t first_nonzero_seq;
  uint32_t first_nonzero_new, first_nonzero_pc, first_nonzero_frame;
  uint32_t transitions[kSummaryTransitions];
  uint32_t transition_list_n;
  uint32_t transition_count;
};

void summarize(BootWriteSummary* s, const WriteTraceEntry& e, bool first) {
  const uint32_t v = e.new_value;
  if (first) {
    memset(s, 0, sizeof *s);
    s->addr = e.addr;
    s->first_seq = e.seq, s->first_new = v, s->first_pc = e.pc, s->first_ra = e.ra, s->first_func = e.func;
    s->first_frame = e.frame, s->first_w = e.w;
    s->min_new = s->max_new = s->or_new = v;
    s->transitions[0] = v;
    s->transition_list_n = 1;
    s->transition_count = 1;
  } else if (v != s->last_new) {
    s->transition_count++;
    if (s->transition_list_n < kSummaryTransitions) s->transitions[s->transition_list_n++] = v;
  }
  s->writes++;
  s->last_seq = e.seq, s->last_new = v, s->last_pc = e.pc, s->last_ra = e.ra, s->last_func = e.func;
  s->last_frame = e.frame, s->last_w = e.w;
  if (v < s->min_new) s->min_new = v;
  if (v > s->max_new) s->max_new = v;
  s->or_new |= v;
  if (v == 0xFF) s->has_ff = true;
  if (v == 0xFFFF) s->has_ffff = true;
  if (v != 0) {
    if (s->nonzero_writes == 0) {
      s->first_nonzero_seq = e.seq, s->first_nonzero_new = v, s->first_nonzero_pc = e.pc;
      s->first_nonzero_frame = e.frame;
    }
    s->nonzero_writes++;
  }
}

void add_summary(DebugText* t, const BootWriteSummary& s, bool first) {
  t->add("%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,\"first_new\":\"0x%08X\","
         "\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\","
         "\"last_ra\":\"0x%08X\",\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,"
         "\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%08X\","
         "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
         first ? "" : ",", s.addr, (unsigned long long)s.writes, (unsigned long long)s.first_seq,
         (unsigned long long)s.last_seq, s.first_new, s.last_new, s.first_pc, s.last_pc, s.first_ra, s.last_ra,
         s.first_func, s.last_func, s.first_frame, s.last_frame, s.first_w, s.last_w, s.nonzero_writes, s.min_new,
         s.max_new, s.or_new, s.has_ff ? "true" : "false", s.has_ffff ? "true" : "false");
  if (s.nonzero_writes > 0) {
    t->add(",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_nonzero_pc\":\"0x%08X\","
           "\"first_nonzero_frame\":%u",
           (unsigned long long)s.first_nonzero_seq, s.first_nonzero_new, s.first_nonzero_pc, s.first_nonzero_frame);
  }
  t->add(",\"transitions\":[");
  for (uint32_t i = 0; i < s.transition_list_n; i++) {
    t->add("%s\"0x%08X\"", i ? "," : "", s.transitions[i]);
  }
  t->add("],\"transition_count\":%u}", s.transition_count);
}

}  // namespace

void wtrace_boot_start(void) {
  if (!s_wtrace_boot) {
    s_wtrace_boot = static_cast<WriteTraceEntry*>(trace_store_alloc(sizeof(WriteTraceEntry) * kWtraceBootSize));
  }
  s_wtrace_boot_total = 0;
  s_wtrace_boot_count = 0;
  s_wtrace_boot_range_count = 1;
}

void wtrace_boot_note(const WriteTraceEntry& e) {
  if (!s_wtrace_boot) return;
  const uint64_t seq = s_wtrace_boot_total++;
  if (s_wtrace_boot_count >= kWtraceBootSize) return;
  WriteTraceEntry& slot = s_wtrace_boot[s_wtrace_boot_count++];
  slot = e;
  slot.seq = seq;
}

void cmd_wtrace_boot_clear(int id, const char*) {
  s_wtrace_boot_total = 0;
  s_wtrace_boot_count = 0;
  trace_store_zero(s_wtrace_boot, sizeof(WriteTraceEntry) * kWtraceBootSize);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_wtrace_boot_stats(int id, const char*) {
  const uint64_t total = s_wtrace_boot_total;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%u,\"newest_seq\":%llu,\"ranges\":%u,"
      "\"full\":%s}",
      id, (unsigned long long)total, s_wtrace_boot_count, (unsigned)kWtraceBootSize,
      (unsigned long long)(total ? total - 1 : 0), s_wtrace_boot_range_count,
      s_wtrace_boot_count >= kWtraceBootSize ? "true" : "false");
}

void cmd_wtrace_boot_dump(int id, const char* req) {
  if (!s_wtrace_boot) return debug_send_error(id, "boot trace not initialized");
  uint32_t lo = 0, hi = 0xFFFFFFFFu;
  if (trace_key_phys(id, req, "addr_lo", &lo) < 0 || trace_key_phys(id, req, "addr_hi", &hi) < 0) return;
  const int count = trace_clamp(json_get_int(req, "count", 256), 1, 1024);
  const bool newest = json_get_int(req, "newest", 0) != 0;
  DebugText t;
  if (!debug_text_open(id, &t, trace_text_cap(count, kBootEntryChars), "oom")) return;
  const uint32_t stored = s_wtrace_boot_count;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id,
        (unsigned long long)s_wtrace_boot_total, stored);
  int emitted = 0;
  for (uint32_t i = 0; i < stored && emitted < count; i++) {
    if (!trace_text_room(t, kBootEntryChars)) break;
    const WriteTraceEntry& e = s_wtrace_boot[newest ? stored - 1 - i : i];
    if (e.addr < lo || e.addr >= hi) continue;
    t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
          "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
          "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
          "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
          emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.old, e.new_value, e.ra, e.func, e.pc, e.cpu_pc,
          e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.frame, (unsigned)e.w);
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

void cmd_wtrace_boot_summary(int id, const char* req) {
  if (!s_wtrace_boot) return debug_send_error(id, "boot trace not initialized");
  uint32_t lo = 0, hi = 0xFFFFFFFFu;
  if (trace_key_phys(id, req, "addr_lo", &lo) < 0 || trace_key_phys(id, req, "addr_hi", &hi) < 0) return;
  const int max_addrs = trace_clamp(json_get_int(req, "max_addrs", 256), 1, 1024);
  BootWriteSummary* table = static_cast<BootWriteSummary*>(calloc((size_t)max_addrs, sizeof(BootWriteSummary)));
  if (!table) return debug_send_error(id, "oom");
  int distinct = 0;
  bool overflow = false;
  const uint32_t stored = s_wtrace_boot_count;
  for (uint32_t i = 0; i < stored; i++) {
    const WriteTraceEntry& e = s_wtrace_boot[i];
    if (e.addr < lo || e.addr >= hi) continue;
    int k = 0;
    while (k < distinct && table[k].addr != e.addr) k++;
    if (k == distinct) {
      if (distinct == max_addrs) {
        overflow = true;
        continue;
      }
      distinct++;
      summarize(&table[k], e, true);
    } else {
      summarize(&table[k], e, false);
    }
  }
  DebugText t;
  if (!debug_text_open(id, &t, (size_t)distinct * kSummaryChars + 512, "oom")) {
    free(table);
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[", id,
        (unsigned long long)s_wtrace_boot_total, stored, distinct, overflow ? "true" : "false");
  for (int k = 0; k < distinct; k++) add_summary(&t, table[k], k == 0);
  t.add("]}");
  free(table);
  debug_text_send(&t);
}
