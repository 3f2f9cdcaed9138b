// Capture around CD-ROM DMA: the captured-region table, preserve snapshots
// before code is overwritten, the preserve writer's queue and the exit write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "debug/fntrace.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_capture_internal.h"
#include "tests/overlay/capture_test_util.h"

namespace fs = std::filesystem;

namespace {

class CaptureDma : public testing::Test {
 protected:
  void SetUp() override { capture_start_fresh(dir); }
  void TearDown() override { capture_finish(); }
  fs::path history() const { return dir.path() / "overlay_captures.json.d"; }
  TempDir dir;
};

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa". The text looked for must not be empty.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The first two fields of statm are the total and the resident size in pages, so 512 resident
// pages of 4096 bytes give 2 MiB. If the file cannot be read the result is 0.
uint64_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * (uint64_t)sysconf(_SC_PAGESIZE);
}

// This test does without the fixture, because the fixture's start already makes capture active.
TEST(CaptureBeforeGameStart, NothingIsRecordedAndTheExitWriteWritesNothing) {
  TempDir dir;
  overlay_capture_reset_for_tests();
  ASSERT_EQ(1, overlay_capture_set_path(dir.file("overlay_captures.json").c_str()));
  overlay_capture_set_enabled(1);
  fntrace_set_game_range(0x80010000, 0);  // armed, not yet fired
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  overlay_capture_on_dma(0xC8000, sizeof bytes, bytes);
  EXPECT_EQ(0, overlay_capture_count());
  // The mark gives the DMA below code it would have to preserve, so an empty folder shows that
  // capture was inactive, not that there was nothing to save.
  mark_executed(0xC8000);
  overlay_capture_before_dma(0xC8000, 0x800);
  overlay_capture_write_json();
  overlay_capture_wait_pending();
  EXPECT_EQ(std::vector<std::string>{}, names_in(dir.path()));
  // The marks are global and would otherwise be seen by later tests.
  clear_marks();
  overlay_capture_reset_for_tests();
}

TEST_F(CaptureDma, RegionsAreKeyedByTheirAddress) {
  const int base = overlay_capture_count();  // the block that made capture active
  const uint8_t first[4] = {1, 2, 3, 4}, second[4] = {1, 2, 3, 5};
  overlay_capture_on_dma(0x100000, 4, first);
  overlay_capture_on_dma(0x100000, 4, first);
  EXPECT_EQ(base + 1, overlay_capture_count());
  const uint32_t crc_first = overlay_capture_get_region_crc(0x100000, 4);
  // New bytes at a known address replace the old region: the count stays and the checksum changes.
  overlay_capture_on_dma(0x100000, 4, second);
  EXPECT_EQ(base + 1, overlay_capture_count());
  EXPECT_NE(crc_first, overlay_capture_get_region_crc(0x100000, 4));
  // Starting at the current count fills the table exactly. The addresses are 4 apart and end at
  // 0x120000 + 4 * 4095 = 0x123FFC, so each is new and none meets 0x1F0000.
  for (uint32_t i = overlay_capture_count(); i < 4096; ++i) overlay_capture_on_dma(0x120000 + 4 * i, 4, first);
  EXPECT_EQ(4096, overlay_capture_count());
  overlay_capture_on_dma(0x1F0000, 4, first);  // a 4,097th address
  EXPECT_EQ(4096, overlay_capture_count());
}

TEST_F(CaptureDma, TheRegionChecksumRebuildsTheWindowFromRegions) {
  // "123456789" is the CRC-32 check string: 0xCBF43926.
  overlay_capture_on_dma(0x150000, 4, reinterpret_cast<const uint8_t*>("1234"));
  overlay_capture_on_dma(0x150004, 8, reinterpret_cast<const uint8_t*>("56789xyz"));  // cut at the end
  overlay_capture_on_dma(0x14FFFC, 4, reinterpret_cast<const uint8_t*>("abcd"));      // before the window
  // The window takes four bytes from the first region and five from the second. The third ends at
  // 0x14FFFC + 4 = 0x150000, where the window starts, and adds nothing.
  EXPECT_EQ(0xCBF43926u, overlay_capture_get_region_crc(0x150000, 9));
}

TEST_F(CaptureDma, ADmaWherePagesRanNoCodeTakesNoSnapshot) {
  mark_executed(0x12C000);  // page 300
  // A dispatch mark alone does not count as code that ran, so page 200 gives no reason for a
  // snapshot even though the DMA covers it.
  mark_dispatched(0xC8000);
  // Each bit stands for one 4-byte word, so 0x4000 * 32 bits cover the 2 MiB of RAM and the
  // comparison below sees a change to any mark.
  std::vector<uint32_t> exec(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + 0x4000);
  std::vector<uint32_t> dispatch(g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_dispatch_pc_bitmap + 0x4000);
  overlay_capture_before_dma(0xC8000, 0x2000);
  EXPECT_EQ(0u, preserve_queue_length());
  overlay_capture_wait_pending();
  EXPECT_FALSE(fs::exists(history()));
  EXPECT_EQ(exec, std::vector<uint32_t>(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + 0x4000));
  EXPECT_EQ(dispatch, std::vector<uint32_t>(g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_dispatch_pc_bitmap + 0x4000));
}

TEST_F(CaptureDma, ADmaOverCodeThatRanPreservesItFirstAndClearsItsMarks) {
  testing::internal::CaptureStdout();
  overlay_capture_configure_history(1, nullptr, "G");
  testing::internal::GetCapturedStdout();
  uint8_t* ram = memory_get_ram_ptr();
  // Mixing in the higher address bits makes the pages differ: 0xC8000 holds 0x80 and 0xC9000 holds
  // 0x90, so a page saved from the wrong place would show. The pages on either side are filled as
  // well.
  for (uint32_t i = 0xC7000; i < 0xCB000; ++i) ram[i] = uint8_t(i ^ (i >> 8));
  // The snapshot is two pages and four bytes more, 2 * 4096 + 4 = 8196. It is copied now because
  // RAM is overwritten further down.
  const std::vector<uint8_t> outgoing(ram + 0xC8000, ram + 0xC8000 + 8196);
  mark_executed(0xC8000);
  mark_executed(0xC9010);
  mark_dispatched(0xC8000);
  mark_executed(0x12C000);  // elsewhere: kept, and not part of this snapshot
  // The range runs from 0xC8100 to 0xC9900, so it starts and ends inside a page, yet both pages
  // are saved and cleared whole.
  overlay_capture_before_dma(0x800C8100, 0x1800);  // pages 200 and 201
  // The incoming data starts clean; RAM changes at once.
  for (uint32_t p : {200u, 201u}) {
    for (uint32_t w = 0; w < 32; ++w) {
      EXPECT_EQ(0u, g_dirty_ram_exec_pc_bitmap[p * 32 + w]);
      EXPECT_EQ(0u, g_dirty_ram_dispatch_pc_bitmap[p * 32 + w]);
    }
    EXPECT_EQ(0u, psx_page_bit_test(g_dirty_ram_exec_page_bitmap, p));
  }
  EXPECT_NE(0u, g_dirty_ram_exec_pc_bitmap[300 * 32]);
  // RAM is overwritten before the wait, so the snapshot matches only if the bytes were copied
  // during the DMA call and not read later by the writer.
  std::memset(ram + 0xC8000, 0xEE, 0x2000);
  overlay_capture_wait_pending();

  const std::vector<std::string> files = names_in(history());
  ASSERT_EQ(1u, files.size());
  const std::vector<std::string> records =
      capture_check({"regions", (history() / files[0]).string(), dir.path().string()});
  // Both pages form one region. Its fields begin with address, size, executed words, function
  // entries and seeds; page 300 is absent.
  EXPECT_EQ((std::vector<std::string>{
                "0x800C8000 8196 0x800C8000,0x800C9010 0x800C8000 0x800C8000 0 kestrom overlay capture v2"}),
            records);
  std::vector<uint8_t> decoded;
  ASSERT_TRUE(kestrom_read_file(dir.file("0x800C8000.bin"), &decoded));
  EXPECT_EQ(outgoing, decoded);
  EXPECT_NE(std::string::npos, read_text(dir.file("overlay_captures.addendum.jsonl")).find(
                                   "\"reason\":\"preserve-outgoing\""));
}

TEST_F(CaptureDma, ADmaPastTheEndOfRamClearsUpToTheLastPage) {
  mark_executed(0x1FFFFC);
  mark_executed(0x1FE000);
  // The range would end at 0x203800, past the end of RAM at 0x200000, so clearing must stop after
  // page 511. Page 510 ends at 0x1FF000, before the range begins, and keeps its mark.
  overlay_capture_before_dma(0x1FF800, 0x4000);
  EXPECT_EQ(0u, psx_page_bit_test(g_dirty_ram_exec_page_bitmap, 511));
  // The mark at 0x1FFFFC is the last word of RAM and so sits in the last word of the bitmap.
  EXPECT_EQ(0u, g_dirty_ram_exec_pc_bitmap[511 * 32 + 31]);
  EXPECT_NE(0u, g_dirty_ram_exec_pc_bitmap[510 * 32]);
}

TEST_F(CaptureDma, TheExitWriteTakesEveryPageThatRanAndKeepsTheMarks) {
  testing::internal::CaptureStdout();
  overlay_capture_configure_history(1, nullptr, "G");
  testing::internal::GetCapturedStdout();
  mark_executed(0x3000);
  mark_executed(0xFA000);
  overlay_capture_write_json();
  // The store is read without waiting, so the exit write has to be complete when the call returns.
  const std::vector<std::string> records =
      capture_check({"regions", dir.file("overlay_captures.json"), dir.path().string()});
  EXPECT_EQ((std::vector<std::string>{"0x80003000 4100 0x80003000 - - 0 kestrom overlay capture v2",
                                      "0x800FA000 4100 0x800FA000 - - 0 kestrom overlay capture v2"}),
            records);
  // No code is being overwritten here, so the marks stay, unlike after a DMA.
  EXPECT_NE(0u, psx_page_bit_test(g_dirty_ram_exec_page_bitmap, 250));
  EXPECT_NE(std::string::npos, read_text(dir.file("overlay_captures.addendum.jsonl")).find(
                                   "\"reason\":\"shutdown-or-manual\""));
}

// A store nothing can be written to: every preserve snapshot fails. The queue
// holds at most its cap (the oldest dropped with the discard message), and at
// exit each queued snapshot is given up after its fifth failure.
TEST_F(CaptureDma, AFullDiskNeitherGrowsMemoryNorHangsTheExit) {
  kestrom_write_file(dir.file("blocked"), std::string("x"));
  ASSERT_EQ(1, overlay_capture_set_path(dir.file("blocked/overlay_captures.json").c_str()));
  mark_executed(0xC8000);
  // Taken before the baseline is measured, so memory first needed for this snapshot does not count
  // as growth.
  overlay_capture_before_dma(0xC8000, 0x1000);  // the writer's first snapshot
  const uint64_t before = resident_bytes();
  testing::internal::CaptureStderr();
  uint32_t longest = 0;
  for (int i = 0; i < 1000; ++i) {
    // Each DMA clears the page's marks, so the code must be marked as run again or the next round
    // would preserve nothing.
    mark_executed(0xC8000);
    overlay_capture_before_dma(0xC8000, 0x1000);
    longest = std::max(longest, preserve_queue_length());
  }
  const uint64_t grown = resident_bytes() - before;
  overlay_capture_wait_pending();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LE(longest, (uint32_t)kPreserveQueueCap);
  // The queue, the snapshot the writer holds and the spare kept for reuse.
  EXPECT_LT(grown, (uint64_t)(kPreserveQueueCap + 2) * 0x230000) << grown;
  const size_t discarded =
      count_of(err, "kestrom: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
  const size_t given_up =
      count_of(err, "kestrom: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
  EXPECT_GE(given_up, 1u);
  // What is left for the exit is at most a full queue and the one snapshot the writer holds.
  EXPECT_LE(given_up, (size_t)kPreserveQueueCap + 1);
  // The first snapshot and the 1000 from the loop must each end in exactly one of the two
  // messages, so none is lost silently or reported twice.
  EXPECT_EQ(1001u, discarded + given_up);
  EXPECT_EQ(0u, preserve_queue_length());
  EXPECT_EQ(std::vector<std::string>{}, temp_files_under(dir.path()));
}

}  // namespace
