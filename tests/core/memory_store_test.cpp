// The RAM store sequence (drop rules, the watched word, the counters), the
// accessor hooks, the mod pools and BIOS loading.
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "core/code_tracking.h"
#include "core/cpu_state.h"
#include "core/dma_context.h"
#include "core/ls_shadow.h"
#include "core/memory.h"
#include "debug/fntrace.h"
#include "tests/core/memory_test_support.h"

namespace {

uint32_t ram_word_at(uint32_t off) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + off, 4);
  return v;
}

class StoreTest : public BusTest {
 protected:
  void start_game() {
    CPUState cpu = {};
    fntrace_mark_game_started(&cpu);
    ASSERT_EQ(fntrace_is_game_started(), 1);
  }
};

TEST_F(StoreTest, EveryPublicStoreIsCounted) {
  const uint64_t n = g_guest_store_count;
  psx_write_word(0x80000100, 1);
  psx_write_half(0x1F800000, 1);
  psx_write_byte(0xBFC00000, 1);  // dropped by the ROM, still a store
  psx_write_word(0xC0000000, 1);  // KSEG2
  EXPECT_EQ(g_guest_store_count - n, 4u);
}

TEST_F(StoreTest, LowBootWordsKeepTheirValueOnceTheGameRuns) {
  struct Row {
    uint32_t pc;
    uint32_t addr;
    bool started;
    bool dropped;
  };
  const Row rows[] = {
      {0xBFC10A00, 0x80000004, true, true},   {0xBFC10A00, 0x8000000C, true, true},
      {0xBFC10A00, 0x80000010, true, false},  {0xBFC10A00, 0x80000004, false, false},
      {0x80012434, 0x80000000, true, true},   {0xBFC41C50, 0x00000000, true, true},
      {0xBFC0D634, 0xA0000000, true, true},   {0x80012434, 0x80000004, true, false},
      {0x80012438, 0x80000000, true, false},  {0x80012434, 0x80000000, false, false},
  };
  for (const Row& r : rows) {
    fntrace_set_game_range(0x80010000, 0);
    if (r.started) start_game();
    std::memset(memory_get_ram_ptr(), 0x5A, 32);
    g_debug_last_store_pc = r.pc;
    psx_write_word(r.addr, 0x01020304);
    const uint32_t expect = r.dropped ? 0x5A5A5A5Au : 0x01020304u;
    EXPECT_EQ(ram_word_at(r.addr & PSX_RAM_MASK), expect) << std::hex << "pc " << r.pc << " addr " << r.addr;
  }
  // Only word stores are dropped.
  g_debug_last_store_pc = 0xBFC10A00;
  psx_write_byte(0x80000004, 0x77);
  EXPECT_EQ(memory_get_ram_ptr()[4], 0x77);
}

TEST_F(StoreTest, GameStartClearsTheLowBootWords) {
  std::memset(memory_get_ram_ptr(), 0xAA, 20);
  fntrace_set_game_range(0x80010000, 0);
  start_game();
  const uint8_t* r = memory_get_ram_ptr();
  for (int i = 0; i < 16; i++) EXPECT_EQ(r[i], 0) << i;
  EXPECT_EQ(r[16], 0xAA);
}

TEST_F(StoreTest, WordStoresToTheWatchedVariableAreRecorded) {
  const uint64_t seq0 = g_d44_seq;
  psx_write_word(0x80079D44, 7);
  g_debug_last_store_pc = 0x8003A010;
  g_dma_exec_depth = 1;
  g_dma_cur_ch = 3;
  g_dma_cur_madr = 0x80079D40;
  g_dma_cur_bcr = 0x10;
  psx_write_word(0x00079D44, 5);
  g_dma_exec_depth = 0;
  g_dma_cur_ch = -1;
  g_dma_cur_madr = 0;
  g_dma_cur_bcr = 0;
  psx_write_half(0x80079D44, 9);  // halves and bytes are not recorded
  psx_write_word(0x80079D48, 9);
  ASSERT_EQ(g_d44_seq, seq0 + 2);
  const D44WriteRecord& e = g_d44_ring[(seq0 + 1) % PSX_D44_RING_SIZE];
  EXPECT_EQ(e.seq, seq0 + 1);
  EXPECT_EQ(e.new_value, 5u);
  EXPECT_EQ(e.old_value, 7u);
  EXPECT_EQ(e.store_pc, 0x8003A010u);
  EXPECT_EQ(e.dma_depth, 1);
  EXPECT_EQ(e.dma_ch, 3);
  EXPECT_EQ(e.dma_madr, 0x80079D40u);
  EXPECT_EQ(e.dma_bcr, 0x10u);
}

TEST_F(StoreTest, ReplayModeStoresGoToTheHookInsteadOfMemory) {
  const uint64_t n = g_guest_store_count;
  g_ls_mode = 2;
  psx_write_word(0x80000100, 0x12345678);
  psx_write_byte(0x80000104, 0x12);
  g_ls_mode = 0;
  EXPECT_EQ(ram_word_at(0x100), 0u);
  EXPECT_EQ(memory_get_ram_ptr()[0x104], 0);
  EXPECT_EQ(g_guest_store_count, n);
}

TEST_F(StoreTest, RecordModeStoresStillReachMemory) {
  g_ls_mode = 1;
  psx_write_word(0x80000100, 0x12345678);
  const uint32_t v = psx_read_word(0x80000100);
  g_ls_mode = 0;
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_EQ(ram_word_at(0x100), 0x12345678u);
}

TEST(EventBlockGuard, DeliveredCardEventKeepsItsStateWhenSwitchedOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The guard reads its switch once, so each case runs in a fresh process.
  // at: the block's RAM offset, in the kernel area or above it.
  auto run = [](const char* env, bool card_class, uint32_t at = 0x7000) {
    if (env) setenv("PSX_VOSK_CARD_EVCB_PROTECT", env, 1);
    TempDir dir;
    const std::string path = dir.file("bios.bin");
    kestrom_write_file(path, test_bios_image());
    memory_init(path.c_str());
    fntrace_set_game_range(0x80010000, 0);
    CPUState cpu = {};
    fntrace_mark_game_started(&cpu);
    const uint32_t block[4] = {card_class ? 0xF0000011u : 0xF0000010u, 0x4000, 0x8000, 0x2000};
    std::memcpy(memory_get_ram_ptr() + at, block, sizeof block);
    g_debug_last_store_pc = 0xBFC117E4;
    psx_write_word(0x80000004 + at, 0x2000);
    std::exit(ram_word_at(at + 4) == 0x4000 ? 10 : 20);  // 10: dropped, 20: stored
  };
  EXPECT_EXIT(run("1", true), testing::ExitedWithCode(10), "");
  EXPECT_EXIT(run("0", true), testing::ExitedWithCode(20), "");
  EXPECT_EXIT(run(nullptr, true), testing::ExitedWithCode(20), "");
  EXPECT_EXIT(run("1", false), testing::ExitedWithCode(20), "");
  EXPECT_EXIT(run("1", true, 0x12000), testing::ExitedWithCode(10), "");
  EXPECT_EXIT(run("0", true, 0x12000), testing::ExitedWithCode(20), "");
}

// ---- mod pools -----------------------------------------------------------------

TEST_F(StoreTest, GpuDmaPoolIsReachableThroughItsAddresses) {
  const uint32_t a = psx_mod_gpu_dma_memory_alloc(8, 4);
  ASSERT_EQ(a, 0x80F00000u);
  psx_write_word(a + 4, 0xFEEDF00D);
  EXPECT_EQ(psx_read_word(0xA0F00004), 0xFEEDF00Du);
  EXPECT_EQ(psx_read_half(0x00F00006), 0xFEEDu);
  EXPECT_EQ(psx_read_word(a + 8), 0u);        // past the used part: the next rule
  EXPECT_EQ(psx_read_word(a + 6), 0u);        // straddles the end of the used part
  EXPECT_EQ(psx_read_half(a + 6), 0xFEEDu);   // fits exactly
  EXPECT_EQ(psx_read_byte(a + 7), 0xFEu);
  EXPECT_EQ(psx_read_byte(a + 8), 0u);
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00004), 0x00F00004u);
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x00F00007), 0x00F00004u);
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00008), 0x00100008u);
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x8001FFF0), 0x0001FFF0u);
}

TEST_F(StoreTest, ModPoolShadowsTheExpansionRegion) {
  const uint32_t a = psx_mod_memory_alloc(16, 16);
  ASSERT_EQ(a, 0x9F000000u);
  psx_write_word(a, 0x11111111);
  psx_write_byte(0xBF00000F, 0x22);
  EXPECT_EQ(psx_read_word(0x1F000000), 0x11111111u);
  EXPECT_EQ(mod_memory[15], 0x22);
  EXPECT_EQ(psx_read_word(0x9F000010), 0xFFFFFFFFu);  // the rest is still expansion
}

TEST_F(StoreTest, PoolAllocationAlignsZeroesAndRefusesBadRequests) {
  struct Row {
    uint32_t len, align, expected;
  };
  std::memset(mod_memory, 0xCC, 64);
  const Row rows[] = {
      {3, 1, 0x9F000000},      // used 3
      {4, 8, 0x9F000008},      // aligned up, used 12
      {1, 0, 0x9F00000C},      // align 0 counts as 1, used 13
      {2, 4096, 0x9F001000},   // the largest alignment, used 0x1002
      {0, 4, 0},               // nothing to allocate
      {4, 3, 0},               // not a power of two
      {4, 8192, 0},            // alignment too large
      {0xFF000, 1, 0},         // more than remains
      {0xFEFFE, 1, 0x9F001002},  // exactly what remains
      {1, 1, 0},               // exhausted
  };
  for (const Row& r : rows) {
    EXPECT_EQ(psx_mod_memory_alloc(r.len, r.align), r.expected) << r.len << " align " << r.align;
  }
  EXPECT_EQ(mod_memory_used, PSX_MOD_POOL_SIZE);
  // Handed out zeroed; the alignment gap between two blocks is not handed out.
  for (int i : {0, 1, 2, 8, 9, 10, 11, 12}) EXPECT_EQ(mod_memory[i], 0) << i;
  EXPECT_EQ(mod_memory[3], 0xCC);
}

TEST_F(StoreTest, AlignmentPastTheEndOfThePoolIsRefused) {
  mod_gpu_dma_memory_used = PSX_MOD_POOL_SIZE - 1;
  EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(1, 4096), 0u);
  EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(1, 1), 0x80FFFFFFu);
  EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(1, 1), 0u);
}

TEST_F(StoreTest, PoolsKeepTheirContentsAcrossMemoryInit) {
  const uint32_t a = psx_mod_memory_alloc(4, 4);
  psx_write_word(a, 0xABCDEF01);
  init_with(test_bios_image());
  EXPECT_EQ(mod_memory_used, 4u);
  EXPECT_EQ(psx_read_word(a), 0xABCDEF01u);
}

// ---- memory_init and the BIOS file -------------------------------------------

TEST_F(StoreTest, InitClearsRamScratchpadAndRegisters) {
  psx_write_word(0x80001000, 1);
  psx_write_word(0x1F800000, 1);
  psx_write_word(0x1F801000, 1);
  psx_write_word(0x1F801060, 1);
  psx_write_word(0x1F801074, 1);
  i_stat = 1;
  init_with(test_bios_image());
  EXPECT_EQ(ram_word_at(0x1000), 0u);
  EXPECT_EQ(scratchpad[0], 0);
  EXPECT_EQ(mem_ctrl[0], 0u);
  EXPECT_EQ(ram_size_reg, 0u);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(i_mask, 0u);
  EXPECT_EQ(memory_get_ram_ptr(), g_psx_ram);
}

TEST_F(StoreTest, ChecksumIsTheWordSumOfTheImage) {
  EXPECT_EQ(memory_get_bios_checksum(), 0x4D2A3357u);
  init_with(std::vector<uint8_t>(PSX_BIOS_ROM_SIZE, 0xFF));
  // 131,072 words of 0xFFFFFFFF: -131,072 modulo 2^32.
  EXPECT_EQ(memory_get_bios_checksum(), 0xFFFE0000u);
}

TEST_F(StoreTest, LongerImageBootsWithItsFirstHalf) {
  std::vector<uint8_t> img = test_bios_image();
  img.resize(2 * PSX_BIOS_ROM_SIZE, 0x77);
  init_with(img);
  EXPECT_EQ(psx_read_word(0xBFC00000), 0x3C080013u);
  EXPECT_EQ(psx_read_word(0xBFC7FFFC), 0x11223344u);
  EXPECT_EQ(memory_get_bios_checksum(), 0x4D2A3357u);
}

TEST(BiosFile, ShortImageStopsWithTheSizeLine) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this TempDir
  TempDir dir;
  const std::string path = dir.file("short.bin");
  ASSERT_TRUE(kestrom_write_file(path, std::vector<uint8_t>(100 * 1024, 0)));
  EXPECT_EXIT(memory_init(path.c_str()), testing::ExitedWithCode(1),
              "^FATAL: BIOS file " + path + " is 102400 bytes \\(expected 524288\\)\n$");
}

TEST(BiosFile, EmptyImageStopsWithTheSizeLine) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this TempDir
  TempDir dir;
  const std::string path = dir.file("empty.bin");
  ASSERT_TRUE(kestrom_write_file(path, std::string()));
  EXPECT_EXIT(memory_init(path.c_str()), testing::ExitedWithCode(1),
              "^FATAL: BIOS file " + path + " is 0 bytes \\(expected 524288\\)\n$");
}

TEST(BiosFile, MissingImageNamesThePathAndReason) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this TempDir
  TempDir dir;
  const std::string path = dir.file("nope.bin");
  EXPECT_EXIT(memory_init(path.c_str()), testing::ExitedWithCode(1),
              "^FATAL: cannot open BIOS file: " + path + " \\(No such file or directory\\)\n$");
}

TEST(BiosFile, FifoInsteadOfImageIsRefusedWithoutWaitingForAWriter) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this TempDir
  TempDir dir;
  const std::string path = dir.file("bios.fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EXIT(memory_init(path.c_str()), testing::ExitedWithCode(1),
              "^FATAL: BIOS file " + path + " is not a regular file\n$");
}

TEST(BiosFile, FolderInsteadOfImageNamesThePathAndReason) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this TempDir
  TempDir dir;
  const std::string path = dir.path().string();
  EXPECT_EXIT(memory_init(path.c_str()), testing::ExitedWithCode(1),
              "^FATAL: cannot read BIOS file: " + path + " \\(Is a directory\\)\n$");
}

}  // namespace
