// Native overlay dispatch against the interpreter. A guest program copies a
// function into RAM above its image and calls it:
//  - OverlayLoop: 3,000 calls of a 64-iteration loop, with the cache holding
//    a shard for it, run natively and with native execution off (the loop is
//    to run at least 5x faster natively);
//  - CallHeavy: 100,000 guest calls of one iteration each (every call is
//    offered to the loader first), and DispatchEntries: 100,000 entries of
//    the copied function through the dispatcher, each with the loader active
//    on a cache that holds no shard and with no loader at all (a remembered
//    miss is to cost at most 5%).
// Compare the pairs within one run: --benchmark_enable_random_interleaving
// --benchmark_repetitions=N, medians.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/blank_machine.h"
#include "core/code_tracking.h"
#include "core/cpu_state.h"
#include "core/exec_hooks.h"
#include "core/memory.h"
#include "disc/crc32.h"
#include "machine/machine_assembly.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_loader.h"
#include "tests/overlay/mips/overlay_loop_code.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kConfigHash = 0x0012abcdu;
constexpr const char* kGame = "BENCH_000.01";
constexpr const char* kTag = "cg10_a4319b6f_gc0012abcd_f0";

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

struct Program {
  std::vector<uint8_t> exe;
  bool load(const char* path) {
    std::ifstream in(path, std::ios::binary);
    exe.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return exe.size() >= 2048;
  }
  // From a cleared RAM to the program's return.
  void run(CPUState* ctx) const {
    std::memset(ram, 0, PSX_RAM_SIZE);
    dirty_ram_reset_for_boot();
    std::memcpy(ram + (le32(&exe[0x18]) & PSX_RAM_MASK), exe.data() + 2048, le32(&exe[0x1C]));
    std::memset(ctx->gpr, 0, sizeof ctx->gpr);
    ctx->gpr[29] = 0x801FFF00u;
    ctx->cop0[PSX_COP0_SR] = 0;
    psx_dispatch(ctx, le32(&exe[0x10]));
  }
};

struct Bench {
  CPUState ctx{};
  Program loop, calls;
  std::string shard_cache, empty_cache;
  bool ready = false;

  // A cache folder holding the loop shard with its manifest (or nothing).
  static std::string make_cache(const std::string& name, bool with_shard) {
    const fs::path root = fs::temp_directory_path() / ("kestrom_overlay_bench_" + std::to_string(getpid())) / name;
    const fs::path dir = root / kGame / "gcc" / "linux-x64" / kTag;
    fs::create_directories(dir);
    for (fs::path p = dir; p != root.parent_path(); p = p.parent_path()) fs::permissions(p, fs::perms(0755));
    if (with_shard) {
      fs::copy_file(OVERLAY_BENCH_SHARD, dir / "00100000_00000001.so", fs::copy_options::overwrite_existing);
      const uint32_t words[] = {OVERLAY_LOOP_WORDS};
      uint8_t bytes[sizeof words];
      for (size_t i = 0; i < sizeof words / 4; i++)
        for (int b = 0; b < 4; b++) bytes[4 * i + (size_t)b] = (uint8_t)(words[i] >> (8 * b));
      char manifest[96];
      std::snprintf(manifest, sizeof manifest, "F %08X %08X\nR %08X %X\n", OVERLAY_LOOP_ADDR,
                    crc32_compute(bytes, sizeof bytes), OVERLAY_LOOP_ADDR, (unsigned)sizeof bytes);
      std::ofstream(dir / "00100000_00000001.ranges") << manifest;
    }
    return root.string();
  }

  bool setup() {
    if (!loop.load(OVERLAY_BENCH_LOOP_EXE) || !calls.load(OVERLAY_BENCH_CALLS_EXE)) return false;
    if (!bench_boot_blank_machine(&ctx)) return false;
    shard_cache = make_cache("shard", true);
    empty_cache = make_cache("empty", false);
    machine_register_exec_hooks();
    ready = true;
    return true;
  }
  ~Bench() {
    if (!shard_cache.empty()) fs::remove_all(fs::path(shard_cache).parent_path());
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

bool ready(benchmark::State& state) {
  if (bench().ready || bench().setup()) return true;
  state.SkipWithError("cannot set up the guest programs or the cache");
  return false;
}

uint32_t result(void) {
  uint32_t sum = 0;
  std::memcpy(&sum, ram + (OVERLAY_LOOP_RESULT & PSX_RAM_MASK), 4);
  return sum;
}

// Arg 1: native; 0: native execution off.
void BM_OverlayLoop(benchmark::State& state) {
  if (!ready(state)) return;
  Bench& b = bench();
  overlay_loader_init(b.shard_cache.c_str(), kGame, kConfigHash);
  overlay_loader_set_native_exec((int)state.range(0));
  uint64_t native = 0;
  for (auto _ : state) {
    const uint64_t n0 = overlay_dispatch_stats().disp_native;
    b.loop.run(&b.ctx);
    native += overlay_dispatch_stats().disp_native - n0;
  }
  state.counters["native_per_run"] = benchmark::Counter((double)native, benchmark::Counter::kAvgIterations);
  state.SetLabel("sum=" + std::to_string(result()));
}
BENCHMARK(BM_OverlayLoop)->ArgName("native")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loader active on a cache without shards (on), or no loader: the
// interpreter's hand-off entries empty, as in every run without one.
void use_loader(bool on) {
  overlay_loader_init(bench().empty_cache.c_str(), kGame, kConfigHash);
  ExecHookState& h = g_exec_hooks;
  h.overlay_dispatch = on ? overlay_loader_dispatch : nullptr;
  h.overlay_call_native = on ? overlay_loader_call_native : nullptr;
  h.overlay_is_candidate = on ? overlay_loader_is_candidate : nullptr;
  h.overlay_entry_bits = on ? g_overlay_exact_entry_bitmap : nullptr;
}

void BM_CallHeavy(benchmark::State& state) {
  if (!ready(state)) return;
  use_loader(state.range(0) != 0);
  for (auto _ : state) bench().calls.run(&bench().ctx);
  state.counters["calls_per_s"] =
      benchmark::Counter((double)OVERLAY_LOOP_CALLS * (double)state.iterations(), benchmark::Counter::kIsRate);
  overlay_register_exec_hooks();
}
BENCHMARK(BM_CallHeavy)->ArgName("loader")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DispatchEntries(benchmark::State& state) {
  if (!ready(state)) return;
  Bench& b = bench();
  use_loader(state.range(0) != 0);
  b.calls.run(&b.ctx);  // leaves the function copied into RAM
  constexpr int kEntries = 100000;
  for (auto _ : state) {
    for (int i = 0; i < kEntries; i++) {
      b.ctx.gpr[4] = (uint32_t)i;
      b.ctx.gpr[5] = 1;
      b.ctx.gpr[31] = 0;  // back to the host
      psx_dispatch(&b.ctx, OVERLAY_LOOP_ADDR);
    }
  }
  state.counters["entries_per_s"] =
      benchmark::Counter((double)kEntries * (double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["interp_dispatches"] = (double)overlay_dispatch_stats().disp_interp;
  overlay_register_exec_hooks();
}
BENCHMARK(BM_DispatchEntries)->ArgName("loader")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
