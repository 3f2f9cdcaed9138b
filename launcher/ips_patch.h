#pragma once
// The ROM patch engine: IPS, IPS32 (IPS with 32-bit offsets) and BPS patches
// applied in memory to a source image. The result is a new buffer from the C
// allocator that the caller frees; on failure the out pointers are left
// untouched and nothing leaks. Pure functions: any thread may call them.
#include <cstdint>

enum {
  ROM_PATCH_UNKNOWN = 0,
  ROM_PATCH_IPS = 1,
  ROM_PATCH_IPS32 = 2,
  ROM_PATCH_BPS = 3,
};

// The largest result a patch may build; a patch that declares or writes past
// it is refused before anything that size is allocated.
inline constexpr uint64_t kRomPatchMaxResult = 64ull << 20;
// The reason given for a refused result size, and for an IPS patch that ends
// inside a record or before its end marker.
inline constexpr const char* kRomPatchTooLarge = "the patched image would be larger than 64 MiB";
inline constexpr const char* kRomPatchTruncated = "the IPS patch is cut short";

// The kind of patch by its magic: fewer than 4 bytes give ROM_PATCH_UNKNOWN.
int ips_detect_format(const uint8_t* patch, uint64_t patch_size);
// Dispatches by magic; anything that is not BPS goes to the IPS reader. On
// a refusal for one of the reasons above, *reason (when given) points to it.
bool rom_patch_apply(const uint8_t* source, uint64_t source_size, const uint8_t* patch, uint64_t patch_size,
                     uint8_t** out_buffer, uint64_t* out_size, const char** reason = nullptr);
bool ips_apply(const uint8_t* source, uint64_t source_size, const uint8_t* patch, uint64_t patch_size,
               uint8_t** out_buffer, uint64_t* out_size, const char** reason = nullptr);
int bps_apply(const uint8_t* source, uint64_t source_size, const uint8_t* patch, uint64_t patch_size,
              uint8_t** out_buffer, uint64_t* out_size, const char** reason = nullptr);
