// The OpenGL presenter on Mesa's software OpenGL under Xvfb: a VRAM present
// of a 320 x 240 display into a 640 x 480 window (drawn, held, swapped)
// beside the same present skipped as unchanged, and a 640 x 480 screenshot.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <string>

#include "gpu/gpu.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_gl_present.h"
#include "gpu/gpu_render.h"
#include "host/present_shot.h"

namespace {

SDL_Window* s_bench_win = nullptr;

bool open_gl(benchmark::State& state) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no video driver");
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  s_bench_win = SDL_CreateWindow("kestrom present bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL);
  gr_set_backend(GR_BACKEND_OPENGL);
  gr_set_scale(1);
  gpu_init();
  if (!s_bench_win || !gl_renderer_init_context(s_bench_win)) {
    state.SkipWithError("no OpenGL 3.3 context");
    return false;
  }
  gl_renderer_set_swap_interval(0);
  g_gl_present_host.shot_take = present_shot_take;
  g_gl_present_host.shot_done = present_shot_done;
  gr_fill_rect(0, 0, 320, 240, 0x1234);
  return true;
}

void close_gl() {
  gl_renderer_shutdown();
  gr_set_backend(GR_BACKEND_SOFTWARE);
  if (s_bench_win) SDL_DestroyWindow(s_bench_win);
  s_bench_win = nullptr;
  SDL_Quit();
}

void BM_PresentVramDrawn(benchmark::State& state) {
  if (!open_gl(state)) return;
  for (auto _ : state) {
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    glFinish();
  }
  close_gl();
}
BENCHMARK(BM_PresentVramDrawn)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PresentVramSkipped(benchmark::State& state) {
  if (!open_gl(state)) return;
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  for (auto _ : state) gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  close_gl();
}
BENCHMARK(BM_PresentVramSkipped)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PresentWithScreenshot(benchmark::State& state) {
  if (!open_gl(state)) return;
  const std::string path = "/tmp/kestrom_present_bench.png";
  for (auto _ : state) {
    present_shot_request(path.c_str());
    gl_renderer_present_blank();
  }
  std::remove(path.c_str());
  close_gl();
}
BENCHMARK(BM_PresentWithScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
