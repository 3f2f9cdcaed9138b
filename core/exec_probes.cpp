// Execution probes: recorders at the seams between interpreted and native
// execution. Main thread only; the debug server's handlers, which read and arm
// them, run there too.
#include "core/exec_probes.h"

#include "core/exec_probes_internal.h"

#include <cstdlib>

#include "core/cpu_state.h"
#include "core/diag_text.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/interrupt_check.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/crash_trace.h"
#include "debug/diag_hooks.h"

namespace {

enum : uint32_t {
  kPhysMask = 0x1FFFFFFFu,
  // Marks a frame field that has seen no frame yet; 0 cannot serve, since it is a frame number
  // like the others.
  kNoFrame = 0xFFFFFFFFu,
  kSiteA954 = 0x0001A954u,
  kDetailContext = 24,     // detail records shown before the current frame's first
  kSiteJsonReserve = 96,   // bytes a site history entry may need
  kWatchedReserve = 240,   // ... a detail record
  kSummaryReserve = 160,   // ... a summary record
  kMarkerKindBase = 56,
  kRegA0 = 4,
  kRegV0 = 2,
  kRegS0 = 16,
  kRegS3 = 19,
};

// Indexed by a record's op, so the order has to follow the XPROBE_OP_ numbers. detail_json prints
// "?" for an op past the end.
const char* const kXprobeOpNames[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
constexpr uint32_t kXprobeOpCount = sizeof kXprobeOpNames / sizeof kXprobeOpNames[0];

const char kTripText[] =
    "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold "
    "\xE2\x80\x94 see xprobe rings)";

uint32_t frame_now() { return (uint32_t)diag_frame_count(); }

// Exception deliveries so far (the fifth value of the freeze diagnostics).
uint32_t exception_entries() {
  uint64_t deliveries = 0;
  psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &deliveries, nullptr);
  return (uint32_t)deliveries;
}

}  // namespace

// ---- site counters ----------------------------------------------------------------

DirtyRamSiteCounter g_site_interp = {{}, 0, 0, kNoFrame, 0};
DirtyRamSiteCounter g_site_dd954 = {{}, 0, 0, kNoFrame, 0};
DirtyRamSiteCounter g_site_dd264 = {{}, 0, 0, kNoFrame, 0};

// Counts within one frame and files the total only when a call arrives in a different frame. With
// 5 calls in frame 10 and the next in frame 12, that next call stores {10, 5, cycle count now} and
// starts frame 12 at 1. Frame 11 leaves no entry, and the stored cycle is that of the closing
// call, not of the end of frame 10.
void dirty_ram_site_count(DirtyRamSiteCounter* c) {
  if (c == nullptr) return;
  const uint32_t frame = frame_now();
  if (frame == c->frame) {
    c->calls_this_frame++;
    return;
  }
  if (c->frame != kNoFrame) {
    c->ring[c->seq % DIRTY_RAM_SITE_RING] = {c->frame, c->calls_this_frame, psx_cycle_count};
    c->seq++;
    // The maximum covers closed frames only, so the running count can stand above it until the
    // next frame's first call.
    if (c->calls_this_frame > c->max_per_frame) c->max_per_frame = c->calls_this_frame;
  }
  c->frame = frame;
  c->calls_this_frame = 1;
}

// Writes one object member ending in a comma and newline, so pieces can be joined; whoever builds
// the enclosing object has to put another member after the last one.
int site_json(char* buf, int size, const char* name, const DirtyRamSiteCounter* c) {
  DiagText t(buf, size);
  if (c == nullptr) return 0;
  t.add("  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name ? name : "",
        c->max_per_frame, c->frame, c->calls_this_frame);
  const uint64_t shown = c->seq < DIRTY_RAM_SITE_RING ? c->seq : (uint64_t)DIRTY_RAM_SITE_RING;
  for (uint64_t s = c->seq - shown; s < c->seq; s++) {
    // The history runs oldest first and stops while there is still room for the closing brackets,
    // so a short buffer loses the newest entries and not the JSON's end.
    if (t.size - t.len < (int)kSiteJsonReserve) break;
    const DirtyRamSiteFrame& e = c->ring[s % DIRTY_RAM_SITE_RING];
    t.add("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", s == c->seq - shown ? "" : ",", e.frame, e.calls,
          (unsigned long long)e.cycle);
  }
  t.add("]},\n");
  return t.len;
}

int dirty_ram_re954_json(char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  int len = site_json(buf, size, "reentry_interp_8001A954", &g_site_interp);
  len += site_json(buf + len, size - len, "dispatch_8001A954", &g_site_dd954);
  len += site_json(buf + len, size - len, "dispatch_80046264", &g_site_dd264);
  return len;
}

// ---- call/return ring ------------------------------------------------------------------

CallRetEntry g_callret_ring[CALLRET_RING_SIZE];
uint64_t g_callret_seq = 0;
uint32_t g_callret_lo = 0;
uint32_t g_callret_hi = 0;

int callret_armed(void) { return g_callret_lo < g_callret_hi ? 1 : 0; }

// The window is half-open: lo is inside, hi is not. Both start at 0, which makes it empty and
// leaves the ring unarmed.
int callret_in_window(uint32_t pc) { return pc >= g_callret_lo && pc < g_callret_hi ? 1 : 0; }

// Claims a ring slot and returns its index, which the caller hands to callret_end once the call is
// back. Calls that begin in between take later slots, so nested pairs do not mix.
uint32_t callret_begin(const CPUState* ctx, uint32_t pc, uint32_t target) {
  const uint32_t index = (uint32_t)(g_callret_seq % CALLRET_RING_SIZE);
  g_callret_seq++;
  CallRetEntry& e = g_callret_ring[index];
  e = CallRetEntry{};
  e.cyc = psx_get_cycle_count();
  e.f = frame_now();
  e.pc = pc;
  e.tgt = target;
  if (ctx != nullptr) {
    e.sp_b = ctx->gpr[PSX_REG_SP];
    e.ra_b = ctx->gpr[PSX_REG_RA];
    e.s0_b = ctx->gpr[kRegS0];
    e.s3_b = ctx->gpr[kRegS3];
  }
  // These three fields hold the counters' starting values until callret_end replaces them with
  // differences; an entry whose call has not come back still shows the raw counts.
  e.dstatic = (uint32_t)g_dispatch_static_hits;
  e.dblocks = (uint32_t)g_dirty_ram_blocks_run;
  e.dexc = exception_entries();
  return index;
}

void callret_end(uint32_t index, const CPUState* ctx, uint32_t outcome) {
  CallRetEntry& e = g_callret_ring[index % CALLRET_RING_SIZE];
  e.path = outcome;
  if (ctx != nullptr) {
    e.pc_a = ctx->pc;
    e.ra_a = ctx->gpr[PSX_REG_RA];
    e.sp_a = ctx->gpr[PSX_REG_SP];
    e.s0_a = ctx->gpr[kRegS0];
    e.s3_a = ctx->gpr[kRegS3];
    e.v0_a = ctx->gpr[kRegV0];
  }
  e.bail = g_psx_call_bail;
  e.rfe = g_rfe_escape_pending;
  e.esc = g_exc_escape_reason;
  e.in_exc = psx_get_in_exception();
  // Both sides are cut to 32 bits before the subtraction, so the difference stays right when the
  // low half of a counter wraps during the call.
  e.dstatic = (uint32_t)g_dispatch_static_hits - e.dstatic;
  e.dblocks = (uint32_t)g_dirty_ram_blocks_run - e.dblocks;
  e.dexc = exception_entries() - e.dexc;
  e.last_func = g_debug_current_func_addr;
}

// ---- boundary probe ------------------------------------------------------------------------

int g_xprobe_frame_trip = 0;
int g_xprobe_stk_kb = 0;
int g_xprobe_warmup = 0;
int g_xprobe_env_done = 0;
XprobeSummary g_xsum[XPROBE_SUMMARY_RING];
uint64_t g_xsum_seq = 0;
XprobeDetail g_xdet[XPROBE_DETAIL_RING];
uint64_t g_xdet_seq = 0;

ExecProbeState g_exec_probe;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One number with C's base prefixes: "0x" hex (with at least one hex digit
// after it), a leading 0 octal, else decimal. Saturates instead of wrapping.
uint64_t parse_number(const char** text) {
  const char* p = *text;
  uint64_t base = 10;
  // Without a hex digit after it, "0x" is read as the octal number 0 and parsing stops at the x,
  // which then ends the watch list.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  uint64_t v = 0;
  for (;; p++) {
    const int d = hex_value(*p);
    if (d < 0 || (uint64_t)d >= base) break;
    // The test is made before multiplying, so v never overflows; once at UINT64_MAX it stays there
    // while the remaining digits are consumed.
    v = v > (UINT64_MAX - (uint64_t)d) / base ? UINT64_MAX : v * base + (uint64_t)d;
  }
  *text = p;
  return v;
}

// Blanks, tabs, commas and semicolons separate the numbers; anything else
// that starts no number ends the list.
void watch_parse(const char* p) {
  // Appends to the list, so a caller that wants to replace it sets the count to 0 first. The loop
  // ends because each number starts with a digit and parse_number consumes at least that one.
  while (g_exec_probe.xprobe_watch_n < (int)XPROBE_WATCH_MAX) {
    while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') p++;
    if (!is_digit(*p)) break;
    // Addresses are kept in physical form, so one entry matches the same location through its
    // mirrored segments: "0x8001A954" is stored as 0x0001A954. The lookups mask the target in the
    // same way.
    g_exec_probe.xprobe_watch[g_exec_probe.xprobe_watch_n++] = (uint32_t)parse_number(&p) & kPhysMask;
  }
}

void watch_env_load() {
  if (g_exec_probe.xprobe_watch_env_done) return;
  // Set before the variable is read, and also by dirty_ram_xprobe_watch_set, so a list given
  // explicitly is not extended from the environment later.
  g_exec_probe.xprobe_watch_env_done = 1;
  const char* v = std::getenv("PSX_XPROBE_WATCH");
  if (v != nullptr) watch_parse(v);
}

bool watched(uint32_t phys) {
  for (int i = 0; i < g_exec_probe.xprobe_watch_n; i++) {
    if (g_exec_probe.xprobe_watch[i] == phys) return true;
  }
  return false;
}

// An unset or empty variable leaves the limit as it was; text that is no number gives 0, which
// switches a trip limit off.
void limit_from_env(const char* name, int* limit) {
  const char* v = std::getenv(name);
  if (v != nullptr && v[0] != '\0') *limit = std::atoi(v);
}

void limits_env_load() {
  if (g_xprobe_env_done) return;
  g_xprobe_env_done = 1;
  limit_from_env("PSX_XPROBE_FRAME_TRIP", &g_xprobe_frame_trip);
  limit_from_env("PSX_XPROBE_STK_KB", &g_xprobe_stk_kb);
  limit_from_env("PSX_XPROBE_WARMUP", &g_xprobe_warmup);
}

// Files the totals of the frame being tracked. The cycle span runs from that frame's first watched
// crossing to now, so it is not the length of the frame.
void summary_append(uint64_t now) {
  g_xsum[g_xsum_seq % XPROBE_SUMMARY_RING] = {g_exec_probe.xf_frame, g_exec_probe.xf_crossings, g_exec_probe.xf_a954, g_exec_probe.xf_depth_max, g_exec_probe.xf_stk_max_kb,
                                              now - g_exec_probe.xf_cyc_start};
  g_xsum_seq++;
}

// The record keeps the depth in 16 bits: below 0 counts as 0, and 70000 is stored as 65535 instead
// of wrapping to 4464.
uint16_t depth_capped() {
  if (g_mixed_depth <= 0) return 0;
  return g_mixed_depth > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)g_mixed_depth;
}

void detail_json(DiagText& t, const XprobeDetail& d, bool first, bool with_irq) {
  t.add("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
        "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
        first ? "" : ",", d.frame, (unsigned long long)d.cycle, d.op < kXprobeOpCount ? kXprobeOpNames[d.op] : "?",
        d.site, d.src, d.tgt, d.ds, d.sp, d.ra, (unsigned)d.depth, d.stk_kb);
  if (with_irq) t.add(",\"ist\":\"0x%X\",\"imk\":\"0x%X\"", d.istat, d.imask);
  t.add("}");
}

}  // namespace

// Clearing the trip flag lets the probe halt again after an earlier trip.
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
  g_exec_probe.xprobe_tripped = 0;
  g_xprobe_frame_trip = frame_trip;
  g_xprobe_stk_kb = stk_kb;
  g_xprobe_warmup = warmup;
}

// Replaces the whole list; null or a text without numbers leaves it empty, and then no crossing is
// recorded.
void dirty_ram_xprobe_watch_set(const char* text) {
  g_exec_probe.xprobe_watch_env_done = 1;
  g_exec_probe.xprobe_watch_n = 0;
  if (text != nullptr) watch_parse(text);
}

int dirty_ram_xprobe_watch_get(int i, uint32_t* out) {
  watch_env_load();
  if (i < 0 || i >= g_exec_probe.xprobe_watch_n) return 0;
  if (out != nullptr) *out = g_exec_probe.xprobe_watch[i];
  return 1;
}

int dirty_ram_xprobe_watch_count(void) {
  watch_env_load();
  return g_exec_probe.xprobe_watch_n;
}

// Records one crossing of a watched target, either before the call or after it (after non-zero).
// It first brings the per-frame totals up to date, then stores the detail record, and checks the
// limits last, so the crossing that trips the probe is already in the ring.
void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t return_pc, int after) {
  watch_env_load();
  if (!watched(target & kPhysMask)) return;
  const uint32_t frame = frame_now();
  const uint64_t now = psx_get_cycle_count();
  const bool a954 = (target & kPhysMask) == kSiteA954;
  if (frame == g_exec_probe.xf_frame) {
    g_exec_probe.xf_crossings++;
    if (a954) g_exec_probe.xf_a954++;
    if (g_mixed_depth > 0 && (uint32_t)g_mixed_depth > g_exec_probe.xf_depth_max) g_exec_probe.xf_depth_max = (uint32_t)g_mixed_depth;
    if (g_mixed_depth > 0 && g_exec_probe.xf_first_depth_frame == kNoFrame) {
      g_exec_probe.xf_first_depth_frame = frame;
      g_exec_probe.xf_first_depth_cycle = now;
    }
  } else {
    // The first watched crossing of a new frame closes the previous one; at the very first
    // crossing there is nothing to close.
    if (g_exec_probe.xf_frame != kNoFrame) summary_append(now);
    g_exec_probe.xf_frame = frame;
    g_exec_probe.xf_cyc_start = now;
    g_exec_probe.xf_depth_max = 0;
    g_exec_probe.xf_stk_max_kb = 0;
    // The shared depth counter restarts here as well, so a frame's first record shows depth 0 and
    // its maximum is taken from the second watched crossing on.
    g_mixed_depth = 0;
    g_exec_probe.xf_crossings = 1;
    g_exec_probe.xf_a954 = a954 ? 1 : 0;
  }

  const uint32_t stk_kb = (uint32_t)(psx_host_stack_in_use() / 1024u);
  if (stk_kb > g_exec_probe.xf_stk_max_kb) g_exec_probe.xf_stk_max_kb = stk_kb;
  XprobeDetail& d = g_xdet[g_xdet_seq % XPROBE_DETAIL_RING];
  g_xdet_seq++;
  d.frame = frame;
  d.cycle = now;
  d.src = return_pc;
  d.tgt = target;
  // Before the call this is the first argument register, after it the result register.
  d.ds = ctx ? ctx->gpr[after ? kRegV0 : kRegA0] : 0;
  d.sp = ctx ? ctx->gpr[PSX_REG_SP] : 0;
  d.ra = ctx ? ctx->gpr[PSX_REG_RA] : 0;
  d.stk_kb = stk_kb;
  d.istat = i_stat;
  d.imask = i_mask;
  d.depth = depth_capped();
  d.op = XPROBE_OP_RES;
  d.site = after ? XPROBE_SITE_AFTER : XPROBE_SITE_BEFORE;

  limits_env_load();
  // Compared as signed 64-bit values because the warm-up may be negative: as an unsigned number,
  // -1 would hold the probe off for practically every frame.
  if (g_exec_probe.xprobe_tripped || (int64_t)frame < (int64_t)g_xprobe_warmup) return;
  // A limit of 0 or less is off, which is tested before the cast to unsigned. The limit itself is
  // still allowed: with 100, the 101st crossing in a frame trips.
  const bool crossings_over = g_xprobe_frame_trip > 0 && g_exec_probe.xf_crossings > (uint32_t)g_xprobe_frame_trip;
  const bool stack_over = g_xprobe_stk_kb > 0 && stk_kb > (uint32_t)g_xprobe_stk_kb;
  if (crossings_over || stack_over) {
    // Set before the halt, so whatever reads the probe from then on sees the trip and its frame,
    // and later crossings do not trip again until it is re-armed.
    g_exec_probe.xprobe_tripped = 1;
    g_exec_probe.xprobe_trip_frame = frame;
    psx_fatal_halt(kTripText);
  }
}

int dirty_ram_xprobe_json(char* buf, int size) {
  DiagText t(buf, size);
  if (t.size == 0) return 0;
  // Adds the open frame's totals so far to make them visible below. Its counters run on, so the
  // same frame can appear in several rows, the latest being the most complete.
  if (g_exec_probe.xf_frame != kNoFrame) summary_append(psx_get_cycle_count());
  t.add("{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n"
        "    \"first_depth_frame\": %u, \"first_depth_cycle\": %llu,\n"
        "    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
        g_exec_probe.xprobe_tripped, g_exec_probe.xprobe_trip_frame, g_mixed_depth, g_exec_probe.xf_first_depth_frame,
        (unsigned long long)g_exec_probe.xf_first_depth_cycle, g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup);

  const uint64_t det_n = g_xdet_seq < XPROBE_DETAIL_RING ? g_xdet_seq : (uint64_t)XPROBE_DETAIL_RING;
  const uint64_t det_oldest = g_xdet_seq - det_n;
  t.add("    \"watched\": [");
  bool first = true;
  for (uint64_t s = det_oldest; s < g_xdet_seq && t.size - t.len > (int)kWatchedReserve; s++) {
    const XprobeDetail& d = g_xdet[s % XPROBE_DETAIL_RING];
    // RES records were matched against the watch list when written, so they are shown even if the
    // list has changed since; other kinds are matched against the present list.
    if (d.op != XPROBE_OP_RES && !watched(d.tgt & kPhysMask)) continue;
    detail_json(t, d, first, false);
    first = false;
  }
  t.add("],\n");

  const uint64_t sum_n = g_xsum_seq < XPROBE_SUMMARY_RING ? g_xsum_seq : (uint64_t)XPROBE_SUMMARY_RING;
  t.add("    \"summary\": [");
  for (uint64_t s = g_xsum_seq - sum_n; s < g_xsum_seq && t.size - t.len > (int)kSummaryReserve; s++) {
    const XprobeSummary& m = g_xsum[s % XPROBE_SUMMARY_RING];
    t.add("%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}", s == g_xsum_seq - sum_n ? "" : ",",
          m.frame, m.crossings, m.a954, (int)m.depth_max, m.stk_kb, (unsigned long long)m.cycles);
  }
  t.add("],\n");

  // The current frame's records with the 24 before them, or the newest 24.
  uint64_t start = g_xdet_seq;
  while (start > det_oldest && g_xdet[(start - 1) % XPROBE_DETAIL_RING].frame == g_exec_probe.xf_frame) start--;
  // No record of the tracked frame sits at the ring's newest end, so the newest records are shown
  // instead, fewer than 24 if the ring holds fewer.
  if (start == g_xdet_seq) {
    start = g_xdet_seq - (det_n < kDetailContext ? det_n : (uint64_t)kDetailContext);
  } else {
    // Comparing the distance first keeps the start inside the ring: with the oldest record at 1000
    // and the frame's first at 1010, it begins at 1000 and not at 986.
    start = start - det_oldest > kDetailContext ? start - kDetailContext : det_oldest;
  }
  t.add("    \"detail\": [");
  for (uint64_t s = start; s < g_xdet_seq && t.size - t.len > (int)kWatchedReserve; s++) {
    detail_json(t, g_xdet[s % XPROBE_DETAIL_RING], s == start, true);
  }
  t.add("]\n  }");
  return t.len;
}

// ---- instruction-log freeze ---------------------------------------------------------------------

DirtyInsnLogRecord g_dirty_ram_insn_log;
uint64_t g_dirty_ram_insn_log_seq = 0;
uint32_t g_insn_freeze_addr = 0;
uint32_t g_insn_freeze_nth = 0;
uint32_t g_insn_freeze_count = 0;
int g_insn_log_frozen = 0;

// Freezes the log at the nth hit of one address, with 0 meaning off. The address has to be stored
// in physical form, because only the target is masked here.
void dirty_ram_insn_freeze_note(uint32_t target) {
  if (g_insn_freeze_addr == 0 || (target & kPhysMask) != g_insn_freeze_addr) return;
  g_insn_freeze_count++;
  // Tested for equality, so the freeze happens once; if the flag is cleared while the count stays,
  // further hits do not set it again.
  if (g_insn_freeze_count == g_insn_freeze_nth) g_insn_log_frozen = 1;
}

// Overwrites the single log record with a marker. A frozen log keeps both its record and its
// sequence number.
void dirty_ram_log_marker(uint32_t pc, uint32_t word, uint32_t kind) {
  if (g_insn_log_frozen) return;
  g_dirty_ram_insn_log = DirtyInsnLogRecord{};
  g_dirty_ram_insn_log.seq = g_dirty_ram_insn_log_seq++;
  g_dirty_ram_insn_log.pc = pc;
  g_dirty_ram_insn_log.insn = word;
  g_dirty_ram_insn_log.frame = frame_now();
  // The kind is stored relative to the base, 58 as 2, so a kind below 56 would wrap in the byte.
  g_dirty_ram_insn_log.transferred = (uint8_t)(kind - kMarkerKindBase);
}

DirtyFlowLogRecord g_dirty_ram_flow_log;
uint64_t g_dirty_ram_flow_log_seq = 0;
DirtyBlockLogRecord g_dirty_ram_block_log;
uint64_t g_dirty_ram_block_log_seq = 0;
uint32_t g_insn_freeze_on_target = 0;
int g_freeze_snap_valid = 0;
uint32_t g_freeze_snap_pc = 0, g_freeze_snap_insn = 0, g_freeze_snap_tcb = 0;
uint32_t g_freeze_snap_gpr[32];
uint32_t g_insn_gate_lo = 0, g_insn_gate_hi = 0;
uint32_t g_ra_load_watch = 0;
int g_ra_load_snap_valid = 0;
uint32_t g_ra_load_snap_pc = 0, g_ra_load_snap_insn = 0, g_ra_load_snap_before_ra = 0, g_ra_load_snap_srcaddr = 0;
uint32_t g_ra_load_snap_gpr[32];
uint32_t g_s3_smear_lo = 0, g_s3_smear_hi = 0, g_s3_smear_excl = 0;
int g_s3_smear_valid = 0;
uint32_t g_s3_smear_pc = 0, g_s3_smear_insn = 0, g_s3_smear_old = 0, g_s3_smear_new = 0, g_s3_smear_tgt = 0,
         g_s3_smear_frame = 0;

// The diagnostics read the freeze flag and the block log and the two JSON producers through
// their hook table.
namespace {
void diag_dirty_block_log(DiagDirtyBlockLog* out) {
  const DirtyBlockLogRecord& r = g_dirty_ram_block_log;
  // The total is the sequence number the next record will get, while seq below belongs to the
  // record being copied.
  out->total = g_dirty_ram_block_log_seq;
  out->seq = r.seq;
  out->target = r.target;
  out->ra = r.ra;
  out->a0 = r.a0;
  out->a1 = r.a1;
  out->frame = r.frame;
}
int diag_insn_log_frozen() { return g_insn_log_frozen; }
void diag_freeze_insn_log() { g_insn_log_frozen = 1; }

// The constructor of the one static object fills the table during static initialization, so
// nothing has to call a registration function. The order against static objects in other source
// files is not fixed, so their constructors must not count on these hooks.
struct InstallProbeHooks {
  InstallProbeHooks() {
    g_diag_hooks.insn_log_frozen = diag_insn_log_frozen;
    g_diag_hooks.dirty_block_log = diag_dirty_block_log;
    g_diag_hooks.freeze_insn_log = diag_freeze_insn_log;
    g_diag_hooks.re954_json = dirty_ram_re954_json;
    g_diag_hooks.xprobe_json = dirty_ram_xprobe_json;
  }
} s_install_probe_hooks;
}  // namespace
