// Code-modification tracking: the dirty rules, marking and clearing, the text
// reference image (compare, bless, diverge, ranges), executed/dispatched PC
// bitmaps and the overlay watch.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/code_tracking.h"
#include "core/dispatch_tables.h"
#include "core/memory.h"
#include "tests/core/memory_test_support.h"
#include "overlay/overlay_loader.h"

namespace {

bool page_dirty_bit(uint32_t page) { return psx_page_bit_test(dirty_ram_bitmap, page) != 0; }

using TrackTest = BusTest;

TEST_F(TrackTest, DirtyRulesAsATable) {
  g_text_image_lo = 0x18000;
  g_overlay_region_floor = 0x98000;
  dirty_ram_mark_executable_range(0x20000, 4);   // a static-image page marked by DMA
  psx_write_byte(0x80000100, 1);                 // a kernel-area store marks page 0
  struct Row {
    uint32_t offset;
    int dirty;
    const char* why;
  };
  const Row rows[] = {
      {0x00000, 1, "kernel page stored into"},
      {0x00FFF, 1, "same page"},
      {0x01000, 0, "kernel page untouched"},
      {0x0FFFF, 0, "last kernel byte, clean page"},
      {0x10000, 1, "between the kernel area and the image start"},
      {0x17FFF, 1, "last byte before the image"},
      {0x18000, 0, "image start, clean page"},
      {0x20000, 1, "image page marked"},
      {0x21000, 0, "next image page"},
      {0x97FFF, 0, "last image byte"},
      {0x98000, 1, "overlay region floor"},
      {0x1FFFFF, 1, "last RAM byte"},
      {0x200000, 0, "past RAM"},
      {0xFFFFFFFF, 0, "far past RAM"},
  };
  for (const Row& r : rows) EXPECT_EQ(dirty_ram_is_dirty(r.offset), r.dirty) << std::hex << r.offset << " " << r.why;
}

TEST_F(TrackTest, StoresAboveTheKernelAreaMarkNothing) {
  const uint32_t gen = g_dirty_ram_code_gen;
  psx_write_word(0x80020000, 0x12345678);
  psx_write_word(0x80010000, 0x12345678);
  EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0u);
  EXPECT_FALSE(page_dirty_bit(0x10));
  EXPECT_EQ(g_dirty_ram_code_gen, gen);
  // A kernel page advances the generation once, when it becomes dirty.
  psx_write_half(0x80003000, 1);
  psx_write_byte(0x80003001, 1);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  EXPECT_EQ(dirty_ram_get_bitmap(), 1u << 3);
}

TEST_F(TrackTest, MarkingRangesClipsAtTheLastPage) {
  struct Row {
    uint32_t offset, len;
    std::vector<uint32_t> pages;
  };
  const Row rows[] = {
      {0x1FF000, 0x2000, {511}},
      {0x1FF800, 0xFFFFFFFF, {511}},  // wraps
      {0x000FFF, 2, {0, 1}},
      {0x004000, 0x1001, {4, 5}},
      {0x005000, 0x1000, {5}},
      {0x200000, 4, {}},
      {0x001000, 0, {}},
  };
  for (const Row& r : rows) {
    dirty_ram_reset_for_boot();
    const uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_mark_executable_range(r.offset, r.len);
    std::vector<uint32_t> marked;
    for (uint32_t p = 0; p < PSX_RAM_PAGES; p++) {
      if (page_dirty_bit(p)) marked.push_back(p);
    }
    EXPECT_EQ(marked, r.pages) << std::hex << r.offset << " + " << r.len;
    EXPECT_EQ(g_dirty_ram_code_gen - gen, r.pages.empty() ? 0u : 1u);
  }
}

TEST_F(TrackTest, ImageBaselineClearsOnlyTheStaticImage) {
  dirty_ram_mark_executable_range(0, PSX_RAM_SIZE);
  g_text_image_lo = 0x12000;
  g_overlay_region_floor = 0x98000;
  dirty_ram_clear_image_baseline();
  EXPECT_TRUE(page_dirty_bit(0x11));
  EXPECT_FALSE(page_dirty_bit(0x12));
  EXPECT_FALSE(page_dirty_bit(0x97));
  EXPECT_TRUE(page_dirty_bit(0x98));
  EXPECT_TRUE(page_dirty_bit(0x0F));

  // A start below the kernel area is raised to it; a floor at or below it does nothing.
  dirty_ram_mark_executable_range(0, PSX_RAM_SIZE);
  g_text_image_lo = 0x0;
  g_overlay_region_floor = 0x11000;
  dirty_ram_clear_image_baseline();
  EXPECT_TRUE(page_dirty_bit(0x0F));
  EXPECT_FALSE(page_dirty_bit(0x10));
  EXPECT_TRUE(page_dirty_bit(0x11));
  dirty_ram_mark_executable_range(0, PSX_RAM_SIZE);
  g_overlay_region_floor = 0x10000;
  dirty_ram_clear_image_baseline();
  EXPECT_TRUE(page_dirty_bit(0x10));
}

TEST_F(TrackTest, SnapshotWordsRoundTripAndAdvanceTheGeneration) {
  EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
  uint32_t words[17];
  for (uint32_t i = 0; i < 17; i++) words[i] = 0x01010101u * (i + 1);
  const uint32_t gen = g_dirty_ram_code_gen;
  dirty_ram_set_bitmap_words(words, 17);
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(dirty_ram_get_bitmap_word(i), words[i]);
  EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
  EXPECT_EQ(dirty_ram_get_bitmap(), words[0]);
  dirty_ram_set_bitmap_words(words + 1, 0);
  EXPECT_EQ(dirty_ram_get_bitmap_word(0), words[0]);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 2);
}

TEST(DirtySwitches, ForceInterpAndShellWindowAsTables) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The switches are read once, so each runs in a fresh process; the exit
  // code is the number of rows that disagreed.
  struct Row {
    uint32_t offset;
    int dirty;
  };
  auto run = [](const char* name, const char* value, std::vector<Row> rows) {
    setenv(name, value, 1);
    g_text_image_lo = 0x10000;
    g_overlay_region_floor = 0x8000;  // lowered below the kernel area for the force case
    dirty_ram_reset_for_boot();
    dirty_ram_mark_executable_range(0x2000, 1);
    int bad = 0;
    for (const Row& r : rows) bad += dirty_ram_is_dirty(r.offset) != r.dirty;
    std::exit(bad);
  };
  // Forced: everything above the kernel area, the floor below it, else the page bit.
  EXPECT_EXIT(run("PSX_FORCE_INTERP", "1", {{0x10000, 1}, {0x1000, 0}, {0x2000, 1}, {0x8000, 1}, {0x200000, 0}}),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run("PSX_FORCE_INTERP", "yes", {{0x10000, 1}, {0x1000, 0}}), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run("PSX_FORCE_INTERP", "0", {{0x9000, 1}, {0x1000, 0}}), testing::ExitedWithCode(0), "");
  auto shell = [](const char* value, std::vector<Row> rows) {
    setenv("PSX_SHELLWIN_INTERP", value, 1);
    g_text_image_lo = 0x10000;
    g_overlay_region_floor = 0x98000;
    dirty_ram_reset_for_boot();
    int bad = 0;
    for (const Row& r : rows) bad += dirty_ram_is_dirty(r.offset) != r.dirty;
    std::exit(bad);
  };
  EXPECT_EXIT(shell("1", {{0x2FFFF, 0}, {0x30000, 1}, {0x5AFFF, 1}, {0x5B000, 0}}), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(shell("", {{0x30000, 0}}), testing::ExitedWithCode(0), "");
}

// ---- text reference image ------------------------------------------------------

class TextTest : public BusTest {
 protected:
  static constexpr uint32_t kLo = 0x10000;
  static constexpr uint32_t kSize = 0x3000;

  void SetUp() override {
    BusTest::SetUp();
    image_.resize(kSize);
    for (uint32_t i = 0; i < kSize; i++) image_[i] = uint8_t(i * 7 + 3);
    std::memcpy(memory_get_ram_ptr() + kLo, image_.data(), kSize);
    dirty_ram_register_text_image(kLo, image_.data(), kSize);
  }
  void TearDown() override {
    text_ref_image = nullptr;
    BusTest::TearDown();
  }
  bool modified(uint32_t page) { return psx_page_bit_test(text_modified_bitmap, page) != 0; }
  bool diverged(uint32_t page) { return psx_page_bit_test(text_diverged_bitmap, page) != 0; }
  uint32_t image_word(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, image_.data() + (off - kLo), 4);
    return v;
  }

  std::vector<uint8_t> image_;
};

TEST_F(TextTest, RegistrationKeepsThePointerAndClipsToRam) {
  EXPECT_EQ(dirty_ram_text_image_registered(), 1);
  EXPECT_EQ(text_ref_image, image_.data());
  EXPECT_EQ(text_ref_lo, kLo);
  EXPECT_EQ(text_ref_hi, kLo + kSize);
  std::vector<uint8_t> big(0x10000);
  dirty_ram_register_text_image(0x1F8000, big.data(), 0x10000);
  EXPECT_EQ(text_ref_hi, 0x200000u);
  // Refusals leave the registration alone.
  dirty_ram_register_text_image(0x200000, big.data(), 4);
  dirty_ram_register_text_image(0x1000, nullptr, 4);
  dirty_ram_register_text_image(0x1000, big.data(), 0);
  EXPECT_EQ(text_ref_lo, 0x1F8000u);
}

TEST_F(TextTest, SameValueStoreSetsNoModifiedBitADifferentOneDoes) {
  psx_write_word(0x80010100, image_word(0x10100));
  psx_write_byte(0x80010104, image_[0x104]);
  EXPECT_FALSE(modified(0x10));
  psx_write_half(0x80011002, 0xFFFF);
  EXPECT_TRUE(modified(0x11));
  EXPECT_FALSE(modified(0x10));
  // Stores outside the image or straddling its end compare nothing.
  psx_write_word(0x8000FFFC, 0xFFFFFFFF);
  psx_write_word(0x80012FFE, 0xFFFFFFFF);
  EXPECT_FALSE(modified(0x0F));
  EXPECT_FALSE(modified(0x12));
}

TEST_F(TextTest, ModifiedPageThatMatchesAgainStillRunsNatively) {
  const uint32_t orig = image_word(0x10200);
  psx_write_word(0x80010200, ~orig);
  psx_write_word(0x80010200, orig);
  EXPECT_TRUE(modified(0x10));
  EXPECT_EQ(dirty_ram_text_native_ok(0x10200), 1);
  EXPECT_FALSE(diverged(0x10));
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
  EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);
}

TEST_F(TextTest, DivergenceIsLatchedUntilBlessed) {
  const uint32_t orig = image_word(0x10200);
  psx_write_word(0x80010200, orig ^ 0x00FF0000);
  // A clean page is not compared; a check 256 bytes before the change misses it.
  EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x10100), 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x10104), 0);
  EXPECT_TRUE(diverged(0x10));
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
  EXPECT_EQ(dirty_ram_text_native_blocked(), 1u);
  EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 1u << 16);
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 16);
  EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(16), 0u);
  // Latched: even the unchanged start of the page is refused now, without comparing.
  EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 0);
  EXPECT_EQ(dirty_ram_text_native_blocked(), 2u);
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);

  // Blessing the bytes the reference already holds changes nothing.
  dirty_ram_text_bless(0x10000, image_.data(), 0x100);
  EXPECT_TRUE(diverged(0x10));
  // Blessing the new bytes updates the reference and lifts the latch.
  dirty_ram_text_bless(0x10200, memory_get_ram_ptr() + 0x10200, 4);
  EXPECT_FALSE(diverged(0x10));
  EXPECT_TRUE(modified(0x10));
  EXPECT_EQ(image_word(0x10200), orig ^ 0x00FF0000);
  EXPECT_EQ(dirty_ram_text_native_ok(0x10104), 1);
  EXPECT_EQ(dirty_ram_text_native_blocked(), 2u);
}

TEST_F(TextTest, BlessIsClippedToTheImage) {
  std::vector<uint8_t> src(0x20, 0xEE);
  dirty_ram_text_bless(kLo - 0x10, src.data(), 0x20);
  EXPECT_EQ(image_[0x0F], 0xEE);
  EXPECT_EQ(image_[0x10], uint8_t(0x10 * 7 + 3));
  dirty_ram_text_bless(kLo + kSize - 4, src.data(), 0x20);
  EXPECT_EQ(image_[kSize - 1], 0xEE);
  const std::vector<uint8_t> before = image_;
  dirty_ram_text_bless(kLo, nullptr, 4);
  dirty_ram_text_bless(0xFFFFFFF0, src.data(), 0x20);  // wraps: empty
  dirty_ram_text_bless(kLo + kSize, src.data(), 4);    // just past the end
  EXPECT_EQ(image_, before);
}

TEST_F(TextTest, WithoutAnImageTheDirtyBitDecides) {
  text_ref_image = nullptr;
  EXPECT_EQ(dirty_ram_text_image_registered(), 0);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1);
  dirty_ram_mark_executable_range(0x20000, 4);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0);
  EXPECT_EQ(dirty_ram_text_native_ok(0x200000), 1);
  const PsxGameCodeRange r = {0x80020000, 4};
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(&r, 1), 0);
}

TEST_F(TextTest, DirtyPageInsideTheImageIsComparedByteForByte) {
  dirty_ram_mark_executable_range(0x11000, 4);  // a DMA reload of identical bytes
  EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1);
  memory_get_ram_ptr()[0x110FF] ^= 1;
  EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0);
  EXPECT_TRUE(diverged(0x11));
}

TEST_F(TextTest, RangeChecksAsATable) {
  psx_write_byte(0x80011010, image_[0x1010] ^ 0x5A);  // page 0x11 modified and different
  struct Row {
    PsxGameCodeRange range;
    int ok;
    uint64_t mismatches;  // exact mismatches recorded by this check
  };
  const Row rows[] = {
      {{0x80010000, 0x100}, 1, 0},   // clean page: passes without comparing
      {{0x00010000, 0x100}, 1, 0},   // KUSEG form
      {{0xA0010F00, 0x100}, 1, 0},   // KSEG1 form, ends where the modified page begins
      {{0x80010F00, 0x200}, 0, 1},   // reaches into the modified page and differs
      {{0x80011020, 0x40}, 1, 0},    // modified page, compared, equal
      {{0x80010000, 0}, 0, 0},       // length 0
      {{0x8000FF00, 0x200}, 0, 0},   // starts before the image
      {{0x80013000, 4}, 0, 0},       // starts at the image end
      {{0x80012F00, 0x101}, 0, 0},   // runs past the image end
      {{0x80012F00, 0x100}, 1, 0},   // ends exactly at it
  };
  for (const Row& r : rows) {
    uint64_t mm0 = 0;
    dirty_ram_text_exact_mismatch_stats(&mm0, nullptr);
    const uint64_t blocked0 = dirty_ram_text_native_blocked();
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&r.range, 1, r.range.start), r.ok)
        << std::hex << r.range.start << " + " << r.range.length;
    uint64_t mm = 0;
    dirty_ram_text_exact_mismatch_stats(&mm, nullptr);
    EXPECT_EQ(mm - mm0, r.mismatches);
    EXPECT_EQ(dirty_ram_text_native_blocked() - blocked0, r.ok ? 0u : 1u);
  }
  uint32_t last[5] = {};
  dirty_ram_text_exact_mismatch_stats(nullptr, last);
  EXPECT_EQ(last[0], 0x10F00u);
  EXPECT_EQ(last[1], 0x200u);
  EXPECT_EQ(last[2], 0x11010u);
  EXPECT_EQ(last[3], uint32_t(image_[0x1010] ^ 0x5A));
  EXPECT_EQ(last[4], uint32_t(image_[0x1010]));
  EXPECT_FALSE(diverged(0x11));  // range checks never latch
}

TEST_F(TextTest, EveryRangeOfAFunctionMustPass) {
  psx_write_byte(0x80012000, image_[0x2000] ^ 1);
  const PsxGameCodeRange ranges[2] = {{0x80010000, 0x10}, {0x80012000, 0x10}};
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(ranges, 2), 0);
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(ranges, 1), 1);
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(ranges, 0), 0);
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 1), 0);
}

TEST_F(TextTest, ResyncAndResetClearTheTextBitmaps) {
  psx_write_byte(0x80010000, image_[0] ^ 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 0);
  dirty_ram_text_guard_resync_after_restore();
  EXPECT_FALSE(modified(0x10));
  EXPECT_FALSE(diverged(0x10));
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
  EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 1);  // clean again, so not compared
}

// ---- executed PCs and the overlay watch ----------------------------------------

TEST_F(TrackTest, StoreIntoAnExecutedPageForgetsItsPcs) {
  const uint32_t p = 0x20;
  psx_page_bit_set(g_dirty_ram_exec_page_bitmap, p);
  g_dirty_ram_exec_pc_bitmap[p * PSX_PAGE_PC_WORDS + 5] = 0xF0;
  g_dirty_ram_dispatch_pc_bitmap[p * PSX_PAGE_PC_WORDS + 31] = 1;
  g_dirty_ram_exec_pc_bitmap[(p + 1) * PSX_PAGE_PC_WORDS] = 7;  // next page, not executed-marked
  g_dirty_ram_exec_pc_bitmap[(p + 2) * PSX_PAGE_PC_WORDS] = 9;
  psx_write_byte(0x80020FFF, 1);
  psx_write_byte(0x80022000, 1);
  EXPECT_FALSE(psx_page_bit_test(g_dirty_ram_exec_page_bitmap, p));
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[p * PSX_PAGE_PC_WORDS + 5], 0u);
  EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[p * PSX_PAGE_PC_WORDS + 31], 0u);
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[(p + 1) * PSX_PAGE_PC_WORDS], 7u);
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[(p + 2) * PSX_PAGE_PC_WORDS], 9u);
}

TEST_F(TrackTest, OverlayWatchCountsStoresPerPage) {
  overlay_register_exec_hooks();  // the loader's notes go through the execution-hook table
  overlay_watch_set_range(0x30800, 0x1000);  // pages 0x30 and 0x31
  const uint32_t writes0 = overlay_loader_code_write_gen();
  psx_write_word(0x80030010, 1);
  psx_write_byte(0x80031FFF, 1);
  psx_write_byte(0x80031FFF, 2);
  psx_write_word(0x80032000, 1);  // not watched
  EXPECT_EQ(overlay_page_gen[0x30], 1u);
  EXPECT_EQ(overlay_page_gen[0x31], 2u);
  EXPECT_EQ(overlay_page_gen[0x32], 0u);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x2000), 3u);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x31000, 1), 2u);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x31000, 0), 0u);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x200000, 4), 0u);
  EXPECT_EQ(overlay_loader_code_write_gen() - writes0, 3u);

  overlay_watch_clear_range(0x31000, 4);
  psx_write_byte(0x80031000, 1);
  EXPECT_EQ(overlay_page_gen[0x31], 2u);
  psx_write_byte(0x80030000, 1);
  EXPECT_EQ(overlay_page_gen[0x30], 2u);

  overlay_watch_set_range(0x1FF000, 0xFFFFFFFF);  // wraps: page 511 only
  EXPECT_EQ(overlay_watch_bitmap[15], 1u << 31);
  EXPECT_EQ(overlay_watch_bitmap[0], 0u);
  overlay_watch_set_range(0x200000, 4);
  overlay_watch_set_range(0x1000, 0);
  EXPECT_EQ(overlay_watch_bitmap[0], 0u);
}

TEST_F(TrackTest, RamRestoreAdvancesEveryGenerationAndClearsTextState) {
  overlay_register_exec_hooks();
  std::vector<uint8_t> image(0x1000, 0);
  dirty_ram_register_text_image(0x40000, image.data(), 0x1000);
  psx_write_byte(0x80040000, 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x40000), 0);
  overlay_page_gen[7] = 5;
  const uint32_t writes0 = overlay_loader_code_write_gen();
  overlay_watch_invalidate_after_ram_restore();
  EXPECT_EQ(overlay_page_gen[7], 6u);
  EXPECT_EQ(overlay_page_gen[0], 1u);
  EXPECT_EQ(overlay_page_gen[511], 1u);
  EXPECT_EQ(overlay_loader_code_write_gen() - writes0, 1u);
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(2), 0u);
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
  text_ref_image = nullptr;
}

TEST_F(TrackTest, BootResetClearsEveryBitmap) {
  dirty_ram_mark_executable_range(0, PSX_RAM_SIZE);
  overlay_watch_set_range(0, PSX_RAM_SIZE);
  psx_page_bit_set(g_dirty_ram_exec_page_bitmap, 3);
  g_dirty_ram_exec_pc_bitmap[100] = 1;
  g_dirty_ram_dispatch_pc_bitmap[200] = 1;
  overlay_page_gen[9] = 4;
  const uint32_t gen = g_dirty_ram_code_gen;
  dirty_ram_reset_for_boot();
  for (uint32_t i = 0; i < PSX_PAGE_BITMAP_WORDS; i++) {
    EXPECT_EQ(dirty_ram_bitmap[i], 0u);
    EXPECT_EQ(overlay_watch_bitmap[i], 0u);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[i], 0u);
  }
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[100], 0u);
  EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[200], 0u);
  EXPECT_EQ(overlay_page_gen[9], 0u);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
}

}  // namespace
