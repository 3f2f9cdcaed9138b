#pragma once
// The overlay cache on disk and its indexes. The external compile script
// fills two code-generation folders per game (gcc and tcc); the runtime only
// reads them: a scan indexes the shard files (the cache index, which only
// grows) and their manifests' functions (the lazy index, rebuilt by every
// scan, chained by address, by file and by RAM page), after an interface
// preflight per folder that keeps shards of another interface out.
#include <cstdint>
#include <cstdio>

#include "overlay/overlay_manifest.h"

constexpr int kCacheIndexCap = 4096;
constexpr int kLazyManifestCap = 65536;
constexpr int kLazyRangeLinkCap = 524288;
constexpr int kRamPages = 512;  // 4 KiB pages of the 2 MiB RAM

// Code-generation tag parts this build reads.
constexpr int kOverlayCodegenVersion = 10;
constexpr uint32_t kOverlayCodegenHash = 0xa4319b6fu;
constexpr unsigned kOverlayFlavor = 0;

// Back-end ranks: where two shards offer the same function, the higher wins.
enum : uint8_t { OVERLAY_RANK_OTHER = 0, OVERLAY_RANK_TCC = 1, OVERLAY_RANK_GCC = 2 };

struct CacheIndexEntry {
  uint32_t region;       // guest address the captured code was loaded at
  uint32_t name_hash;
  uint64_t write_time;   // as the directory listing found it
  int32_t manifest_count;
  int32_t indexed_count;  // functions in the lazy index
  uint8_t rank;
  uint8_t manifest_read;
  uint8_t load_failed;   // an on-demand load of this file failed
  int32_t bios_resident;
  int32_t suppressed;    // the candidate table had no room for its functions
  char path[768];
};

struct LazyManifestEntry {
  int32_t cache_index;
  ManifestFunction func;
  int32_t pagegen_sum;  // page-generation sum at the last check
  uint8_t match;        // 255 not compared yet, 0 matches, 1 does not
  int32_t next_same_hash;
  int32_t next_same_file;
};

struct RangeLink {
  int32_t entry;
  int32_t next;
};

// Lists of entries per 4 KiB RAM page, chained through a table of links.
struct RangePageLists {
  int32_t* head;  // kRamPages each, -1 when empty
  int32_t* tail;
  RangeLink* links;
  int* used;
  int cap;
};
// Links entry once into the list of every page its ranges cover (ranges
// starting below 2 MiB, up to the last page); false when the links ran out.
bool range_lists_link(const RangePageLists& lists, int32_t entry, const uint32_t* starts, const uint32_t* lens,
                      uint32_t count);

// Keeps the cache folder (511 characters), the game id (63) and the
// configuration hash; the cache root is canonicalised again on first need.
// Both indexes start empty: they describe one cache.
void overlay_cache_configure(const char* cache_dir, const char* game_id, uint32_t config_hash);
// The code-generation folder of a back end ("gcc" or "tcc") into buf.
void overlay_cache_codegen_dir(const char* backend, char* buf, size_t size);
// The architecture tag of the folders: "linux-x64".
const char* overlay_loader_arch_abi(void);

// Rebuilds the indexes from the cache folders.
void scan_cache_dir(void);

// The cache index.
int overlay_cache_index_count(void);
const CacheIndexEntry* overlay_cache_index_entry(int index);
// The entry the loader marks (failed, suppressed); null outside the table.
CacheIndexEntry* overlay_cache_index_edit(int index);
// The index of the entry whose path equals path (cache_path_equal), or -1.
int overlay_cache_index_find(const char* path);

// The lazy index: entries, the overflow flag, the entries whose function
// address has these low 29 bits (newest first; returns how many there are,
// storing up to cap), the chain of one cache file, and the entries linked to
// a RAM page (in link order; returns how many, storing up to cap).
int overlay_lazy_count(void);
int overlay_lazy_overflow(void);
const LazyManifestEntry* overlay_lazy_entry(int index);
LazyManifestEntry* overlay_lazy_entry_edit(int index);  // its match state
int overlay_lazy_find_address(uint32_t address, int32_t* out, int cap);
int32_t overlay_lazy_file_head(int cache_index);
int overlay_lazy_page_entries(uint32_t page, int32_t* out, int cap);

// One bit per word of the 2 MiB RAM: the known function entries.
extern uint32_t g_overlay_exact_entry_bitmap[kRamPages * 4096 / 4 / 32];
// The bit of a word-aligned physical address below 2 MiB.
inline bool overlay_exact_entry_bit(uint32_t address) {
  const uint32_t word = address >> 2;
  return ((g_overlay_exact_entry_bitmap[word >> 5] >> (word & 31)) & 1u) != 0;
}
// 1 when the RAM word at the physical address is a known function entry.
int overlay_exact_entry_test(uint32_t address);
// Marks the word at the physical address (below 2 MiB) as a function entry.
void overlay_exact_entry_set(uint32_t address);
// Power-on cleared the write watch and the page generations: watches every
// indexed function's pages again, each compared afresh at its next use.
void overlay_cache_rewatch(void);

// 1 when the path lies under the canonical cache root; 0 as well when the
// root cannot be canonicalised.
int overlay_cache_root_contains(const char* path);
// The cache folder and the game id as configured.
const char* overlay_cache_dir(void);
const char* overlay_cache_game_id(void);
// The canonical cache root for a thread other than the main one; null when
// it does not canonicalise.
const char* overlay_cache_root_canonical_shared(void);

// 1 when the shard at path (ending in ".so") has a ".resident" marker naming
// it BIOS-resident.
int overlay_cache_bios_resident(const char* path);

// The inventory the scan prints when PSX_OVERLAY_CACHE_INVENTORY is on.
void overlay_cache_print_inventory(std::FILE* out);
