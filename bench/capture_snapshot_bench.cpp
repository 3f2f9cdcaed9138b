// The hitch a player sees when the capture takes a snapshot on the main
// thread: capture_snapshot_create over the whole of RAM (what autocapture
// takes) and over two pages (a preserve before a CD-ROM DMA), each followed
// by the free that keeps its memory for the next, against a plain memcpy of
// the same 2 MiB + 128 KiB into a buffer of the same kind, and the busy case
// of one taken while another is being written. The snapshot may
// cost at most twice the copy. Compare medians within one run, both sides
// interleaved:
//   bench_capture_snapshot --benchmark_repetitions=15
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "overlay/overlay_capture_snapshot.h"

namespace {

constexpr size_t kBitmapBytes = sizeof g_dirty_ram_exec_pc_bitmap;

// RAM holding data and code marks spread over it, as in a running game.
void fill_machine(void) {
  uint8_t* ram = memory_get_ram_ptr();
  for (uint32_t i = 0; i < PSX_RAM_SIZE; ++i) ram[i] = uint8_t(i * 13 + (i >> 9));
  for (uint32_t w = 0; w < 0x4000; w += 7) {
    g_dirty_ram_exec_pc_bitmap[w] = 0x00FF00FFu;
    g_dirty_ram_dispatch_pc_bitmap[w] = 0x00010001u;
  }
}

void BM_MemcpyRamAndBitmaps(benchmark::State& state) {
  fill_machine();
  uint8_t* dst = static_cast<uint8_t*>(std::aligned_alloc(64, PSX_RAM_SIZE + 2 * kBitmapBytes));
  std::memset(dst, 0, PSX_RAM_SIZE + 2 * kBitmapBytes);
  for (auto _ : state) {
    std::memcpy(dst, memory_get_ram_ptr(), PSX_RAM_SIZE);
    std::memcpy(dst + PSX_RAM_SIZE, g_dirty_ram_dispatch_pc_bitmap, kBitmapBytes);
    std::memcpy(dst + PSX_RAM_SIZE + kBitmapBytes, g_dirty_ram_exec_pc_bitmap, kBitmapBytes);
    benchmark::ClobberMemory();
  }
  std::free(dst);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PSX_RAM_SIZE + 2 * kBitmapBytes));
}
BENCHMARK(BM_MemcpyRamAndBitmaps)->Unit(benchmark::kMicrosecond);

void snapshot(benchmark::State& state, uint32_t lo, uint32_t hi) {
  fill_machine();
  capture_snapshot_reserve();
  for (auto _ : state) {
    CaptureSnapshot* s = capture_snapshot_create(lo, hi);
    benchmark::DoNotOptimize(s);
    capture_snapshot_free(s);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PSX_RAM_SIZE + 2 * kBitmapBytes));
}

void BM_SnapshotWholeRam(benchmark::State& state) { snapshot(state, 0, PSX_RAM_SIZE); }
BENCHMARK(BM_SnapshotWholeRam)->Unit(benchmark::kMicrosecond);

void BM_SnapshotBeforeDma(benchmark::State& state) { snapshot(state, 0xC8000, 0xCA000); }
BENCHMARK(BM_SnapshotBeforeDma)->Unit(benchmark::kMicrosecond);

// The busy case: a snapshot before a CD-ROM DMA while autocapture's is still
// being written; the two are freed in the order the writers finish.
void BM_SnapshotWhileAnotherIsWritten(benchmark::State& state) {
  fill_machine();
  capture_snapshot_reserve();
  for (auto _ : state) {
    state.PauseTiming();
    CaptureSnapshot* held = capture_snapshot_create(0, PSX_RAM_SIZE);
    state.ResumeTiming();
    CaptureSnapshot* s = capture_snapshot_create(0xC8000, 0xCA000);
    benchmark::DoNotOptimize(s);
    state.PauseTiming();
    capture_snapshot_free(held);
    capture_snapshot_free(s);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PSX_RAM_SIZE + 2 * kBitmapBytes));
}
BENCHMARK(BM_SnapshotWhileAnotherIsWritten)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
