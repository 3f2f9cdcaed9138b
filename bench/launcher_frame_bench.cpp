// One launcher frame (new frame, draw, render, present; no event wait) on the
// dashboard and on the settings page, against an empty frame of the same
// loop, and the frame's full-window background alone (with a software
// rasterizer most of a frame's cost). The kinds take turns frame by frame,
// 1,000 frames each, so that machine load hits them alike; medians, 99th
// percentiles and the ratios of the medians to the empty frame are reported
// as counters. Run under
// xvfb-run (Mesa); without a display the benchmark reports an error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/launcher_bench_frame.h"
#include "bench/percentile.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_loop.h"
#include "tests/launcher/live_launcher.h"

namespace {

constexpr int kFrames = 1000;
constexpr int kWarmup = 60;

enum FrameKind { kEmpty, kBackground, kDashboard, kSettings, kKinds };

double frame_ms(LauncherPlatformWindow* window, LauncherModel* model, const LauncherTheme& theme, FrameKind kind) {
  return launcher_bench_frame_ms(window, theme, [&] {
    if (kind == kBackground) {
      draw_frame_background(theme);
    } else if (kind != kEmpty) {
      model->view = kind == kDashboard ? LAUNCHER_VIEW_DASHBOARD : LAUNCHER_VIEW_SETTINGS;
      draw_ui(model, theme, window->window_w);
    }
  });
}

std::string asset_path(const char* name) { return std::string(KESTROM_ASSET_DIR) + "/" + name; }

void BM_LauncherFrame(benchmark::State& state) {
  LiveLauncher ui;
  if (!ui.open()) {
    state.SkipWithError("no launcher window (run under xvfb-run)");
    return;
  }
  auto& [window, model, theme, run] = ui;
  // The program's fonts and brand mark from the build's asset folder.
  run.fonts = {asset_path("fonts/LatoLatin-Regular.ttf"), "", asset_path("fonts/NotoSansSymbols2-Regular.ttf"), ""};
  if (!g_brand.id) g_brand = launcher_texture_load(asset_path("img/brand_psx.tga").c_str());
  ui.sync_fonts();

  std::vector<double> times[kKinds];
  for (auto _ : state) {
    for (auto& t : times) t.clear();
    for (int i = 0; i < kWarmup; ++i)
      for (int k = 0; k < kKinds; ++k) frame_ms(&window, model.get(), theme, static_cast<FrameKind>(k));
    for (int i = 0; i < kFrames; ++i)
      for (int k = 0; k < kKinds; ++k)
        times[k].push_back(frame_ms(&window, model.get(), theme, static_cast<FrameKind>(k)));
  }
  const char* names[kKinds] = {"empty", "background", "dashboard", "settings"};
  double median[kKinds];
  for (int k = 0; k < kKinds; ++k) {
    median[k] = bench_percentile(times[k], 0.5);
    state.counters[std::string(names[k]) + "_median_ms"] = median[k];
    state.counters[std::string(names[k]) + "_p99_ms"] = bench_percentile(times[k], 0.99);
  }
  state.counters["background_ratio"] = median[kBackground] / median[kEmpty];
  state.counters["dashboard_ratio"] = median[kDashboard] / median[kEmpty];
  state.counters["settings_ratio"] = median[kSettings] / median[kEmpty];
  ui.finish();
}
BENCHMARK(BM_LauncherFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
