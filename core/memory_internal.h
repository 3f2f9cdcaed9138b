#pragma once
// Shared between the bus files only: the I/O half of the address decode and
// the little-endian helpers the raw paths use.
#include <cstdint>
#include <cstring>

enum : uint32_t {
  PSX_IO_BASE = 0x1F801000u,
  PSX_IO_LAST = 0x1F803FFFu,
};

// I/O accesses at physical addresses PSX_IO_BASE..PSX_IO_LAST. Each brings
// the devices to the current cycle and counts itself first.
uint32_t memory_io_read16(uint32_t phys);
uint32_t memory_io_read8(uint32_t phys);
void memory_io_write32(uint32_t phys, uint32_t value);
void memory_io_write16(uint32_t phys, uint32_t value);
void memory_io_write8(uint32_t phys, uint32_t value);

// Little-endian access of width bytes (1, 2 or 4) at base[off], where off is
// within mask + 1 bytes and the bytes past the end wrap to the start of the
// buffer, the way the RAM mirror does. No alignment of the host array is
// assumed.
template <unsigned W>
inline uint32_t psx_load_wrapped(const uint8_t* base, uint32_t off, uint32_t mask) {
  if (__builtin_expect(off + (W - 1) <= mask, 1)) {
    if constexpr (W == 1) {
      return base[off];
    } else if constexpr (W == 2) {
      uint16_t v;
      std::memcpy(&v, base + off, 2);
      return v;
    } else {
      uint32_t v;
      std::memcpy(&v, base + off, 4);
      return v;
    }
  }
  uint32_t v = 0;
  for (unsigned i = 0; i < W; i++) v |= uint32_t(base[(off + i) & mask]) << (8 * i);
  return v;
}

template <unsigned W>
inline void psx_store_wrapped(uint8_t* base, uint32_t off, uint32_t mask, uint32_t value) {
  if (__builtin_expect(off + (W - 1) <= mask, 1)) {
    if constexpr (W == 1) {
      base[off] = uint8_t(value);
    } else if constexpr (W == 2) {
      uint16_t v = uint16_t(value);
      std::memcpy(base + off, &v, 2);
    } else {
      std::memcpy(base + off, &value, 4);
    }
    return;
  }
  for (unsigned i = 0; i < W; i++) base[(off + i) & mask] = uint8_t(value >> (8 * i));
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bus copies guest words as host words");
