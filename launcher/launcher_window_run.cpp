/*
 * Runs one launcher session: open the window, build the model and theme, run the frame loop, close
 * the window, then hand the results back. The loop's result steers the hand-back: 1 and 3 commit
 * the settings and a path, anything else counts as quitting. The model lives only as long as the
 * run, so the relaunch path is copied into g_last_relaunch_exe for a later query.
 */
#include "launcher/launcher_window_run.h"

#include <cstdio>

#include "launcher/launcher_backend.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui_loop.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_model_media.h"

namespace {

// The rebuilt program to start instead of this one, after a run that returned 3.
char g_last_relaunch_exe[512];

}  // namespace

extern "C" int corvane_launcher_run_window(const char* title, CorvaneLauncherCSettings* settings,
                                           const CorvaneLauncherCGameInfo* game_info, void* /*reserved*/,
                                           const char* initial_path, char* out_path, size_t out_size) {
  // Cleared before anything can fail, so a path from an earlier run is not reported after this
  // one.
  g_last_relaunch_exe[0] = '\0';
  launcher_boot_timing_mark("cvn:run_window:enter");
  LauncherPlatformWindow window;
  if (!launcher_platform_open(&window, title ? title : "Launcher", 1100, 880)) return 2;
  launcher_platform_set_icon(&window, game_info ? game_info->icon_path : nullptr);

  LauncherModel model;
  launcher_model_init(&model, settings, game_info, initial_path);
  launcher_binds_load(&model, game_info ? game_info->config_path : nullptr,
                      game_info ? game_info->keybinds_path : nullptr);
  launcher_boot_timing_mark("cvn:model+binds_ready");
  LauncherTheme theme;
  launcher_theme_for_system(game_info ? game_info->system_tag : nullptr, &theme);

  const int result = launcher_backend_run(&window, &model, &theme);
  // The window can go first, since the hand-back works from the model alone.
  launcher_platform_close(&window);
  return launcher_window_run_finish(&model, result, settings, initial_path, out_path, out_size);
}

int launcher_window_run_finish(const LauncherModel* model, int result, CorvaneLauncherCSettings* settings,
                               const char* initial_path, char* out_path, size_t out_size) {
  // Quitting leaves settings and out_path untouched.
  if (result != 1 && result != 3) return 1;
  launcher_model_commit(model, settings);
  if (out_path && out_size > 0) {
    const char* path = launcher_model_effective_rom_path(model);
    if (!path || !*path) path = initial_path ? initial_path : "";
    std::snprintf(out_path, out_size, "%s", path);
  }
  if (result == 1) return 0;
  std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", model->relaunch_exe);
  return 3;
}

// The flag is inverted on the way: a non-zero preserve switches quitting SDL off.
extern "C" void corvane_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

extern "C" void corvane_launcher_set_close_check(int (*close_requested)(void)) {
  g_launcher_close_check = close_requested;
}

// The path is copied, not consumed, so asking again gives the same answer until the next run
// starts. A path longer than the buffer is cut.
extern "C" int corvane_launcher_relaunch_exe(char* buffer, size_t size) {
  if (!buffer || size == 0 || !g_last_relaunch_exe[0]) return 0;
  std::snprintf(buffer, size, "%s", g_last_relaunch_exe);
  return 1;
}
