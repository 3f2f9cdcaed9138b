/*
 * Turns the loader's diagnostic state into JSON text in a caller's buffer. Each dump starts a
 * JsonOut at position 0, writes a header, appends objects while they fit, and ends with a closer
 * for which room was held back, so a short buffer loses records from the end of a list and not its
 * brackets. Where even the header does not fit, the text is only terminated. Counters, candidates
 * and ring records are read from the other overlay modules and live checksums are computed during
 * the dump, so nothing is kept here between calls.
 */
#include "overlay/overlay_diag_dump.h"

#include <cstdio>
#include <cstring>

#include "overlay/overlay_cache.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_json_out.h"
#include "overlay/overlay_region_load.h"
#include "overlay/overlay_shadow_diff.h"
#include "overlay/overlay_shard_load.h"

namespace {

// Drops the top three address bits, so the mirrors of one location compare equal: 0x80012340 and
// 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// Bounds the walk back through the ring. It must not exceed the dispatcher's ring size, since
// overlay_native_ring_record wraps its index and would hand out the newest records again.
constexpr uint32_t kRingSlots = 16384;

// Indexed by MIPS register number, so the order is fixed: 29 is sp and 31 is ra.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Room kept for a list's closing "]}" (or "]") and the NUL.
constexpr int kCloseList = 3;

// Fewer than limit characters used (the dump's own margin).
bool below(const JsonOut& o, int margin) { return o.used < o.size - margin; }

int finish(JsonOut* o, const char* closer) {
  // Only the NUL's room is held back now, so the closer can use what earlier appends kept free. If
  // it still does not fit, the text is terminated at its end or in the last byte; with size 0
  // there is no byte to write.
  if (!json_out_add(o, 1, "%s", closer) && o->size > 0) o->buf[o->used < o->size ? o->used : o->size - 1] = '\0';
  return o->used;
}

uint32_t live_crc(const OverlayCandidate& c) {
  // A candidate without ranges has nothing to hash and reports 0.
  return c.range_count > 0 ? overlay_ranges_crc(c.range_start, c.range_len, (uint32_t)c.range_count) : 0;
}

// One candidate object; index and device_touch only for the listing at one entry.
bool add_candidate(JsonOut* o, int ci, bool first, bool at_entry) {
  const OverlayCandidate& c = *overlay_candidate_at(ci);
  const uint32_t n = (uint32_t)c.range_count;
  const uint32_t live = live_crc(c);
  // Both stay empty in the full listing, so one format serves both kinds. 24 bytes hold any index:
  // 8 characters of key, up to 11 of number, a comma and the NUL make 21.
  char index[24] = "";
  char touch[24] = "";
  if (at_entry) {
    std::snprintf(index, sizeof index, "\"index\":%d,", ci);
    std::snprintf(touch, sizeof touch, ",\"device_touch\":%d", c.device_touch);
  }
  // val_gen is the sum stored in the candidate and gen the sum taken now. Both are cut to 32 bits,
  // so they compare with each other but not with a full gen_sum.
  return json_out_add(o, kCloseList,
                      "%s{%s\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                      "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u%s}",
                      first ? "" : ",", index, c.entry, c.state, c.range_count, c.expected_crc, live,
                      live == c.expected_crc ? 1 : 0, (uint32_t)c.gen_sum,
                      (uint32_t)overlay_ranges_pagegen_sum(c.range_start, c.range_len, n), c.owner, c.shadow_passes,
                      touch);
}

int dump_candidates(bool only_at, uint32_t address, char* buffer, int size, int margin) {
  JsonOut o{buffer, size, 0};
  if (!json_out_add(&o, kCloseList, "[")) return finish(&o, "");
  const uint32_t a = address & kPhysMask;
  // Tracked apart from the loop index, because candidates skipped by the filter must not leave a
  // leading comma.
  bool first = true;
  // The margin ends the list before an object that might not fit. With size 100 and margin 160 the
  // limit is -60, so no candidate is tried and the result is [].
  for (int ci = 0; ci < overlay_candidate_count() && below(o, margin); ci++) {
    if (only_at && overlay_candidate_at(ci)->entry != a) continue;
    if (!add_candidate(&o, ci, first, only_at)) break;
    first = false;
  }
  return finish(&o, "]");
}

bool lazy_contains(const ManifestFunction& f, uint32_t a) {
  if ((f.address & kPhysMask) == a) return true;
  for (uint32_t r = 0; r < f.range_count; r++) {
    const uint32_t s = f.range_start[r] & kPhysMask;
    // Subtracting after the a >= s test avoids an end address that could wrap. For a range at
    // 0x1000 of length 0x20, 0x101F is inside and 0x1020 is not.
    if (a >= s && a - s < f.range_len[r]) return true;
  }
  return false;
}

const char* base_name(const char* path) {
  // The result points into path and lives only as long as it does; a path without a slash comes
  // back whole.
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

int overlay_loader_dump_shadow(char* buffer, int size) {
  const OverlayShadowStats& s = overlay_shadow_stats();
  JsonOut o{buffer, size, 0};
  if (!json_out_add(&o, kCloseList,
                    "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
                    "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,"
                    "\"escapes_native\":%u,\"records\":[",
                    overlay_shadow_diff_mode(), (unsigned long long)s.calls, (unsigned long long)s.divergences,
                    (unsigned long long)s.skipped_device, (unsigned long long)overlay_dispatch_stats().diffgate_interp,
                    overlay_shadow_in_progress(), overlay_loader_get_native_exec(), s.escapes, s.escapes_native))
    return finish(&o, "");
  // The margin of 200 is only an early stop; a record that needs more than is left makes
  // json_out_add fail, which ends the list. No record is skipped, so the index alone decides the
  // comma.
  for (int i = 0; i < overlay_shadow_divergence_count() && below(o, 200); i++) {
    const ShadowDivergence& d = *overlay_shadow_divergence_at(i);
    if (!json_out_add(&o, kCloseList,
                      "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
                      "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
                      "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
                      "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
                      "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
                      i ? "," : "", (unsigned long long)d.seq, d.addr, d.kind, d.index, d.reg, d.reg_native,
                      d.reg_interp, d.hi, d.lo, (long long)d.ram_off, d.ram_native, d.ram_interp,
                      (unsigned long long)d.cycle_native, (unsigned long long)d.cycle_interp, d.trace_ops,
                      d.replay_ops, (int)d.trace_kind, d.trace_pc, d.trace_addr, d.trace_expected, d.trace_actual))
      break;
  }
  return finish(&o, "]}");
}

int overlay_loader_dump_shadow_detail(char* buffer, int size) {
  const OverlayShadowDetail& d = overlay_shadow_detail();
  JsonOut o{buffer, size, 0};
  // The closing part with HI and LO is kept free from the start.
  constexpr int kTail = 112;
  if (!json_out_add(&o, kTail, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", d.captured, d.addr))
    return finish(&o, "");
  bool first = true;
  for (int r = 0; r < 32; r++) {
    // Equal registers are left out, so an empty list means that all 32 agree or that the buffer
    // had no room for a difference.
    if (d.native_gpr[r] == d.interp_gpr[r]) continue;
    if (!json_out_add(&o, kTail, "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                      first ? "" : ",", r, kRegNames[r], d.native_gpr[r], d.interp_gpr[r]))
      break;
    first = false;
  }
  // This text is 104 characters long, 105 with the NUL, and so fits into the 112 bytes of kTail.
  // Adding a field here means raising kTail.
  json_out_add(&o, 1,
               "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":"
               "\"0x%08X\"}}",
               d.native_hi, d.interp_hi, d.native_lo, d.interp_lo);
  return o.used;
}

int overlay_loader_dump_native_ring(char* buffer, int size) {
  const OverlayDispatchStats& s = overlay_dispatch_stats();
  JsonOut o{buffer, size, 0};
  if (!json_out_add(&o, kCloseList,
                    "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\","
                    "\"recent\":[",
                    overlay_loader_get_native_exec(), (unsigned long long)s.native_calls_total,
                    (unsigned long long)s.would_run_native, overlay_loader_native_inprogress()))
    return finish(&o, "");
  // Walks from the newest call to older ones. The longest record has 100 characters, with a
  // 10-digit frame and a 20-digit sequence, so 140 free bytes hold it and the closer.
  for (uint32_t back = 0; back < kRingSlots && o.size - o.used >= 140; back++) {
    const NativeCallRecord& r = overlay_native_ring_record(back);
    // Written records are numbered from 1, so 0 marks an unused slot, and the slots further back
    // are unused too.
    if (r.sequence == 0) break;
    if (!json_out_add(&o, kCloseList, "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
                      back ? "," : "", r.address, r.expected_crc, r.frame, (unsigned long long)r.sequence,
                      r.returned))
      break;
  }
  return finish(&o, "]}");
}

int overlay_loader_dump_candidates(char* buffer, int size) { return dump_candidates(false, 0, buffer, size, 160); }

int overlay_loader_dump_candidates_at(uint32_t address, char* buffer, int size) {
  // The margin is larger than for the full listing because each object also carries index and
  // device_touch.
  return dump_candidates(true, address, buffer, size, 180);
}

int overlay_loader_dump_lazy_at(uint32_t address, char* buffer, int size) {
  const uint32_t a = address & kPhysMask;
  JsonOut o{buffer, size, 0};
  if (!json_out_add(&o, kCloseList, "{\"recovered_region\":\"0x%08X\",\"entries\":[", overlay_recover_region(a)))
    return finish(&o, "");
  int32_t ids[256];
  const int n = overlay_lazy_find_address(a, ids, 256);
  bool first = true;
  // Bounded by the array as well as by n, so a count above 256 cannot read past ids.
  for (int i = 0; i < n && i < 256 && below(o, 320); i++) {
    const LazyManifestEntry& le = *overlay_lazy_entry(ids[i]);
    const ManifestFunction& f = le.func;
    // Functions that merely cover the address are passed over; only those starting at it are
    // listed.
    if ((f.address & kPhysMask) != a) continue;
    const CacheIndexEntry* e = overlay_cache_index_entry(le.cache_index);
    uint32_t start[kManifestMaxRanges];
    // Capped so that the masked copy of the starts cannot overrun its array. The manifest entry
    // itself stays unchanged.
    const uint32_t count = f.range_count < kManifestMaxRanges ? f.range_count : kManifestMaxRanges;
    for (uint32_t r = 0; r < count; r++) start[r] = f.range_start[r] & kPhysMask;
    const uint32_t live = count > 0 ? overlay_ranges_crc(start, f.range_len, count) : 0;
    // Without a cache index entry the numbers are 0 and the file name is empty; the null test
    // before overlay_loader_path_loaded keeps e->path from being read.
    if (!json_out_add(&o, kCloseList,
                      "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,\"indexed\":%d,"
                      "\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
                      first ? "" : ",", ids[i], le.cache_index, e != nullptr ? e->region : 0,
                      e != nullptr ? base_name(e->path) : "", e != nullptr ? e->manifest_count : 0,
                      e != nullptr ? e->indexed_count : 0, e != nullptr && overlay_loader_path_loaded(e->path),
                      f.crc, live, live == f.crc ? 1 : 0, lazy_contains(f, a) ? 1 : 0))
      break;
    first = false;
  }
  return finish(&o, "]}");
}
