#include "tests/core/fake_guest_ram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/elf32.h"

namespace fake_ram {

uint8_t bytes[0x200000];
static uint64_t s_writes = 0;

static uint32_t off(uint32_t addr) { return addr & 0x1FFFFCu; }

uint32_t word(uint32_t addr) {
  const uint8_t* p = bytes + off(addr);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put(uint32_t addr, uint32_t value) {
  uint8_t* p = bytes + off(addr);
  for (int i = 0; i < 4; i++) p[i] = uint8_t(value >> (8 * i));
}

void put_words(uint32_t addr, const std::vector<uint32_t>& words) {
  for (uint32_t w : words) {
    put(addr, w);
    addr += 4;
  }
}

static uint32_t read32(uint32_t addr) { return word(addr); }
static void write32(uint32_t addr, uint32_t value) {
  s_writes++;
  put(addr, value);
}

void reset(CPUState* ctx) {
  std::memset(bytes, 0, sizeof bytes);
  s_writes = 0;
  *ctx = CPUState{};
  ctx->read32 = read32;
  ctx->write32 = write32;
}

void load_elf(const std::string& path) {
  Elf32Image image;
  std::string error;
  ASSERT_TRUE(elf32_read(path, &image, &error)) << error;
  for (const Elf32Segment& s : image.segments) {
    ASSERT_LE((s.vaddr & 0x1FFFFFu) + s.bytes.size(), sizeof bytes);
    std::memcpy(bytes + (s.vaddr & 0x1FFFFFu), s.bytes.data(), s.bytes.size());
  }
}

uint64_t writes(void) { return s_writes; }

}  // namespace fake_ram
