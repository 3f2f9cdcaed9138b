// On-demand loading: the region of a missed address, which cache file is
// chosen, failed files, live-RAM matching and the BIOS-resident preload.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_region_load.h"
#include "overlay/overlay_shard_load.h"
#include "tests/overlay/overlay_test_cache.h"

namespace fs = std::filesystem;

namespace {

// addiu v0, zero, 1; jr ra; nop at 0x10000. The CRC-32 of those 12 bytes
// (little-endian words) as zlib computes it.
constexpr uint32_t kCode[] = {0x24020001u, 0x03E00008u, 0x00000000u};
// The same value is spelled out again in the F line of kFn, so a change to kCode has to be carried
// into both.
constexpr uint32_t kCodeCrc = 0xb999f375u;
// The F line gives the entry and the CRC, the R line a start and a length in hex: C is 12 bytes,
// exactly the three words of kCode.
const std::string kFn = "F 80010000 B999F375\nR 80010000 C\n";

// Takes a RAM offset, not a guest address, and stores each word low byte first: 0x24020001 at
// 0x10000 becomes 01 00 02 24. The bytes go straight into the array, without the bus.
void put_words(uint32_t offset, const uint32_t* words, size_t n) {
  for (size_t i = 0; i < n; i++) {
    for (int b = 0; b < 4; b++) ram[offset + 4 * i + (size_t)b] = (uint8_t)(words[i] >> (8 * b));
  }
}

// Sets a fixed time instead of relying on the moment of creation, since files written in quick
// succession could end up with equal times. Only the differences between the seconds matter to the
// tests.
void set_write_time(const std::string& path, int seconds) {
  fs::last_write_time(path, fs::file_time_type{} + std::chrono::seconds(1700000000 + seconds));
}

// The RAM, the dirty marks and the loader's tables outlive a test, so each one starts by resetting
// them and then places kCode at 0x10000. Scanning is left to the test body, because the shards
// must be in the cache first.
struct RegionLoad : ::testing::Test {
  TestCache cache;
  void SetUp() override {
    std::memset(ram, 0, sizeof ram);
    dirty_ram_reset_for_boot();
    g_psx_ram = ram;
    put_words(0x10000, kCode, 3);
    overlay_shard_load_reset();
    overlay_region_load_reset();
  }
  void TearDown() override { g_psx_ram = nullptr; }
  int index_of(const std::string& path) { return overlay_cache_index_find(path.c_str()); }
};

// The result is the start of the lowest page reached. Address 0x12345 lies in page 0x12: with 0x11
// and 0x10 dirty the walk ends at 0x10000, but with only 0x10 dirty the clean page 0x11 stops it
// at once and the region is 0x12000.
TEST(RegionRecovery, ExtendsDownOverDirtyCodePages) {
  struct Row {
    const char* name;
    uint32_t address;
    std::vector<uint32_t> dirty_pages;
    uint32_t region;
  };
  const std::vector<Row> rows = {
      {"no dirty page below", 0x12345, {}, 0x12000},
      {"two dirty pages below", 0x12345, {0x10, 0x11}, 0x10000},
      {"not below the kernel area", 0x12345, {0xE, 0xF, 0x10, 0x11}, 0x10000},
      {"a clean page stops the walk", 0x12345, {0x10}, 0x12000},
      {"not below the overlay floor", 0xA0010, {0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
                                                0x9B, 0x9C, 0x9D, 0x9E, 0x9F}, 0x98000},
      {"inside the kernel area down to page 0", 0x3010, {0, 1, 2}, 0x0000},
  };
  // The floor is a global, so its value is kept here and put back after the last row.
  const uint32_t floor = g_overlay_region_floor;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this reset the pages marked by an earlier row would lengthen the walk of the next
    // one.
    dirty_ram_reset_for_boot();
    g_overlay_region_floor = 0x98000;
    // The rows hold page numbers: 0x11 becomes address 0x11000, and the length marks that one
    // page.
    for (uint32_t p : row.dirty_pages) dirty_ram_mark_executable_range(p << 12, 0x1000);
    EXPECT_EQ(overlay_recover_region(row.address), row.region);
  }
  g_overlay_region_floor = floor;
  dirty_ram_reset_for_boot();
}

TEST_F(RegionLoad, LazyEntryMatchFollowsLiveRam) {
  cache.put_shard("gcc", "00010000_00000001.so", test_shard_library(), kFn);
  cache.scan();
  ASSERT_EQ(overlay_lazy_count(), 1);
  LazyManifestEntry* e = overlay_lazy_entry_edit(0);
  EXPECT_EQ(lazy_man_matches(e), 1);
  EXPECT_EQ(overlay_loader_last_crc(), kCodeCrc);
  // The field runs opposite to the return value: it is 0 after a hit and, further down, 1 after a
  // miss.
  EXPECT_EQ(e->match, 0);
  // A store the bus did not see leaves the page generation as it was: the
  // remembered answer stands.
  ram[0x10000] = 0x02;
  EXPECT_EQ(lazy_man_matches(e), 1);
  // Once the page's generation moves, the bytes are hashed again.
  overlay_page_gen[0x10]++;
  EXPECT_EQ(lazy_man_matches(e), 0);
  EXPECT_EQ(overlay_loader_last_crc(), 0xce072185u);  // addiu v0, zero, 2 in the first word
  EXPECT_EQ(e->match, 1);
  ram[0x10000] = 0x01;
  overlay_page_gen[0x10]++;
  // A miss is not final: with the old byte back and the generation moved once more, the entry
  // matches again.
  EXPECT_EQ(lazy_man_matches(e), 1);
}

// A jr runs the word after it before control leaves, so that word belongs to the function too. The
// 8 bytes here cover the addiu and the jr but not the nop at 0x10008.
TEST_F(RegionLoad, ABranchWithoutItsDelaySlotInTheRangesNeverMatches) {
  // The range ends right after the jr: its delay slot is not hashed.
  cache.put_shard("gcc", "00010000_00000001.so", test_shard_library(), "F 80010000 D2C27D81\nR 80010000 8\n");
  cache.scan();
  LazyManifestEntry* e = overlay_lazy_entry_edit(0);
  EXPECT_EQ(lazy_man_matches(e), 0);
  EXPECT_EQ(overlay_loader_last_crc(), 0xd2c27d81u);  // the CRC itself matched
}

// Both files carry the same library and manifest, so only folder and write time can decide, and
// the two point in opposite directions.
TEST_F(RegionLoad, PrefersTheGccFileOverAnEqualTccFile) {
  const std::string tcc = cache.put_shard("tcc", "00010000_00000001.so", test_shard_library(), kFn);
  const std::string gcc = cache.put_shard("gcc", "00010000_00000002.so", test_shard_library(), kFn);
  set_write_time(tcc, 100);  // the tcc file is even the newer one
  set_write_time(gcc, 50);
  cache.scan();
  EXPECT_EQ(try_load_region(0x10000), 1);
  EXPECT_TRUE(overlay_loader_path_loaded(gcc.c_str()));
  EXPECT_FALSE(overlay_loader_path_loaded(tcc.c_str()));
  ASSERT_EQ(overlay_candidate_count(), 1);
  EXPECT_EQ(overlay_candidate_at(0)->rank, 2);
  EXPECT_EQ(overlay_candidate_at(0)->state, CANDIDATE_VALID);
  EXPECT_EQ(overlay_loader_checked_count(), 1);
  EXPECT_EQ(overlay_loader_checked_region(0), 0x10000u);
  EXPECT_EQ(overlay_loader_last_file_found(), 1);
}

// The later time goes to the file with the lower name, so a choice by highest name would fail
// here.
TEST_F(RegionLoad, OfTwoGccFilesTakesTheLaterWritten) {
  const std::string older = cache.put_shard("gcc", "00010000_00000002.so", test_shard_library(), kFn);
  const std::string newer = cache.put_shard("gcc", "00010000_00000001.so", test_shard_library(), kFn);
  set_write_time(older, 10);
  set_write_time(newer, 20);
  cache.scan();
  EXPECT_EQ(try_load_region(0x10000), 1);
  EXPECT_TRUE(overlay_loader_path_loaded(newer.c_str()));
  EXPECT_FALSE(overlay_loader_path_loaded(older.c_str()));
}

// The manifest's CRC belongs to code that starts with addiu v0, zero, 2, while the fixture's RAM
// holds the variant with 1.
TEST_F(RegionLoad, AFileThatDoesNotMatchLiveRamIsNotLoaded) {
  cache.put_shard("gcc", "00010000_00000001.so", test_shard_library(), "F 80010000 CE072185\nR 80010000 C\n");
  cache.scan();
  EXPECT_EQ(try_load_region(0x10000), 0);
  EXPECT_EQ(overlay_loader_loaded_path_count(), 0);
  EXPECT_EQ(overlay_loader_last_file_found(), 0);
}

TEST_F(RegionLoad, AfterAFailedLoadTriesTheNextBestAndNeverTheFailedOneAgain) {
  const std::string broken = cache.put_shard("gcc", "00010000_00000001.so", OVERLAY_TEST_SHARD_NOINIT, kFn);
  const std::string good = cache.put_shard("gcc", "00010000_00000002.so", test_shard_library(), kFn);
  set_write_time(broken, 20);  // the better file by write time
  set_write_time(good, 10);
  cache.scan();
  // One call is enough: the failure of the first choice does not end the search, and the good file
  // is loaded in its place.
  EXPECT_EQ(try_load_region(0x10000), 1);
  EXPECT_TRUE(overlay_loader_path_loaded(good.c_str()));
  EXPECT_EQ(overlay_cache_index_entry(index_of(broken))->load_failed, 1);
  // The broken file is mended and the cache rescanned: it stays failed.
  cache.put_shard("gcc", "00010000_00000001.so", test_shard_library(), kFn);
  set_write_time(broken, 30);
  cache.rescan();
  // Nothing is left to load: the good file is in already, and the mended one is passed over
  // despite its newer time.
  EXPECT_EQ(try_load_region(0x10000), 0);
  EXPECT_FALSE(overlay_loader_path_loaded(broken.c_str()));
  EXPECT_EQ(overlay_loader_loaded_path_count(), 1);
}

TEST_F(RegionLoad, AFunctionWhoseRangesHoldTheAddressIsFoundThroughItsPage) {
  cache.put_shard("gcc", "00010000_00000001.so", test_shard_library(), kFn);
  cache.scan();
  EXPECT_EQ(try_load_region(0x10004), 1);  // inside the function, not its entry
  EXPECT_EQ(overlay_candidate_count(), 1);
}

TEST_F(RegionLoad, PreloadsBiosResidentShards) {
  const std::string resident = cache.put_shard("gcc", "00010000_00000001.so", test_shard_library(), kFn);
  // The marker shares the shard's base name, with the three characters of ".so" replaced. Since
  // both shards match RAM equally well, the marker is what tells them apart.
  cache.put_file(resident.substr(0, resident.size() - 3) + ".resident", "kestrom bios resident shard v1\n");
  const std::string other = cache.put_shard("gcc", "00010000_00000002.so", test_shard_library(), kFn);
  cache.scan();
  load_bios_resident_shards();
  EXPECT_TRUE(overlay_loader_path_loaded(resident.c_str()));
  EXPECT_FALSE(overlay_loader_path_loaded(other.c_str()));
  EXPECT_EQ(std::string(overlay_loader_last_msg()), "preloaded 1 exact-guarded BIOS resident shard(s), 1 candidates");
  // Already loaded: a second preload loads nothing and says nothing new.
  overlay_loader_set_msg("%s", "");
  load_bios_resident_shards();
  EXPECT_EQ(overlay_loader_loaded_path_count(), 1);
  EXPECT_STREQ(overlay_loader_last_msg(), "");
}

}  // namespace
