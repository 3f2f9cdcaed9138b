// Disc-image reading: a 600 MiB raw image, generated in a fresh temp folder
// for this run, read sector by sector through PS1::ISOReader in order and at
// random, against a plain sequential read() of the same file. MiB/s count
// the image bytes covered (2,352 per sector); the sequential benchmarks also
// run a plain read pass before each of their passes and report their best
// pass as a fraction of the plain read's best ("vs_read").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/disc_bench_image.h"
#include "disc/iso_reader.h"

namespace {

constexpr size_t kRaw = 2352;
constexpr uint32_t kSectors = static_cast<uint32_t>((600ull << 20) / kRaw);
constexpr size_t kChunk = 1u << 20;

const std::string& image_path() {
  static const std::string path = disc_bench_image(kSectors, 7);
  return path;
}

// One pass of read() over the whole file in 1 MiB blocks; returns MiB/s.
double plain_read_pass(std::vector<uint8_t>& buf) {
  return read_pass(image_path(), buf,
                   [](const uint8_t* block, size_t) { benchmark::DoNotOptimize(block); });
}

void BM_PlainRead(benchmark::State& state) {
  std::vector<uint8_t> buf(kChunk);
  plain_read_pass(buf);  // the file is in the page cache from here on
  for (auto _ : state) plain_read_pass(buf);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * uint64_t{kSectors} * kRaw));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

template <bool Raw>
void BM_Sequential(benchmark::State& state) {
  PS1::ISOReader reader;
  if (!reader.Open(image_path())) {
    state.SkipWithError(reader.GetError().c_str());
    return;
  }
  std::vector<uint8_t> buf(kRaw);
  std::vector<uint8_t> block(kChunk);
  plain_read_pass(block);
  double best_plain = 0;
  double fastest = 1e30;
  for (auto _ : state) {
    // A plain read pass before every reader pass, outside the timing, so
    // both sides see the same machine load.
    state.PauseTiming();
    best_plain = std::max(best_plain, plain_read_pass(block));
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t lba = 0; lba < kSectors; ++lba) {
      const bool ok = Raw ? reader.ReadRawSector(lba, buf.data()) : reader.ReadSector(lba, buf.data());
      if (!ok) {
        state.SkipWithError("read failed");
        return;
      }
      benchmark::DoNotOptimize(buf.data());
    }
    fastest = std::min(fastest, seconds_since(t0));
  }
  const double image_mib = static_cast<double>(kSectors) * kRaw / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * uint64_t{kSectors} * kRaw));
  // Best pass against best pass.
  state.counters["best_MiB/s"] = image_mib / fastest;
  state.counters["read_MiB/s"] = best_plain;
  state.counters["vs_read"] = image_mib / fastest / best_plain;
}
BENCHMARK_TEMPLATE(BM_Sequential, false)->Name("BM_ReadSectorSequential")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Sequential, true)->Name("BM_ReadRawSectorSequential")->Unit(benchmark::kMillisecond);

template <bool Raw>
void BM_Random(benchmark::State& state) {
  PS1::ISOReader reader;
  if (!reader.Open(image_path())) {
    state.SkipWithError(reader.GetError().c_str());
    return;
  }
  std::vector<uint32_t> order(1 << 16);
  std::mt19937 rng(1);
  for (auto& lba : order) lba = rng() % kSectors;
  std::vector<uint8_t> buf(kRaw);
  for (auto _ : state) {
    for (uint32_t lba : order) {
      const bool ok = Raw ? reader.ReadRawSector(lba, buf.data()) : reader.ReadSector(lba, buf.data());
      if (!ok) {
        state.SkipWithError("read failed");
        return;
      }
      benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * order.size() * kRaw));
}
BENCHMARK_TEMPLATE(BM_Random, false)->Name("BM_ReadSectorRandom")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Random, true)->Name("BM_ReadRawSectorRandom")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
