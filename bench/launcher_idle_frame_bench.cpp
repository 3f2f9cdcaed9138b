// The launcher's idle frame as the launcher draws it: its own frame loop
// (events, metrics, polling the controllers and following them in the PS1
// pad profiles, the background job, the dashboard views drawn, and rendered
// and presented when the picture changed) over start-up's PlayStation model
// whose two players use controllers, with eight SDL virtual controllers
// attached, the program's fonts and artwork found beside the benchmark as
// the program finds its own, and the scripted driver idle. The loop's wait
// for an event is not part of the frame: an empty user event is queued
// before each idle frame. Every other frame is a full redraw, forced as the
// window system forces one (a window exposed), so that machine load hits
// both kinds alike. Reports the median and the 99th percentile of the wall
// time of 2,000 frames of each kind, and of this thread's CPU time in them
// (with the median CPU time of all threads, the rasterizer's included), and
// how many idle frames were rendered. Run under xvfb-run (Mesa); without a
// display the benchmark reports an error.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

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

struct FrameTimes {
  std::vector<double> wall, cpu, all_cpu;
  int rendered = 0;
};

// One frame of the launcher's loop after `wake` is queued.
void time_frame(LiveLauncher& ui, const SDL_Event& wake, FrameTimes* times) {
  SDL_Event event = wake;
  SDL_PushEvent(&event);
  const int redraws = ui.run.redraws;
  const double cpu_start = cpu_clock_ms(CLOCK_THREAD_CPUTIME_ID);
  const double all_start = cpu_clock_ms(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = std::chrono::steady_clock::now();
  ui.frame();
  times->wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  times->cpu.push_back(cpu_clock_ms(CLOCK_THREAD_CPUTIME_ID) - cpu_start);
  times->all_cpu.push_back(cpu_clock_ms(CLOCK_PROCESS_CPUTIME_ID) - all_start);
  times->rendered += ui.run.redraws != redraws;
}

void report(benchmark::State& state, const std::string& prefix, const FrameTimes& times) {
  state.counters[prefix + "median_ms"] = bench_percentile(times.wall, 0.5);
  state.counters[prefix + "p99_ms"] = bench_percentile(times.wall, 0.99);
  // The main thread's own CPU time, which a loaded machine's preemption does not inflate.
  state.counters[prefix + "cpu_median_ms"] = bench_percentile(times.cpu, 0.5);
  state.counters[prefix + "cpu_p99_ms"] = bench_percentile(times.cpu, 0.99);
  state.counters[prefix + "all_threads_cpu_median_ms"] = bench_percentile(times.all_cpu, 0.5);
  state.counters[prefix + "rendered"] = times.rendered;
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
  if (!g_brand.id || !g_pad.id) {
    state.SkipWithError("the launcher's artwork is not beside the benchmark");
    return;
  }
  SDL_GL_SetSwapInterval(0);
  for (int i = 0; i < 8; ++i) SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
  const std::string config = std::string(dir) + "/config.ini";
  const std::string keybinds = std::string(dir) + "/keybinds.ini";
  launcher_binds_load(ui.model.get(), config.c_str(), keybinds.c_str());
  for (int p = 0; p < 2; ++p) ui.model->settings.source[p] = LAUNCHER_SOURCE_GAMEPAD;
  ui.model->view = LAUNCHER_VIEW_DASHBOARD;

  SDL_Event idle{};
  idle.type = SDL_USEREVENT;
  SDL_Event exposed{};
  exposed.type = SDL_WINDOWEVENT;
  exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
  exposed.window.windowID = SDL_GetWindowID(ui.window.window);
  FrameTimes idle_times, redraw_times, warmup;
  for (auto _ : state) {
    for (int i = 0; i < kWarmup; ++i) time_frame(ui, idle, &warmup);
    for (int i = 0; i < kFrames; ++i) {
      time_frame(ui, idle, &idle_times);
      time_frame(ui, exposed, &redraw_times);
    }
  }
  int gamepad_players = 0;
  for (int p = 0; p < 2; ++p)
    gamepad_players += ui.model->settings.source[p] == LAUNCHER_SOURCE_GAMEPAD && ui.model->settings.pad_guid[p][0];
  state.counters["gamepad_players"] = gamepad_players;
  state.counters["dashboard"] = ui.model->view == LAUNCHER_VIEW_DASHBOARD;
  // Main face and the merged symbols: the program's font files, not Dear ImGui's own.
  state.counters["font_faces"] = ImGui::GetIO().Fonts->ConfigData.Size;
  report(state, "", idle_times);
  report(state, "redraw_", redraw_times);
  ui.finish();
  while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LauncherIdleFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
