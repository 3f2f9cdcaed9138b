#pragma once
// The candidates' indexes: the exact index by entry address (candidates with
// one entry chained by back-end rank), the range lists of every 4 KiB RAM
// page, and the cache that answers repeated range searches. All fixed-size
// tables; nothing is allocated while dispatching.
#include <cstdint>

constexpr int kExactIndexSlots = 65536;
constexpr int kRangeLinkCap = 262144;
constexpr int kRangePcCacheSlots = 16384;

// Enters candidate index into the exact index: an existing entry's chain gets
// it before the first candidate whose rank is not higher.
void overlay_index_insert_exact(int index);
// Links candidate index once into the list of each page its ranges cover and
// starts a new range generation (cached range answers expire).
void overlay_index_link_ranges(int index);
// The first candidate of the chain of physical entry p; -1 when p is no key.
int32_t overlay_index_exact_first(uint32_t p);

// The best candidate whose ranges hold physical address a and match live RAM
// (higher rank, then the later registered), or -1.
int overlay_find_by_range(uint32_t a);
// 1 once the range links ran out (every search then tests all candidates).
int overlay_index_range_overflow(void);
// Range links in use.
int overlay_index_range_link_count(void);
uint32_t overlay_index_range_generation(void);

// Empty indexes for a new candidate table.
void overlay_index_reset(void);
