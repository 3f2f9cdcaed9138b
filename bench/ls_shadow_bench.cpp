// The load/store shadow log through the bus accessors: a shadow run's
// recording and its replay of 4,096 word accesses (stores and loads
// alternating), against the same accesses with the log off, with a count of
// heap allocations made while the loops ran (expected 0).
#include <benchmark/benchmark.h>

#include "bench/alloc_count.h"
#include "core/ls_shadow.h"
#include "core/memory.h"

namespace {

constexpr uint32_t kPairs = 2048;  // one store and one load each

uint32_t data_addr(uint32_t i) { return 0x80100000u + ((i * 4u) & 0xFFFFu); }

// The guest side of every variant: the same accesses in the same order.
uint32_t accesses() {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kPairs; i++) {
    psx_write_word(data_addr(i), i);
    sum += psx_read_word(data_addr(i));
  }
  return sum;
}

void report(benchmark::State& state, uint64_t allocations) {
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kPairs);
  state.counters["allocations"] = double(allocations);
}

void BM_LogOff(benchmark::State& state) {
  report(state, run_counting_allocations(state, [&] {
    benchmark::DoNotOptimize(accesses());
  }));
}
BENCHMARK(BM_LogOff);

void BM_Record(benchmark::State& state) {
  report(state, run_counting_allocations(state, [&] {
    ls_shadow_record_begin();
    benchmark::DoNotOptimize(accesses());
    int count = 0;
    if (ls_shadow_record_end(&count, nullptr) != 1 || count != (int)(2 * kPairs)) state.SkipWithError("log");
  }));
}
BENCHMARK(BM_Record);

void BM_Replay(benchmark::State& state) {
  ls_shadow_record_begin();
  accesses();
  ls_shadow_record_end(nullptr, nullptr);
  report(state, run_counting_allocations(state, [&] {
    ls_shadow_replay_begin();
    benchmark::DoNotOptimize(accesses());
    if (ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1) {
      state.SkipWithError("replay mismatch");
    }
  }));
}
BENCHMARK(BM_Replay);

}  // namespace

BENCHMARK_MAIN();
