// The built-in file browser's frame over a folder of 5,000 files (it lists,
// filters and sorts the folder on every frame) against a bare listing and
// sort of the same folder and an empty frame of the same loop, taking turns
// frame by frame so that machine load hits them alike. Medians, 99th percentiles and the ratios of the browser
// frame to the bare listing are reported as counters. Run under xvfb-run
// (Mesa); without a display the benchmark reports an error.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/launcher_bench_frame.h"
#include "bench/percentile.h"
#include "launcher/launcher_imgui_loop.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_picker.h"
#include "tests/launcher/live_launcher.h"

namespace {

constexpr int kFiles = 5000;
constexpr int kFrames = 300;
constexpr int kWarmup = 20;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The browser's modal (or, for the empty frame, nothing) drawn, rendered and
// presented.
double browser_frame_ms(LauncherPlatformWindow* window, LauncherModel* model, const LauncherTheme& theme,
                        bool browser = true) {
  return launcher_bench_frame_ms(window, theme, [&] {
    if (browser) draw_builtin_rom_picker_modal(model, theme);
  });
}

double listing_ms(const char* folder, std::vector<PickerEntry>& entries) {
  const Clock::time_point start = Clock::now();
  builtin_picker_list(folder, entries);
  return ms_since(start);
}

// 5,000 files of three disc types and one other type, in a fresh folder.
std::string make_folder() {
  char name[] = "/tmp/kestrom-picker-bench-XXXXXX";
  if (!mkdtemp(name)) return "";
  const char* const ext[] = {".cue", ".bin", ".car", ".txt"};
  for (int i = 0; i < kFiles; ++i) {
    char file[96];
    std::snprintf(file, sizeof file, "%s/Game %05d%s", name, (i * 7919) % kFiles, ext[i % 4]);
    if (FILE* f = std::fopen(file, "wb")) std::fclose(f);
  }
  return name;
}

void BM_BuiltinPickerFrame(benchmark::State& state) {
  const std::string folder = make_folder();
  LiveLauncher ui(nullptr, 1);
  if (folder.empty() || !ui.open()) {
    state.SkipWithError("no temp folder or no launcher window (run under xvfb-run)");
    return;
  }
  auto& [window, model, theme, run] = ui;
  ui.sync_fonts();

  const char* const patterns[] = {"*.cue", "*.bin", "*.car"};
  open_builtin_file_picker(model.get(), kPickGameImage, "Select Disc", patterns, 3, "PlayStation disc", false);
  snprintf(g_rom_picker.folder, sizeof g_rom_picker.folder, "%s", folder.c_str());

  std::vector<double> frame, listing, empty;
  std::vector<PickerEntry> entries;
  size_t listed = 0;
  for (auto _ : state) {
    frame.clear();
    listing.clear();
    empty.clear();
    for (int i = 0; i < kWarmup; ++i) {
      browser_frame_ms(&window, model.get(), theme);
      listing_ms(folder.c_str(), entries);
    }
    for (int i = 0; i < kFrames; ++i) {
      frame.push_back(browser_frame_ms(&window, model.get(), theme));
      listing.push_back(listing_ms(folder.c_str(), entries));
      empty.push_back(browser_frame_ms(&window, model.get(), theme, false));
    }
    listed = entries.size();
  }
  const double frame_median = bench_percentile(frame, 0.5), frame_p99 = bench_percentile(frame, 0.99);
  const double list_median = bench_percentile(listing, 0.5), list_p99 = bench_percentile(listing, 0.99);
  state.counters["entries"] = static_cast<double>(listed);
  state.counters["frame_median_ms"] = frame_median;
  state.counters["frame_p99_ms"] = frame_p99;
  state.counters["listing_median_ms"] = list_median;
  state.counters["listing_p99_ms"] = list_p99;
  state.counters["empty_frame_median_ms"] = bench_percentile(empty, 0.5);
  state.counters["empty_frame_p99_ms"] = bench_percentile(empty, 0.99);
  state.counters["median_ratio"] = frame_median / list_median;
  state.counters["p99_ratio"] = frame_p99 / list_p99;
  g_rom_picker.open = false;
  ui.finish();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_BuiltinPickerFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
