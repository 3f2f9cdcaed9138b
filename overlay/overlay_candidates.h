#pragma once
// Native candidates: every accepted function of every loaded shard, with the
// guest ranges its code was built from and the CRC-32 those bytes had. The
// table only grows during a run. A candidate is valid (state 0) while its
// ranges in live RAM still hash to that CRC and every branch in them has its
// delay slot inside the hashed bytes.
#include <cstdint>

#include "overlay/overlay_abi.h"
#include "overlay/overlay_manifest.h"

constexpr int kCandidateCap = kManifestMostFunctions;

enum : int32_t { CANDIDATE_VALID = 0, CANDIDATE_STALE = 1, CANDIDATE_SELF_MODIFIED = 2 };

struct OverlayCandidate {
  uint32_t entry;  // physical
  OverlayShardFn native;
  uint32_t range_start[kManifestMaxRanges];  // physical
  uint32_t range_len[kManifestMaxRanges];
  int32_t range_count;
  uint32_t expected_crc;
  int32_t gen_sum;
  int32_t state;
  int32_t owner;
  uint8_t rank;
  int32_t next;            // next candidate with the same entry, -1 at the end
  uint32_t shadow_passes;  // shadow comparisons that matched
  int32_t device_touch;    // 1: escapes comparison, never runs natively
};

// Appends a candidate for the manifest function (the caller guarantees room)
// and returns its index: watches its pages, keeps their generation sum,
// checks it against live RAM and enters it into the exact and range indexes.
int overlay_candidate_register(const ManifestFunction& f, OverlayShardFn native, uint32_t export_address,
                               int32_t owner, uint8_t rank);
int overlay_candidate_count(void);
const OverlayCandidate* overlay_candidate_at(int index);
OverlayCandidate* overlay_candidate_edit(int index);
int overlay_candidate_valid_count(void);

// CRC-32 of the RAM bytes of the ranges (physical starts), concatenated in
// order; 0 without ranges or before RAM exists.
uint32_t overlay_ranges_crc(const uint32_t* start, const uint32_t* len, uint32_t count);
// 1 when every jump and branch in the ranges has its delay slot inside them,
// no delay slot holds another jump or branch, and no instruction the native
// code cannot reproduce stands in them.
int ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* len, uint32_t count);
// Sum of the page write generations over the ranges.
int32_t overlay_ranges_pagegen_sum(const uint32_t* start, const uint32_t* len, uint32_t count);

// Validation of a candidate found by its entry: 1 when it may run. A state
// that the page generations show unchanged is answered without hashing.
int overlay_candidate_validate(int index);
// 1 when physical address a lies inside the ranges of the candidate, its
// entry is the lowest range start, and it validates (a return to the valid
// state is not counted as a revalidation here).
int range_candidate_matches(int index, uint32_t a);
// The running candidate wrote into its own ranges: it never runs natively
// again (1 when it was newly marked).
int overlay_candidate_mark_self_modified(int index);
// The same without counting a self-modification (a shadow run showed that
// the candidate switches guest threads).
int overlay_candidate_retire(int index);
// 1 when the candidate's ranges meet the bytes [a, a + size).
int overlay_candidate_overlaps(int index, uint32_t a, uint32_t size);
// 1 when the candidate's ranges contain physical address a.
int overlay_candidate_contains(const OverlayCandidate& c, uint32_t a);
// After a state restore: every candidate is hashed again at its next use.
void overlay_candidates_force_rehash(void);
// Watches every candidate's pages again (power-on cleared the watch) and
// forces the rehash.
void overlay_candidates_rewatch(void);

// What validation has counted.
struct OverlayValidationStats {
  uint64_t gen_fastpath;
  uint32_t rehashes;
  uint32_t rehash_miss;
  uint32_t revalidations;
  uint32_t invalidations;
  uint64_t stale_blocked;
  uint32_t selfmod;
  uint32_t last_crc;
};
const OverlayValidationStats& overlay_validation_stats(void);

// The loader generation: grows with every library loaded, rescan and
// self-check load, so that remembered misses are asked again.
void overlay_loader_bump_generation(void);
uint32_t overlay_loader_generation(void);

// Forgets every candidate: a new run starts with an empty table.
void overlay_candidates_reset(void);
