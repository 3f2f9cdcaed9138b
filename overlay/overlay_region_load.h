#pragma once
// Loading shards when they are needed: the BIOS-resident shards at start and
// after every rescan, and on a dispatcher miss the best cache file whose
// function at (or around) the address matches live RAM.
#include <cstdint>

#include "overlay/overlay_cache.h"

// 1 when the entry's function matches live RAM; keeps the match state and
// page-generation sum in the entry so that unchanged pages are not hashed
// again.
int lazy_man_matches(LazyManifestEntry* entry);

void load_bios_resident_shards(void);

// Physical address a missed by the dispatcher: 1 when a library was loaded
// for it. A file that failed to load is not tried again in this run.
int try_load_region(uint32_t address);

// The guest region an address belongs to: its page, extended down over the
// dirty code pages below it (not below the kernel area or the overlay floor).
uint32_t overlay_recover_region(uint32_t address);

// Regions an on-demand load was tried for (up to 256 distinct).
int overlay_loader_checked_count(void);
uint32_t overlay_loader_checked_region(int index);
int overlay_loader_last_file_found(void);
// The CRC-32 the last check computed.
uint32_t overlay_loader_last_crc(void);

// A new loader generation; the checked regions are forgotten.
void overlay_loader_clear_lazy_miss(void);
void overlay_region_load_reset(void);
