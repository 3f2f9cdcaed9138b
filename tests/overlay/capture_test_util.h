#pragma once
// Shared pieces of the capture tests: Python's reading of the store files,
// guest marks in the code-tracking bitmaps, and a clean capture state.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

// A snapshot's buffers, owned by the test.
struct CaptureBuffers {
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x200000, 0);
  std::vector<uint32_t> dispatch = std::vector<uint32_t>(0x4000, 0);
  std::vector<uint32_t> exec = std::vector<uint32_t>(0x4000, 0);
  uint32_t pages[16] = {};
  void executed(uint32_t offset) { exec[offset >> 7] |= 1u << ((offset >> 2) & 31); }
  void entered(uint32_t offset) { dispatch[offset >> 7] |= 1u << ((offset >> 2) & 31); }
  void page(uint32_t p) { pages[p >> 5] |= 1u << (p & 31); }
};

// Runs tests/overlay/capture_store_check.py with the arguments; its output
// lines (the test fails when it does not exit 0).
std::vector<std::string> capture_check(const std::vector<std::string>& args);

// Marks the RAM word at offset as executed (word and page bit) or entered.
void mark_executed(uint32_t offset);
void mark_dispatched(uint32_t offset);
// Clears every executed and dispatch-entry mark.
void clear_marks(void);

std::string read_text(const std::string& path);
// Names of the entries of a folder, sorted; empty when it does not exist.
std::vector<std::string> names_in(const std::filesystem::path& dir);
// Entries of the folder (and its sub-folders) whose name ends in ".tmp" or
// holds ".tmp-p".
std::vector<std::string> temp_files_under(const std::filesystem::path& dir);

// Capture back to its initial state, then switched on and active with the
// store at dir/overlay_captures.json; the preserve writer retries without
// waiting.
void capture_start_fresh(const TempDir& dir);
// Ends the writers (overlay_capture_wait_pending) and resets the state.
void capture_finish(void);
