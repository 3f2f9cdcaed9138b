/*
 * Switches the launcher between views and turns view, button and hotkey indices into names.
 * Opening a player's configuration goes through the same view switch, so it too clears the netplay
 * page flag when it leaves that view. The three name lookups share one helper that checks the
 * index.
 */
#include "launcher/launcher_model.h"

namespace {

const char* const kViewNames[LAUNCHER_VIEW_COUNT] = {"Dashboard", "Settings", "Controller", "Netplay",
                                                     "Mods",      "Assist Tools", "Credits"};
const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
const char* const kHotkeyNames[16] = {"Fullscreen",        "Reset",         "Pause",           "Pause (dimmed)",
                                      "Fast-forward",      "Window bigger", "Window smaller",  "Volume up",
                                      "Volume down",       "FPS readout",   "Toggle renderer", "Solar level up",
                                      "Solar level down",  "Resume live solar", "Rewind",      "Save states menu"};

// N is deduced from the array, so the bound follows the table: for the 12 button names, -1 and 12
// both give "?".
template <int N>
const char* table_name(const char* const (&table)[N], int i) {
  return i >= 0 && i < N ? table[i] : "?";
}

}  // namespace

void launcher_model_set_view(LauncherModel* model, int view) {
  if (!model || view < 0 || view >= LAUNCHER_VIEW_COUNT) return;
  if (model->view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY) model->netplay_page_flag = 0;
  model->view = view;
}

void launcher_model_open_config(LauncherModel* model, int player) {
  if (!model) return;
  launcher_model_set_view(model, LAUNCHER_VIEW_CONTROLLER);
  // Player 9 becomes 7 and -3 becomes 0, which keeps the index inside the model's eight-player
  // arrays.
  model->selected_player = player < 0 ? 0 : player > 7 ? 7 : player;
}

const char* launcher_view_name(int i) { return table_name(kViewNames, i); }
const char* launcher_button_name(int i) { return table_name(kButtonNames, i); }
const char* launcher_hotkey_name(int i) { return table_name(kHotkeyNames, i); }
