/*
 * Turns one shard library and the manifest beside it into native candidates, or leaves its code to
 * the interpreter. A load parses the manifest, looks for a twin among the recorded pairs, tests
 * the free candidate slots, maps the library, checks its exports and then registers its functions
 * under an owner number. That number is the count of owners so far, so it indexes the flush table
 * and is used up only when at least one function registers. Refusal verdicts, index entries and
 * the candidate table live in other modules, while the loaded paths, pairs, flush exports and load
 * times are kept here until the reset.
 */
#include "overlay/overlay_shard_load.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "overlay/overlay_abi.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_image_warm.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_manifest.h"
#include "overlay/overlay_path_canon.h"
#include "overlay/overlay_posix.h"
#include "overlay/overlay_refusals.h"
#include "platform/clock.h"

namespace {

// A pair whose functions all registered. The function array is a heap copy owned by this table and
// freed by the reset, because the loader frees the parsed manifest at the end of each load.
struct LoadedPair {
  uint64_t pair_id;
  ManifestFunction* funcs;
  int32_t count;
  int32_t rank;
  int32_t provenance;
};

char s_loaded_paths[kMaxLoadedDlls][768];
int s_nloaded_paths = 0;
int s_ndlls = 0;
OverlayFlushFn s_dll_flush[kOwnerCap];
LoadedPair s_loaded_pairs[kLoadedPairCap];
int s_loaded_pair_n = 0;
uint64_t s_pair_aliases = 0;
uint64_t s_cand_overflow = 0;
uint32_t s_no_manifest = 0;
uint64_t s_load_total_us = 0;
uint64_t s_load_max_us = 0;
uint64_t s_load_last_us = 0;

uint64_t monotonic_counter(void) { return plat_monotonic_ns(); }
OverlayCounterFn s_counter = monotonic_counter;
uint64_t s_counter_freq = 1000000000ull;

int free_slots(void) { return kCandidateCap - overlay_candidate_count(); }

// Range starts are compared by their low 29 bits, so mirrors of one physical address count as
// equal: 0x80010000 ^ 0x00010000 is 0x80000000, which the mask turns into 0. The function address
// itself must match in full.
bool same_function(const ManifestFunction& a, const ManifestFunction& b) {
  if (a.address != b.address || a.crc != b.crc || a.valid != b.valid || a.range_count != b.range_count) return false;
  for (uint32_t r = 0; r < a.range_count && r < kManifestMaxRanges; r++) {
    if (((a.range_start[r] ^ b.range_start[r]) & 0x1FFFFFFFu) != 0 || a.range_len[r] != b.range_len[r]) return false;
  }
  return true;
}

// A matching id is not enough: rank, provenance, count and each function in manifest order must
// agree too, so the same code from another back end is loaded as a pair of its own.
bool pair_recorded(uint64_t pair_id, const ManifestFunction* funcs, int count, int rank, int provenance) {
  for (int i = 0; i < s_loaded_pair_n; i++) {
    const LoadedPair& p = s_loaded_pairs[i];
    if (p.rank != rank || p.provenance != provenance || p.pair_id != pair_id || p.count != count) continue;
    int k = 0;
    while (k < count && same_function(p.funcs[k], funcs[k])) k++;
    if (k == count) return true;
  }
  return false;
}

// The caller has checked that the table has room. When the allocation fails nothing is recorded,
// and a later twin is simply loaded as a new library.
void record_pair(uint64_t pair_id, const ManifestFunction* funcs, int count, int rank, int provenance) {
  ManifestFunction* copy = static_cast<ManifestFunction*>(std::malloc(sizeof(ManifestFunction) * (size_t)count));
  if (copy == nullptr) return;
  std::memcpy(copy, funcs, sizeof(ManifestFunction) * (size_t)count);
  s_loaded_pairs[s_loaded_pair_n++] = LoadedPair{pair_id, copy, count, rank, provenance};
}

void add_loaded_path(const char* path) {
  if (s_nloaded_paths >= kMaxLoadedDlls) return;
  std::snprintf(s_loaded_paths[s_nloaded_paths++], sizeof s_loaded_paths[0], "%s", path);
}

// With the default nanosecond counter 2,500,000 ticks give 2,500,000 * 1,000,000 / 1,000,000,000 =
// 2500 microseconds. A frequency of 0 records 0 instead of dividing by it.
void record_load_time(uint64_t start) {
  const uint64_t ticks = s_counter() - start;
  const uint64_t us = s_counter_freq < 1 ? 0 : ticks * 1000000ull / s_counter_freq;
  s_load_last_us = us;
  s_load_total_us += us;
  if (us > s_load_max_us) s_load_max_us = us;
}

// The manifest function addresses sorted, for the export walk's look-ups.
struct AddressIndex {
  std::vector<std::pair<uint32_t, int>> sorted;
  explicit AddressIndex(const ManifestFunction* funcs, int count) {
    for (int i = 0; i < count; i++) sorted.emplace_back(funcs[i].address, i);
    // The stable sort keeps functions with equal addresses in manifest order, so the look-up,
    // which stops at the first match, returns the earliest of them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  int find(uint32_t address) const {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(address, -1),
                               [](const auto& a, const auto& b) { return a.first < b.first; });
    return it != sorted.end() && it->first == address ? it->second : -1;
  }
};

// The checks of steps that need the mapped library; 0 when they pass, else
// -1 (the file is refused, message set), -2 (no room for it, message set) or
// 1 (validated duplicate pair).
int check_library(const char* path, void* lib, const ManifestFunction* funcs, int count, uint64_t pair_id,
                  int pair_present, bool duplicate) {
  // The ABI is compared before any other export is called, since the signatures of the rest depend
  // on it.
  auto abi = reinterpret_cast<OverlayAbiFn>(psx_overlay_posix_library_symbol(lib, OVERLAY_EXPORT_ABI));
  const int32_t dll_abi = abi != nullptr ? abi() : 0;
  if (dll_abi != OVERLAY_ABI_VERSION) {
    overlay_loader_set_msg("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion",
                           path, (unsigned)dll_abi, (unsigned)OVERLAY_ABI_VERSION);
    return -1;
  }
  auto pair_fn = reinterpret_cast<OverlayPairIdFn>(psx_overlay_posix_library_symbol(lib, OVERLAY_EXPORT_PAIR_ID));
  // Both sides must agree on whether there is a pair id at all, and then on its value; a library
  // with an id beside a manifest without one is refused as well.
  if ((pair_fn != nullptr) != (pair_present != 0) || (pair_fn != nullptr && pair_fn() != pair_id)) {
    overlay_loader_set_msg(
        "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)", path);
    return -1;
  }
  if (psx_overlay_posix_library_symbol(lib, OVERLAY_EXPORT_INIT) == nullptr) {
    overlay_loader_set_msg("no overlay_init in %s", path);
    return -1;
  }
  // Every manifest function must be exported under its address in eight upper-case hex digits,
  // such as func_80012340. One missing name refuses the whole library, so no part of it is
  // registered.
  for (int i = 0; i < count; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "func_%08X", funcs[i].address);
    if (psx_overlay_posix_library_symbol(lib, name) == nullptr) {
      overlay_loader_set_msg("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, name);
      return -1;
    }
  }
  if (psx_overlay_posix_library_symbol(lib, OVERLAY_EXPORT_FLUSH) == nullptr) {
    overlay_loader_set_msg("no ABI-v11 cycle flush export in %s", path);
    return -1;
  }
  // A duplicate passes all the export checks above first, but returns ahead of the capacity checks
  // because it needs neither an owner nor candidate slots.
  if (duplicate) {
    s_pair_aliases++;
    overlay_loader_set_msg("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
    return 1;
  }
  if (s_ndlls >= kOwnerCap) {
    overlay_loader_set_msg("overlay DLL owner table full for %s", path);
    return -2;
  }
  // All or nothing: with 10 slots free and 12 functions none is registered and 12 are added to the
  // overflow count. The result is -2, not -1, so the file itself is not marked as refused.
  if (free_slots() < count) {
    s_cand_overflow += (uint64_t)count;
    overlay_loader_set_msg(
        "*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native coverage is "
        "falling back to the interpreter",
        kCandidateCap, path, count);
    return -2;
  }
  return 0;
}

// Registers the exports that have an accepted manifest function; the count.
int register_exports(const ManifestFunction* funcs, int count, int owner, uint8_t rank,
                     const PsxLibraryExports& table) {
  const AddressIndex index(funcs, count);
  int registered = 0;
  for (unsigned i = 0; i < table.count; i++) {
    const char* name = nullptr;
    void* address = nullptr;
    if (!psx_overlay_posix_library_entry(&table, i, &name, &address)) continue;
    if (std::strlen(name) != OVERLAY_EXPORT_FUNC_LEN || std::strncmp(name, OVERLAY_EXPORT_FUNC_PREFIX, 5) != 0)
      continue;
    const uint32_t guest = (uint32_t)std::strtoul(name + 5, nullptr, 16);
    // Zero is also what the conversion gives for a name without hex digits after the prefix.
    if (guest == 0) continue;
    const int f = index.find(guest);
    if (f < 0) {
      s_no_manifest++;
      continue;
    }
    // A function skipped here keeps the total below the manifest count, which stops the caller
    // from recording the pair.
    if (!man_structurally_valid(funcs[f])) continue;
    overlay_candidate_register(funcs[f], reinterpret_cast<OverlayShardFn>(address), guest, owner, rank);
    registered++;
  }
  return registered;
}

}  // namespace

int overlay_path_rank(const char* path) {
  const CacheIndexEntry* e = overlay_cache_index_entry(overlay_cache_index_find(path));
  if (e != nullptr) return e->rank;
  if (path_component_eq(path, "gcc")) return OVERLAY_RANK_GCC;
  return path_component_eq(path, "tcc") ? OVERLAY_RANK_TCC : OVERLAY_RANK_OTHER;
}

// An entry suppressed earlier answers 1 at once, so its functions are counted as overflow a single
// time. On a new shortfall a full table cancels all image warming unless that was already given
// up; with some slots left, only this entry's warming is cancelled.
int cache_entry_suppress_for_shortfall(int ci, int n) {
  CacheIndexEntry* e = overlay_cache_index_edit(ci);
  if (e == nullptr || n <= 0) return 0;
  if (e->suppressed) return 1;
  int free = free_slots();
  if (free >= n) return 0;
  if (free <= 0 && !overlay_image_warm_given_up()) overlay_image_warm_cancel_all();
  else overlay_image_warm_cancel(ci);
  free = free_slots();
  s_cand_overflow += (uint64_t)n;
  e->suppressed = 1;
  overlay_loader_set_msg(
      "*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); native coverage "
      "is falling back to the interpreter",
      kCandidateCap, e->path, n, free);
  return 1;
}

int load_one_dll(const char* path, void* handle) {
  const uint8_t rank = (uint8_t)overlay_path_rank(path);
  const uint64_t start = s_counter();
  std::string ranges(path);
  const size_t dot = ranges.rfind('.');
  const size_t sep = ranges.find_last_of("/\\");
  // The last dot counts as an extension only after the last separator: /c/gcc/x.so becomes
  // /c/gcc/x.ranges, while /c.d/x keeps its folder name and becomes /c.d/x.ranges.
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) ranges.resize(dot);
  ranges += ".ranges";
  int count = 0, pair_present = 0, provenance = 0;
  uint64_t pair_id = 0;
  char why[512] = "";
  ManifestFunction* funcs =
      parse_manifest(ranges.c_str(), &count, &pair_id, &pair_present, &provenance, why, sizeof why);
  if (funcs == nullptr || count <= 0) {
    overlay_loader_set_msg("no/empty manifest %s — DLL left to interpreter", ranges.c_str());
    if (overlay_file_verdict(ranges.c_str()) != OVERLAY_FILE_REFUSED) overlay_file_refused(ranges.c_str(), why);
    std::free(funcs);
    psx_overlay_posix_library_close(handle);
    return 0;
  }
  const bool pairable = pair_present && provenance != MANIFEST_PROVENANCE_BAD;
  const bool duplicate = pairable && pair_recorded(pair_id, funcs, count, rank, provenance);
  const int ci = overlay_cache_index_find(path);
  // The slot test comes before the library is mapped. Duplicates skip it, and a path outside the
  // cache index has no entry to suppress, so its shortfall is caught by the library checks
  // instead.
  if (!duplicate && ci >= 0) {
    const CacheIndexEntry* e = overlay_cache_index_entry(ci);
    int n = count;
    if (free_slots() <= 0) {
      if (e->suppressed) n = 0;
      else n = e->indexed_count > 0 ? e->indexed_count : e->manifest_count > 0 ? e->manifest_count : 1;
    }
    if (n == 0 || cache_entry_suppress_for_shortfall(ci, n)) {
      std::free(funcs);
      psx_overlay_posix_library_close(handle);
      return 0;
    }
  }
  int result = 0;
  void* lib = handle;
  // An earlier refusal is looked up only when the library must be mapped here; a handle passed in
  // goes straight to the checks.
  if (lib == nullptr && overlay_file_verdict(path) == OVERLAY_FILE_REFUSED) {
    overlay_loader_set_msg("%s was refused before and has not changed; it stays interpreted", path);
  } else if (lib == nullptr) {
    char why[768] = "";
    lib = psx_overlay_posix_library_open(path, why, sizeof why);
    if (lib == nullptr) {
      overlay_loader_set_msg("%s", why);
      overlay_file_refused(path, why);
    }
  }
  const int checked = lib != nullptr ? check_library(path, lib, funcs, count, pair_id, pair_present, duplicate) : -2;
  // The reason stored with the refusal is the message the failed check has just set, so no other
  // message may be set in between.
  if (checked == -1) overlay_file_refused(path, overlay_loader_last_msg());
  PsxLibraryExports table;
  if (checked == 1) {
    result = -1;
  } else if (checked == 0 && !psx_overlay_posix_library_exports(lib, &table)) {
    overlay_loader_set_msg("no export dir in %s", path);
  } else if (checked == 0) {
    const int owner = s_ndlls;
    reinterpret_cast<OverlayInitFn>(psx_overlay_posix_library_symbol(lib, OVERLAY_EXPORT_INIT))(
        overlay_callbacks());
    s_dll_flush[owner] =
        reinterpret_cast<OverlayFlushFn>(psx_overlay_posix_library_symbol(lib, OVERLAY_EXPORT_FLUSH));
    result = register_exports(funcs, count, owner, rank, table);
    // Only a pair with every function registered may stand in for later twins. If 11 of 12
    // registered, the next copy is loaded by itself.
    if (pairable && result == count && s_loaded_pair_n < kLoadedPairCap &&
        !pair_recorded(pair_id, funcs, count, rank, provenance))
      record_pair(pair_id, funcs, count, rank, provenance);
    overlay_loader_set_msg("loaded %s -> %d candidates (%u no-manifest)", path, result, s_no_manifest);
    if (result == 0) s_dll_flush[owner] = nullptr;
  }
  // Candidates point into the mapped library, so it stays mapped once one is registered; a
  // duplicate or an empty load is closed.
  if (result <= 0) psx_overlay_posix_library_close(lib);
  record_load_time(start);
  std::free(funcs);
  // A duplicate is entered as a loaded path too, though it gets no owner, so there can be more
  // paths than owners. A result of 0 leaves the path out, and it can be tried again.
  if (result != 0) {
    overlay_loader_bump_generation();
    add_loaded_path(path);
    if (result > 0) s_ndlls++;
  }
  return result;
}

int overlay_loader_path_loaded(const char* path) {
  for (int i = 0; i < s_nloaded_paths; i++)
    if (cache_path_equal(s_loaded_paths[i], path)) return 1;
  return 0;
}

int overlay_loader_loaded_path_count(void) { return s_nloaded_paths; }

void overlay_loader_note_table_full(const char* path) {
  overlay_loader_set_msg(
      "*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
      kMaxLoadedDlls, path);
}

int overlay_loader_owner_count(void) { return s_ndlls; }

void overlay_loader_flush_owner(int owner) {
  const OverlayFlushFn flush = overlay_loader_owner_flush(owner);
  if (flush != nullptr) flush();
}

// The bound is the owner count, so a flush pointer stored during a load is not handed out until
// that load has succeeded.
OverlayFlushFn overlay_loader_owner_flush(int owner) {
  return owner >= 0 && owner < s_ndlls ? s_dll_flush[owner] : nullptr;
}

OverlayLoadStats overlay_loader_load_stats(void) {
  return OverlayLoadStats{s_pair_aliases, s_cand_overflow, s_no_manifest, s_load_total_us,
                          s_load_max_us,  s_load_last_us,  s_loaded_pair_n};
}

// A null counter brings back the nanosecond clock together with its own frequency, whatever
// frequency was passed.
void overlay_loader_set_counter(OverlayCounterFn counter, uint64_t frequency) {
  s_counter = counter != nullptr ? counter : monotonic_counter;
  s_counter_freq = counter != nullptr ? frequency : 1000000000ull;
}

// Stale flush pointers may stay in their table, because an owner count of 0 already hides them.
// The chosen counter is kept.
void overlay_shard_load_reset(void) {
  for (int i = 0; i < s_loaded_pair_n; i++) std::free(s_loaded_pairs[i].funcs);
  s_loaded_pair_n = 0;
  s_nloaded_paths = 0;
  s_ndlls = 0;
  s_pair_aliases = s_cand_overflow = 0;
  s_no_manifest = 0;
  s_load_total_us = s_load_max_us = s_load_last_us = 0;
  overlay_candidates_reset();
}
