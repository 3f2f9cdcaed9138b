// Disc-image reading: a 600 MiB raw image, generated in the temp folder for
// this run, read sector by sector through PS1::ISOReader in order and at
// random, against a plain sequential read() of the same file. MiB/s count
// the image bytes covered (2,352 per sector); the sequential benchmarks also
// run a plain read pass before each of their passes and report their best
// pass as a fraction of the plain read's best ("vs_read").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "disc/iso_reader.h"

namespace {

constexpr size_t kRaw = 2352;
constexpr uint32_t kSectors = static_cast<uint32_t>((600ull << 20) / kRaw);
constexpr size_t kChunk = 1u << 20;

std::string s_path;

void remove_image() {
  if (!s_path.empty()) unlink(s_path.c_str());
}

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// Mode 2 sectors with sync and address header over pseudo-random payload.
const std::string& image_path() {
  if (!s_path.empty()) return s_path;
  char name[] = "/tmp/kestrom_disc_bench_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    perror("mkstemp");
    std::exit(1);
  }
  s_path = name;
  std::atexit(remove_image);
  std::vector<uint8_t> payload(kRaw * 64);
  std::mt19937_64 rng(7);
  for (auto& b : payload) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> out;
  out.reserve(kChunk + kRaw);
  for (uint32_t lba = 0; lba < kSectors; ++lba) {
    uint8_t* s = payload.data() + (lba % 64) * kRaw;
    s[0] = 0;
    std::memset(s + 1, 0xFF, 10);
    s[11] = 0;
    const uint32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd((a / 75) % 60);
    s[14] = bcd(a % 75);
    s[15] = 2;
    out.insert(out.end(), s, s + kRaw);
    if (out.size() >= kChunk || lba + 1 == kSectors) {
      if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        perror("write");
        std::exit(1);
      }
      out.clear();
    }
  }
  close(fd);
  return s_path;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One pass of read() over the whole file in 1 MiB blocks; returns MiB/s.
double plain_read_pass(std::vector<uint8_t>& buf) {
  const int fd = open(image_path().c_str(), O_RDONLY);
  const auto t0 = std::chrono::steady_clock::now();
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = read(fd, buf.data(), buf.size());
    if (got <= 0) break;
    total += static_cast<uint64_t>(got);
    benchmark::DoNotOptimize(buf.data());
  }
  const double s = seconds_since(t0);
  close(fd);
  return static_cast<double>(total) / (1 << 20) / s;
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
