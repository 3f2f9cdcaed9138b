// Cost of the always-on diagnostics on the hot paths: the per-dispatch hook
// and the event ring append.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/cpu_state.h"
#include "debug/diag_hooks.h"
#include "debug/event_ring.h"
#include "debug/fntrace.h"

namespace {

uint64_t s_cycle = 0;

void install_hooks() {
  g_diag_hooks = DiagHooks{};
  g_diag_hooks.cycle_count = [] { return ++s_cycle; };
  g_diag_hooks.frame_count = [] { return (uint64_t)1; };
  g_diag_hooks.last_store_pc = [] { return 0x80012340u; };
  g_diag_hooks.current_func_addr = [] { return 0x80020000u; };
  g_diag_hooks.i_stat = [] { return 1u; };
  g_diag_hooks.i_mask = [] { return 0x7Du; };
}

CPUState make_cpu() {
  CPUState cpu;
  memset(&cpu, 0, sizeof cpu);
  cpu.gpr[29] = 0x801FFF00;
  return cpu;
}

// One dispatch per iteration, walking a 64 KiB window in 64-byte steps.
void record_dispatches(benchmark::State& state, CPUState* cpu) {
  uint32_t pc = 0x80010000;
  for (auto _ : state) {
    fntrace_record(cpu, pc);
    pc = 0x80010000 + ((pc + 0x40) & 0xFFFF);
  }
  state.SetItemsProcessed(state.iterations());
}

// Dispatches after the game started, nothing armed: the common case.
void BM_FntraceRecord(benchmark::State& state) {
  install_hooks();
  CPUState cpu = make_cpu();
  fntrace_arm_clear();
  fntrace_set_game_range(0x80010000, 0);
  fntrace_mark_game_started(&cpu);
  record_dispatches(state, &cpu);
}
BENCHMARK(BM_FntraceRecord);

// Every dispatch traced into the armed-PC ring.
void BM_FntraceRecordAll(benchmark::State& state) {
  install_hooks();
  CPUState cpu = make_cpu();
  fntrace_arm(-1);
  record_dispatches(state, &cpu);
  fntrace_arm_clear();
}
BENCHMARK(BM_FntraceRecordAll);

void BM_EventRingRecord(benchmark::State& state) {
  install_hooks();
  int detail = 0;
  for (auto _ : state) benchmark::DoNotOptimize(event_ring_record_aux(EVRING_ENQ, ++detail, 42));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventRingRecord);

}  // namespace

BENCHMARK_MAIN();
