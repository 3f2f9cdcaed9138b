#pragma once
// What the recorder and the shard file code share.
#include <cstdint>

#include "core/data_shards.h"

// One allocation holding the shard with room for its ranges and bytes
// (released with std::free); null when out of memory.
DsShard* ds_shard_new(uint32_t read_count, uint32_t write_count, uint32_t in_bytes, uint32_t out_bytes);
// Pushes a shard onto its key's bucket and counts it.
void ds_shard_push(DsShard* shard);
// The shard folder, or null before ds_init.
const char* ds_folder(void);
