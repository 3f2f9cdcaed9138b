// Throughput of the GTE's heaviest commands (RTPT, NCDT) through gte_execute
// over register files filled with random words.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "devices/gte.h"

namespace {

std::vector<CPUState> random_records(size_t n) {
  std::mt19937 rng(12345);
  std::vector<CPUState> out(n);
  for (CPUState& c : out) {
    std::memset(&c, 0, sizeof c);
    for (uint32_t r = 0; r < 32; ++r) {
      gte_write_data(&c, r, rng());
      gte_write_ctrl(&c, r, rng());
    }
  }
  return out;
}

void run_command(benchmark::State& state, uint32_t command) {
  psx_cycles_reset_for_boot();
  std::vector<CPUState> records = random_records(1024);
  size_t i = 0;
  for (auto _ : state) {
    CPUState& c = records[i++ & 1023];
    c.gte_ready_cycle = 0;
    benchmark::DoNotOptimize(gte_execute(&c, command));
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_GteRtpt(benchmark::State& state) { run_command(state, 0x0280030); }
void BM_GteNcdt(benchmark::State& state) { run_command(state, 0x0F80416); }

BENCHMARK(BM_GteRtpt);
BENCHMARK(BM_GteNcdt);

}  // namespace

BENCHMARK_MAIN();
