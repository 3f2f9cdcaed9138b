// CRC-32 against zlib's crc32() and SHA-256 against sha256sum, on the same
// 64 MiB of data in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "disc/crc32.h"
#include "disc/psx_sha256.h"

extern char** environ;

namespace {

constexpr size_t kSize = 64u << 20;

const std::vector<uint8_t>& data() {
  static const std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> v(kSize);
    std::mt19937_64 rng(42);
    for (size_t i = 0; i < kSize; i += 8) {
      const uint64_t r = rng();
      for (int b = 0; b < 8; ++b) v[i + b] = static_cast<uint8_t>(r >> (8 * b));
    }
    return v;
  }();
  return buffer;
}

void BM_Crc32Compute(benchmark::State& state) {
  const auto& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(d.data(), d.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Crc32Compute)->Unit(benchmark::kMillisecond);

void BM_Crc32Zlib(benchmark::State& state) {
  const auto& d = data();
  for (auto _ : state) {
    uLong crc = crc32(0, Z_NULL, 0);
    for (size_t at = 0; at < d.size(); at += 1u << 30) {
      const size_t n = std::min<size_t>(1u << 30, d.size() - at);
      crc = crc32(crc, d.data() + at, static_cast<uInt>(n));
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);

void BM_Sha256Compute(benchmark::State& state) {
  const auto& d = data();
  uint8_t digest[32];
  for (auto _ : state) {
    psx_sha256_compute(d.data(), d.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Sha256Compute)->Unit(benchmark::kMillisecond);

// The same bytes hashed by coreutils' sha256sum, read from a file in the page
// cache; the process start is a few milliseconds against hundreds of hashing.
void BM_Sha256sumTool(benchmark::State& state) {
  char path[] = "/tmp/kestrom-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("mkstemp failed");
    return;
  }
  const auto& d = data();
  if (write(fd, d.data(), d.size()) != static_cast<ssize_t>(d.size())) {
    close(fd);
    unlink(path);
    state.SkipWithError("write failed");
    return;
  }
  close(fd);
  char tool[] = "sha256sum";
  char* argv[] = {tool, path, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("sha256sum not found");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  unlink(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
