// Guest RAM through the public bus accessors: word reads and writes per
// second on the direct RAM path (and on the I/O path of a root-counter
// register), with a count of heap allocations made while the loops ran
// (expected 0).
#include <benchmark/benchmark.h>

#include "bench/alloc_count.h"
#include "core/memory.h"
#include "debug_server/server.h"
#include "tests/debug_server/debug_server_client.h"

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
  report(state, run_counting_allocations(state, [&] {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < kBatch; k++) sum += psx_read_word(data_addr(i++));
    benchmark::DoNotOptimize(sum);
  }));
}
BENCHMARK(BM_ReadWordRam);

// A 64 KiB window at the bottom of RAM, the kernel area, with a word stride.
uint32_t kernel_addr(uint32_t i) { return 0x80000000u + ((i * 4u) & 0xFFFFu); }

template <uint32_t (*Addr)(uint32_t)>
void write_words(benchmark::State& state) {
  uint32_t i = 0;
  report(state, run_counting_allocations(state, [&] {
    for (uint32_t k = 0; k < kBatch; k++) {
      psx_write_word(Addr(i), i);
      i++;
    }
    benchmark::ClobberMemory();
  }));
}

void BM_WriteWordRam(benchmark::State& state) { write_words<data_addr>(state); }
BENCHMARK(BM_WriteWordRam);

// Stores into the kernel area also mark dirty pages and check kernel rows.
void BM_WriteWordKernelArea(benchmark::State& state) { write_words<kernel_addr>(state); }
BENCHMARK(BM_WriteWordKernelArea);

// Word reads and writes of a root-counter register: the I/O path with its
// read and write feeds.
void BM_ReadWordIo(benchmark::State& state) {
  report(state, run_counting_allocations(state, [&] {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < kBatch; k++) sum += psx_read_word(0x1F801108u + ((k & 1u) << 4));
    benchmark::DoNotOptimize(sum);
  }));
}
BENCHMARK(BM_ReadWordIo);

void BM_WriteWordIo(benchmark::State& state) {
  uint32_t i = 0;
  report(state, run_counting_allocations(state, [&] {
    for (uint32_t k = 0; k < kBatch; k++) psx_write_word(0x1F801108u + ((k & 1u) << 4), i++ & 0xFFFFu);
    benchmark::ClobberMemory();
  }));
}
BENCHMARK(BM_WriteWordIo);

// The same stores and reads with the debug server started as --debug-port
// starts it, its default write and read trace ranges armed (none of them
// covers these addresses). Registered last: the server stays up.
bool server_started() {
  static const bool started = debug_server_start(debug_test_free_port()) == 1;
  return started;
}

void BM_WriteWordRamDebugServer(benchmark::State& state) {
  if (!server_started()) return state.SkipWithError("cannot start the debug server");
  write_words<data_addr>(state);
}
BENCHMARK(BM_WriteWordRamDebugServer);

void BM_ReadWordIoDebugServer(benchmark::State& state) {
  if (!server_started()) return state.SkipWithError("cannot start the debug server");
  BM_ReadWordIo(state);
}
BENCHMARK(BM_ReadWordIoDebugServer);

}  // namespace

BENCHMARK_MAIN();
