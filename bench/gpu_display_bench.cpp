// Display read-out and GPU diagnostics: building a colour table, a 320 x 240
// frame read pixel by pixel raw and through a colour table, 24-bit rows,
// one GP0 ring record, and a snapshot section written and read back.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/color_lut.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_snapshot.h"

namespace {

void fill_vram() {
  uint32_t seed = 7;
  for (uint32_t i = 0; i < 1024 * 512; i++) {
    seed = seed * 1664525u + 1013904223u;
    vram[i] = (uint16_t)(seed >> 16);
  }
}

void BM_ColorLutCreate(benchmark::State& state) {
  const ColorLutParams params = {(int)state.range(0), -1.0, 0};
  for (auto _ : state) {
    ColorLut* t = color_lut_create(&params);
    benchmark::DoNotOptimize(t);
    color_lut_destroy(t);
  }
}
BENCHMARK(BM_ColorLutCreate)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// One 320 x 240 frame through gpu_display_pixel_argb; pixels per second.
void BM_DisplayFrame15(benchmark::State& state) {
  gpu_init();
  fill_vram();
  gpu_write_gp1(0x08000001);  // 320 wide
  gpu_set_screen_kind((uint32_t)state.range(0));
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  std::vector<uint32_t> frame(320 * 240);
  for (auto _ : state) {
    for (uint32_t y = 0; y < 240; y++)
      for (uint32_t x = 0; x < 320; x++) frame[y * 320 + x] = gpu_display_pixel_argb(&info, x, y);
    benchmark::DoNotOptimize(frame.data());
  }
  gpu_set_screen_kind(0);
  state.SetItemsProcessed(state.iterations() * 320 * 240);
}
BENCHMARK(BM_DisplayFrame15)->Arg(0)->Arg(1);

// 240 rows of 640 24-bit pixels; pixels per second.
void BM_Depth24Rows(benchmark::State& state) {
  gpu_init();
  fill_vram();
  gpu_write_gp1(0x08000013);  // 640 wide, 24-bit
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  std::vector<uint32_t> frame(640 * 240);
  for (auto _ : state) {
    for (uint32_t y = 0; y < 240; y++) gpu_depth24_present_row(&info, y, &frame[y * 640], 640);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * 640 * 240);
}
BENCHMARK(BM_Depth24Rows);

// One 12-word command into the ring, after the ring has been written once
// all round (no first-touch page faults in the measurement).
void BM_Gp0RingRecord(benchmark::State& state) {
  uint32_t words[12] = {0x3C808080, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (uint32_t i = 0; i < kGp0RingCapacity; i++) gpu_diag_ring_record(words, 12);
  for (auto _ : state) gpu_diag_ring_record(words, 12);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Gp0RingRecord);

void BM_SnapshotWriteRead(benchmark::State& state) {
  gpu_init();
  std::vector<uint8_t> buf(gpu_snapshot_bytes());
  for (auto _ : state) {
    gpu_snapshot_write(buf.data());
    benchmark::DoNotOptimize(gpu_snapshot_read(buf.data(), (uint32_t)buf.size()));
  }
}
BENCHMARK(BM_SnapshotWriteRead);

}  // namespace

BENCHMARK_MAIN();
