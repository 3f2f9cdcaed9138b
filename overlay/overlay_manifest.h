#pragma once
// Range manifests (".ranges" beside every shard) and shard file names. A
// manifest lists the shard's guest functions ("F" address CRC-32), each with
// the RAM ranges its code was built from ("R" start length), optionally the
// pair id the library must agree with ("P") and a provenance header. The
// file is outside input: every limit of the grammar is checked, and a bad
// file only leaves its shard out.
#include <cstddef>
#include <cstdint>

constexpr int kManifestMaxRanges = 16;
// A shard's functions all become candidates or none do, so no manifest can
// list more than the candidate table holds (its size).
constexpr int kManifestMostFunctions = 32768;

struct ManifestFunction {
  uint32_t address;  // KSEG0 form: (address & 0x1FFFFFFF) | 0x80000000
  uint32_t crc;      // CRC-32 of the ranges' bytes, concatenated in R-line order
  uint32_t valid;    // 1
  uint32_t range_start[kManifestMaxRanges];  // as written
  uint32_t range_len[kManifestMaxRanges];
  uint32_t range_count;
};

// Provenance header values.
enum : int {
  MANIFEST_PROVENANCE_NONE = 0,
  MANIFEST_PROVENANCE_HOSTED = 1,
  MANIFEST_PROVENANCE_ORPHAN = 2,
  MANIFEST_PROVENANCE_BAD = -1,  // malformed or repeated header
};

// The manifest's functions (allocated with malloc; the caller frees them) or
// null for an unreadable or invalid file. Every output is zeroed first; the
// last three may be null.
// On refusal why (when given) holds one line naming the file and the
// reason. Reading stops at the first fault: at the line past the most
// functions a loadable shard can have, or the most lines they can take.
ManifestFunction* parse_manifest(const char* path, int* count, uint64_t* pair_id, int* pair_present,
                                 int* provenance, char* why = nullptr, size_t why_size = 0);

// 1 when the function may be registered: valid, 1 to 16 word-aligned,
// non-overlapping ranges in KSEG0 RAM, and its entry word inside one of them.
int man_structurally_valid(const ManifestFunction& f);

// 1 for a shard file name: "RRRRRRRR_HHHHHHHH.so" or
// "RRRRRRRR_HHHHHHHH_XXXXXXXX.so" (hex digits of either case, the suffix in
// lower case), with the region and name hash through the outputs (each may
// be null). The third group is not used.
int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* hash);
