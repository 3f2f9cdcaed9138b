#include "overlay/overlay_capture_snapshot.h"

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "overlay/overlay_capture_internal.h"

namespace {

constexpr size_t kBitmapBytes = kCaptureBitmapWords * sizeof(uint32_t);
// The record and its four buffers in one block, each buffer 64-byte aligned.
constexpr size_t kRecordBytes = (sizeof(CaptureSnapshot) + 63) & ~size_t(63);
constexpr size_t kBlockBytes = kRecordBytes + kCaptureRamBytes + 2 * kBitmapBytes + 64;

std::atomic<uint64_t> s_snapshot_seq{0};

// Freed snapshots kept for the next ones: a fresh 2 MiB block would fault in
// its pages while the game waits. As many are kept as can be in use at once
// (the preserve queue, the one being written, the autocapture job), so a
// snapshot taken while others are queued costs no more than the first.
constexpr int kSpareCap = (int)kPreserveQueueCap + 2;
// Blocks made ready ahead of the first snapshots: autocapture's and one
// taken before a CD-ROM DMA while autocapture's is being written.
constexpr int kReadyAhead = 2;
std::mutex s_spare_mutex;
CaptureSnapshot* s_spare[kSpareCap];
int s_spare_n = 0;

// Blocks are mapped and unmapped whole, so a drained queue gives its memory
// back at once instead of leaving it in the heap.
CaptureSnapshot* new_block(bool touch) {
  void* map = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(map);
  if (touch) std::memset(block, 0, kBlockBytes);
  CaptureSnapshot* s = reinterpret_cast<CaptureSnapshot*>(block);
  s->ram = block + kRecordBytes;
  s->dispatch_bits = reinterpret_cast<uint32_t*>(s->ram + kCaptureRamBytes);
  s->exec_bits = reinterpret_cast<uint32_t*>(s->ram + kCaptureRamBytes + kBitmapBytes);
  s->page_bits = reinterpret_cast<uint32_t*>(s->ram + kCaptureRamBytes + 2 * kBitmapBytes);
  return s;
}

CaptureSnapshot* allocate_snapshot(void) {
  {
    std::lock_guard<std::mutex> lock(s_spare_mutex);
    if (s_spare_n > 0) return s_spare[--s_spare_n];
  }
  return new_block(false);
}

}  // namespace

void capture_executed_pages(uint32_t* out, uint32_t word_count, const uint32_t* exec_bits, uint32_t lo, uint32_t hi,
                            int margin) {
  std::memset(out, 0, word_count * sizeof(uint32_t));
  if (lo >= hi) return;
  const uint32_t max_page = word_count * 32 - 1;
  uint32_t first = lo >> 12;
  uint32_t last = (hi - 1) >> 12;
  if (margin) {
    if (first != 0) first--;
    last++;
  }
  if (last > max_page) last = max_page;
  for (uint32_t p = first; p <= last; ++p) {
    const uint64_t* w = reinterpret_cast<const uint64_t*>(exec_bits + p * PSX_PAGE_PC_WORDS);
    uint64_t any = 0;
    for (uint32_t i = 0; i < PSX_PAGE_PC_WORDS / 2; ++i) any |= w[i];
    if (any != 0) psx_page_bit_set(out, p);
  }
}

uint64_t capture_next_generation(void) { return s_snapshot_seq.fetch_add(1) + 1; }

CaptureSnapshot* capture_snapshot_create(uint32_t lo, uint32_t hi) {
  CaptureSnapshot* s = allocate_snapshot();
  if (s == nullptr) return nullptr;
  std::memcpy(s->ram, memory_get_ram_ptr(), kCaptureRamBytes);
  std::memcpy(s->dispatch_bits, g_dirty_ram_dispatch_pc_bitmap, kBitmapBytes);
  std::memcpy(s->exec_bits, g_dirty_ram_exec_pc_bitmap, kBitmapBytes);
  s->page_word_count = dirty_ram_get_bitmap_word_count();
  capture_executed_pages(s->page_bits, s->page_word_count, s->exec_bits, lo, hi, 1);
  s->result = 0;
  s->retry_frame = 0;
  s->retries = 0;
  s->next = nullptr;
  s->failures = 0;
  s->generation = capture_next_generation();
  return s;
}

void capture_snapshot_free(CaptureSnapshot* snapshot) {
  if (snapshot == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(s_spare_mutex);
    if (s_spare_n < kSpareCap) {
      s_spare[s_spare_n++] = snapshot;
      return;
    }
  }
  munmap(snapshot, kBlockBytes);
}

void capture_snapshot_reserve(void) {
  std::lock_guard<std::mutex> lock(s_spare_mutex);
  while (s_spare_n < kReadyAhead) {
    CaptureSnapshot* s = new_block(true);
    if (s == nullptr) return;
    s_spare[s_spare_n++] = s;
  }
}

int capture_snapshot_spare_count(void) {
  std::lock_guard<std::mutex> lock(s_spare_mutex);
  return s_spare_n;
}
