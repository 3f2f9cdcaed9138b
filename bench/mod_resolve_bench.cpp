// Plan resolution of a large store, as the launcher re-resolves after every
// change: 100 enabled legacy packages of N whole main-executable writes each
// (disjoint 8-byte ranges, each package's first write agreeing with 4 bytes
// of the previous package's last one) plus 20 small disc overlays read from
// payload files. N = 100 (10,000 writes) against N = 10 in the same run; the
// ratio "vs_10" of the larger store's time to the smaller's stays far below
// the 100 that comparing every write with every earlier one would give.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_packages_files.h"
#include "mods/mod_packages_manager.h"

namespace {

namespace fs = std::filesystem;
using namespace KestromV4;

constexpr int kPackages = 100;
constexpr int kOverlays = 20;
constexpr uint64_t kBase = 0x80010000u;
constexpr uint64_t kSlot = 16;
constexpr uint64_t kWriteBytes = 8;

// One stock byte and its replacement per address, so overlapping writes agree.
uint8_t stock_byte(uint64_t address) { return static_cast<uint8_t>(address * 2654435761u >> 13); }

// A payload folder for this run, removed at exit.
const fs::path& payload_root() {
  static const fs::path root = [] {
    char name[] = "/tmp/kestrom_resolve_bench_XXXXXX";
    if (!mkdtemp(name)) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(payload_root(), ec);
    });
    return fs::path(name);
  }();
  return root;
}

ModPatch whole_write(uint64_t address) {
  ModPatch patch;
  patch.feature = "legacy";
  patch.target = ModPatchTarget::kMainExe;
  patch.address = static_cast<int64_t>(address);
  for (uint64_t i = 0; i < kWriteBytes; ++i) {
    patch.expected.push_back(stock_byte(address + i));
    patch.replace.push_back(static_cast<uint8_t>(stock_byte(address + i) + 1));
  }
  return patch;
}

ModPackageManager make_store(int writes_per_package) {
  ModPackageManager manager;
  for (int p = 0; p < kPackages; ++p) {
    char id[16];
    std::snprintf(id, sizeof id, "pkg%03d", p);
    ModPackage package;
    package.id = id;
    package.version = "1.0.0";
    package.folder = payload_root() / id;
    ModFeature feature;
    feature.id = "legacy";
    feature.implicit = true;
    package.feature.push_back(feature);
    package.target.push_back({"*", "", ""});
    for (int w = 0; w < writes_per_package; ++w) {
      const uint64_t slot = static_cast<uint64_t>(p) * writes_per_package + w;
      // The first write starts 12 bytes early, over the previous slot's last 4.
      const uint64_t address = kBase + slot * kSlot - (p > 0 && w == 0 ? 12 : 0);
      package.patch.push_back(whole_write(address));
    }
    if (p % (kPackages / kOverlays) == 0) {
      std::vector<uint8_t> payload(64);
      for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(p + i);
      fs::create_directories(package.folder);
      const fs::path file = package.folder / "overlay.bin";
      FILE* f = std::fopen(file.c_str(), "wb");
      if (!f || std::fwrite(payload.data(), 1, payload.size(), f) != payload.size()) std::abort();
      std::fclose(f);
      ModOverlay overlay;
      overlay.feature = "legacy";
      overlay.target = ModPatchTarget::kDiscUser;
      overlay.offset = 0x10000 + p * 0x100;
      overlay.file = file;
      overlay.payload_size = payload.size();
      overlay.sha256 = fingerprint_text(payload.data(), payload.size());
      package.overlay.push_back(overlay);
    }
    manager.packages[id][package.version] = package;
    manager.selections[id].enabled = true;
  }
  return manager;
}

const std::string kExe(64, 'e');
const std::string kDisc(64, 'd');

// Median seconds of `runs` resolutions.
double median_resolve(const ModPackageManager& manager, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const ModResolution plan = manager.resolve("GAME", kExe, kDisc);
    benchmark::DoNotOptimize(plan.writes.data());
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!plan.ok) std::abort();
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[runs / 2];
}

void BM_ResolveStore(benchmark::State& state) {
  const int writes = static_cast<int>(state.range(0));
  const ModPackageManager manager = make_store(writes);
  const ModPackageManager small = make_store(10);
  {
    const ModResolution plan = manager.resolve("GAME", kExe, kDisc);
    if (!plan.ok || plan.writes.size() != static_cast<size_t>(kPackages * writes) ||
        plan.overlays.size() != static_cast<size_t>(kOverlays)) {
      state.SkipWithError("the store does not resolve to the expected plan");
      return;
    }
  }
  double ratio_sum = 0;
  int rounds = 0;
  for (auto _ : state) {
    const ModResolution plan = manager.resolve("GAME", kExe, kDisc);
    benchmark::DoNotOptimize(plan.writes.data());
    // The smaller store alternated with the timed one, outside the timing.
    state.PauseTiming();
    ratio_sum += median_resolve(manager, 3) / median_resolve(small, 3);
    ++rounds;
    state.ResumeTiming();
  }
  state.counters["writes"] = kPackages * writes;
  state.counters["vs_10"] = rounds ? ratio_sum / rounds : 0;
}
BENCHMARK(BM_ResolveStore)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
