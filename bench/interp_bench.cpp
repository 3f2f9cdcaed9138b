// Interpreter throughput: a CPU-bound guest program (a table-driven CRC-32 of
// 64 KiB eight times over, then an insertion sort of 512 words) run through
// the dispatcher with no translated unit, the full timing model on (unless
// PSX_ICACHE / PSX_LOAD_DELAY switch parts of it off). Reports guest
// instructions per host second, the emulated-speed ratio (guest cycles per
// host second / 33,868,800) and the allocations made while running (there
// must be none). Variants run the same program through the hooked step: with
// the PGXP layer on, and with widescreen configured with and without site
// tables (compare them in one run: --benchmark_enable_random_interleaving),
// and with a translation table of 64 entries, none of which the program's
// calls pass, so the translation layer looks at every call's arguments.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/blank_machine.h"
#include "config/ps1_exe_parser.h"
#include "core/cpu_state.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug_server/server.h"
#include "devices/pgxp.h"
#include "disc/crc32.h"
#include "gpu/ws_config.h"
#include "gpu/ws_mode.h"
#include "mods/text_xlate.h"
#include "tests/support/fixtures.h"
#include "tests/debug_server/debug_server_client.h"

namespace {

constexpr uint32_t kResultCrc = 0x1F00;  // RAM offsets the program writes its results to
constexpr uint32_t kResultSort = 0x1F04;
constexpr uint32_t kBufBytes = 65536;
constexpr uint32_t kStackTop = 0x801FFF00u;


// The buffer the program fills: bits 16-23 of each step of its generator.
uint32_t expected_crc() {
  std::vector<uint8_t> buf(kBufBytes);
  uint32_t seed = 12345;
  for (uint8_t& b : buf) {
    seed = seed * 1103515245u + 12345u;
    b = (uint8_t)(seed >> 16);
  }
  return crc32_compute(buf.data(), buf.size());
}

struct Machine {
  CPUState ctx{};
  uint32_t entry = 0;
  uint32_t load_addr = 0;
  std::vector<uint8_t> image;  // the program's text and data, loaded afresh for every run
  bool ready = false;

  bool setup() {
    std::string error;
    auto exe = Kestrom::PS1ExeParser::parse_file(KESTROM_BENCH_CRC_EXE, error);
    if (!exe) return false;
    entry = exe->header.entry_pc;

    if (!bench_boot_blank_machine(&ctx)) return false;
    load_addr = exe->header.load_address & PSX_RAM_MASK;
    image = std::move(exe->payload);
    ready = true;
    return true;
  }

  [[gnu::noinline]] void run_program() {
    std::memcpy(ram + load_addr, image.data(), image.size());
    std::memset(ctx.gpr, 0, sizeof ctx.gpr);
    ctx.gpr[29] = kStackTop;
    ctx.cop0[PSX_COP0_SR] = 0;
    psx_dispatch(&ctx, entry);
  }
};

Machine& machine() {
  static Machine m;
  return m;
}

void BM_InterpCrcAndSort(benchmark::State& state) {
  Machine& m = machine();
  if (!m.ready && !m.setup()) {
    state.SkipWithError("cannot set up the guest program " KESTROM_BENCH_CRC_EXE);
    return;
  }
  const uint32_t want = expected_crc();
  uint64_t insns = 0;
  uint64_t cycles = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t i0 = g_dirty_ram_insns_run;
    const uint64_t c0 = psx_get_cycle_count();
    const uint64_t a0 = bench_allocations();
    m.run_program();
    allocations += bench_allocations() - a0;
    insns += g_dirty_ram_insns_run - i0;
    cycles += psx_get_cycle_count() - c0;
  }
  uint32_t got_crc, got_sort;
  std::memcpy(&got_crc, ram + kResultCrc, 4);
  std::memcpy(&got_sort, ram + kResultSort, 4);
  if (got_crc != want || got_sort != 1) {
    state.SkipWithError("the guest program computed a wrong result");
    return;
  }
  state.counters["guest_insn_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
  state.counters["realtime_x"] =
      benchmark::Counter((double)cycles / (double)PSX_CPU_HZ, benchmark::Counter::kIsRate);
  state.counters["cycles_per_insn"] = insns ? (double)cycles / (double)insns : 0.0;
  state.counters["allocs"] = (double)allocations;
  // Guest cycles of one run: any change of the timing model shows here.
  state.counters["cycles_per_run"] =
      benchmark::Counter((double)cycles, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InterpCrcAndSort)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight runs from boot, labelled with their exact guest cycle and instruction
// totals: two builds of the interpreter compare these for equality
// (--benchmark_filter=Exact).
void BM_InterpCrcAndSortExact(benchmark::State& state) {
  const uint64_t i0 = g_dirty_ram_insns_run;
  const uint64_t c0 = psx_get_cycle_count();
  BM_InterpCrcAndSort(state);
  state.SetLabel("cycles=" + std::to_string(psx_get_cycle_count() - c0) +
                 " insns=" + std::to_string(g_dirty_ram_insns_run - i0));
}
BENCHMARK(BM_InterpCrcAndSortExact)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The same program through the hooked step: the PGXP layer follows every
// result (it never changes one, so the program's checks still hold).
void BM_InterpCrcAndSortPgxp(benchmark::State& state) {
  pgxp_set_enabled(1);
  BM_InterpCrcAndSort(state);
  pgxp_set_enabled(0);
}
BENCHMARK(BM_InterpCrcAndSortPgxp)->Unit(benchmark::kMillisecond)->UseRealTime();

// Widescreen configured as a game's [widescreen] table does (16:9 squash,
// every frame gameplay). With tables, every site list holds 64 entries (none
// in this program's code, so no result changes) and automatic screen-cull
// detection is on: the hooked step asks the tables at every instruction of a
// form with sites. Without them the plain step runs.
void set_widescreen(bool on, bool tables) {
  constexpr int kSites = 64;
  uint32_t lists[16][kSites];
  for (int l = 0; l < 16; l++)
    for (int i = 0; i < kSites; i++) lists[l][i] = 0x801C0000u + 0x400u * (uint32_t)l + 4u * (uint32_t)i;
  uint32_t words[kSites], thresholds[kSites], regs[kSites];
  for (int i = 0; i < kSites; i++) {
    words[i] = 0x28820333u;  // slti v0, a0, 819
    thresholds[i] = 819;
    regs[i] = 4;
  }
  const uint32_t queue_zero[3] = {0, 0, 0};
  const int n = tables ? kSites : 0;
  gpu_ws_set_full_2d(on ? 1 : 0);
  gpu_ws_configure(on ? 16 : 4, on ? 9 : 3, 0, 0, on ? 1 : 0);
  gpu_ws_set_explicit_cull_sites(lists[0], n, lists[1], n, lists[2], n);
  gpu_ws_set_slti_lower_cull_sites(lists[3], n);
  gpu_ws_set_negsub_cull_sites(lists[4], n);
  gpu_ws_set_vxrange_cull_sites(lists[5], n);
  gpu_ws_set_depth_cull_sites(lists[6], n);
  gpu_ws_set_plane_nx_sites(lists[7], n);
  gpu_ws_set_xclip_load_sites(lists[8], n);
  gpu_ws_set_cull_keep_sites(lists[9], words, regs, n);
  gpu_ws_set_signed_x_bound_sites(lists[10], words, n);
  gpu_ws_set_angle_sites(lists[11], words, n);
  gpu_ws_set_aspect_cone(lists[12], words, thresholds, regs, regs, regs, regs, nullptr, n, 0x80001000u, 0, 0, 0,
                         queue_zero, queue_zero, queue_zero);
  gpu_ws_set_auto_hooks(tables ? 1 : 0, 0);
}

void BM_InterpCrcAndSortWidescreenSites(benchmark::State& state) {
  set_widescreen(true, true);
  BM_InterpCrcAndSort(state);
  set_widescreen(false, false);
}
BENCHMARK(BM_InterpCrcAndSortWidescreenSites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InterpCrcAndSortWidescreenNoSites(benchmark::State& state) {
  set_widescreen(true, false);
  BM_InterpCrcAndSort(state);
  set_widescreen(false, false);
}
BENCHMARK(BM_InterpCrcAndSortWidescreenNoSites)->Unit(benchmark::kMillisecond)->UseRealTime();

// A translations folder of 64 rows of two-character Shift-JIS texts.
void load_translation_table(const TempDir& dir, bool rows) {
  std::filesystem::create_directories(dir.path() / "translations");
  std::string table;
  for (int i = 0; rows && i < 64; i++) {
    char row[96];
    std::snprintf(row, sizeof row, "[[entry]]\nsrc_hex = \"82%02x82%02x\"\nen = \"Row %d\"\n", 0x40 + i % 32,
                  0x40 + i / 32, i);
    table += row;
  }
  kestrom_write_file(dir.file("translations/table.toml"), table);
  text_xlate_init(dir.path().string().c_str(), "en");
}

void BM_InterpCrcAndSortXlateTable(benchmark::State& state) {
  const TempDir dir;
  load_translation_table(dir, true);
  BM_InterpCrcAndSort(state);
  load_translation_table(dir, false);
}
BENCHMARK(BM_InterpCrcAndSortXlateTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// With the debug server started as --debug-port starts it, its default write
// and read trace ranges armed; compare with BM_InterpCrcAndSort of the same
// run. Registered last: the server stays up for the rest of the process.
void BM_InterpCrcAndSortDebugServer(benchmark::State& state) {
  static const bool started = debug_server_start(debug_test_free_port()) == 1;
  if (!started) {
    state.SkipWithError("cannot start the debug server");
    return;
  }
  BM_InterpCrcAndSort(state);
}
BENCHMARK(BM_InterpCrcAndSortDebugServer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
