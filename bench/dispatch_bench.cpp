// Dispatch throughput: a chain of hand-written units that call each other
// through the dispatcher, against tables of the real game's sizes (17,989
// game rows, 3,989 BIOS rows, synthetic addresses). Reports dispatches per
// second and the allocations made while dispatching (there must be none).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/blank_machine.h"
#include "core/code_tracking.h"
#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/memory.h"
#include "core/psx_runtime.h"
#include "mods/text_xlate.h"
#include "tests/core/unit_form.h"

// Every allocation of the program passes here; the benchmark counts those made
// while it dispatches.
static uint64_t g_allocations = 0;
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
  g_allocations++;
  return __libc_malloc(size);
}

namespace {

constexpr uint32_t kFunctions = 1700;
constexpr uint32_t kGameRows = 17989;
constexpr uint32_t kBiosRows = 3989;
constexpr uint32_t kKernelRows = 907;
constexpr uint32_t kTextBase = 0x80010000u;
constexpr uint32_t kRowStep = 16;
// 1,700 functions of 10 rows, the first 989 of them with one more resume row.
constexpr uint32_t kExtraRowFunctions = kGameRows - kFunctions * 10;

constexpr uint32_t rows_of(uint32_t f) { return f < kExtraRowFunctions ? 11 : 10; }
constexpr uint32_t first_row(uint32_t f) { return f * 10 + (f < kExtraRowFunctions ? f : kExtraRowFunctions); }
constexpr uint32_t func_addr(uint32_t f) { return kTextBase + first_row(f) * kRowStep; }

// The chain: a driver that calls four callees in turn, spread over the table.
constexpr uint32_t kDriver = 850;
constexpr uint32_t kCallee[4] = {10, 500, 1200, 1690};
constexpr uint32_t kDriverAddr = func_addr(kDriver);
constexpr uint32_t kDriverResume = kDriverAddr + kRowStep;  // its second row
constexpr uint32_t kReturn = 0x80001000u;
constexpr uint32_t kS0 = 16, kS1 = 17, kS2 = 18, kV0 = 2, kRa = 31;
using unit_form::R;

// Driver: at entry s2 = ra; each round: jal callee[s1 & 3], at the resume
// point s0 -= 1 and loop while s0 != 0; then jr s2.
uint64_t driver_unit(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  const uint32_t resume = ctx->pc;
  if (resume != 0) {
    ctx->pc = 0;
    switch (resume) {
      case kDriverResume: goto resume_point;
      default: break;
    }
  }
  g_psx_last_fn_entry = kDriverAddr;
  psx_icache_fetch(ctx, kDriverAddr);
  psx_cyc_step(ctx, R(kS2) | R(kRa));
  ctx->gpr[kS2] = ctx->gpr[kRa];
  for (;;) {
    psx_cyc_step(ctx, R(kS1));
    psx_cyc_step(ctx, R(kRa));  // jal
    ctx->gpr[kRa] = kDriverResume;
    psx_cyc_step(ctx, R(kS1));  // delay slot: addiu s1, s1, 1
    {
      const uint32_t target = func_addr(kCallee[ctx->gpr[kS1] & 3]);
      ctx->gpr[kS1] += 1;
      return unit_form::leave(ctx, target);
    }
  resume_point:
    psx_icache_fetch(ctx, kDriverResume);
    psx_cyc_step(ctx, R(kS0));
    ctx->gpr[kS0] -= 1;
    psx_cyc_step(ctx, R(kS0));  // bnez s0
    psx_cyc_step(ctx, 1u);
    if (ctx->gpr[kS0] == 0) break;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, kDriverResume);
  }
  return unit_form::jr(ctx, kS2);
}

// Callee: four instructions and jr ra.
uint64_t callee_unit(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  psx_icache_fetch(ctx, kTextBase);
  psx_cyc_step(ctx, R(kV0));
  ctx->gpr[kV0] += 1;
  psx_cyc_step(ctx, R(kV0));
  ctx->gpr[kV0] ^= 0x55;
  return unit_form::jr(ctx, kRa);
}

uint64_t idle_unit(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  return unit_form::leave(ctx, ctx->gpr[kRa]);
}

constexpr PsxNativeFn function_of(uint32_t f) {
  if (f == kDriver) return driver_unit;
  for (uint32_t c : kCallee) {
    if (f == c) return callee_unit;
  }
  return idle_unit;
}

constexpr std::array<PsxGameDispatchEntry, kGameRows> make_game_rows() {
  std::array<PsxGameDispatchEntry, kGameRows> rows{};
  uint32_t i = 0;
  for (uint32_t f = 0; f < kFunctions; f++) {
    for (uint32_t r = 0; r < rows_of(f); r++, i++) {
      const uint32_t addr = func_addr(f) + r * kRowStep;
      rows[i] = {addr, r == 0 ? 0 : addr, f, 1, function_of(f)};
    }
  }
  return rows;
}

constexpr std::array<PsxGameCodeRange, kFunctions> make_ranges() {
  std::array<PsxGameCodeRange, kFunctions> ranges{};
  for (uint32_t f = 0; f < kFunctions; f++) ranges[f] = {func_addr(f), rows_of(f) * kRowStep};
  return ranges;
}

constexpr std::array<PsxDispatchEntry, kBiosRows> make_bios_rows() {
  std::array<PsxDispatchEntry, kBiosRows> rows{};
  for (uint32_t i = 0; i < kBiosRows; i++) {
    const uint32_t addr = i < kKernelRows ? 0x540 + i * kRowStep : 0x1FC00000u + (i - kKernelRows) * kRowStep;
    rows[i] = {addr, idle_unit};
  }
  return rows;
}

constexpr auto kGameTable = make_game_rows();
constexpr auto kRangeTable = make_ranges();
constexpr auto kBiosTable = make_bios_rows();
static_assert(kGameTable[kGameRows - 1].address < 0x80098000u, "rows stay inside the static image");

}  // namespace

// The tables the dispatch units would hold, as constant data: each element is
// copied from the images above (the macros spell out the index lists).
#define KB_1(T, b) T[b]
#define KB_10(T, b)                                                                          \
  KB_1(T, b), KB_1(T, b + 1), KB_1(T, b + 2), KB_1(T, b + 3), KB_1(T, b + 4), KB_1(T, b + 5), \
      KB_1(T, b + 6), KB_1(T, b + 7), KB_1(T, b + 8), KB_1(T, b + 9)
#define KB_100(T, b)                                                                                \
  KB_10(T, b), KB_10(T, b + 10), KB_10(T, b + 20), KB_10(T, b + 30), KB_10(T, b + 40), KB_10(T, b + 50), \
      KB_10(T, b + 60), KB_10(T, b + 70), KB_10(T, b + 80), KB_10(T, b + 90)
#define KB_1000(T, b)                                                                      \
  KB_100(T, b), KB_100(T, b + 100), KB_100(T, b + 200), KB_100(T, b + 300), KB_100(T, b + 400), \
      KB_100(T, b + 500), KB_100(T, b + 600), KB_100(T, b + 700), KB_100(T, b + 800), KB_100(T, b + 900)

extern const PsxGameDispatchEntry k_psx_game_dispatch[kGameRows] = {
    KB_1000(kGameTable, 0), KB_1000(kGameTable, 1000), KB_1000(kGameTable, 2000),
    KB_1000(kGameTable, 3000), KB_1000(kGameTable, 4000), KB_1000(kGameTable, 5000),
    KB_1000(kGameTable, 6000), KB_1000(kGameTable, 7000), KB_1000(kGameTable, 8000),
    KB_1000(kGameTable, 9000), KB_1000(kGameTable, 10000), KB_1000(kGameTable, 11000),
    KB_1000(kGameTable, 12000), KB_1000(kGameTable, 13000), KB_1000(kGameTable, 14000),
    KB_1000(kGameTable, 15000), KB_1000(kGameTable, 16000), KB_100(kGameTable, 17000),
    KB_100(kGameTable, 17100), KB_100(kGameTable, 17200), KB_100(kGameTable, 17300),
    KB_100(kGameTable, 17400), KB_100(kGameTable, 17500), KB_100(kGameTable, 17600),
    KB_100(kGameTable, 17700), KB_100(kGameTable, 17800), KB_10(kGameTable, 17900),
    KB_10(kGameTable, 17910), KB_10(kGameTable, 17920), KB_10(kGameTable, 17930),
    KB_10(kGameTable, 17940), KB_10(kGameTable, 17950), KB_10(kGameTable, 17960),
    KB_10(kGameTable, 17970), KB_1(kGameTable, 17980), KB_1(kGameTable, 17981),
    KB_1(kGameTable, 17982), KB_1(kGameTable, 17983), KB_1(kGameTable, 17984),
    KB_1(kGameTable, 17985), KB_1(kGameTable, 17986), KB_1(kGameTable, 17987),
    KB_1(kGameTable, 17988)};
extern const uint32_t k_psx_game_dispatch_count = kGameRows;

extern const PsxGameCodeRange k_psx_game_code_ranges[kFunctions] = {
    KB_1000(kRangeTable, 0), KB_100(kRangeTable, 1000), KB_100(kRangeTable, 1100),
    KB_100(kRangeTable, 1200), KB_100(kRangeTable, 1300), KB_100(kRangeTable, 1400),
    KB_100(kRangeTable, 1500), KB_100(kRangeTable, 1600)};
extern const uint32_t k_psx_game_code_range_count = kFunctions;

extern const PsxDispatchEntry dispatch_table[kBiosRows] = {
    KB_1000(kBiosTable, 0), KB_1000(kBiosTable, 1000), KB_1000(kBiosTable, 2000),
    KB_100(kBiosTable, 3000), KB_100(kBiosTable, 3100), KB_100(kBiosTable, 3200),
    KB_100(kBiosTable, 3300), KB_100(kBiosTable, 3400), KB_100(kBiosTable, 3500),
    KB_100(kBiosTable, 3600), KB_100(kBiosTable, 3700), KB_100(kBiosTable, 3800),
    KB_10(kBiosTable, 3900), KB_10(kBiosTable, 3910), KB_10(kBiosTable, 3920),
    KB_10(kBiosTable, 3930), KB_10(kBiosTable, 3940), KB_10(kBiosTable, 3950),
    KB_10(kBiosTable, 3960), KB_10(kBiosTable, 3970), KB_1(kBiosTable, 3980),
    KB_1(kBiosTable, 3981), KB_1(kBiosTable, 3982), KB_1(kBiosTable, 3983),
    KB_1(kBiosTable, 3984), KB_1(kBiosTable, 3985), KB_1(kBiosTable, 3986),
    KB_1(kBiosTable, 3987), KB_1(kBiosTable, 3988)};
extern const uint32_t dispatch_table_count = kBiosRows;

namespace {

struct Guest {
  CPUState ctx;
  std::vector<uint8_t> text;
  bool ready = false;
};

Guest& guest() {
  static Guest g;
  if (g.ready) return g;
  if (!bench_boot_blank_machine(&g.ctx)) return g;
  g.text.assign(0x88000, 0);
  dirty_ram_register_text_image(0x10000, g.text.data(), (uint32_t)g.text.size());
  g.ready = true;
  return g;
}

// Runs the chain of `calls` calls once per iteration.
void run_chain(benchmark::State& state, Guest& g, uint32_t calls) {
  uint64_t dispatches = 0;
  uint64_t allocations = 0;
  bool all_calls_made = true;
  for (auto _ : state) {
    g.ctx.gpr[kS1] = 0;
    g.ctx.gpr[kS0] = calls;
    g.ctx.gpr[kRa] = kReturn;
    g.ctx.gpr[29] = 0x801FFF00u;
    const uint64_t before = g_allocations;
    psx_dispatch_call(&g.ctx, kDriverAddr, kReturn);
    allocations += g_allocations - before;
    all_calls_made = all_calls_made && g.ctx.gpr[kS1] == calls;
    dispatches += 1 + 2 * (uint64_t)calls;  // the driver, then each call and its return
  }
  if (!all_calls_made || g.ctx.pc != 0 || g_psx_dispatch_depth != 0) {
    state.SkipWithError("the chain did not run to its return");
  }
  state.counters["dispatches_per_s"] = benchmark::Counter((double)dispatches, benchmark::Counter::kIsRate);
  state.counters["allocs_per_dispatch"] = benchmark::Counter((double)allocations / (double)dispatches);
  state.SetItemsProcessed((int64_t)dispatches);
}

void BM_DispatchChain(benchmark::State& state) {
  Guest& g = guest();
  if (!g.ready) {
    state.SkipWithError("cannot set up the guest machine");
    return;
  }
  run_chain(state, g, (uint32_t)state.range(0));
}
BENCHMARK(BM_DispatchChain)->Arg(1000);

// The translation layer's hook runs on every dispatch. Idle: language off.
// Armed: a table of 64 rows loaded, and argument registers that hold no text
// (zero RAM, an I/O address, small numbers).
bool xlate_tables_written(std::string* dir) {
  char folder[] = "/tmp/kestrom-xlate-bench-XXXXXX";
  if (!mkdtemp(folder)) return false;
  *dir = folder;
  const std::string tables = *dir + "/translations";
  if (mkdir(tables.c_str(), 0700) != 0) return false;
  FILE* f = std::fopen((tables + "/bench.toml").c_str(), "w");
  if (!f) return false;
  for (int i = 0; i < 64; ++i) std::fprintf(f, "[[entry]]\nsrc_hex = \"82a082%02x\"\nen = \"Row %d\"\n", 0xA0 + i, i);
  return std::fclose(f) == 0;
}

// Removes the bench's table folder when the program ends.
struct TablesFolder {
  std::string path;
  ~TablesFolder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

void BM_DispatchChainXlate(benchmark::State& state) {
  Guest& g = guest();
  static TablesFolder s_dir;
  static const bool s_tables = xlate_tables_written(&s_dir.path);
  if (!g.ready || !s_tables) {
    state.SkipWithError("cannot set up the guest machine or the tables");
    return;
  }
  static bool s_loaded = false;
  if (!s_loaded) text_xlate_init(s_dir.path.c_str(), "off");
  s_loaded = true;
  const bool armed = state.range(1) != 0;
  text_xlate_set_language(armed ? "en" : "off");
  g.ctx.gpr[4] = 0x80100000u;
  g.ctx.gpr[5] = 0x1F801810u;
  g.ctx.gpr[6] = 7;
  g.ctx.gpr[7] = 0xFFFFFFFFu;
  run_chain(state, g, (uint32_t)state.range(0));
  state.SetLabel(armed ? "xlate armed" : "xlate idle");
}
BENCHMARK(BM_DispatchChainXlate)->Args({1000, 0})->Args({1000, 1});

}  // namespace

BENCHMARK_MAIN();
