#pragma once
// The launcher's own frame loop on a real window (run under xvfb-run) over
// start-up's PlayStation model, on the 1100 x 880 window a 1920 x 1080 usable
// area gives, driven one frame at a time.
#include <memory>

#include "launcher/launcher_imgui_loop.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/startup_model.h"

struct LiveLauncher {
  LauncherPlatformWindow window{};
  std::unique_ptr<LauncherModel> model;
  LauncherTheme theme{};
  LauncherImguiRun run;

  explicit LiveLauncher(const CorvaneLauncherCSettings* settings = nullptr, int players = 2)
      : model(launcher_startup_model(players, settings)) {}

  bool open() {
    if (!launcher_platform_open(&window, "Launcher frame", 1100, 880)) return false;
    launcher_theme_for_system("psx", &theme);
    launcher_imgui_start(&window, model.get(), &theme, &run);
    return true;
  }
  bool frame() { return launcher_imgui_frame(&window, model.get(), &theme, &run); }
  // Metrics and fonts brought up to date without a frame, for callers that
  // draw frames of their own.
  void sync_fonts() {
    launcher_platform_refresh_metrics(&window);
    launcher_imgui_sync_fonts(&run, window.ui_scale, theme);
  }
  int finish() {
    const int result = launcher_imgui_finish(&window, model.get(), &run);
    launcher_platform_close(&window);
    return result;
  }
};
