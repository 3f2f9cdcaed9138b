// The launcher's gamepad store over an input.ini that lists 20,000
// controllers (16 fit its table; the rest are kept as they stand): loading
// the file, and one rewrite of it (a profile renamed).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/psx_pad_binds.h"

namespace {

constexpr int kControllers = 20000;

struct Store {
  std::string dir, path;
  Store() {
    char name[] = "/tmp/kestrom-pad-profiles-bench-XXXXXX";
    if (mkdtemp(name)) dir = name;
    path = dir + "/input.ini";
    std::string text = "[controller]\nenabled = true\n\n[gamepads]\n";
    for (int i = 0; i < kControllers; ++i) text += guid(i) + " = Pad " + std::to_string(i) + "\n";
    for (int i = 0; i < kControllers; ++i)
      text += "\n[mapping." + guid(i) + "]\ndeadzone = 10\nname_custom = 0\nls_up = lefty-\ncross = a, b\n";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~Store() { std::filesystem::remove_all(dir); }
  static std::string guid(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "03000000%024x", i);
    return text;
  }
};

void BM_PadProfilesLoad(benchmark::State& state) {
  Store store;
  for (auto _ : state) cvn_psx_pad_binds_init(store.path.c_str());
  state.counters["controllers"] = kControllers;
}
BENCHMARK(BM_PadProfilesLoad)->Unit(benchmark::kMillisecond);

void BM_PadProfilesRewrite(benchmark::State& state) {
  Store store;
  cvn_psx_pad_binds_init(store.path.c_str());
  const std::string first = Store::guid(0);
  int n = 0;
  for (auto _ : state) {
    const std::string name = "Pad " + std::to_string(n++ & 1);
    cvn_psx_pad_binds_rename(store.path.c_str(), first.c_str(), name.c_str());
  }
}
BENCHMARK(BM_PadProfilesRewrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
