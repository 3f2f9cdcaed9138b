#pragma once
// Where the launcher's own frame loop draws the buttons a scripted run
// clicks, so that a script follows the layout instead of fixed positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_debug.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/live_launcher.h"

// A script's "X,Y" for the middle of a drawn text.
inline std::string drawn_centre(const DrawnText& t) {
  return std::to_string(static_cast<int>((t.min.x + t.max.x) * 0.5f)) + "," +
         std::to_string(static_cast<int>(t.centre_y()));
}

// The "X,Y" of "Browse For Disc" on the dashboard over start-up's PlayStation
// game and settings, in the 1100 x 880 window a 1920 x 1080 usable area
// gives the launcher; empty without a window (a failure when not drawn).
inline std::string launcher_disc_button_centre(const CorvaneLauncherCSettings* settings) {
  // A script an earlier window of this process left unfinished stops here.
  launcher_debug_rewind();
  HostWindowEnv env(nullptr);
  LiveLauncher live(settings);
  if (!live.open()) return "";
  launcher_model_set_view(live.model.get(), LAUNCHER_VIEW_DASHBOARD);
  std::vector<DrawnText> texts;
  for (int i = 0; i < 20 && live.frame(); ++i) texts = imgui_drawn_texts();
  live.finish();
  const DrawnText* browse = imgui_find_drawn(texts, "Browse For Disc");
  if (!browse) {
    ADD_FAILURE() << "\"Browse For Disc\" was not drawn";
    return "";
  }
  return drawn_centre(*browse);
}
