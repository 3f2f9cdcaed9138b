// The cost of native-wide drawing for a frame whose primitives all lie inside
// the 4:3 framebuffer: one frame of 1,000 4-bit textured triangles (32 x 32
// pixels) inside columns 0..319 of a 320-pixel display at (0, 0), drawn with
// widescreen off and then in native-wide at 16:10 (a 384-pixel wide surface,
// margin 32, current for framebuffer 0 through the widescreen layer's own
// synchronisation), alternated round by round in one run. OpenGL (Mesa under Xvfb, scale 1)
// runs with the fast centre, which leaves such batches out of the wide pass;
// the software renderer draws every primitive into its wide surface too.
// The counter "wide/off" is the median of the per-round ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "bench/gl_bench_window.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/ws_config.h"
#include "gpu/ws_mode.h"

namespace {

constexpr int kTriangles = 1000;
constexpr int kFramesPerRound = 4;

std::vector<uint32_t> centre_frame() {
  std::vector<uint32_t> w = {0xE3000000u, 0xE4000000u | 319u | (239u << 10), 0xE5000000u, 0xE6000000u};
  std::mt19937 rng(17);
  for (int i = 0; i < kTriangles; ++i) {
    const uint32_t x = rng() % (320 - 33), y = rng() % (240 - 33);
    const uint32_t page = 6 + (i & 3);  // 4-bit pages at columns 384..575
    const uint32_t clut = (480u << 6) | static_cast<uint32_t>(i & 7);
    w.insert(w.end(), {0x24808080u, (y << 16) | x, (clut << 16), (y << 16) | (x + 32),
                       (page << 16) | 0x0020u, ((y + 32) << 16) | x, 0x2000u});
  }
  return w;
}

void fill_textures() {
  std::mt19937 rng(3);
  for (int y = 0; y < 256; ++y)
    for (int x = 384; x < 640; ++x) vram[y * 1024 + x] = static_cast<uint16_t>(rng());
  for (int x = 0; x < 128; ++x) vram[480 * 1024 + x] = static_cast<uint16_t>(0x0421 + x);
}

double round_ms(const std::vector<uint32_t>& words, bool gl) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kFramesPerRound; ++f) {
    for (uint32_t w : words) gpu_write_gp0(w);
    if (gl) {
      gl_renderer_flush_cpu_uploads();
      glFinish();
    }
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A 320 x 240 15-bit display at VRAM (0, 0), every frame gameplay.
void display_320() {
  gpu_write_gp1(0x08000001);
  gpu_write_gp1(0x06C60260);
  gpu_write_gp1(0x07000000 | (256u << 10) | 16u);
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x03000000);
  gpu_ws_set_full_2d(1);
}

void alternate(benchmark::State& state, bool gl) {
  display_320();
  const std::vector<uint32_t> words = centre_frame();
  round_ms(words, gl);  // uploads and first-use costs out of the way
  std::vector<double> off, wide, ratio;
  for (auto _ : state) {
    gpu_ws_configure(4, 3, 0, 0, 0);
    off.push_back(round_ms(words, gl));
    gpu_ws_configure(16, 10, 0, 0, 2);
    wide.push_back(round_ms(words, gl));
    ratio.push_back(wide.back() / off.back());
  }
  uint32_t row[384];
  if (gr_render_wide_display(row, sizeof row, 0, 0, 1) != 384) state.SkipWithError("no wide surface for base 0");
  gpu_ws_configure(4, 3, 0, 0, 0);
  gpu_ws_set_full_2d(0);
  state.counters["off_ms"] = median(off) / kFramesPerRound;
  state.counters["wide_ms"] = median(wide) / kFramesPerRound;
  state.counters["wide/off"] = median(ratio);
}

void BM_SoftwareWideCentre(benchmark::State& state) {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gr_set_scale(1);
  gpu_init();
  fill_textures();
  alternate(state, false);
}
BENCHMARK(BM_SoftwareWideCentre)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenGlWideCentre(benchmark::State& state) {
  SDL_Window* win = bench_gl_window("kestrom wide bench");
  gr_set_backend(GR_BACKEND_OPENGL);
  gr_set_scale(1);
  gpu_init();
  fill_textures();
  if (!win || !gl_renderer_init_context(win)) {
    state.SkipWithError("no OpenGL 3.3 context");
  } else {
    gl_renderer_set_wide_fast(1);
    alternate(state, true);
    gl_renderer_shutdown();
  }
  gr_set_backend(GR_BACKEND_SOFTWARE);
  if (win) SDL_DestroyWindow(win);
  SDL_Quit();
}
BENCHMARK(BM_OpenGlWideCentre)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
