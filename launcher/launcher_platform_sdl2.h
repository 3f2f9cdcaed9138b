#pragma once
// The launcher's platform layer: its window with an OpenGL 3.3 core context
// sized to the screen, the window and pixel metrics and the UI scale, the
// window icon, presenting, image files turned into RGBA pixels and OpenGL
// textures, and the text hook every visible launcher string passes through.
// The controller poll is in launcher_input.h, the boot timeline in
// launcher_boot_timing.h. Main thread only.
#include <SDL2/SDL.h>

#include <cstdint>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_input.h"

// The launcher's window; launcher_platform_open zeroes it whole first.
struct LauncherPlatformWindow {
  SDL_Window* window;        // null when closed
  SDL_GLContext gl_context;  // null when closed
  int32_t window_w;          // window coordinates (replaced under ZUR_FORCE_SCALE)
  int32_t window_h;
  int32_t drawable_w;  // pixels
  int32_t drawable_h;
  float ui_scale;          // factor for the UI's fonts and metrics
  uint8_t quit_requested;  // set by the frame loop on an SDL quit
};

// An OpenGL texture made from an image file; all zero when loading failed.
struct LauncherTexture {
  uint32_t id;
  int32_t width;
  int32_t height;
};

// Non-zero (the default) shuts SDL down when the window closes or fails to
// open; zero keeps SDL alive for the game.
void launcher_platform_set_quit_sdl(int quit_sdl);

// Starts SDL (video, game controller, sensor), creates the window (title null
// means "Launcher") fitted to the usable screen area and its OpenGL context.
// False, with a line on standard error, when any of that fails.
bool launcher_platform_open(LauncherPlatformWindow* window, const char* title, int width, int height);
// Any failure leaves the icon as it was.
void launcher_platform_set_icon(LauncherPlatformWindow* window, const char* path);
// Re-reads the window and drawable sizes and the UI scale.
void launcher_platform_refresh_metrics(LauncherPlatformWindow* window);
void launcher_platform_present(LauncherPlatformWindow* window);
void launcher_platform_close(LauncherPlatformWindow* window);

// The usable-area fitting of the window request (margin 64, floors 820 x
// 600); usable sizes of 0 or less leave the request as it is.
void launcher_platform_fit_request(int usable_w, int usable_h, int* width, int* height);

// The UI scale of a window: the drawable-to-window ratio, or, without a
// high-DPI back buffer, at least the display's horizontal DPI / 96 (a DPI of
// 0 or less is unknown).
float launcher_platform_scale_for(int window_w, int drawable_w, float display_hdpi);

// width x height pixels of R, G, B, A, top row first, or null (outputs
// untouched) when the file is missing, undecodable or empty. Free with
// launcher_image_free.
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(uint8_t* pixels);
// Every pixel whose largest channel difference from the first pixel's colour
// is at most tolerance (negative counts as 0) gets alpha 0.
void launcher_image_color_key(uint8_t* rgba, int width, int height, int tolerance);
LauncherTexture launcher_texture_load(const char* path);
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
// One opaque white texel, sampled without filtering: flat and vertex-coloured
// fills drawn with it cost a software rasterizer less than with the font
// atlas's white pixel.
LauncherTexture launcher_texture_white_texel(void);
// Deletes the texture and zeroes its id (the size stays); null is ignored.
void launcher_texture_free(LauncherTexture* texture);
// How many textures were uploaded or deleted so far: a frame drawn with the
// same texture names shows another picture after one (a name is reused).
uint32_t launcher_texture_changes(void);

// "en": the only UI language.
const char* launcher_i18n_language(void);
// The display text of a launcher string: the key itself, "" for null.
const char* launcher_i18n_text(const char* key);
