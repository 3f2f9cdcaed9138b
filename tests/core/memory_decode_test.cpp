// Address decode of the public accessors: every region and mirror, the
// segments, expansion region 1 at every width, KSEG2 and wrap-around of
// misaligned accesses at the end of RAM and scratchpad.
#include <cstring>

#include "core/memory.h"
#include "tests/core/memory_test_support.h"

namespace {

using Read = uint32_t (*)(uint32_t);
struct Width {
  const char* name;
  Read read;
};
const Width kWord{"word", psx_read_word};
const Width kHalf{"half", psx_read_half};
const Width kByte{"byte", psx_read_byte};

struct DecodeRow {
  uint32_t addr;
  Width width;
  uint32_t expected;
};

class DecodeTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    const uint8_t ram_bytes[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(memory_get_ram_ptr(), ram_bytes, 4);
    const uint8_t pad_bytes[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    std::memcpy(memory_get_scratchpad_ptr(), pad_bytes, 4);
  }
};

TEST_F(DecodeTest, EveryRegionAndMirrorAtEveryWidth) {
  const DecodeRow rows[] = {
      // RAM, its three mirrors and the three segments.
      {0x00000000, kWord, 0x44332211}, {0x00200000, kWord, 0x44332211}, {0x00400000, kWord, 0x44332211},
      {0x00600000, kWord, 0x44332211}, {0x80000000, kWord, 0x44332211}, {0x80200000, kWord, 0x44332211},
      {0x80400000, kWord, 0x44332211}, {0x80600000, kWord, 0x44332211}, {0xA0000000, kWord, 0x44332211},
      {0xA0600000, kWord, 0x44332211}, {0x80000002, kHalf, 0x4433}, {0xA0400001, kByte, 0x22},
      {0x00600003, kByte, 0x44},
      // Past the RAM window: unmapped.
      {0x00800000, kWord, 0}, {0x80800000, kByte, 0}, {0x1EFFFFFC, kWord, 0},
      // Expansion region 1: all ones at every width.
      {0x1F000000, kWord, 0xFFFFFFFF}, {0x1F000000, kHalf, 0xFFFFFFFF}, {0x1F000000, kByte, 0xFFFFFFFF},
      {0x9F400002, kHalf, 0xFFFFFFFF}, {0xBF7FFFFF, kByte, 0xFFFFFFFF}, {0x1F7FFFFC, kWord, 0xFFFFFFFF},
      // Scratchpad in each segment.
      {0x1F800000, kWord, 0xA4A3A2A1}, {0x9F800002, kHalf, 0xA4A3}, {0xBF800001, kByte, 0xA2},
      {0x1F8003FC, kWord, 0},
      // Between scratchpad and I/O, after I/O, before and after the ROM.
      {0x1F800400, kWord, 0}, {0x1F800FFC, kWord, 0}, {0x1F804000, kWord, 0}, {0x1FA00000, kWord, 0},
      {0x1FBFFFFC, kWord, 0},
      // BIOS ROM.
      {0x1FC00000, kWord, 0x3C080013}, {0xBFC00000, kWord, 0x3C080013}, {0x9FC00000, kWord, 0x3C080013},
      {0xBFC00002, kHalf, 0x3C08}, {0xBFC00003, kByte, 0x3C}, {0x1FC7FFFC, kWord, 0x11223344},
      {0xBFC7FFFF, kByte, 0x11}, {0x1FC80000, kWord, 0}, {0x1FFFFFFC, kWord, 0},
      // KSEG2 other than the cache-control register.
      {0xC0000000, kWord, 0}, {0xFFFE0000, kHalf, 0}, {0xFFFFFFFF, kByte, 0},
  };
  for (const DecodeRow& r : rows) {
    EXPECT_EQ(r.width.read(r.addr), r.expected) << r.width.name << " read at 0x" << std::hex << r.addr;
  }
}

TEST_F(DecodeTest, RamWritesThroughEveryMirrorLandInOneArray) {
  psx_write_word(0xA0600004, 0xCAFEBABE);
  psx_write_half(0x00200008, 0x1234);
  psx_write_byte(0x8040000A, 0x56);
  const uint8_t* ram_ptr = memory_get_ram_ptr();
  const uint8_t expected[7] = {0xBE, 0xBA, 0xFE, 0xCA, 0x34, 0x12, 0x56};
  EXPECT_EQ(0, std::memcmp(ram_ptr + 4, expected, 4));
  EXPECT_EQ(0, std::memcmp(ram_ptr + 8, expected + 4, 3));
  EXPECT_EQ(psx_read_word(0x80000004), 0xCAFEBABEu);
}

TEST_F(DecodeTest, WritesToRomExpansionAndUnmappedAreDropped) {
  psx_write_word(0xBFC00000, 0);
  psx_write_byte(0x1FC7FFFF, 0);
  psx_write_word(0x1F000000, 0x12345678);
  psx_write_word(0x00800000, 0x12345678);
  psx_write_word(0x1FA00000, 0x12345678);
  EXPECT_EQ(psx_read_word(0xBFC00000), 0x3C080013u);
  EXPECT_EQ(psx_read_byte(0xBFC7FFFF), 0x11u);
  EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);
  EXPECT_EQ(psx_read_word(0x00800000), 0u);
  EXPECT_EQ(bios_rom[0], 0x13);
}

TEST_F(DecodeTest, ScratchpadStoresAtEveryWidth) {
  psx_write_word(0x1F800010, 0x01020304);
  psx_write_half(0x9F800012, 0xAABB);
  psx_write_byte(0xBF800010, 0xEE);
  EXPECT_EQ(psx_read_word(0x1F800010), 0xAABB03EEu);
  EXPECT_EQ(scratchpad[0x10], 0xEE);
}

TEST_F(DecodeTest, CacheControlIsTheOnlyKseg2Register) {
  const uint64_t reads = g_kseg2_ignored_reads;
  const uint64_t writes = g_kseg2_ignored_writes;
  psx_write_word(0xFFFE0130, 0x0001E988);
  EXPECT_EQ(cache_ctrl, 0x0001E988u);
  EXPECT_EQ(psx_read_word(0xFFFE0130), 0x0001E988u);
  // Halves and bytes of it are not the register.
  EXPECT_EQ(psx_read_half(0xFFFE0130), 0u);
  psx_write_half(0xFFFE0130, 0);
  psx_write_byte(0xFFFE0130, 0);
  psx_write_word(0xFFFE0134, 7);
  EXPECT_EQ(cache_ctrl, 0x0001E988u);
  EXPECT_EQ(g_kseg2_ignored_reads - reads, 1u);
  EXPECT_EQ(g_kseg2_ignored_writes - writes, 3u);
}

TEST_F(DecodeTest, MisalignedAccessAtTheEndOfRamWrapsLikeTheMirror) {
  uint8_t* r = memory_get_ram_ptr();
  psx_write_word(0x801FFFFE, 0xAABBCCDD);
  EXPECT_EQ(r[0x1FFFFE], 0xDD);
  EXPECT_EQ(r[0x1FFFFF], 0xCC);
  EXPECT_EQ(r[0], 0xBB);
  EXPECT_EQ(r[1], 0xAA);
  EXPECT_EQ(r[2], 0x33);  // untouched
  EXPECT_EQ(psx_read_word(0x801FFFFE), 0xAABBCCDDu);
  EXPECT_EQ(psx_read_half(0x801FFFFF), 0xBBCCu);
  EXPECT_EQ(psx_read_word(0x001FFFFF), 0x33AABBCCu);
  psx_write_half(0xA01FFFFF, 0x1357);
  EXPECT_EQ(r[0x1FFFFF], 0x57);
  EXPECT_EQ(r[0], 0x13);
}

TEST_F(DecodeTest, MisalignedAccessAtTheEndOfScratchpadStaysInside) {
  psx_write_word(0x1F8003FE, 0x01020304);
  EXPECT_EQ(scratchpad[0x3FE], 0x04);
  EXPECT_EQ(scratchpad[0x3FF], 0x03);
  EXPECT_EQ(scratchpad[0], 0x02);
  EXPECT_EQ(scratchpad[1], 0x01);
  EXPECT_EQ(psx_read_word(0x1F8003FE), 0x01020304u);
  EXPECT_EQ(psx_read_word(0x1FC7FFFE), 0x00131122u);  // the ROM wraps the same way
}

TEST_F(DecodeTest, IsolatedCacheDropsStoresButCountsThem) {
  uint32_t sr = PSX_SR_ISOLATE_CACHE;
  memory_set_sr_ptr(&sr);
  EXPECT_EQ(memory_get_sr(), PSX_SR_ISOLATE_CACHE);
  const uint64_t stores = g_guest_store_count;
  psx_write_word(0x80000000, 0);
  psx_write_half(0x1F800000, 0);
  psx_write_byte(0x80000001, 0);
  psx_write_word(0x1F801074, 0x7FF);  // I/O too
  psx_write_word(0xFFFE0130, 0x804);  // the cache-control register still takes it
  EXPECT_EQ(g_guest_store_count - stores, 5u);
  EXPECT_EQ(psx_read_word(0x80000000), 0x44332211u);
  EXPECT_EQ(psx_read_word(0x1F800000), 0xA4A3A2A1u);
  EXPECT_EQ(i_mask, 0u);
  EXPECT_EQ(cache_ctrl, 0x804u);
  EXPECT_TRUE(fake_dev::calls().empty());
  sr = 0;
  psx_write_word(0x80000000, 0x55);
  EXPECT_EQ(psx_read_word(0x80000000), 0x55u);
}

TEST_F(DecodeTest, GuestNamesReadTheSameDecode) {
  EXPECT_EQ(psx_guest_read_word(0xBFC00000), 0x3C080013u);
  EXPECT_EQ(psx_guest_read_half(0x80200000), 0x2211u);
  EXPECT_EQ(psx_guest_read_byte(0x1F000000), 0xFFFFFFFFu);
}

}  // namespace
