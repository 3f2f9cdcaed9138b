#pragma once
// The scripted driver: ZUR_SCRIPT, a list of commands separated by ';', run
// one a frame to drive the launcher without a person (views, players,
// captures, window size, clicks, mouse wheel, keys, waits, screenshots,
// quit), and the PNG screenshot of the frame just drawn. Main thread only.
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl2.h"

// Reads ZUR_SCRIPT once the frame loop has loaded its textures.
void launcher_debug_init(void);
// Runs at most one command; once a frame, after drawing, before presenting.
void launcher_debug_step(LauncherPlatformWindow* window, LauncherModel* model);
uint8_t launcher_debug_active(void);
// Whether this frame's step takes a screenshot (the frame must then be
// rendered even when it shows what the last one showed).
bool launcher_debug_shot_due(void);
// Puts Dear ImGui's pointer where the last scripted click aimed; call after
// the SDL backend's new frame and before ImGui::NewFrame. The backend reads
// the pointer from the X server only while the window has the mouse or the
// input focus, and the server's pointer is shared with every other window on
// the display, so without this a click lands only when the window happens to
// hold the focus and no other client moved the pointer.
void launcher_debug_pointer_frame(void);
// Forgets the script and starts over at its first command (the driver
// otherwise continues where an earlier launcher run of the process stopped).
void launcher_debug_rewind(void);
// Writes the current read buffer's bottom-left width x height pixels as an
// RGB PNG, top row first. 1 written, 0 otherwise.
int launcher_capture_png(const char* path, int width, int height);
