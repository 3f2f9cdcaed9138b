// Disc identity with the whole-image CRC-32 over a 700 MiB raw image,
// generated in a fresh temp folder for this run and removed at exit,
// against zlib's crc32 over the same file read in 1 MiB chunks. The
// identity benchmark runs a zlib pass before each of its passes (outside
// its timing) and reports its best pass as a fraction of zlib's best
// ("vs_zlib"). MiB/s count the image bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/disc_bench_image.h"
#include "disc/disc_identity.h"

namespace {

constexpr size_t kRaw = 2352;
constexpr uint32_t kSectors = static_cast<uint32_t>((700ull << 20) / kRaw);
constexpr uint64_t kImageBytes = uint64_t{kSectors} * kRaw;
constexpr size_t kChunk = 1u << 20;

// Sector 16 holds a primary volume descriptor and sector 17 a boot line.
const std::string& image_path() {
  static const std::string path = disc_bench_image(kSectors, 11, [](uint32_t lba, uint8_t* user) {
    if (lba == 16) {
      std::memset(user, 0, cdimg::kUserBytes);
      user[0] = 1;
      std::memcpy(user + 1, "CD001", 5);
      user[6] = 1;
      std::memset(user + 40, ' ', 32);
      std::memcpy(user + 40, "BENCH", 5);
    } else if (lba == 17) {
      static const char kBoot[] = "BOOT = cdrom:\\SLUS_012.34;1\r\n";
      std::memcpy(user, kBoot, sizeof kBoot - 1);
    }
  });
  return path;
}

// zlib's crc32 over the file read with read() in 1 MiB chunks; returns MiB/s.
double zlib_pass(std::vector<uint8_t>& buf, uint32_t* crc_out) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const double mib_s =
      read_pass(image_path(), buf, [&](const uint8_t* block, size_t n) { crc = crc32_z(crc, block, n); });
  *crc_out = static_cast<uint32_t>(crc);
  return mib_s;
}

void BM_ZlibCrc32Chunks(benchmark::State& state) {
  std::vector<uint8_t> buf(kChunk);
  uint32_t crc = 0;
  zlib_pass(buf, &crc);  // the file is in the page cache from here on
  double best = 0;
  for (auto _ : state) best = std::max(best, zlib_pass(buf, &crc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
  state.counters["best_MiB_s"] = best;
}
BENCHMARK(BM_ZlibCrc32Chunks)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_IdentifyDiscWithCrc(benchmark::State& state) {
  std::vector<uint8_t> buf(kChunk);
  uint32_t zlib_crc = 0;
  zlib_pass(buf, &zlib_crc);
  double best_zlib = 0;
  double best = 0;
  for (auto _ : state) {
    state.PauseTiming();
    best_zlib = std::max(best_zlib, zlib_pass(buf, &zlib_crc));
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const KestromV4::DiscIdentity id = KestromV4::identify_disc(image_path(), "SLUS-01234",
                                                                zlib_crc, true, true, nullptr);
    best = std::max(best, static_cast<double>(kImageBytes) / (1 << 20) / seconds_since(t0));
    if (!id.crc_match || id.serial != "SLUS-01234" || !id.error.empty()) {
      state.SkipWithError(("identity disagrees with zlib: " + id.error).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
  state.counters["best_MiB_s"] = best;
  state.counters["vs_zlib"] = best / best_zlib;
}
BENCHMARK(BM_IdentifyDiscWithCrc)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
