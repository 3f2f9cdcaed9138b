/*
 * Helpers that put the capture's process-wide state into a known condition and read back what it
 * left on disk. A test brackets its work with capture_start_fresh and capture_finish, and between
 * them sets bits in the global code-tracking bitmaps as if guest code had run. The results are
 * then examined through a Python script, file contents and folder listings.
 */
#include "tests/overlay/capture_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "debug/fntrace.h"
#include "overlay/autocapture.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_capture_commit.h"
#include "overlay/overlay_capture_internal.h"
#include "platform/process.h"

namespace fs = std::filesystem;

std::vector<std::string> capture_check(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", kestrom_source_path("tests/overlay/capture_store_check.py")};
  argv.insert(argv.end(), args.begin(), args.end());
  const PlatProcessResult r = plat_process_run(argv);
  // EXPECT rather than ASSERT, which needs a void function; after a failure the caller still gets
  // whatever lines were printed.
  EXPECT_TRUE(r.started) << r.error;
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void mark_executed(uint32_t offset) {
  // One bit per 4-byte word, 32 words to an entry: offset 0x100084 sets bit 1 of entry 0x2001, and
  // its 4 KB page is 0x100.
  g_dirty_ram_exec_pc_bitmap[offset >> 7] |= 1u << ((offset >> 2) & 31);
  psx_page_bit_set(g_dirty_ram_exec_page_bitmap, offset >> 12);
}

void mark_dispatched(uint32_t offset) { g_dirty_ram_dispatch_pc_bitmap[offset >> 7] |= 1u << ((offset >> 2) & 31); }

void clear_marks(void) {
  std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
  std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
  std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A missing file and an empty one both yield an empty string.
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an end iterator instead of throwing.
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temp_files_under(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp") != std::string::npos) found.push_back(e.path().string());
  }
  return found;
}

namespace {
void no_wait(uint32_t) {}
}  // namespace

void capture_start_fresh(const TempDir& dir) {
  autocapture_reset_for_tests();
  overlay_capture_wait_pending();
  overlay_capture_reset_for_tests();
  preserve_set_retry_sleep(no_wait);
  clear_marks();
  std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
  g_overlay_region_floor = 0x98000;
  // A failed ASSERT leaves only this function, so the caller runs on with capture not enabled
  // here.
  ASSERT_EQ(1, overlay_capture_set_path(dir.file("overlay_captures.json").c_str()));
  overlay_capture_set_enabled(1);
  fntrace_mark_game_started(nullptr);
  // Capture becomes active with the first completed CD-ROM DMA after game start.
  static const uint8_t kByte = 0;
  overlay_capture_on_dma(0x1FF000, 1, &kByte);
}

void capture_finish(void) {
  autocapture_reset_for_tests();
  overlay_capture_wait_pending();
  overlay_capture_reset_for_tests();
  preserve_set_retry_sleep(nullptr);
}
