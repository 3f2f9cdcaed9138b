/*
 * Applies IPS, IPS32 and BPS patches to a source image in memory and returns a new buffer.
 * rom_patch_apply picks the path by magic: ips_apply copies the source and lets ips_records write
 * over and extend the copy, while bps_apply checks checksums and sizes first and has bps_actions
 * build the target from nothing. On success the caller owns a malloc'd buffer; on failure the
 * outputs stay untouched. reason is set only for a size over the limit or a truncated IPS patch.
 */
#include "launcher/ips_patch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/crc32.h"

namespace {

bool starts_with(const uint8_t* patch, uint64_t size, const char* magic) {
  const size_t n = std::strlen(magic);
  return size >= n && std::memcmp(patch, magic, n) == 0;
}

uint64_t read_be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// The casts come before the shifts, as a byte promotes to int and a high bit shifted by 24 would
// not fit.
uint32_t read_le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The IPS result: grows by doubling, never shrinks.
struct IpsImage {
  uint8_t* data;
  uint64_t capacity;
  // length never exceeds capacity once data is allocated; bytes between the two are uninitialised.
  uint64_t length;
};

// Makes room for bytes up to end, zero-filling past the logical length.
bool ips_extend(IpsImage& img, uint64_t end) {
  if (end > img.capacity) {
    uint64_t capacity = img.capacity ? img.capacity : 4096;
    while (capacity < end) {
      if (capacity > UINT64_MAX / 2) return false;
      capacity *= 2;
    }
    // The result goes to a separate pointer, so a failed realloc leaves img.data intact for
    // ips_apply to free.
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(img.data, capacity));
    if (!grown) return false;
    img.data = grown;
    img.capacity = capacity;
  }
  // Memory from malloc and realloc is uninitialised, so a record starting beyond the old end needs
  // its gap zeroed.
  if (end > img.length) {
    std::memset(img.data + img.length, 0, end - img.length);
    img.length = end;
  }
  return true;
}

// Reads records from byte 5 up to the end marker; a patch that ends before
// it is cut short.
bool ips_records(IpsImage& img, const uint8_t* patch, uint64_t patch_size, bool wide, const char** reason) {
  const int offset_bytes = wide ? 4 : 3;
  const char* end_marker = wide ? "EEOF" : "EOF";
  uint64_t pos = 5;
  auto cut = [&] {
    if (reason) *reason = kRomPatchTruncated;
    return false;
  };
  while (true) {
    // pos never passes patch_size, so this subtraction cannot wrap; ips_apply has made sure of at
    // least 8 or 9 bytes.
    if (patch_size - pos < (uint64_t)offset_bytes) return cut();
    // The marker sits where an offset would, so it is tested first; an offset made of the same
    // bytes ends the patch.
    if (std::memcmp(patch + pos, end_marker, offset_bytes) == 0) return true;
    const uint64_t offset = read_be(patch + pos, offset_bytes);
    pos += offset_bytes;
    if (patch_size - pos < 2) return cut();
    const uint64_t size = read_be(patch + pos, 2);
    pos += 2;
    const uint8_t* data = nullptr;
    uint64_t length = size;
    uint8_t fill = 0;
    // A size of 0 marks a run: two bytes of count and one fill byte. 00 00, 00 05, FF writes five
    // FF bytes.
    if (size) {
      if (patch_size - pos < size) return cut();
      data = patch + pos;
      pos += size;
    } else {
      if (patch_size - pos < 3) return cut();
      length = read_be(patch + pos, 2);
      fill = patch[pos + 2];
      pos += 3;
    }
    // offset is at most 2^32 - 1 and length 65535, so the sum cannot overflow, and the limit is
    // checked before memory grows.
    if (offset + length > kRomPatchMaxResult) {
      if (reason) *reason = kRomPatchTooLarge;
      return false;
    }
    if (!ips_extend(img, offset + length)) return false;
    if (data)
      std::memcpy(img.data + offset, data, length);
    else
      std::memset(img.data + offset, fill, length);
  }
}

// BPS's variable-length number: at most 10 bytes, no 64-bit overflow, and it
// must end before limit.
bool bps_number(const uint8_t* patch, uint64_t& pos, uint64_t limit, uint64_t& value) {
  // The byte 81 is 1. The bytes 00 80 are 128: the first adds 0 and then the new weight 128, the
  // second adds 0 and its high bit ends the number.
  value = 0;
  uint64_t weight = 1;
  for (int n = 0; n < 10; ++n) {
    if (pos >= limit) return false;
    const uint8_t b = patch[pos++];
    const uint64_t part = b & 0x7F;
    if (part && weight > UINT64_MAX / part) return false;
    if (value > UINT64_MAX - part * weight) return false;
    value += part * weight;
    if (b & 0x80) return true;
    if (weight > (UINT64_MAX >> 7)) return false;
    weight <<= 7;
    if (value > UINT64_MAX - weight) return false;
    value += weight;
  }
  return false;
}

// Moves a copy offset by a signed delta number, keeping it in 0 .. 2^63 - 1.
bool bps_move(uint64_t& offset, uint64_t m) {
  // Bit 0 is the sign: m = 5 moves back by 2, m = 4 forward by 2.
  const uint64_t magnitude = m >> 1;
  constexpr uint64_t kMax = (uint64_t)INT64_MAX;
  if (m & 1) {
    if (magnitude > offset) return false;
    offset -= magnitude;
  } else {
    if (magnitude > kMax - offset) return false;
    offset += magnitude;
  }
  return true;
}

// Runs the actions into target; true when they end exactly at the footer.
bool bps_actions(const uint8_t* source, uint64_t source_size, const uint8_t* patch, uint64_t pos, uint64_t footer,
                 uint8_t* target, uint64_t target_size) {
  // The two copy offsets last across actions, so a delta counts from where the previous copy of
  // the same kind ended.
  uint64_t out = 0, source_offset = 0, target_offset = 0;
  while (out < target_size) {
    uint64_t n;
    if (!bps_number(patch, pos, footer, n)) return false;
    // n = 13 is binary 1101: the low bits 01 pick a target read, and the upper bits, 3, plus 1
    // give length 4.
    const uint64_t length = (n >> 2) + 1;
    if (length > target_size - out) return false;
    switch (n & 3) {
      case 0:  // source read
        if (out > source_size || length > source_size - out) return false;
        std::memcpy(target + out, source + out, length);
        out += length;
        break;
      case 1:  // target read
        if (length > footer - pos) return false;
        std::memcpy(target + out, patch + pos, length);
        pos += length;
        out += length;
        break;
      case 2:
      case 3: {
        uint64_t m;
        if (!bps_number(patch, pos, footer, m)) return false;
        const bool from_source = (n & 3) == 2;
        uint64_t& offset = from_source ? source_offset : target_offset;
        if (!bps_move(offset, m)) return false;
        // With out = 1 and offset = 0, a target copy of length 4 repeats the first byte four
        // times; memcpy does not allow such overlapping ranges.
        for (uint64_t i = 0; i < length; ++i) {
          // A target copy reads only bytes already written, so it may
          // repeat the bytes it is producing.
          if (offset >= (from_source ? source_size : out)) return false;
          target[out++] = from_source ? source[offset] : target[offset];
          ++offset;
        }
        break;
      }
    }
  }
  return pos == footer;
}

}  // namespace

int ips_detect_format(const uint8_t* patch, uint64_t patch_size) {
  if (!patch || patch_size < 4) return ROM_PATCH_UNKNOWN;
  if (starts_with(patch, patch_size, "PATCH")) return ROM_PATCH_IPS;
  if (starts_with(patch, patch_size, "IPS32")) return ROM_PATCH_IPS32;
  if (starts_with(patch, patch_size, "BPS1")) return ROM_PATCH_BPS;
  return ROM_PATCH_UNKNOWN;
}

bool rom_patch_apply(const uint8_t* source, uint64_t source_size, const uint8_t* patch, uint64_t patch_size,
                     uint8_t** out_buffer, uint64_t* out_size, const char** reason) {
  if (patch && patch_size >= 5 && (starts_with(patch, patch_size, "PATCH") || starts_with(patch, patch_size, "IPS32")))
    return ips_apply(source, source_size, patch, patch_size, out_buffer, out_size, reason);
  if (patch && starts_with(patch, patch_size, "BPS1"))
    return bps_apply(source, source_size, patch, patch_size, out_buffer, out_size, reason) != 0;
  return ips_apply(source, source_size, patch, patch_size, out_buffer, out_size, reason);
}

bool ips_apply(const uint8_t* source, uint64_t source_size, const uint8_t* patch, uint64_t patch_size,
               uint8_t** out_buffer, uint64_t* out_size, const char** reason) {
  if (!out_buffer || !out_size || (source_size && !source) || !patch || patch_size <= 4) return false;
  const bool wide = starts_with(patch, patch_size, "IPS32");
  if (!wide && !starts_with(patch, patch_size, "PATCH")) return false;
  // The least a patch can hold is 5 bytes of magic and an end marker of 3 or 4.
  if (patch_size < (wide ? 9u : 8u)) {
    if (reason) *reason = kRomPatchTruncated;
    return false;
  }
  if (source_size > kRomPatchMaxResult) {
    if (reason) *reason = kRomPatchTooLarge;
    return false;
  }
  IpsImage img{nullptr, 0, source_size};
  if (source_size) {
    img.data = static_cast<uint8_t*>(std::malloc(source_size));
    if (!img.data) return false;
    std::memcpy(img.data, source, source_size);
    img.capacity = source_size;
  } else {
    // Allocates even for an empty source, so a patch without records still yields a non-null
    // result.
    img.data = static_cast<uint8_t*>(std::malloc(4096));
    if (!img.data) return false;
    img.capacity = 4096;
  }
  if (!ips_records(img, patch, patch_size, wide, reason)) {
    std::free(img.data);
    return false;
  }
  *out_buffer = img.data;
  *out_size = img.length;
  return true;
}

int bps_apply(const uint8_t* source, uint64_t source_size, const uint8_t* patch, uint64_t patch_size,
              uint8_t** out_buffer, uint64_t* out_size, const char** reason) {
  // 19 is the least a patch can hold: 4 bytes of magic, three numbers of at least one byte, and 12
  // bytes of checksums.
  if (!out_buffer || !out_size || (source_size && !source) || !patch || patch_size < 19) return 0;
  if (!starts_with(patch, patch_size, "BPS1")) return 0;
  const uint64_t footer = patch_size - 12;
  const uint32_t source_crc = read_le32(patch + footer);
  const uint32_t target_crc = read_le32(patch + footer + 4);
  const uint32_t patch_crc = read_le32(patch + footer + 8);
  // The patch checksum covers all but its own last 4 bytes and is checked before any number is
  // parsed.
  if (corvane_crc32_compute(patch, patch_size - 4) != patch_crc) return 0;
  if (corvane_crc32_compute(source, source_size) != source_crc) return 0;
  uint64_t pos = 4, declared_source, target_size, metadata_size;
  if (!bps_number(patch, pos, footer, declared_source) || !bps_number(patch, pos, footer, target_size) ||
      !bps_number(patch, pos, footer, metadata_size))
    return 0;
  if (declared_source != source_size || metadata_size > footer - pos) return 0;
  if (target_size > kRomPatchMaxResult) {
    if (reason) *reason = kRomPatchTooLarge;
    return 0;
  }
  pos += metadata_size;
  // malloc(0) may return null, which would look like a failed allocation.
  uint8_t* target = static_cast<uint8_t*>(std::malloc(target_size ? target_size : 1));
  if (!target) return 0;
  // An empty target runs no actions, so nothing may remain before the footer.
  const bool ok = target_size ? bps_actions(source, source_size, patch, pos, footer, target, target_size)
                              : pos == footer;
  if (!ok || corvane_crc32_compute(target, target_size) != target_crc) {
    std::free(target);
    return 0;
  }
  *out_buffer = target;
  *out_size = target_size;
  return 1;
}
