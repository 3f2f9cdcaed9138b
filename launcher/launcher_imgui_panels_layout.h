#pragma once
// Which panels the dashboard and the settings page show and where, worked out
// from the model before anything is drawn.
#include "launcher/launcher_model.h"
#include "launcher/launcher_panel_registry.h"

// The dashboard switches to two columns from this window width on.
inline constexpr int kDashboardWideFrom = 820;

enum DashboardArrangement {
  kDashStacked = 0,    // narrow window: one column
  kDashWideSave = 1,   // two columns, the save panel under the controller panel
  kDashWideTpak = 2,   // two columns of content height, Transfer Pak below
  kDashWideFill = 3,   // two columns filling the page
};

struct DashboardPlan {
  DashboardArrangement arrangement;
  const LauncherPanel* game;
  const LauncherPanel* controller;
  const LauncherPanel* identity;
  const LauncherPanel* save;
  const LauncherPanel* tpak;
  // 3 or more visible players: the controller panel scrolls in a child of its
  // own above the save panel, which fills the height left.
  bool controller_child;
};

// False (nothing to draw) when the profile lists no dashboard panels.
bool dashboard_plan(LauncherModel* model, int window_w, DashboardPlan* plan);

struct SettingsPlan {
  const LauncherPanel* video;
  bool video_content_h;  // the game offers an optional display setting
  const LauncherPanel* audio;
  bool audio_content_h;  // the game offers an optional audio setting
  // Panels of the right-hand column after audio, in list order.
  const LauncherPanel* right[16];
  int right_count;
  // The hotkeys panel when it spans the page below both columns.
  const LauncherPanel* full_width;
};

void settings_plan(LauncherModel* model, SettingsPlan* plan);

// The model's display and audio option offers.
bool launcher_display_options_offered(const LauncherModel* model);
bool launcher_audio_options_offered(const LauncherModel* model);
