// Guest RAM through the public bus accessors: word reads and writes per
// second on the direct RAM path, with a count of heap allocations made while
// the loops ran (expected 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/memory.h"

// Counting replacements of the global allocation functions. They pair malloc
// with free themselves, which GCC cannot see through once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr uint32_t kBatch = 4096;  // accesses per benchmark iteration

// Walks a 1 MiB game-data area above the kernel area with a word stride.
uint32_t data_addr(uint32_t i) { return 0x80100000u + ((i * 4u) & 0xFFFFFu); }

// Allocations are counted inside the access loops only, not in the
// framework's own bookkeeping around them.
void report(benchmark::State& state, uint64_t allocations) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  state.counters["allocations"] = double(allocations);
}

void BM_ReadWordRam(benchmark::State& state) {
  uint32_t i = 0;
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    uint32_t sum = 0;
    for (uint32_t k = 0; k < kBatch; k++) sum += psx_read_word(data_addr(i++));
    benchmark::DoNotOptimize(sum);
    allocs += g_allocations.load(std::memory_order_relaxed) - before;
  }
  report(state, allocs);
}
BENCHMARK(BM_ReadWordRam);

void BM_WriteWordRam(benchmark::State& state) {
  uint32_t i = 0;
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (uint32_t k = 0; k < kBatch; k++) {
      psx_write_word(data_addr(i), i);
      i++;
    }
    benchmark::ClobberMemory();
    allocs += g_allocations.load(std::memory_order_relaxed) - before;
  }
  report(state, allocs);
}
BENCHMARK(BM_WriteWordRam);

// Stores into the kernel area also mark dirty pages and check kernel rows.
void BM_WriteWordKernelArea(benchmark::State& state) {
  uint32_t i = 0;
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (uint32_t k = 0; k < kBatch; k++) {
      psx_write_word(0x80000000u + ((i * 4u) & 0xFFFFu), i);
      i++;
    }
    benchmark::ClobberMemory();
    allocs += g_allocations.load(std::memory_order_relaxed) - before;
  }
  report(state, allocs);
}
BENCHMARK(BM_WriteWordKernelArea);

}  // namespace

BENCHMARK_MAIN();
