#pragma once
// For the disc benchmarks: the large raw image they read (Mode 2 Form 1
// sectors whose user data repeats 64 pseudo-random sectors, written once
// per run into a temp folder that is removed at exit), and the plain read()
// pass over a file that they measure themselves against.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/cd_track_images.h"
#include "tests/support/fixtures.h"

// `patch(lba, user)` may change a sector's user data after it is filled.
inline std::string disc_bench_image(uint32_t sectors, uint32_t seed,
                                    const std::function<void(uint32_t, uint8_t*)>& patch = {}) {
  static const TempDir dir;
  const std::vector<uint8_t> payload = cdimg::random_bytes(size_t{cdimg::kUserBytes} * 64, seed);
  const std::string path = dir.file("image.bin");
  const bool ok = cdimg::write_mode2_image(path, sectors, [&](uint32_t lba, uint8_t* user) {
    std::memcpy(user, payload.data() + (lba % 64) * cdimg::kUserBytes, cdimg::kUserBytes);
    if (patch) patch(lba, user);
  });
  if (!ok) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  return path;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One pass of read() over the file in blocks of buf.size() bytes, each
// block handed to `each`; returns MiB/s.
inline double read_pass(const std::string& path, std::vector<uint8_t>& buf,
                        const std::function<void(const uint8_t*, size_t)>& each) {
  const int fd = open(path.c_str(), O_RDONLY);
  const auto t0 = std::chrono::steady_clock::now();
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = read(fd, buf.data(), buf.size());
    if (got <= 0) break;
    each(buf.data(), static_cast<size_t>(got));
    total += static_cast<uint64_t>(got);
  }
  const double s = seconds_since(t0);
  close(fd);
  return static_cast<double>(total) / (1 << 20) / s;
}
