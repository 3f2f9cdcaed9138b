// CD-ROM controller: 10,000 sequential raw sectors delivered through the
// controller (ReadN, a data-ready interrupt per sector acknowledged, the
// sector drained into RAM by DMA channel 3 as a game starts it, or by the
// CPU through the data register) against PS1::ISOReader's own raw reads of
// the same sectors, both measured in each pass. "ratio" is the best
// controller pass over the best reader pass. The runs go as start-up leaves
// a run without a debug server (the debugger's records off); the Recorded
// run keeps them, as a run with a debug server does. The StartupPlan run has
// the mod runtime as start-up leaves it: initialised over an empty mods
// folder, its (empty) plan committed for the image and disc patching enabled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/disc_bench_image.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/diag_records.h"
#include "devices/dma.h"
#include "disc/cdrom.h"
#include "disc/iso_reader.h"
#include "machine/machine_assembly.h"
#include "mods/mod_runtime.h"

namespace {

constexpr uint32_t kSectors = 10000;
constexpr uint32_t kMadr3 = 0x1F8010B0, kBcr3 = 0x1F8010B4, kChcr3 = 0x1F8010B8, kDpcr = 0x1F8010F0;
constexpr uint32_t kBuffer = 0x10000;

// The devices wired as start-up wires them (channel 3 reads the controller's
// sector slots, the controller asks the real DMA controller whether channel 3
// runs), the bus over an all-zero BIOS and the DMA controller with every
// channel enabled.
bool machine_ready() {
  static const bool ok = [] {
    static const TempDir dir;
    const std::string bios = dir.file("bios.bin");
    if (!kestrom_write_file(bios, std::vector<uint8_t>(PSX_BIOS_ROM_SIZE, 0))) return false;
    machine_assemble();
    memory_init(bios.c_str());
    dma_init();
    dma_write(kDpcr, 0x0FFFFFFF);
    return true;
  }();
  return ok;
}

// One sector into RAM: 512 words, block mode with the manual start, as the
// library's sector read starts it; the channel runs until it is done. False
// when the channel is still busy after far more cycles than the sector needs.
bool dma_sector(uint32_t* last_word) {
  dma_write(kMadr3, kBuffer);
  dma_write(kBcr3, 512);
  dma_write(kChcr3, 0x11000000);
  for (int guard = 0; dma_read(kChcr3) & 0x01000000; guard++) {
    if (guard == 64) return false;
    dma_advance(512);
  }
  *last_word = psx_ram_word(kBuffer + 4 * 511);
  return true;
}

const std::string& image_path() {
  static const std::string path = disc_bench_image(kSectors + 16, 11);
  return path;
}

void reg_write(uint32_t reg, uint32_t index, uint32_t value) {
  cdrom_write(0x1F801800, index);
  cdrom_write(0x1F801800 + reg, value);
}

void ack() { reg_write(3, 1, 0x1F); }

bool wait_irq() {
  for (int guard = 0; guard < 1000; guard++) {
    cdrom_write(0x1F801800, 1);
    if (cdrom_read(0x1F801803) & 7) return true;
    uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
    if (d == 0xFFFFFFFFu) d = 16384;
    if (d == 0) d = 1;
    psx_cycle_count += d;
    cdrom_advance(d);
  }
  return false;
}

double reader_pass(PS1::ISOReader& reader, std::vector<uint8_t>& buf) {
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t lba = 0; lba < kSectors; ++lba) {
    reader.ReadRawSector(lba, buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
  return seconds_since(t0);
}

enum class Drain { kDmaChannel, kDataRegister };

// One controller pass with the given drain of each sector. Returns seconds,
// or a negative value on a stall.
double controller_pass(Drain drain) {
  psx_cycle_count = 0;
  cdrom_init(nullptr);  // a reset that keeps the image opened by run()
  const auto t0 = std::chrono::steady_clock::now();
  reg_write(2, 0, 0x00);
  reg_write(2, 0, 0x02);
  reg_write(2, 0, 0x00);
  reg_write(1, 0, 0x02);  // Setloc 00:02:00
  ack();
  reg_write(2, 0, 0x80);
  reg_write(1, 0, 0x0E);  // Setmode double speed
  ack();
  reg_write(1, 0, 0x06);  // ReadN
  ack();
  uint32_t sum = 0;
  for (uint32_t n = 0; n < kSectors; n++) {
    if (!wait_irq()) return -1;
    ack();
    reg_write(3, 0, 0x80);
    if (drain == Drain::kDmaChannel) {
      uint32_t last = 0;
      if (!dma_sector(&last)) return -1;
      sum += last;
    } else {
      cdrom_write(0x1F801800, 0);
      for (int b = 0; b < 2048; b++) sum += cdrom_read(0x1F801802);
    }
  }
  reg_write(1, 0, 0x09);  // Pause
  ack();
  benchmark::DoNotOptimize(sum);
  return seconds_since(t0);
}

void run(benchmark::State& state, Drain drain, bool records = false) {
  if (!machine_ready()) {
    state.SkipWithError("cannot set up the bus");
    return;
  }
  diag_records_set(records ? 1 : 0);
  PS1::ISOReader reader;
  if (!reader.Open(image_path())) {
    state.SkipWithError(reader.GetError().c_str());
    return;
  }
  std::vector<uint8_t> buf(2352);
  reader_pass(reader, buf);  // page cache warm
  // The controller keeps one image open for every pass, as the reader does.
  cdrom_init(image_path().c_str());
  if (!cdrom_has_disc()) {
    state.SkipWithError("the controller cannot open the image");
    return;
  }
  if (controller_pass(drain) < 0) {
    state.SkipWithError("the controller stopped delivering");
    return;
  }
  // The channel really moved the sectors: the last one's user data is in RAM.
  reader.ReadRawSector(kSectors - 1, buf.data());
  if (drain == Drain::kDmaChannel && std::memcmp(memory_get_ram_ptr() + kBuffer, buf.data() + 24, 2048) != 0) {
    state.SkipWithError("channel 3 did not store the sector's bytes");
    return;
  }
  double best_reader = 1e30, best_ctrl = 1e30;
  for (auto _ : state) {
    best_reader = std::min(best_reader, reader_pass(reader, buf));
    const double c = controller_pass(drain);
    if (c < 0) {
      state.SkipWithError("the controller stopped delivering");
      return;
    }
    best_ctrl = std::min(best_ctrl, c);
  }
  cdrom_init("/nonexistent/no-disc");
  state.counters["reader_ms"] = best_reader * 1e3;
  state.counters["controller_ms"] = best_ctrl * 1e3;
  state.counters["ratio"] = best_ctrl / best_reader;
}

// The mod runtime as start-up leaves it when no mod is selected.
bool startup_plan_committed() {
  static const TempDir dir;
  std::string error;
  std::filesystem::create_directories(dir.path() / "mods");
  if (!KestromV4::mod_runtime_initialize(dir.path() / "mods", "BENCH-00001", 0x80010000u, image_path(), &error) ||
      !KestromV4::mod_runtime_commit(image_path(), &error)) {
    return false;
  }
  mod_runtime_enable_disc_patches();
  return !KestromV4::mod_runtime_fingerprint().empty();
}

void BM_CdromDeliverDmaChannel3(benchmark::State& state) { run(state, Drain::kDmaChannel); }
void BM_CdromDeliverDmaChannel3StartupPlan(benchmark::State& state) {
  if (!startup_plan_committed()) {
    state.SkipWithError("cannot commit the start-up plan");
    return;
  }
  run(state, Drain::kDmaChannel);
}
void BM_CdromDeliverDmaChannel3Recorded(benchmark::State& state) { run(state, Drain::kDmaChannel, true); }
void BM_CdromDeliverDataRegister(benchmark::State& state) { run(state, Drain::kDataRegister); }
BENCHMARK(BM_CdromDeliverDmaChannel3)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CdromDeliverDmaChannel3Recorded)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CdromDeliverDmaChannel3StartupPlan)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CdromDeliverDataRegister)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
