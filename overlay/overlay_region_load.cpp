/*
 * Finds and loads the cache file whose recorded code equals what guest RAM holds now. A miss
 * address is turned into a region, choose_file picks the best file still open to loading, and
 * try_load_region moves on to the next best when a load fails. Matching goes through
 * lazy_man_matches, which hashes the recorded ranges and keeps the answer in the entry until the
 * page-generation sum changes. The BIOS preload walks the cache index instead and compares nothing
 * with RAM itself.
 */
#include "overlay/overlay_region_load.h"

#include <cstring>
#include <vector>

#include "core/code_tracking.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_image_warm.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_shard_load.h"

namespace {

// Drops the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamBytes = 0x200000u;
constexpr int kCheckedCap = 256;

uint32_t s_checked[kCheckedCap];
int s_nchecked = 0;
int s_last_file_found = 0;
uint32_t s_last_crc = 0;

void physical_ranges(const ManifestFunction& f, uint32_t* start) {
  for (uint32_t r = 0; r < f.range_count && r < kManifestMaxRanges; r++) start[r] = f.range_start[r] & kPhysMask;
}

void note_checked(uint32_t region) {
  for (int i = 0; i < s_nchecked; i++)
    if (s_checked[i] == region) return;
  if (s_nchecked < kCheckedCap) s_checked[s_nchecked++] = region;
}

// A cache file an on-demand load may still try.
const CacheIndexEntry* open_file(int ci) {
  const CacheIndexEntry* e = overlay_cache_index_entry(ci);
  if (e == nullptr || !e->manifest_read || e->load_failed || e->suppressed) return nullptr;
  return overlay_loader_path_loaded(e->path) ? nullptr : e;
}

// Higher rank, then later write time, then the greater path.
bool better_file(const CacheIndexEntry* a, const CacheIndexEntry* b) {
  // A null b means that nothing has been chosen yet: Choice starts both indexes at -1.
  if (b == nullptr) return true;
  if (a->rank != b->rank) return a->rank > b->rank;
  if (a->write_time != b->write_time) return a->write_time > b->write_time;
  return std::strcmp(a->path, b->path) > 0;
}

// True only when every function in the file's manifest is indexed and each one matches RAM now. A
// partly indexed file fails, because the functions left out could not be checked.
bool whole_file_matches(int ci) {
  const CacheIndexEntry* e = overlay_cache_index_entry(ci);
  if (e->manifest_count <= 0 || e->indexed_count != e->manifest_count || ci >= kCacheIndexCap) return false;
  for (int32_t i = overlay_lazy_file_head(ci); i >= 0;) {
    LazyManifestEntry* le = overlay_lazy_entry_edit(i);
    if (!lazy_man_matches(le)) return false;
    i = le->next_same_file;
  }
  return true;
}

// The two best files so far: single needs one matching function and an accepted region, whole
// needs every function to match but may come from another region. One file can hold both places.
struct Choice {
  int single = -1;  // cache index
  int whole = -1;
  void consider(int ci, bool single_ok) {
    const CacheIndexEntry* e = overlay_cache_index_entry(ci);
    if (single_ok && better_file(e, overlay_cache_index_entry(single))) single = ci;
    if (whole_file_matches(ci) && better_file(e, overlay_cache_index_entry(whole))) whole = ci;
  }
};

bool ranges_contain(const ManifestFunction& f, uint32_t a) {
  for (uint32_t r = 0; r < f.range_count; r++) {
    const uint32_t s = f.range_start[r] & kPhysMask;
    // Comparing a - s with the length avoids the overflow that s + length could have. A range at
    // 0x10000 of length 0x20 contains 0x1001F but not 0x10020.
    if (a >= s && a - s < f.range_len[r]) return true;
  }
  return false;
}

// The file to try next for address a in region, or -1.
int choose_file(uint32_t a, uint32_t region) {
  Choice c;
  std::vector<int32_t> ids(64);
  int n = overlay_lazy_find_address(a, ids.data(), (int)ids.size());
  // The lookup returns the number of entries found even when they do not fit: 100 hits against 64
  // slots grow the buffer to 100 and the lookup is repeated.
  if (n > (int)ids.size()) {
    ids.resize((size_t)n);
    n = overlay_lazy_find_address(a, ids.data(), n);
  }
  for (int i = 0; i < n; i++) {
    LazyManifestEntry* le = overlay_lazy_entry_edit(ids[(size_t)i]);
    const CacheIndexEntry* e = open_file(le->cache_index);
    if (e == nullptr || !lazy_man_matches(le)) continue;
    c.consider(le->cache_index, (e->region & kPhysMask) == region);
  }
  // No usable file of this region has a matching function starting at a, so functions that merely
  // cover a are tried. They are listed by 4 KB page: address 0x12345 is looked up under page 0x12.
  if (c.single < 0 && a < kRamBytes) {
    ids.resize(64);
    n = overlay_lazy_page_entries(a >> 12, ids.data(), (int)ids.size());
    if (n > (int)ids.size()) {
      ids.resize((size_t)n);
      n = overlay_lazy_page_entries(a >> 12, ids.data(), n);
    }
    for (int i = 0; i < n; i++) {
      LazyManifestEntry* le = overlay_lazy_entry_edit(ids[(size_t)i]);
      const CacheIndexEntry* e = open_file(le->cache_index);
      // Functions that start at a were already weighed in the first pass.
      if ((le->func.address & kPhysMask) == a || e == nullptr || (e->region & kPhysMask) != region) continue;
      if (!ranges_contain(le->func, a) || !lazy_man_matches(le)) continue;
      c.consider(le->cache_index, true);
    }
  }
  // A whole match wins unless the single match has a strictly higher rank: ranks 2 and 2 give the
  // whole file, while a single of rank 3 beats a whole of rank 2.
  if (c.whole >= 0 && c.single >= 0 &&
      overlay_cache_index_entry(c.single)->rank > overlay_cache_index_entry(c.whole)->rank)
    return c.single;
  return c.whole >= 0 ? c.whole : c.single;
}

}  // namespace

// entry->match is the reverse of the return value: 0 stands for a match and 1 for a mismatch. Any
// other value is undecided and forces a hash even if the page-generation sum has not moved.
int lazy_man_matches(LazyManifestEntry* entry) {
  const ManifestFunction& f = entry->func;
  // This test comes before the ranges are copied or hashed, so a malformed entry never reaches the
  // CRC code.
  if (!man_structurally_valid(f)) {
    entry->match = 1;
    return 0;
  }
  uint32_t start[kManifestMaxRanges];
  physical_ranges(f, start);
  const int32_t sum = overlay_ranges_pagegen_sum(start, f.range_len, f.range_count);
  if (sum == entry->pagegen_sum && entry->match == 1) return 0;
  if (sum == entry->pagegen_sum && entry->match == 0) return 1;
  const uint32_t crc = overlay_ranges_crc(start, f.range_len, f.range_count);
  entry->pagegen_sum = sum;
  s_last_crc = crc;
  // An equal CRC is not enough: the ranges must also pass the delay-slot test, or the entry is
  // stored as a mismatch.
  const bool ok = crc == f.crc && ranges_delay_slots_hashed(start, f.range_len, f.range_count);
  entry->match = ok ? 0 : 1;
  return ok ? 1 : 0;
}

void load_bios_resident_shards(void) {
  int libraries = 0, candidates = 0;
  const int n = overlay_cache_index_count();
  for (int ci = 0; ci < n; ci++) {
    const CacheIndexEntry* e = overlay_cache_index_entry(ci);
    // Files whose manifest is empty or only partly indexed are left out of the preload.
    if (!e->bios_resident || e->manifest_count <= 0 || e->manifest_count != e->indexed_count || e->suppressed)
      continue;
    if (overlay_loader_path_loaded(e->path)) continue;
    if (overlay_loader_loaded_path_count() >= kMaxLoadedDlls) {
      overlay_loader_note_table_full(e->path);
      continue;
    }
    const int r = load_one_dll(e->path, nullptr);
    if (r > 0) {
      libraries++;
      candidates += r;
    }
  }
  if (libraries > 0)
    overlay_loader_set_msg("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", libraries, candidates);
}

// Walks down from the page of a while the page below is dirty; the page of a itself is not tested.
// With the floor at page 0x80, a miss at 0x14008 with pages 0x13 and 0x12 dirty and 0x11 clean
// gives 0x12000. The walk stops at page 0 for addresses below 0x10000, at page 16 for those
// between there and the floor, and otherwise at the floor.
uint32_t overlay_recover_region(uint32_t a) {
  const uint32_t g = a >> 12;
  const uint32_t floor_page = (g_overlay_region_floor & kPhysMask) >> 12;
  const uint32_t bound = a < 0x10000 ? 0 : g < floor_page ? 16 : floor_page;
  uint32_t page = g;
  while (page > bound && page - 1 < kRamPages && psx_page_bit_test(dirty_ram_bitmap, page - 1)) page--;
  return page << 12;
}

int try_load_region(uint32_t a) {
  const uint32_t region = overlay_recover_region(a);
  note_checked(region);
  // A failed file is marked and not chosen again, so each pass tries another one; the index size
  // bounds the loop even when a pass ends in continue.
  const int attempts = overlay_cache_index_count();
  for (int attempt = 0; attempt < attempts; attempt++) {
    const int ci = choose_file(a, region);
    if (ci < 0) return 0;
    CacheIndexEntry* e = overlay_cache_index_edit(ci);
    if (e->load_failed || e->suppressed || overlay_loader_path_loaded(e->path) || e->manifest_count < 1) continue;
    // Warming of this file is cancelled before the load and released after it, whether or not the
    // load succeeds.
    overlay_image_warm_cancel(ci);
    s_last_file_found = 1;
    int result = 0;
    if (overlay_loader_loaded_path_count() >= kMaxLoadedDlls) overlay_loader_note_table_full(e->path);
    else result = load_one_dll(e->path, nullptr);
    overlay_image_warm_release(ci);
    if (result > 0) return 1;
    // A full library table ends here too, so the file is marked although no load was attempted.
    e->load_failed = 1;
  }
  return 0;
}

int overlay_loader_checked_count(void) { return s_nchecked; }
uint32_t overlay_loader_checked_region(int index) { return index >= 0 && index < s_nchecked ? s_checked[index] : 0; }
int overlay_loader_last_file_found(void) { return s_last_file_found; }
uint32_t overlay_loader_last_crc(void) { return s_last_crc; }

void overlay_loader_clear_lazy_miss(void) {
  overlay_loader_bump_generation();
  s_nchecked = 0;
}

void overlay_region_load_reset(void) {
  s_nchecked = 0;
  s_last_file_found = 0;
}
