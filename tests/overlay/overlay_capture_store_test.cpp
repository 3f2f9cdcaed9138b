// The capture store file: page selection, the record layout, the windows and
// Base64 as Python reads them, and the signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_capture_internal.h"
#include "overlay/overlay_capture_json.h"
#include "overlay/overlay_capture_snapshot.h"
#include "tests/overlay/capture_test_util.h"

namespace {

bool write_store(const CaptureBuffers& b, const std::string& path) {
  return write_json_snapshot(path.c_str(), b.ram.data(), b.dispatch.data(), b.exec.data(), b.pages, 0x98000) != 0;
}

std::vector<uint32_t> pages_of(const uint32_t* bits) {
  std::vector<uint32_t> pages;
  for (uint32_t p = 0; p < 512; ++p)
    if (psx_page_bit_test(bits, p)) pages.push_back(p);
  return pages;
}

struct PageCase {
  const char* name;
  std::vector<uint32_t> executed;  // offsets
  uint32_t lo, hi;
  int margin;
  std::vector<uint32_t> expected;
};

class PageSelection : public testing::TestWithParam<PageCase> {};

TEST_P(PageSelection, PicksPagesThatRanCode) {
  const PageCase& c = GetParam();
  CaptureBuffers b;
  for (uint32_t o : c.executed) b.executed(o);
  uint32_t out[16];
  std::memset(out, 0xFF, sizeof out);
  capture_executed_pages(out, 16, b.exec.data(), c.lo, c.hi, c.margin);
  EXPECT_EQ(c.expected, pages_of(out));
}

INSTANTIATE_TEST_SUITE_P(
    Capture, PageSelection,
    testing::Values(
        PageCase{"EmptyRange", {0x5000}, 0x5000, 0x5000, 1, {}},
        PageCase{"OnlyPagesThatRan", {0x5000, 0x7FFC}, 0x5000, 0x9000, 0, {5, 7}},
        PageCase{"MarginTakesNeighbours", {0x4000, 0x5000, 0x6000, 0x7000}, 0x5000, 0x6000, 1, {4, 5, 6}},
        PageCase{"NoPageBeforePageZero", {0x0, 0x1000}, 0x0, 0x1000, 1, {0, 1}},
        PageCase{"NoPageAfter511", {0x1FF000, 0x1FE000}, 0x1FF000, 0x200000, 1, {510, 511}},
        PageCase{"WholeRamNoMargin", {0x10, 0x1FFFFC}, 0, 0x200000, 0, {0, 511}}),
    [](const testing::TestParamInfo<PageCase>& i) { return i.param.name; });

TEST(CaptureStore, AStoreWithoutRecordsIsTheEmptyList) {
  TempDir dir;
  CaptureBuffers b;
  b.page(200);  // selected, but no word of it ran or was entered
  ASSERT_TRUE(write_store(b, dir.file("s.json")));
  EXPECT_EQ("[\n\n]\n", read_text(dir.file("s.json")));
}

TEST(CaptureStore, ARecordIsLaidOutLineByLine) {
  TempDir dir;
  CaptureBuffers b;
  b.page(200);
  b.executed(0xC8000);
  b.entered(0xC8004);
  ASSERT_TRUE(write_store(b, dir.file("s.json")));
  // 4,100 zero bytes: 1,366 full groups and two bytes padded with one "=".
  const std::string b64 = std::string(1366 * 4, 'A') + "AAA=";
  EXPECT_EQ("[\n"
            "  {\n"
            "    \"schema\": \"kestrom overlay capture v2\",\n"
            "    \"load_addr\": \"0x800C8000\",\n"
            "    \"size\": 4100,\n"
            "    \"bytes_b64\": \"" + b64 + "\",\n"
            "    \"executed_pcs\": [\"0x800C8000\"],\n"
            "    \"dispatch_entry_pcs\": [\"0x800C8004\"],\n"
            "    \"function_entry_pcs\": [],\n"
            "    \"seeds\": [\"0x800C8004\"]\n"
            "  }\n"
            "]\n",
            read_text(dir.file("s.json")));
}

TEST(CaptureStore, PythonReadsRegionsWindowsAndBytes) {
  TempDir dir;
  CaptureBuffers b;
  for (uint32_t i = 0; i < kCaptureRamBytes; ++i) b.ram[i] = uint8_t(i * 7 + (i >> 11));
  // Pages 15 and 16 touch but lie in different windows: two records, the
  // first also holding the first word of page 16.
  b.page(15);
  b.page(16);
  b.executed(0xF010);
  b.executed(0x10000);
  // A run ending at page 100 takes the first word of page 101, listed here.
  b.page(99);
  b.page(100);
  b.executed(0x63000);
  b.executed(0x65000);
  b.entered(0x64FFC);
  // The window boundary at the region floor (page 152) splits 151..153.
  b.page(151);
  b.page(152);
  b.page(153);
  b.executed(0x97000);
  b.executed(0x99000);
  // A run ending at page 511 gets no extra word.
  b.page(511);
  b.executed(0x1FFFFC);
  // A selected page where nothing ran or was entered is not written.
  b.page(300);
  ASSERT_TRUE(write_store(b, dir.file("s.json")));

  const std::vector<std::string> lines = capture_check({"regions", dir.file("s.json"), dir.path().string()});
  const std::string tail = " 0 kestrom overlay capture v2";
  EXPECT_EQ((std::vector<std::string>{
                "0x8000F000 4100 0x8000F010,0x80010000 - -" + tail,
                "0x80010000 4100 0x80010000 - -" + tail,
                "0x80063000 8196 0x80063000,0x80065000 0x80064FFC 0x80064FFC" + tail,
                "0x80097000 4100 0x80097000 - -" + tail,
                "0x80098000 8196 0x80099000 - -" + tail,
                "0x801FF000 4096 0x801FFFFC - -" + tail,
            }),
            lines);
  for (const auto& [addr, offset, size] : std::vector<std::tuple<std::string, uint32_t, uint32_t>>{
           {"0x8000F000", 0xF000, 4100}, {"0x80063000", 0x63000, 8196}, {"0x801FF000", 0x1FF000, 4096}}) {
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(kestrom_read_file(dir.file(addr + ".bin"), &decoded));
    EXPECT_EQ(std::vector<uint8_t>(b.ram.begin() + offset, b.ram.begin() + offset + size), decoded) << addr;
  }
}

TEST(CaptureStore, SignatureIsFnv1aWithItsOwnBasis) {
  TempDir dir;
  CaptureBuffers b;
  b.page(160);
  b.executed(0xA0000);
  b.ram[0xA0000] = 0x42;
  ASSERT_TRUE(write_store(b, dir.file("s.json")));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llX", (unsigned long long)capture_file_signature(dir.file("s.json").c_str()));
  EXPECT_EQ(capture_check({"fnv", dir.file("s.json")}), std::vector<std::string>{hex});
  // FNV-1a of no bytes is the basis; an unreadable file signs 0.
  kestrom_write_file(dir.file("empty"), std::string());
  EXPECT_EQ(0x14650FB0739D0383ull, capture_file_signature(dir.file("empty").c_str()));
  EXPECT_EQ(0ull, capture_file_signature(dir.file("missing").c_str()));
}

TEST(CaptureStore, AFileThatCannotBeCreatedIsAFailure) {
  TempDir dir;
  CaptureBuffers b;
  kestrom_write_file(dir.file("not-a-folder"), std::string("x"));
  EXPECT_FALSE(write_store(b, dir.file("not-a-folder/s.json")));
}

}  // namespace

// Snapshots can be in use at once up to the preserve queue's depth, the one
// being written and autocapture's: every one freed is kept for reuse, none
// beyond that.
TEST(CaptureSnapshots, AsManyAreKeptForReuseAsCanBeInUseAtOnce) {
  capture_snapshot_reserve();
  EXPECT_GE(capture_snapshot_spare_count(), 2);
  const int in_use = (int)kPreserveQueueCap + 2;
  std::vector<CaptureSnapshot*> held;
  for (int i = 0; i < in_use + 1; i++) held.push_back(capture_snapshot_create(0xC8000, 0xCA000));
  for (CaptureSnapshot* s : held) ASSERT_NE(s, nullptr);
  EXPECT_EQ(capture_snapshot_spare_count(), 0);
  for (CaptureSnapshot* s : held) capture_snapshot_free(s);
  EXPECT_EQ(capture_snapshot_spare_count(), in_use);
  // A taken spare is one of those kept: its memory is the same block.
  CaptureSnapshot* again = capture_snapshot_create(0, 0x1000);
  EXPECT_TRUE(std::find(held.begin(), held.end(), again) != held.end());
  capture_snapshot_free(again);
}

// The final write at exit is the last chance to keep what was captured: when
// it fails the program says so, naming the store and the reason.
TEST(CaptureStore, AFailedFinalWriteIsReported) {
  TempDir dir;
  capture_start_fresh(dir);
  mark_executed(0x10000);
  // The store's folder is a file: not even the temporary file can be made.
  kestrom_write_file(dir.file("not-a-folder"), std::string("x"));
  const std::string store = dir.file("not-a-folder/overlay_captures.json");
  ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);
  ::testing::internal::CaptureStderr();
  overlay_capture_write_json();
  const std::string err = ::testing::internal::GetCapturedStderr();
  capture_finish();
  EXPECT_EQ(err, "kestrom: ERROR: the final overlay capture write to " + store + " failed: Not a directory\n");
}

// A store that cannot be replaced (a folder stands at its path) is reported
// once, by the step that failed.
TEST(CaptureStore, AFinalWriteThatCannotReplaceTheStoreIsReportedOnce) {
  TempDir dir;
  capture_start_fresh(dir);
  mark_executed(0x10000);
  const std::string store = dir.file("overlay_captures.json");
  std::filesystem::create_directories(store);
  ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);
  ::testing::internal::CaptureStderr();
  overlay_capture_write_json();
  const std::string err = ::testing::internal::GetCapturedStderr();
  capture_finish();
  EXPECT_EQ(err, "kestrom: ERROR: latest capture write failed: " + store + "\n");
}
