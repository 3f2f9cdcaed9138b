// One launcher frame (new frame, draw, render, present) on the mods view's
// features page, whose list is rebuilt from the provider every frame, and on
// its installed-packages page, against the dashboard frame of the same run.
// The provider is the mod runtime's own, over a store of 40 packages holding
// 300 features written to a temporary folder. The kinds take turns frame by
// frame, 1,000 frames each; medians, 99th percentiles and the ratios of the
// medians to the dashboard's are reported as counters. Run under xvfb-run
// (Mesa); without a display the benchmark reports an error.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/launcher_bench_frame.h"
#include "bench/percentile.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_loop.h"
#include "mods/mod_runtime.h"
#include "tests/launcher/live_launcher.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 1000;
constexpr int kWarmup = 60;
constexpr int kPackages = 40;
constexpr int kFeatureTotal = 300;

enum FrameKind { kDashboard, kFeatureList, kPackageList, kKinds };

// packages/<id>/1.0.0/manifest.toml for 40 packages, the 300 features dealt
// out in turn, spread over four groups, each with an author and an option.
bool write_store(const fs::path& root) {
  std::vector<std::string> bodies(kPackages);
  for (int f = 0; f < kFeatureTotal; ++f) {
    static const char* const kGroups[] = {"Video", "Audio", "Gameplay", ""};
    bodies[static_cast<size_t>(f % kPackages)] +=
        "[[feature]]\nid = \"feature" + std::to_string(f) + "\"\nname = \"Feature number " + std::to_string(f) +
        "\"\ngroup = \"" + kGroups[f % 4] + "\"\ndescription = \"Changes something about the game, number " +
        std::to_string(f) + ".\"\ndefault_enabled = " + (f % 3 == 0 ? "true" : "false") + "\n";
  }
  for (int p = 0; p < kPackages; ++p) {
    const std::string id = "package" + std::to_string(p);
    const fs::path folder = root / "packages" / id / "1.0.0";
    fs::create_directories(folder);
    std::ofstream out(folder / "manifest.toml");
    out << "format_version = 5\nid = \"" << id << "\"\nversion = \"1.0.0\"\nname = \"Package " << p
        << "\"\nauthor = \"Ann Lee\"\n[[target]]\ngame_id = \"GAME\"\n"
        << bodies[static_cast<size_t>(p)];
    if (!out) return false;
  }
  return true;
}

void BM_LauncherModsFrame(benchmark::State& state) {
  char folder[] = "/tmp/kestrom_mods_bench_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path root = fs::path(folder) / "mods";
  std::string error;
  if (!write_store(root) ||
      !KestromV4::mod_runtime_initialize(root, "GAME", 0x80010000u, fs::path(folder) / "main.exe", &error)) {
    fs::remove_all(folder);
    state.SkipWithError(("the store could not be set up: " + error).c_str());
    return;
  }
  LiveLauncher ui;
  if (!ui.open()) {
    fs::remove_all(folder);
    state.SkipWithError("no launcher window (run under xvfb-run)");
    return;
  }
  auto& [window, model, theme, run] = ui;
  ui.sync_fonts();

  const auto frame_ms = [&](FrameKind kind) {
    return launcher_bench_frame_ms(&window, theme, [&] {
      model->view = kind == kDashboard ? LAUNCHER_VIEW_DASHBOARD : LAUNCHER_VIEW_MODS;
      model->mods_tab = kind == kPackageList ? 1 : 0;
      draw_ui(model.get(), theme, window.window_w);
    });
  };
  std::vector<double> times[kKinds];
  for (auto _ : state) {
    for (auto& t : times) t.clear();
    for (int i = 0; i < kWarmup; ++i)
      for (int k = 0; k < kKinds; ++k) frame_ms(static_cast<FrameKind>(k));
    for (int i = 0; i < kFrames; ++i)
      for (int k = 0; k < kKinds; ++k) times[k].push_back(frame_ms(static_cast<FrameKind>(k)));
  }
  const char* names[kKinds] = {"dashboard", "mods_features", "mods_packages"};
  double median[kKinds];
  for (int k = 0; k < kKinds; ++k) {
    median[k] = bench_percentile(times[k], 0.5);
    state.counters[std::string(names[k]) + "_median_ms"] = median[k];
    state.counters[std::string(names[k]) + "_p99_ms"] = bench_percentile(times[k], 0.99);
  }
  state.counters["mods_features_ratio"] = median[kFeatureList] / median[kDashboard];
  state.counters["mods_packages_ratio"] = median[kPackageList] / median[kDashboard];
  state.counters["mods_features_p99_ratio"] =
      bench_percentile(times[kFeatureList], 0.99) / bench_percentile(times[kDashboard], 0.99);
  state.counters["features_listed"] = model->mod_provider->feature_count(model->mod_provider->context);
  ui.finish();
  fs::remove_all(folder);
}
BENCHMARK(BM_LauncherModsFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
