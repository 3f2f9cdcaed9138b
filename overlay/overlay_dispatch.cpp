/*
 * Decides for each dispatched address whether a native overlay candidate runs or the interpreter
 * takes over, which a result of 0 asks for. overlay_loader_call_native filters out hopeless
 * addresses and passes the rest to overlay_loader_dispatch, which tries remembered misses,
 * candidates at the exact entry, candidates covering the address, and then one load on demand.
 * Native calls go through one function that maintains the ring, the hot counters and the stack of
 * active candidates; the write check uses that stack to mark running code that gets overwritten.
 * Misses stay remembered only until a generation counter moves.
 */
#include "overlay/overlay_dispatch.h"

#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/cpu_state.h"
#include "core/env_switch.h"
#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "debug/diag_hooks.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_index.h"
#include "overlay/overlay_irq.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_publish.h"
#include "overlay/overlay_region_load.h"
#include "overlay/overlay_shard_call.h"
#include "overlay/overlay_shard_load.h"
#include "overlay/overlay_shadow_diff.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// The memo, ring and hot table are indexed with size - 1 as a mask, so their sizes must stay
// powers of two.
constexpr int kMemoSlots = 16384;
constexpr uint32_t kRingSlots = 16384;
constexpr int kHotSlots = 256;
constexpr int kActiveCap = 64;
constexpr int kBlockCap = 64;

// A remembered miss, good only while all three generations still have these values. A zeroed entry
// cannot match, since the watched and loader generations start at 1 and skip 0.
struct MissMemoEntry {
  uint32_t address;
  uint32_t dirty_gen;
  uint32_t watched_gen;
  uint32_t loader_gen;
};
// One slot of a direct-mapped table: an entry that hashes to an occupied slot replaces its owner
// and starts again at 1.
struct NativeHotEntry {
  uint32_t address;
  uint64_t calls;
};

// How the last range look-up of the probed address ended. PROBE_INVALID is also the provisional
// value between finding a candidate and running it.
enum ProbeOutcome : int32_t {
  PROBE_NONE = 0,
  PROBE_INVALID = 1,
  PROBE_RAN = 2,
  PROBE_DEVICE_TOUCH = 3,
  PROBE_OFF_OR_BLOCKED = 4,
  PROBE_DIFF_GATE = 5,
};
// Follows one address through the range look-up. A pc of 0 means off; ci -2 and outcome -1 stand
// until the first look-up, which stores -1 or a candidate index in ci.
struct Probe {
  uint32_t pc;
  uint64_t count;
  uint32_t found;
  int32_t ci;
  int32_t nrange;
  int32_t matched;
  int32_t outcome;
  int32_t ncand_inrange;
};

MissMemoEntry s_lazy_miss_cache[kMemoSlots];
// The generations a remembered miss is keyed on besides the core's dirty-code
// one: code writes noted here, and libraries loaded.
uint32_t s_lazy_watched_code_gen = 1;
uint32_t s_lazy_loader_gen = 1;
// Large and only written by native calls: never cleared as a whole.
NativeCallRecord s_nring[kRingSlots];
// Counts on without being reset and is masked on use; the wrap at 2^32 is harmless because 16384
// divides it.
uint32_t s_nring_pos = 0;
uint64_t s_nring_seq = 0;
NativeHotEntry s_native_hot[kHotSlots];
int s_hot_on = 0;
// Candidate indexes of the native calls now running, outermost first.
int32_t s_active_stack[kActiveCap];
int s_active_depth = 0;
RelaxedWord<uint32_t> s_native_inprogress = 0u;  // the phase sampler reads it
int s_native_exec = 1;
uint32_t s_native_block[kBlockCap];
int s_native_block_n = 0;
uint64_t s_native_block_hits = 0;
OverlayDispatchStats s_stats{};
Probe s_probe{0, 0, 0, -2, 0, 0, -1, 0};
// -1 until the environment has been read, then 0 or 1.
int s_unit_defer = -1;

bool blocked(uint32_t address) {
  for (int i = 0; i < s_native_block_n; i++)
    if (s_native_block[i] == address) return true;
  return false;
}

void count_interp(void) { s_stats.disp_interp++; }

bool probing(uint32_t p) { return s_probe.pc != 0 && s_probe.pc == p; }

void probe_outcome(uint32_t p, int32_t outcome) {
  if (probing(p)) s_probe.outcome = outcome;
}

// 1 when loading on demand is allowed now.
bool may_load(void) { return !overlay_loader_load_frozen() && !overlay_loader_resimulating(); }

// Calls a candidate's native code; the CPU state's program counter already
// says where it starts. 0 when the shard reported a bad entry.
int call_native(CPUState* ctx, int ci, uint32_t ring_address) {
  const OverlayCandidate& c = *overlay_candidate_at(ci);
  // Native code can dispatch again, so the outer call's entry is put back afterwards instead of 0.
  const uint32_t saved_inprogress = s_native_inprogress;
  s_stats.native_calls_total++;
  NativeCallRecord& rec = s_nring[s_nring_pos++ & (kRingSlots - 1)];
  // The record is written before the call with returned at 0, so a call that never comes back can
  // be recognised in the ring. The sequence is incremented first and thus starts at 1.
  rec = NativeCallRecord{ring_address, c.expected_crc, (uint32_t)diag_frame_count(), ++s_nring_seq, 0};
  s_native_inprogress = c.entry;
  if (s_hot_on) {
    // Only the low 8 bits of the product are kept, so entries 0x400 apart share a slot, such as
    // 0x10000 and 0x10400. overlay_native_hot_calls must use the same hash.
    NativeHotEntry& hot = s_native_hot[((c.entry >> 2) * 0x9E3779B1u) & (kHotSlots - 1)];
    if (hot.address == c.entry) hot.calls++;
    else hot = NativeHotEntry{c.entry, 1};
  }
  // Deeper levels than the stack holds are neither recorded nor popped.
  const bool pushed = s_active_depth < kActiveCap;
  if (pushed) s_active_stack[s_active_depth++] = ci;
  s_stats.disp_native++;
  overlay_shard_call(ctx, c.native, overlay_loader_owner_flush(c.owner));
  // Runs before the pop, so writes checked during the pump are still compared with this candidate.
  overlay_post_dispatch_irq_pump(ctx);
  // The depth is tested again because overlay_dispatch_reset may have emptied the stack during the
  // call.
  if (pushed && s_active_depth > 0) s_active_depth--;
  s_native_inprogress = saved_inprogress;
  rec.returned = 1;
  // The flag is cleared for the next call, and the dispatch moves from the native count to the
  // interpreter's. The ring record and native_calls_total keep the attempt.
  if (g_native_bad_entry) {
    g_native_bad_entry = 0;
    s_stats.disp_native--;
    count_interp();
    return 0;
  }
  return 1;
}

// Native execution off, or the entry (or the address inside it) blocked:
// the interpreter runs it.
bool held_back(uint32_t entry, uint32_t p) {
  // Block hits count only while native execution is on; with it off the list is not consulted. At
  // the entry itself p equals entry and the second search is skipped.
  if (s_native_exec) {
    if (!blocked(entry) && (p == entry || !blocked(p))) return false;
    s_native_block_hits++;
  }
  s_stats.would_run_native++;
  count_interp();
  return true;
}

// A shadow-diff dispatch the interpreter takes instead.
void count_diff_gated(void) {
  s_stats.diffgate_interp++;
  count_interp();
}

int run_at_entry(CPUState* ctx, int ci, uint32_t pc) {
  const OverlayCandidate& c = *overlay_candidate_at(ci);
  if (c.device_touch) {
    count_interp();
    return 0;
  }
  // The shadow gate comes before held_back, so a gated call is not counted in would_run_native. No
  // second diff starts inside a running one, and none starts during an exception.
  if (!overlay_shadow_in_progress() && overlay_shadow_gate(ci, pc)) {
    if (psx_get_in_exception()) {
      count_diff_gated();
      return 0;
    }
    run_shadow_diff(ctx, ci, pc);
    return 1;
  }
  if (held_back(c.entry, c.entry)) return 0;
  return call_native(ctx, ci, c.entry);
}

// -1 when the candidate no longer validates (the dispatch goes on at its
// fifth step), else the dispatch's result.
int run_in_range(CPUState* ctx, int ci, uint32_t pc, uint32_t p) {
  if (!range_candidate_matches(ci, p)) return -1;
  const OverlayCandidate& c = *overlay_candidate_at(ci);
  if (c.device_touch) {
    count_interp();
    probe_outcome(p, PROBE_DEVICE_TOUCH);
    return 0;
  }
  // The native part of a shadow run resumes itself through the dispatcher.
  if (overlay_shadow_candidate() != ci) {
    if (overlay_shadow_gate(ci, pc)) {
      count_diff_gated();
      probe_outcome(p, PROBE_DIFF_GATE);
      return 0;
    }
    if (held_back(c.entry, p)) {
      probe_outcome(p, PROBE_OFF_OR_BLOCKED);
      return 0;
    }
  }
  // Execution begins inside the candidate and not at its entry, so the native code needs the exact
  // address, segment bits included.
  ctx->pc = pc;
  const int ran = call_native(ctx, ci, pc);
  probe_outcome(p, ran ? PROBE_RAN : PROBE_INVALID);
  return ran;
}

void probe_range_phase(uint32_t p, int c) {
  if (!probing(p)) return;
  // A dispatch that loads a region may come through here twice and then counts twice.
  s_probe.count++;
  s_probe.ci = c;
  s_probe.ncand_inrange = 0;
  for (int i = 0; i < overlay_candidate_count(); i++) {
    const OverlayCandidate& k = *overlay_candidate_at(i);
    if (k.state != CANDIDATE_SELF_MODIFIED && overlay_candidate_contains(k, p)) s_probe.ncand_inrange++;
  }
  if (c < 0) {
    s_probe.found = 0;
    s_probe.nrange = -1;
    s_probe.matched = -1;
    s_probe.outcome = PROBE_NONE;
    return;
  }
  const OverlayCandidate& k = *overlay_candidate_at(c);
  s_probe.found = k.entry;
  s_probe.nrange = k.range_count;
  // The state as found by the look-up, before run_in_range checks the candidate again.
  s_probe.matched = k.state == CANDIDATE_VALID ? 1 : 0;
  s_probe.outcome = PROBE_INVALID;
}

bool lazy_holds(uint32_t p) {
  int32_t id;
  // One id is enough to answer whether there is any.
  return overlay_lazy_find_address(p, &id, 1) > 0;
}

// Direct-mapped by word address: addresses 0x10000 apart, such as 0x10000 and 0x20000, share slot
// 0 and displace each other.
MissMemoEntry& memo_slot(uint32_t p) { return s_lazy_miss_cache[(p >> 2) & (kMemoSlots - 1)]; }

MissMemoEntry memo_now(uint32_t p) {
  return MissMemoEntry{p, g_dirty_ram_code_gen, s_lazy_watched_code_gen, s_lazy_loader_gen};
}

bool memo_hit(uint32_t p) {
  // Raising any generation makes old entries fail here, so the table needs no clearing on ordinary
  // code writes or loads.
  const MissMemoEntry& m = memo_slot(p);
  return m.address == p && m.dirty_gen == g_dirty_ram_code_gen && m.watched_gen == s_lazy_watched_code_gen &&
         m.loader_gen == s_lazy_loader_gen;
}

}  // namespace

void overlay_miss_memo_clear(void) { std::memset(s_lazy_miss_cache, 0, sizeof s_lazy_miss_cache); }

void overlay_loader_note_code_write(void) {
  // After 2^32 steps the counter would repeat values that old entries still hold, so the table is
  // cleared at the wrap and counting resumes at 1, keeping 0 for empty entries.
  if (++s_lazy_watched_code_gen != 0) return;
  overlay_miss_memo_clear();
  s_lazy_watched_code_gen = 1;
}
uint32_t overlay_loader_code_write_gen(void) { return s_lazy_watched_code_gen; }

void overlay_loader_bump_generation(void) {
  // Wraps in the same way as the code-write generation.
  if (++s_lazy_loader_gen != 0) return;
  overlay_miss_memo_clear();
  s_lazy_loader_gen = 1;
}
uint32_t overlay_loader_generation(void) { return s_lazy_loader_gen; }

// Returns 1 when native code or a shadow diff handled the call and 0 when the interpreter must run
// it.
int overlay_loader_dispatch(CPUState* ctx, uint32_t pc) {
  const uint32_t p = pc & kPhysMask;
  // Clean code from 0x10000 up to the region floor. It never triggers a load and neither reads nor
  // writes the memo, but candidates already present can still run.
  const bool static_clean = (pc & 0x1FFF0000u) != 0 && p < g_overlay_region_floor && dirty_ram_is_dirty(p) == 0;
  // Only an active loader writes the memo, and it stays active: a remembered
  // miss needs no other test.
  if (!static_clean && memo_hit(p)) {
    count_interp();
    return 0;
  }
  if (!overlay_loader_active()) return 0;
  // Permits one successful load: the search is then repeated once, and a second miss leaves the
  // loop.
  bool loaded = false;
  for (;;) {
    const int32_t first = overlay_index_exact_first(p);
    if (first >= 0) {
      // Several candidates can share an entry with different code; the first that validates
      // decides the result, even if that is 0. If none does, the range look-up is skipped and
      // loading is tried.
      for (int32_t ci = first; ci >= 0; ci = overlay_candidate_at(ci)->next)
        if (overlay_candidate_validate(ci)) return run_at_entry(ctx, ci, pc);
    } else if (g_psx_cps_mode == 1) {
      int c = overlay_find_by_range(p);
      probe_range_phase(p, c);
      // A device-touching candidate would only go to the interpreter, so when the lazy index also
      // holds the address, a load is tried first for a better one.
      const bool touch_with_lazy = c >= 0 && overlay_candidate_at(c)->device_touch && lazy_holds(p);
      if (!static_clean && (c < 0 || touch_with_lazy)) {
        if (!loaded && may_load() && try_load_region(p)) {
          loaded = true;
          continue;
        }
        c = overlay_find_by_range(p);
      }
      if (c >= 0) {
        const int r = run_in_range(ctx, c, pc, p);
        // A result of -1 means the candidate no longer matches, and the search goes on to the load
        // step below.
        if (r >= 0) return r;
      }
    }
    if (loaded) break;
    if (static_clean) {
      count_interp();
      return 0;
    }
    if (may_load() && try_load_region(p)) {
      loaded = true;
      continue;
    }
    break;
  }
  // The generations are read here, after a possible load, so one raised by that load does not make
  // the new entry stale at once.
  if (!static_clean) memo_slot(p) = memo_now(p);
  count_interp();
  return 0;
}

int overlay_unit_defer_enabled(void) {
  if (s_unit_defer < 0) {
    const char* v = std::getenv("PSX_OVERLAY_UNIT_DEFER");
    // Only the first character counts: 0, n or N turns deferral off, while an unset variable or
    // other text leaves it on. The answer is kept, so later changes to the environment have no
    // effect.
    s_unit_defer = !(v != nullptr && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
  }
  return s_unit_defer;
}

int overlay_loader_call_native(CPUState* ctx, uint32_t pc) {
  const uint32_t p = pc & kPhysMask;
  // Every entry and lazily indexed function of RAM has its bit: a clear bit
  // answers most calls without a look-up.
  if ((p & 0x1FE00003u) == 0 && !overlay_exact_entry_bit(p)) return 0;
  if (!overlay_loader_active() || !s_native_exec) return 0;
  // Needs a candidate at this exact entry or a lazy function holding the address. An address
  // merely inside a loaded candidate is turned down here, though overlay_loader_dispatch could
  // resume it.
  if (overlay_index_exact_first(p) < 0 && !lazy_holds(p)) return 0;
  OverlayRegSnap snap;  // written and read only with fingerprinting on
  const int fp = overlay_fp_enabled();
  if (fp) overlay_regs_snap(&snap, ctx);
  int ran;
  if (overlay_unit_defer_enabled()) {
    // The old depth is saved and put back, not decremented, so a change made during the dispatch
    // does not carry over to the caller.
    const int32_t saved = g_exec_hooks.overlay_call_depth;
    g_exec_hooks.overlay_call_depth = saved + 1;
    ran = overlay_loader_dispatch(ctx, pc);
    g_exec_hooks.overlay_call_depth = saved;
  } else {
    ran = overlay_loader_dispatch(ctx, pc);
  }
  if (ran && fp) overlay_fp_log(pc, &snap, ctx, 1);
  return ran;
}

void overlay_loader_active_write_check(uint32_t address, uint32_t size) {
  const uint32_t a = address & kPhysMask;
  // Checks each recorded level, since a write can hit the code of an outer caller as well as the
  // innermost one. The statistics and message change only when the mark succeeds.
  for (int i = 0; i < s_active_depth; i++) {
    const int ci = s_active_stack[i];
    if (!overlay_candidate_overlaps(ci, a, size) || !overlay_candidate_mark_self_modified(ci)) continue;
    s_stats.last_write_addr = address;
    s_stats.last_write_size = size;
    s_stats.last_write_pc = g_debug_last_store_pc;
    overlay_loader_set_msg("blacklist self-mod entry 0x%08X (write 0x%08X)", overlay_candidate_at(ci)->entry,
                           address);
  }
}

void overlay_loader_resync_validation_after_restore(void) { overlay_candidates_force_rehash(); }

int overlay_loader_set_native_exec(int flag) {
  s_native_exec = flag != 0;
  return s_native_exec;
}
int overlay_loader_get_native_exec(void) { return s_native_exec; }

// Returns the list's length, unchanged for a duplicate, or -1 when all 64 places are taken.
int overlay_loader_native_block_add(uint32_t address) {
  address &= kPhysMask;  // entries are compared as physical addresses
  if (blocked(address)) return s_native_block_n;
  if (s_native_block_n == kBlockCap) return -1;
  s_native_block[s_native_block_n++] = address;
  return s_native_block_n;
}

void overlay_loader_native_block_clear(void) {
  s_native_block_n = 0;
  s_native_block_hits = 0;
}

int overlay_loader_native_block_list(uint32_t* out, int capacity) {
  for (int i = 0; i < s_native_block_n && i < capacity; i++) out[i] = s_native_block[i];
  // The full length is returned even when capacity is smaller, so a caller must limit its reading
  // of out to the capacity.
  return s_native_block_n;
}

uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }

// Reads numbers separated by spaces, tabs or commas and skips other words and 0. "0x80012340, foo
// 65536" adds 0x12340 and 0x10000 to the list.
void overlay_native_block_seed(const char* value) {
  if (value == nullptr || value[0] == '\0') return;
  const int before = s_native_block_n;
  const char* p = value;
  while (*p != '\0') {
    if (*p == ' ' || *p == '\t' || *p == ',') {
      p++;
      continue;
    }
    // Base 0 takes the radix from the prefix: 0x for hexadecimal, a leading 0 for octal, otherwise
    // decimal.
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 0);
    if (end == p) {  // not a number: skip the word
      while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ',') p++;
      continue;
    }
    p = end;
    if (v != 0) overlay_loader_native_block_add((uint32_t)v & kPhysMask);
  }
  // Measured by the growth of the list, so duplicates and numbers refused by a full list are not
  // reported.
  const int seeded = s_native_block_n - before;
  overlay_loader_set_msg("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", seeded,
                         seeded == 1 ? "y" : "ies", value);
}

uint32_t overlay_loader_native_inprogress(void) { return s_native_inprogress; }
uint32_t overlay_loader_get_inprogress(void) { return s_native_inprogress; }
int32_t overlay_loader_call_unit_depth(void) { return g_exec_hooks.overlay_call_depth; }
// -1 when no native call is active. Past 64 levels this is the deepest recorded candidate, not the
// one running.
int overlay_active_innermost(void) { return s_active_depth > 0 ? s_active_stack[s_active_depth - 1] : -1; }

// Starts over with fresh counters; address 0 turns the probe off.
void overlay_loader_cps_probe_set(uint32_t address) { s_probe = Probe{address & kPhysMask, 0, 0, -2, 0, 0, -1, 0}; }

void overlay_loader_cps_probe_get(uint32_t* address, uint64_t* count, uint32_t* found, int32_t* candidate,
                                  int32_t* range_count, int32_t* matched, int32_t* outcome,
                                  int32_t* candidates_in_range) {
  if (address != nullptr) *address = s_probe.pc;
  if (count != nullptr) *count = s_probe.count;
  if (found != nullptr) *found = s_probe.found;
  if (candidate != nullptr) *candidate = s_probe.ci;
  if (range_count != nullptr) *range_count = s_probe.nrange;
  if (matched != nullptr) *matched = s_probe.matched;
  if (outcome != nullptr) *outcome = s_probe.outcome;
  if (candidates_in_range != nullptr) *candidates_in_range = s_probe.ncand_inrange;
}

const OverlayDispatchStats& overlay_dispatch_stats(void) { return s_stats; }

const NativeCallRecord& overlay_native_ring_record(uint32_t back) {
  // back 0 is the newest record. With three records written, back 0 to 2 give slots 2 to 0, and
  // back 3 wraps to the unused slot 16383.
  return s_nring[(s_nring_pos - 1 - back) & (kRingSlots - 1)];
}

uint64_t overlay_native_hot_calls(uint32_t address) {
  const NativeHotEntry& hot = s_native_hot[((address >> 2) * 0x9E3779B1u) & (kHotSlots - 1)];
  // No mask is applied, so the address must be physical like the stored entries. The result is 0
  // when another entry has taken the slot.
  return s_hot_on && hot.address == address ? hot.calls : 0;
}

void overlay_loader_take_hot_native(uint32_t* address, uint64_t* calls) {
  NativeHotEntry best{0, 0};
  if (s_hot_on) {
    for (NativeHotEntry& hot : s_native_hot) {
      // Every count is zeroed as it is read, so the next take covers only the calls made since. On
      // a tie the lower slot wins, and without calls both results are 0.
      if (hot.calls > best.calls) best = hot;
      hot.calls = 0;
    }
  }
  if (address != nullptr) *address = best.address;
  if (calls != nullptr) *calls = best.calls;
}

void overlay_native_hot_enable(int on) {
  s_hot_on = on != 0;
  // Clears the table on every call, even when counting was already on.
  std::memset(s_native_hot, 0, sizeof s_native_hot);
}

// Also empties the block list, so seeding has to come after this. The ring, the hot table and the
// generations keep their contents.
void overlay_dispatch_reset(void) {
  overlay_miss_memo_clear();
  s_active_depth = 0;
  s_native_inprogress = 0;
  s_native_exec = 1;
  overlay_loader_native_block_clear();
  s_stats = OverlayDispatchStats{};
  s_probe = Probe{0, 0, 0, -2, 0, 0, -1, 0};
}
