#pragma once
// Loading shard libraries into native candidates: the acceptance checks of
// one library, duplicate library/manifest pairs, the all-or-nothing rule when
// the candidate table runs short, and the tables of what a run has loaded.
// Main thread only. No file is ever deleted or renamed: a rejected library
// may be a publication in progress and is tried again later.
#include <cstdint>

#include "overlay/overlay_abi.h"

constexpr int kMaxLoadedDlls = 4096;
constexpr int kOwnerCap = 4096;
constexpr int kLoadedPairCap = 4096;

// Loads the library at path (handle: already mapped, or null to map it; the
// call owns it). Returns the candidates registered, 0 when it was rejected or
// registered nothing, -1 for a validated duplicate of a loaded pair.
int load_one_dll(const char* path, void* handle);

// Shortfall rule for cache index entry ci needing n candidate slots: 1 when
// the entry is (now) suppressed for the rest of the run, else 0.
int cache_entry_suppress_for_shortfall(int ci, int n);

// Back-end rank of a path: its cache index entry's, else by folder name.
int overlay_path_rank(const char* path);

// Loaded paths.
int overlay_loader_path_loaded(const char* path);
int overlay_loader_loaded_path_count(void);
// The "loaded-DLL table full" message for path.
void overlay_loader_note_table_full(const char* path);

// Owners: libraries that registered at least one candidate.
int overlay_loader_owner_count(void);
// Flushes the pending cycles of owner's library (nothing when it has none).
void overlay_loader_flush_owner(int owner);
// The flush export of owner's library; null when it has none.
OverlayFlushFn overlay_loader_owner_flush(int owner);

struct OverlayLoadStats {
  uint64_t pair_aliases;
  uint64_t cand_overflow;  // manifest functions dropped for want of room
  uint64_t no_manifest;    // exported functions without an F line
  uint64_t load_total_us;
  uint64_t load_max_us;
  uint64_t load_last_us;
  int loaded_pairs;
};
OverlayLoadStats overlay_loader_load_stats(void);

// The performance counter the load times are taken with (ticks, ticks per
// second); tests replace it.
using OverlayCounterFn = uint64_t (*)(void);
void overlay_loader_set_counter(OverlayCounterFn counter, uint64_t frequency);

// A new run: every table of this file empty, the candidate table too.
void overlay_shard_load_reset(void);
