#pragma once
// The launcher's Dear ImGui interface: the frame loop (launcher_backend_run,
// declared in launcher_backend.h) and the state it shares with the views.
// Everything here lives on the main thread and is reset by each run.
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"

// The theme of the running launcher; widgets without a theme argument read it.
extern const LauncherTheme* g_th;

// Launcher images (id 0 = not loaded; the views then draw a placeholder of
// the same size).
extern LauncherTexture g_boxart;
extern LauncherTexture g_pad;
extern LauncherTexture g_pad_analog;
extern LauncherTexture g_pad_digital;
extern LauncherTexture g_brand;
extern LauncherTexture g_wordmark;
extern LauncherTexture g_memcard;
extern LauncherTexture g_verdict_ok;
extern LauncherTexture g_verdict_warn;
extern LauncherTexture g_verdict_bad;
extern LauncherTexture g_verdict_none;
extern LauncherTexture g_cart[5];  // Transfer Pak cartridges: empty, red, blue, yellow, green
extern LauncherTexture g_white;    // launcher_texture_white_texel, for the frame's background

// The controllers seen by the last poll of the frame loop.
extern LauncherGamepadInfo g_pads[8];
extern int g_pad_count;

// One whole launcher frame, between ImGui::NewFrame and ImGui::Render.
// window_w is the window's logical width.
void draw_ui(LauncherModel* model, const LauncherTheme& theme, int window_w);
