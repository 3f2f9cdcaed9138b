#pragma once
// The pieces of the launcher's frame loop (launcher_backend_run runs them in
// order), so that a caller can drive it frame by frame.
#include "launcher/launcher_frame_record.h"
#include "launcher/launcher_imgui_setup.h"

// The loop's own state of one run.
struct LauncherImguiRun {
  LauncherFontPaths fonts;
  float built_scale;  // the UI scale the fonts were built for
  bool built;         // fonts built at least once
  bool presented;     // a frame was presented
  int frames;         // iterations counted against smoke_frames
  int smoke_frames;   // > 0: draw this many frames, then close (ZUR_SMOKE_FRAMES)
  bool force_scale;   // display size from the window record (ZUR_FORCE_SCALE > 1)
  bool nav_always;    // navigation cursor always shown (ZUR_NAV_ALWAYS=1...)
  int font_builds;
  LauncherFrameRecord shown;  // the last presented frame
  int redraws;                // frames rendered and presented
};

// Dear ImGui with its back ends on the open window, the images, the font
// paths, the scripted driver and the environment switches.
void launcher_imgui_start(LauncherPlatformWindow* window, LauncherModel* model, const LauncherTheme* theme,
                          LauncherImguiRun* run);
// One iteration: events, metrics, fonts, controllers, one drawn frame,
// rendered and presented unless it shows exactly what the last presented
// one shows and no window event asked for a repaint. False (nothing drawn)
// once the loop has to end.
bool launcher_imgui_frame(LauncherPlatformWindow* window, LauncherModel* model, const LauncherTheme* theme,
                          LauncherImguiRun* run);
// Rebuilds fonts and style when ui_scale differs from the last build (always
// the first time).
void launcher_imgui_sync_fonts(LauncherImguiRun* run, float ui_scale, const LauncherTheme& theme);
// Releases everything of the run and returns its result (2 for a closed
// window; PLAY first hands the PS1 players their controllers).
int launcher_imgui_finish(LauncherPlatformWindow* window, LauncherModel* model, LauncherImguiRun* run);

// The caller's close check (corvane_launcher_set_close_check), or null.
extern int (*g_launcher_close_check)(void);
