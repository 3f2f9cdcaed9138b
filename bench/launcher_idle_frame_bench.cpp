// The launcher's per-frame work apart from the views and the buffer swap,
// with eight SDL virtual controllers attached and the scripted driver idle:
// draining events, refreshing the metrics, polling the controllers and
// following them in the PS1 pad profiles, polling the background job,
// clearing the frame and the driver's step. Reports the median and the 99th
// percentile of 2,000 frames, and of 2,000 frames whose clear is waited for
// (glFinish) inside the timed part. Run under xvfb-run
// (Mesa); without a display the benchmark reports an error.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/percentile.h"
#include "host/launcher_callbacks.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_psx_pads.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_model_jobs.h"
#include "launcher/launcher_theme.h"

namespace {

constexpr int kFrames = 2000;
constexpr int kWarmup = 60;


// finish: wait for the clear to be rasterized inside the timed part (with
// Mesa's software rasterizer that is CPU work the swap would otherwise do).
double thread_cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The frame's wall-clock time; *cpu_ms receives this thread's CPU time in it.
double frame_ms(LauncherPlatformWindow* window, LauncherModel* model, const LauncherTheme& theme,
                LauncherGamepadInfo* pads, bool finish, double* cpu_ms) {
  const double cpu_start = thread_cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  SDL_Event event;
  while (SDL_PollEvent(&event))
    if (event.type == SDL_QUIT) window->quit_requested = 1;
  launcher_platform_refresh_metrics(window);
  const int count = launcher_input_poll(pads, 8, model->gyro_offered);
  launcher_binds_sync_psx_pad_sources(model, pads, count);
  launcher_model_poll_prepare_disc(model);
  glViewport(0, 0, window->drawable_w, window->drawable_h);
  glClearColor(theme.bg.r, theme.bg.g, theme.bg.b, theme.bg.a);
  glClear(GL_COLOR_BUFFER_BIT);
  launcher_debug_step(window, model);
  if (finish) glFinish();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  *cpu_ms = thread_cpu_ms() - cpu_start;
  launcher_platform_present(window);
  return ms;
}

void BM_LauncherIdleFrame(benchmark::State& state) {
  LauncherPlatformWindow window{};
  if (!launcher_platform_open(&window, "Launcher idle frame bench", 1100, 880)) {
    state.SkipWithError("no launcher window (run under xvfb-run)");
    return;
  }
  SDL_GL_SetSwapInterval(0);
  for (int i = 0; i < 8; ++i) SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
  CorvaneLauncherCGameInfo info{};
  qo_fill_psx_launcher_game_info(&info, "Bench Game", "NTSC-U", 2, false, false, false, 0, nullptr, 0);
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &info, nullptr);
  // The binding files live in a scratch folder (the pad sync records new controllers there).
  char dir[] = "/tmp/kestrom-launcher-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string config = std::string(dir) + "/config.ini";
  const std::string keybinds = std::string(dir) + "/keybinds.ini";
  launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
  LauncherTheme theme{};
  launcher_theme_for_system("psx", &theme);
  launcher_debug_init();  // ZUR_SCRIPT unset: the driver stays idle

  LauncherGamepadInfo pads[8];
  // The two kinds take turns frame by frame so that machine load hits them alike.
  std::vector<double> times[2];
  std::vector<double> cpu;
  int listed = 0;
  double cpu_ms = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWarmup; ++i) frame_ms(&window, model.get(), theme, pads, i & 1, &cpu_ms);
    for (int i = 0; i < 2 * kFrames; ++i) {
      times[i & 1].push_back(frame_ms(&window, model.get(), theme, pads, i & 1, &cpu_ms));
      if (!(i & 1)) cpu.push_back(cpu_ms);
    }
    listed = launcher_input_poll(pads, 8, 0);
  }
  state.counters["controllers"] = listed;
  state.counters["median_ms"] = bench_percentile(times[0], 0.5);
  state.counters["p99_ms"] = bench_percentile(times[0], 0.99);
  // The main thread's own CPU time, which a loaded machine's preemption does not inflate.
  state.counters["cpu_median_ms"] = bench_percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = bench_percentile(cpu, 0.99);
  state.counters["finished_median_ms"] = bench_percentile(times[1], 0.5);
  state.counters["finished_p99_ms"] = bench_percentile(times[1], 0.99);
  launcher_input_shutdown();
  while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  launcher_platform_close(&window);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LauncherIdleFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
