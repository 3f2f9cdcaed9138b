#pragma once
// The loader's status and counters as the debug server, the crash report and
// the runtime cadence line read them. Every output may be null.
#include <cstdint>

// Active flag, valid candidates, regions checked, the cache folder and the
// game id (each copied into a buffer of the given size), the checked regions
// (up to capacity, with the number copied), the last CRC and whether the
// last check found a file.
void overlay_loader_get_status(int* active, int* valid, int* regions_checked, char* cache_dir, int cache_dir_size,
                               char* game_id, int game_id_size, uint32_t* checked, int checked_capacity,
                               int* checked_copied, uint32_t* last_crc, int* last_file_found);
// Loaded libraries, invalidations, exported functions without a manifest
// line, native and interpreted dispatches, stale blocks, the last
// self-modifying write (guest pc, address, size), loaded libraries again and
// revalidations.
void overlay_loader_get_counters(int* loaded, uint32_t* invalidations, uint32_t* no_manifest, uint64_t* native,
                                 uint64_t* interpreted, uint64_t* stale_blocked, uint32_t* last_write_pc,
                                 uint32_t* last_write_addr, uint32_t* last_write_size, uint32_t* loads,
                                 uint32_t* revalidations);
// Valid candidates, self-modifications, registered candidates, loaded
// libraries, the last CRC, rehashes, rehash misses and the last CRC again.
void overlay_loader_get_reload_debug(int* valid, uint32_t* selfmod, uint32_t* registered, uint32_t* loaded,
                                     uint32_t* last_crc, uint32_t* rehashes, uint32_t* rehash_miss,
                                     uint32_t* last_crc_again);
// Total, largest and last library load time in microseconds.
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);

// Valid candidates, validation fast paths, range links, the range-index
// overflow flag, lazy entries, the lazy overflow flag, manifest functions
// dropped for want of room, and pair aliases.
int overlay_loader_registered_count(void);
uint64_t overlay_loader_gen_fastpath(void);
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);
