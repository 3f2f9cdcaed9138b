#pragma once
// The in-game settings menu drawn as a Dear ImGui window, for hosts that
// already run Dear ImGui: mouse and touch act on the same menu state as the
// menu's input events. Call once per ImGui frame between the host's
// NewFrame and Render while the menu is open.
#include "launcher/corvane_runtime_ui.h"

extern "C" void corvane_runtime_ui_render_imgui(CorvaneRuntimeUi* menu);
