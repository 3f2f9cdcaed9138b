/*
 * Records code blocks loaded by DMA and preserves evidence of executed code before new data
 * overwrites it. The pre-DMA hook must run while RAM still holds the old bytes: it snapshots the
 * executed pages for the writer, or writes them directly, and then clears their marks. The
 * post-DMA hook stores a copy of the block and asks the loader to check its cache when the content
 * is new. At shutdown the live state is written, and a pending periodic job is settled before the
 * writer stops. Capture acts only while it is enabled and a game has started.
 */
#include "overlay/overlay_capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/exec_hooks.h"
#include "core/memory.h"
#include "debug/fntrace.h"
#include "disc/crc32.h"
#include "overlay/overlay_capture_commit.h"
#include "overlay/overlay_capture_internal.h"
#include "overlay/overlay_capture_snapshot.h"
#include "overlay/overlay_publish.h"

namespace {

constexpr uint32_t kMaxRegions = 4096;

// Each entry owns its malloc'd bytes, and no two entries share a start address, though their
// ranges may overlap.
struct CapturedRegion {
  uint32_t address;
  uint32_t length;
  uint8_t* bytes;
};

int s_enabled = 0;
// Latched by the first non-empty DMA seen while enabled after the game has started. Disabling
// capture leaves it set, so enabling it again resumes at once.
int s_active = 0;
CapturedRegion s_entries[kMaxRegions];
int s_count = 0;

uint8_t* copy_of(const uint8_t* bytes, uint32_t length) {
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(length));
  if (copy != nullptr) std::memcpy(copy, bytes, length);
  return copy;
}

// Stores the block; false when nothing changed or it could not be stored.
bool record_region(uint32_t address, uint32_t length, const uint8_t* bytes) {
  for (int i = 0; i < s_count; ++i) {
    CapturedRegion& e = s_entries[i];
    if (e.address != address) continue;
    if (e.length == length && std::memcmp(e.bytes, bytes, length) == 0) return false;
    // The copy is made before the old bytes are freed, so a failed allocation leaves the previous
    // entry intact.
    uint8_t* copy = copy_of(bytes, length);
    if (copy == nullptr) return false;
    std::free(e.bytes);
    e.bytes = copy;
    e.length = length;
    return true;
  }
  // A full table turns away new addresses only; known ones can still be replaced above.
  if (s_count >= (int)kMaxRegions) return false;
  uint8_t* copy = copy_of(bytes, length);
  if (copy == nullptr) return false;
  s_entries[s_count++] = {address, length, copy};
  return true;
}

bool any_executed(uint32_t start, uint32_t end) {
  // Each bitmap element covers 128 bytes of RAM, hence the shift by 7. The end is exclusive and
  // must be page-aligned, or a partial last element would be skipped.
  for (uint32_t w = start >> 7; w < end >> 7; ++w)
    if (g_dirty_ram_exec_pc_bitmap[w] != 0) return true;
  return false;
}

// Writes from live RAM and the live bitmaps on this thread.
uint64_t write_live(const uint32_t* page_bits, const char* reason, int* reported) {
  return write_and_commit_snapshot(memory_get_ram_ptr(), g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap,
                                   page_bits, reason, capture_next_generation(), reported);
}

}  // namespace

int capture_is_active(void) { return s_enabled && s_active; }

int overlay_capture_set_path(const char* path) {
  // A refused path starts nothing. The writer's start result is not needed here, because the users
  // of the queue call preserve_writer_start again before they push.
  if (!capture_store_set_path(path)) return 0;
  capture_snapshot_reserve();
  preserve_writer_start();
  return 1;
}

void overlay_capture_init(const char* dir) {
  char path[kCapturePathMax + 32];
  std::snprintf(path, sizeof path, "%s/overlay_captures.json", dir != nullptr ? dir : ".");
  overlay_capture_set_path(path);
}

void overlay_capture_set_out_dir(const char* dir) { overlay_capture_init(dir); }

namespace {
// Calls made inside interpreted code never reach the dispatcher: their
// targets are function entries as much as dispatched ones.
void note_call_entry(CPUState*, uint32_t target) {
  // The hook is installed as soon as capture is enabled, so this test keeps calls made before the
  // game starts out of the marks.
  if (s_active) dirty_ram_note_dispatch_entry(target & 0x1FFFFFFFu);
}
}  // namespace

void overlay_capture_set_enabled(int on) {
  s_enabled = on != 0;
  exec_hooks_set_call_entry(EXEC_CALL_ENTRY_CAPTURE, s_enabled ? note_call_entry : nullptr);
}

void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* bytes) {
  if (!s_enabled || length == 0) return;
  if (!s_active) {
    if (!fntrace_is_game_started()) return;
    s_active = 1;
  }
  // A repeated DMA of identical bytes records nothing and so skips the cache check.
  if (record_region(address, length, bytes)) overlay_loader_check_cache(address, length, bytes);
}

void overlay_capture_before_dma(uint32_t address, uint32_t length) {
  if (!capture_is_active() || length == 0) return;
  // The transfer is widened to whole pages. Address 0x80010F00 with length 0x200 gives offset
  // 0x10F00, start 0x10000, last page 0x11 and end 0x12000; a transfer running past RAM is cut at
  // its end.
  const uint32_t offset = address & 0x1FFFFF;
  const uint32_t start = address & 0x1FF000;
  uint32_t last_page, end;
  if ((uint64_t)offset + length > kCaptureRamBytes) {
    end = kCaptureRamBytes;
    last_page = kCapturePages - 1;
  } else {
    last_page = (offset + length - 1) >> 12;
    end = (last_page + 1) << 12;
  }
  if (!any_executed(start, end)) return;

  // Once pushed, the snapshot belongs to the queue. Without a writer or a snapshot, the evidence
  // is written on this thread, which must happen before the marks are cleared below and the DMA
  // replaces the bytes.
  CaptureSnapshot* snapshot = preserve_writer_start() ? capture_snapshot_create(start, end) : nullptr;
  if (snapshot != nullptr) {
    preserve_queue_push(snapshot);
  } else {
    uint32_t pages[kCapturePages / 32];
    capture_executed_pages(pages, dirty_ram_get_bitmap_word_count(), g_dirty_ram_exec_pc_bitmap, start, end, 1);
    if (write_live(pages, "preserve-sync-fallback", nullptr) == 0)
      std::fputs("kestrom: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n", stderr);
  }

  // The incoming data starts with clean marks.
  for (uint32_t p = start >> 12; p <= last_page; ++p) {
    clear_page_pc_words(&g_dirty_ram_exec_pc_bitmap[p * PSX_PAGE_PC_WORDS]);
    clear_page_pc_words(&g_dirty_ram_dispatch_pc_bitmap[p * PSX_PAGE_PC_WORDS]);
    psx_page_bit_clear(g_dirty_ram_exec_page_bitmap, p);
  }
  g_dirty_ram_exec_known_end = 0;
}

void overlay_capture_write_json(void) {
  if (!capture_is_active()) return;
  uint32_t pages[kCapturePages / 32];
  capture_executed_pages(pages, dirty_ram_get_bitmap_word_count(), g_dirty_ram_exec_pc_bitmap, 0, kCaptureRamBytes,
                         0);
  // Cleared so that the message cannot quote an error left by an earlier call. The reported flag
  // suppresses a second message when the writer has already given one.
  errno = 0;
  int reported = 0;
  if (write_live(pages, "shutdown-or-manual", &reported) == 0 && !reported)
    std::fprintf(stderr, "kestrom: ERROR: the final overlay capture write to %s failed: %s\n", capture_store_path(),
                 errno != 0 ? std::strerror(errno) : "the store could not be replaced");
}

// A job with a non-zero result is simply freed; any other gets a fresh failure count and goes to
// the writer. Stopping the writer comes last, so the retry is queued before the stop is requested.
void overlay_capture_wait_pending(void) {
  if (CaptureSnapshot* job = autocapture_take_job_at_exit()) {
    if (job->result != 0) {
      capture_snapshot_free(job);
    } else if (preserve_writer_start()) {
      job->failures = 0;
      preserve_queue_push(job);
    } else {
      std::fputs("kestrom: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n", stderr);
      capture_snapshot_free(job);
    }
  }
  preserve_writer_stop();
}

int overlay_capture_count(void) { return s_count; }

// Bytes that no region covers count as zero, and where regions overlap the later table entry wins.
// Only regions starting inside the window take part: for address 0x10000 and size 0x100, a region
// at 0x100C0 of length 0x80 contributes its first 0x40 bytes. A failed allocation returns 0.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size) {
  uint8_t* buffer = static_cast<uint8_t*>(std::calloc(size != 0 ? size : 1, 1));
  if (buffer == nullptr) return 0;
  for (int i = 0; i < s_count; ++i) {
    const CapturedRegion& e = s_entries[i];
    if (e.address < address || e.address - address >= size) continue;
    const uint32_t at = e.address - address;
    const uint32_t n = e.length < size - at ? e.length : size - at;
    std::memcpy(buffer + at, e.bytes, n);
  }
  const uint32_t crc = crc32_compute(buffer, size);
  std::free(buffer);
  return crc;
}

void overlay_capture_reset_for_tests(void) {
  for (int i = 0; i < s_count; ++i) std::free(s_entries[i].bytes);
  s_count = 0;
  s_active = 0;
  overlay_capture_set_enabled(0);
  capture_store_reset_for_tests();
}
