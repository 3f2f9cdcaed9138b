#pragma once
// Shards the compile job publishes while the game runs, the load freeze and
// the rescan. A published shard is prepared (mapped) on any thread and
// committed (its candidates registered) on the main thread; both check that
// its canonical path lies under the canonical cache root and names a shard.
#include <cstdint>

struct PreparedShard {
  void* handle;
  char path[768];  // canonical
};

// The mapped shard, or null (loader inactive, path refused, mapping failed).
PreparedShard* overlay_loader_prepare_published(const char* path);
// Main thread: the result of loading it (0 when refused); frees the record.
int overlay_loader_commit_published(PreparedShard* shard);
// Releases the library and frees the record (null is allowed).
void overlay_loader_discard_prepared(PreparedShard* shard);

// While the freeze is set nothing is loaded: no rescan, no commit, no
// on-demand load.
void overlay_loader_set_load_freeze(int flag);
int overlay_loader_load_frozen(void);

// Whether netplay is replaying frames (then nothing is loaded either); the
// run sets it, null answers no.
void overlay_loader_set_resimulating_query(int (*query)(void));
int overlay_loader_resimulating(void);

// Adds new cache files, rebuilds the lazy index and preloads BIOS-resident
// shards; loaded libraries are kept.
void overlay_loader_rescan(void);

// A region the capture stored: nothing to do, the next miss looks again.
void overlay_loader_check_cache(uint32_t address, uint32_t length, const uint8_t* bytes);
