#pragma once
// Where the launcher's SDL events go: to Dear ImGui while no binding capture
// runs, otherwise to the capture in progress (key, pad, raw controller field,
// assist shortcut, hotkey or camera bind), which takes the input it waits
// for and drops everything else. Main thread only.
#include <SDL2/SDL.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl2.h"

// The d-pad buttons SDL reports for the pad inputs 0..3 (up, down, left,
// right): the only buttons those inputs accept in a PS1 pad capture.
extern const int kExpect[4];

// Routes one event; true when the caller hands it to Dear ImGui. A quit
// event always sets the window's quit request.
bool launcher_imgui_route_event(LauncherPlatformWindow* window, LauncherModel* model, const SDL_Event& event);
// Once a frame after the controller poll: ends a pad capture's wait for
// release when the pad is at rest, and binds a d-pad direction held on the
// player's pad (PS1 profile, inputs 0..3).
void launcher_imgui_capture_held_dpad(LauncherModel* model);

// The window rectangle of the button a running capture belongs to, set by
// the view each frame it draws that button. A mouse click outside it cancels
// the capture; a click on it may bind a mouse button.
void launcher_imgui_set_capture_target(float x0, float y0, float x1, float y1);

// Whether a controller button was pressed outside any capture since the
// run began (gamepad navigation is switched on from then).
bool launcher_imgui_pad_nav_armed();
void launcher_imgui_reset_pad_nav();
