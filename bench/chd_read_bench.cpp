// CHD reading: a ~200 MiB disc image (one Mode 2 data track, eight CD-DA
// tracks) compressed by chdman with its default CD codecs, read sequentially
// through PS1::ISOReader and extracted by `chdman extractcd` in the same run;
// both report MiB/s of decoded 2,352-byte sectors. Random reads inside one
// hunk show the hunk cache: they decode that hunk once.
//
// The image is generated under /tmp/kestrom_chd_bench on the first run and
// reused while it is there.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "disc/chd_reader.h"
#include "disc/iso_reader.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDataSectors = 56000;
constexpr uint32_t kAudioTracks = 8;
constexpr uint32_t kAudioSectors = 4000;
constexpr uint32_t kSectors = kDataSectors + kAudioTracks * kAudioSectors;
constexpr uint32_t kRaw = 2352;
constexpr uint32_t kFramesPerHunk = 8;

const fs::path kDir = "/tmp/kestrom_chd_bench";

// User data with the mix a game disc has: text-like tables, runs of zeros
// and already-compressed (random) streams.
std::vector<uint8_t> data_track_bytes() {
  std::vector<uint8_t> user(size_t(kDataSectors) * cdimg::kUserBytes);
  std::mt19937 rng(99);
  static const char* const kWords[] = {"SPRITE", "LEVEL", "ENEMY", "TEXTURE", "SOUND", "VERTEX",
                                       "POLY", "MODEL", "SCRIPT", "EVENT", "ITEM", "MAP"};
  for (uint32_t s = 0; s < kDataSectors; ++s) {
    uint8_t* out = user.data() + size_t(s) * cdimg::kUserBytes;
    const uint32_t kind = s % 10;
    if (kind < 2) {
      for (uint32_t i = 0; i < cdimg::kUserBytes; ++i) out[i] = uint8_t(rng());
    } else if (kind == 2) {
      continue;
    } else {
      std::string text;
      while (text.size() < cdimg::kUserBytes) {
        text += kWords[rng() % 12];
        text += ' ' + std::to_string(rng() % 4096) + ' ' + std::to_string(s) + '\n';
      }
      std::copy(text.begin(), text.begin() + cdimg::kUserBytes, out);
    }
  }
  return user;
}

struct BenchImage {
  std::string chd;
  bool ok = false;
};

const BenchImage& image() {
  static const BenchImage img = [] {
    BenchImage b;
    fs::create_directories(kDir);
    b.chd = (kDir / "disc_v1.chd").string();
    if (fs::exists(b.chd)) {
      b.ok = true;
      return b;
    }
    std::vector<cdimg::Track> tracks(1);
    tracks[0].mode = 2;
    tracks[0].frames = kDataSectors;
    tracks[0].user = data_track_bytes();
    for (uint32_t t = 0; t < kAudioTracks; ++t) {
      cdimg::Track audio;
      audio.audio = true;
      audio.frames = kAudioSectors;
      audio.pregap = t == 0 ? 150 : 0;
      audio.frames -= audio.pregap;
      audio.seed = t + 1;
      tracks.push_back(audio);
    }
    const cdimg::Image disc = cdimg::build_image(tracks, "disc_v1.bin");
    const std::string bin = (kDir / "disc_v1.bin").string();
    const std::string cue = (kDir / "disc_v1.cue").string();
    const std::string partial = b.chd + ".part";
    if (!kestrom_write_file(bin, disc.bin) || !kestrom_write_file(cue, disc.cue)) return b;
    const std::string command =
        "chdman createcd -f -i '" + cue + "' -o '" + partial + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return b;
    fs::rename(partial, b.chd);
    fs::remove(bin);
    b.ok = true;
    return b;
  }();
  return img;
}

void set_mib(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSectors) * kRaw);
}

void BM_ChdSequentialRawSectors(benchmark::State& state) {
  if (!image().ok) return state.SkipWithError("cannot make the benchmark image");
  uint8_t raw[kRaw];
  for (auto _ : state) {
    PS1::ISOReader reader;
    if (!reader.Open(image().chd)) return state.SkipWithError(reader.GetError().c_str());
    for (uint32_t lba = 0; lba < kSectors; ++lba) {
      if (!reader.ReadRawSector(lba, raw)) return state.SkipWithError("sector read failed");
    }
    benchmark::DoNotOptimize(raw);
  }
  set_mib(state);
}
BENCHMARK(BM_ChdSequentialRawSectors)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ChdmanExtractcd(benchmark::State& state) {
  if (!image().ok) return state.SkipWithError("cannot make the benchmark image");
  const std::string out = (kDir / "extract").string();
  const std::string command = "chdman extractcd -f -i '" + image().chd + "' -o '" + out + ".cue' -ob '" +
                              out + ".bin' >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("chdman extractcd failed");
  }
  fs::remove(out + ".bin");
  fs::remove(out + ".cue");
  set_mib(state);
}
BENCHMARK(BM_ChdmanExtractcd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Random reads among the frames of one hunk, or anywhere on the disc;
// "decodes/read" counts the hunks chd_read decoded per sector read.
void random_reads(benchmark::State& state, uint32_t first, uint32_t span) {
  if (!image().ok) return state.SkipWithError("cannot make the benchmark image");
  PS1::ISOReader reader;
  if (!reader.Open(image().chd)) return state.SkipWithError(reader.GetError().c_str());
  std::mt19937 rng(5);
  uint8_t raw[kRaw];
  const uint64_t before = chd_hunks_decoded_total();
  for (auto _ : state) {
    if (!reader.ReadRawSector(first + rng() % span, raw)) return state.SkipWithError("sector read failed");
    benchmark::DoNotOptimize(raw);
  }
  state.counters["decodes/read"] =
      double(chd_hunks_decoded_total() - before) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_ChdRandomReadsInOneHunk(benchmark::State& state) {
  random_reads(state, 1000 * kFramesPerHunk, kFramesPerHunk);
}
BENCHMARK(BM_ChdRandomReadsInOneHunk);

void BM_ChdRandomReadsAnywhere(benchmark::State& state) { random_reads(state, 0, kSectors); }
BENCHMARK(BM_ChdRandomReadsAnywhere);

}  // namespace

BENCHMARK_MAIN();
