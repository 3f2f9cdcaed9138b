// A GP0 stream of textured triangles through the OpenGL renderer (Mesa's
// software OpenGL under Xvfb on this machine) at internal scales 1 and 4,
// beside the software renderer, in primitives per second. Each iteration
// writes one frame of 1,000 4-bit textured triangles (32 x 32 pixels, four
// texture pages) of one class: opaque (0), semi-transparent in mode 1 (1),
// opaque under mask checking (2), semi-transparent in mode 2 (3); for
// OpenGL it then draws the batches and waits for them. The palettes carry
// no mask bit (texels 0) or carry it on every other entry (texels 1), as a
// semi-transparent texture does. OpenGL runs with the program that blends
// and tests the mask bit itself where Mesa offers it (fetch 1) or with
// fixed-function blending and the stencil test alone (fetch 0). The counter
// "draws" is the renderer's draw calls per frame. Interleave repetitions
// (--benchmark_enable_random_interleaving=true) to compare runs on a busy
// machine.
//
// BM_SoftwarePrimitives and BM_OpenGlPrimitives time one frame of 1,000
// primitives of each class of gpu_gl_prim_classes.h at 1x (OpenGL with and
// without the fetching programs), so that the two renderers can be compared
// class by class in one run; "draws" is again the renderer's own count.
// BM_OpenGlFrameFloor times a frame of the state words alone and of one
// primitive of each class: the fixed cost of a frame.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <random>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_render.h"
#include "gl_bench_window.h"
#include "gpu_gl_prim_classes.h"

namespace {

std::vector<uint32_t> frame_words(int cls) {
  std::vector<uint32_t> w = {0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u,
                             cls == 2 ? 0xE6000002u : 0xE6000000u};
  const uint32_t op = (cls == 1 || cls == 3) ? 0x26808080u : 0x24808080u;
  const uint32_t semi = cls == 1 ? 1u : (cls == 3 ? 2u : 0u);
  std::mt19937 rng(11);
  for (int i = 0; i < kPrimsPerFrame; ++i) {
    // Drawn below the texture pages and above the palettes, so no texture
    // read waits for the drawing.
    const uint32_t x = 16 + rng() % 900, y = 256 + rng() % 184;
    const uint32_t page = 6 + (i & 3);  // 4-bit pages at columns 384..575
    const uint32_t clut = (480u << 6) | ((i & 7) << 0);
    w.insert(w.end(), {op, (y << 16) | x, (clut << 16) | 0x0000u, (y << 16) | (x + 32),
                       ((page | (semi << 5)) << 16) | 0x0020u, ((y + 32) << 16) | x, 0x2000u});
  }
  return w;
}

// One frame: the words, then for OpenGL the batches drawn and waited for.
void write_frame(bool gl, const std::vector<uint32_t>& words) {
  for (uint32_t w : words) gpu_write_gp0(w);
  if (gl) {
    gl_renderer_flush_cpu_uploads();
    glFinish();
  }
}

// Times frames after one untimed frame, in which Mesa compiles the program
// variants the frame's state needs.
void run_words(benchmark::State& state, bool gl, const std::vector<uint32_t>& words,
               int prims = kPrimsPerFrame) {
  write_frame(gl, words);
  GlDrawStats d0{};
  gl_renderer_draw_stats(&d0);
  for (auto _ : state) write_frame(gl, words);
  state.counters["prims/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * prims, benchmark::Counter::kIsRate);
  if (gl && state.iterations() > 0)
  {
    GlDrawStats d{};
    gl_renderer_draw_stats(&d);
    state.counters["draws"] =
        static_cast<double>(d.draws - d0.draws) / static_cast<double>(state.iterations());
  }
}

void run_frames(benchmark::State& state, bool gl, int cls) { run_words(state, gl, frame_words(cls)); }

void BM_SoftwareTexturedTriangles(benchmark::State& state) {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gr_set_scale(1);
  gpu_init();
  prim_class_textures(vram, static_cast<int>(state.range(1)));
  run_frames(state, false, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_SoftwareTexturedTriangles)
    ->ArgNames({"class", "texels"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Frames of words through OpenGL at a scale, over the textures of
// prim_class_textures, with the fetching programs allowed or not.
void run_gl(benchmark::State& state, int scale, int mask_texels, int fetch,
            const std::vector<uint32_t>& words, int prims = kPrimsPerFrame) {
  SDL_Window* win = bench_gl_window("kestrom gl bench");
  gr_set_backend(GR_BACKEND_OPENGL);
  gr_set_scale(scale);
  gpu_init();
  prim_class_textures(vram, mask_texels);
  gl_prims_set_fetch(fetch);
  if (!win || !gl_renderer_init_context(win)) {
    state.SkipWithError("no OpenGL 3.3 context");
  } else {
    run_words(state, true, words, prims);
    // 0 where the fetch run fell back to the fixed-function program.
    state.counters["fetch_on"] = gl_prims_fetch_on() ? 1.0 : 0.0;
    gl_renderer_shutdown();
  }
  gl_prims_set_fetch(1);
  gr_set_backend(GR_BACKEND_SOFTWARE);
  if (win) SDL_DestroyWindow(win);
  SDL_Quit();
}

void BM_OpenGlTexturedTriangles(benchmark::State& state) {
  run_gl(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(2)),
         static_cast<int>(state.range(3)), frame_words(static_cast<int>(state.range(1))));
}
BENCHMARK(BM_OpenGlTexturedTriangles)
    ->ArgNames({"scale", "class", "texels", "fetch"})
    ->ArgsProduct({{1, 4}, {0, 1, 2, 3}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SoftwarePrimitives(benchmark::State& state) {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gr_set_scale(1);
  gpu_init();
  prim_class_textures(vram, 0);
  const auto c = static_cast<PrimClass>(state.range(0));
  state.SetLabel(prim_class_name(c));
  run_words(state, false, prim_class_frame(c));
}
BENCHMARK(BM_SoftwarePrimitives)
    ->ArgNames({"class"})
    ->DenseRange(0, kPrimClassCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OpenGlPrimitives(benchmark::State& state) {
  const auto c = static_cast<PrimClass>(state.range(0));
  state.SetLabel(prim_class_name(c));
  run_gl(state, 1, 0, static_cast<int>(state.range(1)), prim_class_frame(c));
}
BENCHMARK(BM_OpenGlPrimitives)
    ->ArgNames({"class", "fetch"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, kPrimClassCount - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The fixed cost of an OpenGL frame: the state words and no primitive, or
// one primitive of a class, drawn and waited for.
void BM_OpenGlFrameFloor(benchmark::State& state) {
  const auto c = static_cast<PrimClass>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  state.SetLabel(count ? prim_class_name(c) : "state words only");
  run_gl(state, 1, 0, static_cast<int>(state.range(2)), prim_class_frame(c, count), count);
}
BENCHMARK(BM_OpenGlFrameFloor)
    ->ArgNames({"class", "prims", "fetch"})
    ->Args({0, 0, 1})
    ->ArgsProduct({benchmark::CreateDenseRange(0, kPrimClassCount - 1, 1), {1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
