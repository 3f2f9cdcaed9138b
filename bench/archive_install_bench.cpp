// Installing a 64 MiB mod package archive (entries of mixed text-like and
// binary runs, zlib level 6) against a reference in the same run that reads the same
// archive, inflates each entry with zlib, checks its CRC and writes the same
// files into the same folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mods/mod_packages_files.h"
#include "mods/mod_packages_manager.h"
#include "mods/zip_reader.h"

namespace {

namespace fs = std::filesystem;
using KestromV4::ModPackageManager;
using KestromV4::ZipEntry;

constexpr size_t kArchiveBytes = 64u << 20;
constexpr size_t kEntryBytes = 4u << 20;

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Text-like runs and random runs of 4 to 64 KiB by turns within each entry,
// so that the encoder ends compressed blocks anywhere in a byte and follows
// them with stored ones.
std::vector<uint8_t> entry_data(std::mt19937_64& rng) {
  std::vector<uint8_t> data(kEntryBytes);
  static const char* kWords[] = {"sector ", "frame ",  "the ",    "vertex ", "polygon\n", "0x1F ", "palette ",
                                 "cd ",     "timer ",  "dma ",    "gpu ",    "spu\n",     "irq ",  "texture ",
                                 "layer ",  "sprite ", "scroll ", "voice ",  "reverb ",   "loop\n"};
  size_t at = 0;
  for (bool text = true; at < data.size(); text = !text) {
    const size_t end = std::min(data.size(), at + (4u << 10) + rng() % (60u << 10));
    if (!text) {
      for (; at < end; ++at) data[at] = static_cast<uint8_t>(rng());
      continue;
    }
    while (at < end) {
      for (const char* word = kWords[rng() % 20]; *word != 0 && at < end; ++word) data[at++] = static_cast<uint8_t>(*word);
    }
  }
  return data;
}

// Entries of 4 MiB of mixed runs until the archive holds
// 64 MiB, plus the manifest.
const std::vector<uint8_t>& archive_bytes() {
  static const std::vector<uint8_t> archive = [] {
    std::vector<uint8_t> out, central;
    std::mt19937_64 rng(7);
    const std::string manifest = "format_version = 5\nid = \"bench\"\nversion = \"1.0.0\"\nname = \"Bench\"\n"
        "[[target]]\ngame_id = \"GAME\"\ndisc_sha256 = \"" + std::string(64, 'a') + "\"\n";
    size_t entries = 0;
    for (size_t i = 0; out.size() < kArchiveBytes; ++i, ++entries) {
      std::vector<uint8_t> data = i == 0 ? std::vector<uint8_t>(manifest.begin(), manifest.end()) : entry_data(rng);
      const std::string name = i == 0 ? "manifest.toml" : "data/entry" + std::to_string(i) + ".bin";
      const std::vector<uint8_t> packed = raw_deflate(data);
      const uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
      const uint32_t offset = static_cast<uint32_t>(out.size());
      put32(out, 0x04034B50);
      for (const uint32_t v : {20u, 0u, 8u, 0u, 0u}) put16(out, v);
      for (const uint32_t v : {crc, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(data.size())}) put32(out, v);
      put16(out, static_cast<uint32_t>(name.size()));
      put16(out, 0);
      out.insert(out.end(), name.begin(), name.end());
      out.insert(out.end(), packed.begin(), packed.end());
      put32(central, 0x02014B50);
      for (const uint32_t v : {20u, 20u, 0u, 8u, 0u, 0u}) put16(central, v);
      for (const uint32_t v : {crc, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(data.size())}) {
        put32(central, v);
      }
      for (const uint32_t v : {static_cast<uint32_t>(name.size()), 0u, 0u, 0u, 0u}) put16(central, v);
      put32(central, 0);
      put32(central, offset);
      central.insert(central.end(), name.begin(), name.end());
    }
    std::vector<uint8_t> end;
    put32(end, 0x06054B50);
    put32(end, 0);
    put16(end, static_cast<uint32_t>(entries));
    put16(end, static_cast<uint32_t>(entries));
    put32(end, static_cast<uint32_t>(central.size()));
    put32(end, static_cast<uint32_t>(out.size()));
    put16(end, 0);
    out.insert(out.end(), central.begin(), central.end());
    out.insert(out.end(), end.begin(), end.end());
    return out;
  }();
  return archive;
}

// A scratch folder holding the archive and the mods root.
struct Scratch {
  fs::path dir;
  fs::path archive;
  Scratch() {
    char name[] = "/tmp/kestrom-bench-XXXXXX";
    dir = mkdtemp(name);
    archive = dir / "bench.dorove";
    const auto& bytes = archive_bytes();
    std::FILE* f = std::fopen(archive.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ~Scratch() { fs::remove_all(dir); }
  fs::path destination() const { return dir / "mods" / "packages" / "bench" / "1.0.0"; }
};

void BM_InstallArchive(benchmark::State& state) {
  const Scratch scratch;
  for (auto _ : state) {
    ModPackageManager store(scratch.dir / "mods");
    std::string error;
    if (!store.install_archive(scratch.archive, nullptr, nullptr, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      state.SkipWithError("install failed");
      break;
    }
    state.PauseTiming();
    fs::remove_all(scratch.dir / "mods");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive_bytes().size()));
}
BENCHMARK(BM_InstallArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work with zlib: read, inflate, check the CRC, write each file.
void BM_ZlibReference(benchmark::State& state) {
  const Scratch scratch;
  for (auto _ : state) {
    std::vector<uint8_t> archive;
    std::vector<ZipEntry> entries;
    std::string error;
    if (!KestromV4::read_file(scratch.archive, archive, &error) ||
        !KestromV4::zip_read_directory(archive, entries, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    std::vector<uint8_t> out;
    for (const ZipEntry& entry : entries) {
      const uint8_t* local = archive.data() + entry.local_header_offset;
      const size_t start = entry.local_header_offset + 30 + (local[26] | local[27] << 8) + (local[28] | local[29] << 8);
      out.resize(entry.uncompressed_size);
      z_stream z{};
      inflateInit2(&z, -15);
      z.next_in = archive.data() + start;
      z.avail_in = entry.compressed_size;
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&z, Z_FINISH);
      inflateEnd(&z);
      if (rc != Z_STREAM_END || crc32(0, out.data(), static_cast<uInt>(out.size())) != entry.crc32) {
        state.SkipWithError("zlib reference failed");
        break;
      }
      const fs::path target = scratch.destination() / entry.name;
      fs::create_directories(target.parent_path());
      std::FILE* f = std::fopen(target.c_str(), "wb");
      std::fwrite(out.data(), 1, out.size(), f);
      std::fclose(f);
    }
    state.PauseTiming();
    fs::remove_all(scratch.dir / "mods");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive_bytes().size()));
}
BENCHMARK(BM_ZlibReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
