// The launcher's idle frame as the launcher draws it: its own frame loop
// (events, metrics, polling the controllers and following them in the PS1
// pad profiles, the background job, the dashboard views drawn, rendered and
// presented) over start-up's PlayStation model whose two players use
// controllers, with eight SDL virtual controllers attached and the scripted
// driver idle. The loop's wait for an event is not part of the frame: an
// empty user event is queued before each one. Reports the median and the
// 99th percentile of the wall time of 2,000 frames, and of this thread's CPU
// time in them (with the median CPU time of all threads, the rasterizer's
// included). Run under xvfb-run (Mesa); without a display the benchmark
// reports an error.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/percentile.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model_players.h"
#include "tests/launcher/live_launcher.h"

namespace {

constexpr int kFrames = 2000;
constexpr int kWarmup = 60;

double cpu_clock_ms(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One frame of the launcher's loop; *cpu_ms receives this thread's CPU time
// in it, *all_cpu_ms that of every thread (the rasterizer's included).
double frame_ms(LiveLauncher& ui, double* cpu_ms, double* all_cpu_ms) {
  SDL_Event wake{};
  wake.type = SDL_USEREVENT;
  SDL_PushEvent(&wake);
  const double cpu_start = cpu_clock_ms(CLOCK_THREAD_CPUTIME_ID);
  const double all_start = cpu_clock_ms(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = std::chrono::steady_clock::now();
  ui.frame();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  *cpu_ms = cpu_clock_ms(CLOCK_THREAD_CPUTIME_ID) - cpu_start;
  *all_cpu_ms = cpu_clock_ms(CLOCK_PROCESS_CPUTIME_ID) - all_start;
  return ms;
}

void BM_LauncherIdleFrame(benchmark::State& state) {
  LiveLauncher ui;
  // The binding files live in a scratch folder (the pad sync records new controllers there).
  char dir[] = "/tmp/kestrom-launcher-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  if (!ui.open()) {
    state.SkipWithError("no launcher window (run under xvfb-run)");
    return;
  }
  // The program's fonts and brand mark from the build's asset folder.
  const std::string assets = KESTROM_ASSET_DIR;
  ui.run.fonts = {assets + "/fonts/LatoLatin-Regular.ttf", "", assets + "/fonts/NotoSansSymbols2-Regular.ttf", ""};
  if (!g_brand.id) g_brand = launcher_texture_load((assets + "/img/brand_psx.tga").c_str());
  SDL_GL_SetSwapInterval(0);
  for (int i = 0; i < 8; ++i) SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
  const std::string config = std::string(dir) + "/config.ini";
  const std::string keybinds = std::string(dir) + "/keybinds.ini";
  launcher_binds_load(ui.model.get(), config.c_str(), keybinds.c_str());
  for (int p = 0; p < 2; ++p) ui.model->settings.source[p] = LAUNCHER_SOURCE_GAMEPAD;
  ui.model->view = LAUNCHER_VIEW_DASHBOARD;

  std::vector<double> times, cpu, all_cpu;
  double cpu_ms = 0, all_cpu_ms = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWarmup; ++i) frame_ms(ui, &cpu_ms, &all_cpu_ms);
    for (int i = 0; i < kFrames; ++i) {
      times.push_back(frame_ms(ui, &cpu_ms, &all_cpu_ms));
      cpu.push_back(cpu_ms);
      all_cpu.push_back(all_cpu_ms);
    }
  }
  int gamepad_players = 0;
  for (int p = 0; p < 2; ++p)
    gamepad_players += ui.model->settings.source[p] == LAUNCHER_SOURCE_GAMEPAD && ui.model->settings.pad_guid[p][0];
  state.counters["gamepad_players"] = gamepad_players;
  state.counters["dashboard"] = ui.model->view == LAUNCHER_VIEW_DASHBOARD;
  state.counters["median_ms"] = bench_percentile(times, 0.5);
  state.counters["p99_ms"] = bench_percentile(times, 0.99);
  // The main thread's own CPU time, which a loaded machine's preemption does not inflate.
  state.counters["cpu_median_ms"] = bench_percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = bench_percentile(cpu, 0.99);
  state.counters["all_threads_cpu_median_ms"] = bench_percentile(all_cpu, 0.5);
  ui.finish();
  while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LauncherIdleFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
