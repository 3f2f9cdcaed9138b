// A cache rescan (what the autocompile poll runs after every compile) over
// 300 shards with their manifests, with one of them built for another
// interface and without. A refused file is remembered until it changes, so
// the stale shard is to cost a rescan next to nothing: compare the medians
// of the two within one run,
//   bench_overlay_rescan --benchmark_repetitions=15
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_publish.h"

namespace fs = std::filesystem;

namespace {

constexpr int kShards = 300;
constexpr uint32_t kConfigHash = 0x0012abcdu;
constexpr const char* kGame = "BENCH_000.01";
constexpr const char* kTag = "cg10_a4319b6f_gc0012abcd_f0";

// A cache of kShards shards (the last one stale when asked), each with a
// one-function manifest; returns its root.
std::string make_cache(bool with_stale) {
  const fs::path root = fs::temp_directory_path() / ("kestrom_rescan_bench_" + std::to_string(getpid())) /
                        (with_stale ? "stale" : "clean");
  const fs::path dir = root / kGame / "gcc" / "linux-x64" / kTag;
  fs::create_directories(dir);
  for (fs::path p = dir; p != root.parent_path(); p = p.parent_path()) fs::permissions(p, fs::perms(0755));
  for (int i = 0; i < kShards; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "%08X_%08X", 0x80010000u + 0x1000u * (uint32_t)i, (unsigned)i + 1);
    const bool stale = with_stale && i == kShards - 1;
    fs::copy_file(stale ? OVERLAY_BENCH_SHARD_STALE : OVERLAY_BENCH_SHARD, dir / (std::string(name) + ".so"),
                  fs::copy_options::overwrite_existing);
    std::ofstream(dir / (std::string(name) + ".ranges")) << "F 80010000 0\nR 80010000 4\n";
  }
  return root.string();
}

struct Caches {
  std::string clean = make_cache(false);
  std::string stale = make_cache(true);
  ~Caches() { fs::remove_all(fs::path(clean).parent_path()); }
};

Caches& caches() {
  static Caches c;
  return c;
}

// Arg 1: one stale shard among the 300; 0: none. The loader starts on the
// cache once (its scan checks every shard), then rescans.
void BM_Rescan(benchmark::State& state) {
  const std::string& root = state.range(0) != 0 ? caches().stale : caches().clean;
  overlay_loader_init(root.c_str(), kGame, kConfigHash);
  if (overlay_cache_index_count() != kShards - (int)state.range(0)) {
    state.SkipWithError("the cache was not indexed as built");
    return;
  }
  for (auto _ : state) overlay_loader_rescan();
  state.counters["indexed"] = overlay_cache_index_count();
}
BENCHMARK(BM_Rescan)->ArgName("stale")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
