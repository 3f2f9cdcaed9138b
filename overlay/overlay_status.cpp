/*
 * Gathers figures that the candidate, validation, dispatch, index and load modules keep, and hands
 * them out through output pointers or as return values. It holds no state and resets nothing, so
 * each call shows the values of that moment. The getters with several outputs pass each one
 * through a helper that skips null pointers, so a caller can ask for just the fields it wants.
 */
#include "overlay/overlay_status.h"

#include <cstdio>

#include "overlay/overlay_cache.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_index.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_region_load.h"
#include "overlay/overlay_shard_load.h"

namespace {

// The type is deduced from both the pointer and the value, so they must match exactly; this is why
// some counts are cast at the call.
template <typename T>
void put(T* out, T value) {
  if (out != nullptr) *out = value;
}

// Text that does not fit is cut and still terminated: size 4 turns abcdef into abc. A size of 0 or
// less leaves the buffer untouched.
void copy_text(char* out, int size, const char* text) {
  if (out != nullptr && size > 0) std::snprintf(out, (size_t)size, "%s", text);
}

}  // namespace

void overlay_loader_get_status(int* active, int* valid, int* regions_checked, char* cache_dir, int cache_dir_size,
                               char* game_id, int game_id_size, uint32_t* checked, int checked_capacity,
                               int* checked_copied, uint32_t* last_crc, int* last_file_found) {
  put(active, overlay_loader_active());
  put(valid, overlay_candidate_valid_count());
  const int n = overlay_loader_checked_count();
  put(regions_checked, n);
  copy_text(cache_dir, cache_dir_size, overlay_cache_dir());
  copy_text(game_id, game_id_size, overlay_cache_game_id());
  int copied = 0;
  // With 10 regions checked and room for 4, 4 are copied while the region count still says 10. A
  // null array gives a copied count of 0.
  if (checked != nullptr)
    for (; copied < n && copied < checked_capacity; copied++) checked[copied] = overlay_loader_checked_region(copied);
  put(checked_copied, copied);
  put(last_crc, overlay_validation_stats().last_crc);
  put(last_file_found, overlay_loader_last_file_found());
}

void overlay_loader_get_counters(int* loaded, uint32_t* invalidations, uint32_t* no_manifest, uint64_t* native,
                                 uint64_t* interpreted, uint64_t* stale_blocked, uint32_t* last_write_pc,
                                 uint32_t* last_write_addr, uint32_t* last_write_size, uint32_t* loads,
                                 uint32_t* revalidations) {
  const OverlayValidationStats& v = overlay_validation_stats();
  const OverlayDispatchStats& d = overlay_dispatch_stats();
  // Counts loaded paths, not owners, so validated duplicates that registered nothing of their own
  // are included. It is read once and fills both library outputs.
  const int libraries = overlay_loader_loaded_path_count();
  put(loaded, libraries);
  put(invalidations, v.invalidations);
  put(no_manifest, (uint32_t)overlay_loader_load_stats().no_manifest);
  put(native, d.disp_native);
  put(interpreted, d.disp_interp);
  put(stale_blocked, v.stale_blocked);
  put(last_write_pc, d.last_write_pc);
  put(last_write_addr, d.last_write_addr);
  put(last_write_size, d.last_write_size);
  put(loads, (uint32_t)libraries);
  put(revalidations, v.revalidations);
}

void overlay_loader_get_reload_debug(int* valid, uint32_t* selfmod, uint32_t* registered, uint32_t* loaded,
                                     uint32_t* last_crc, uint32_t* rehashes, uint32_t* rehash_miss,
                                     uint32_t* last_crc_again) {
  const OverlayValidationStats& v = overlay_validation_stats();
  put(valid, overlay_candidate_valid_count());
  put(selfmod, v.selfmod);
  put(registered, (uint32_t)overlay_candidate_count());
  put(loaded, (uint32_t)overlay_loader_loaded_path_count());
  put(last_crc, v.last_crc);
  put(rehashes, v.rehashes);
  put(rehash_miss, v.rehash_miss);
  // Comes from the same field as the earlier CRC output, so the two are equal within one call.
  put(last_crc_again, v.last_crc);
}

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
  // The statistics are returned by value, so the three times belong to one snapshot.
  const OverlayLoadStats s = overlay_loader_load_stats();
  put(total_us, s.load_total_us);
  put(max_us, s.load_max_us);
  put(last_us, s.load_last_us);
}

// Returns the valid candidates, whereas the registered output of the reload figures is the full
// candidate count.
int overlay_loader_registered_count(void) { return overlay_candidate_valid_count(); }
uint64_t overlay_loader_gen_fastpath(void) { return overlay_validation_stats().gen_fastpath; }
int overlay_loader_range_link_count(void) { return overlay_index_range_link_count(); }
int overlay_loader_range_index_overflow(void) { return overlay_index_range_overflow(); }
int overlay_loader_lazy_manifest_count(void) { return overlay_lazy_count(); }
int overlay_loader_lazy_manifest_overflow(void) { return overlay_lazy_overflow(); }
// Counts functions, not libraries: turning away a library with 12 of them for lack of slots
// normally adds 12.
uint64_t overlay_loader_candidate_overflow(void) { return overlay_loader_load_stats().cand_overflow; }
uint64_t overlay_loader_pair_aliases(void) { return overlay_loader_load_stats().pair_aliases; }
