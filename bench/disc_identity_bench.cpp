// Disc identity with the whole-image CRC-32 over a 700 MiB raw image,
// generated in a fresh temp folder for this run and removed at exit,
// against zlib's crc32 over the same file read in 1 MiB chunks. The
// identity benchmark runs a zlib pass before each of its passes (outside
// its timing) and reports its best pass as a fraction of zlib's best
// ("vs_zlib"). MiB/s count the image bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "disc/disc_identity.h"
#include "tests/support/cd_track_images.h"

namespace {

constexpr size_t kRaw = 2352;
constexpr uint32_t kSectors = static_cast<uint32_t>((700ull << 20) / kRaw);
constexpr uint64_t kImageBytes = uint64_t{kSectors} * kRaw;
constexpr size_t kChunk = 1u << 20;

std::string s_dir;
std::string s_path;

void remove_image() {
  if (!s_path.empty()) unlink(s_path.c_str());
  if (!s_dir.empty()) rmdir(s_dir.c_str());
}

// Mode 2 Form 1 sectors over pseudo-random user data; sector 16 holds a
// primary volume descriptor and sector 17 a boot line.
const std::string& image_path() {
  if (!s_path.empty()) return s_path;
  char dir[] = "/tmp/kestrom_identity_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    perror("mkdtemp");
    std::exit(1);
  }
  s_dir = dir;
  s_path = s_dir + "/image.bin";
  std::atexit(remove_image);
  const int fd = open(s_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    perror("open");
    std::exit(1);
  }
  std::vector<uint8_t> payload(cdimg::kUserBytes * 64);
  std::mt19937_64 rng(11);
  for (auto& b : payload) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> out;
  out.reserve(kChunk + kRaw);
  uint8_t user[cdimg::kUserBytes];
  for (uint32_t lba = 0; lba < kSectors; ++lba) {
    std::memcpy(user, payload.data() + (lba % 64) * cdimg::kUserBytes, sizeof user);
    if (lba == 16) {
      std::memset(user, 0, sizeof user);
      user[0] = 1;
      std::memcpy(user + 1, "CD001", 5);
      user[6] = 1;
      std::memset(user + 40, ' ', 32);
      std::memcpy(user + 40, "BENCH", 5);
    } else if (lba == 17) {
      static const char kBoot[] = "BOOT = cdrom:\\SLUS_012.34;1\r\n";
      std::memcpy(user, kBoot, sizeof kBoot - 1);
    }
    const size_t at = out.size();
    out.resize(at + kRaw);
    cdimg::data_sector(lba, 2, user, out.data() + at);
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

// zlib's crc32 over the file read with read() in 1 MiB chunks; returns MiB/s.
double zlib_pass(std::vector<uint8_t>& buf, uint32_t* crc_out) {
  const int fd = open(image_path().c_str(), O_RDONLY);
  const auto t0 = std::chrono::steady_clock::now();
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = read(fd, buf.data(), buf.size());
    if (got <= 0) break;
    crc = crc32_z(crc, buf.data(), static_cast<size_t>(got));
    total += static_cast<uint64_t>(got);
  }
  const double s = seconds_since(t0);
  close(fd);
  *crc_out = static_cast<uint32_t>(crc);
  return static_cast<double>(total) / (1 << 20) / s;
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
