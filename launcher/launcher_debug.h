#pragma once
// The scripted driver: ZUR_SCRIPT, a list of commands separated by ';', run
// one a frame to drive the launcher without a person (views, players,
// captures, window size, clicks, keys, waits, screenshots, quit), and the
// PNG screenshot of the frame just drawn. Main thread only.
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl2.h"

// Reads ZUR_SCRIPT once the frame loop has loaded its textures.
void launcher_debug_init(void);
// Runs at most one command; once a frame, after drawing, before presenting.
void launcher_debug_step(LauncherPlatformWindow* window, LauncherModel* model);
uint8_t launcher_debug_active(void);
// Forgets the script and starts over at its first command (the driver
// otherwise continues where an earlier launcher run of the process stopped).
void launcher_debug_rewind(void);
// Writes the current read buffer's bottom-left width x height pixels as an
// RGB PNG, top row first. 1 written, 0 otherwise.
int launcher_capture_png(const char* path, int width, int height);
