#pragma once
// Native candidates: every accepted function of every loaded shard, with the
// guest ranges its code was built from and the CRC-32 those bytes had. The
// table only grows during a run. A candidate is valid (state 0) while its
// ranges in live RAM still hash to that CRC and every branch in them has its
// delay slot inside the hashed bytes.
#include <cstdint>

#include "overlay/overlay_abi.h"
#include "overlay/overlay_manifest.h"

constexpr int kCandidateCap = 32768;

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
};

// Appends a candidate for the manifest function (the caller guarantees room)
// and returns its index: watches its pages, keeps their generation sum and
// checks it against live RAM.
int overlay_candidate_register(const ManifestFunction& f, OverlayShardFn native, uint32_t export_address,
                               int32_t owner, uint8_t rank);
int overlay_candidate_count(void);
const OverlayCandidate* overlay_candidate_at(int index);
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

// The loader generation: grows with every library loaded, rescan and
// self-check load, so that remembered misses are asked again.
void overlay_loader_bump_generation(void);
uint32_t overlay_loader_generation(void);

// Forgets every candidate: a new run starts with an empty table.
void overlay_candidates_reset(void);
