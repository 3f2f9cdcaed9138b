/*
 * Opens, measures, presents and closes the launcher's SDL window and its OpenGL context. Opening
 * sets hints, starts SDL, fits the requested size to the screen, creates window and context, and
 * then takes the first metrics; a failure after SDL has started undoes the earlier steps. The
 * metrics refresh turns window size, drawable size and display DPI into the UI scale. Two
 * environment variables can replace the measured scale and screen area, and a single flag decides
 * whether closing or a failed window also shuts SDL down.
 */
#include "launcher/launcher_platform_sdl2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Read when the window closes or its creation fails, so a caller that wants SDL to stay up has to
// clear it before then.
bool s_quit_sdl = true;

// A forced UI scale from ZUR_FORCE_SCALE: 1 < f <= 4, else 0.
float forced_scale() {
  const char* text = std::getenv("ZUR_FORCE_SCALE");
  if (!text || !*text) return 0.0f;
  // atof gives 0 for text that is not a number, which the range test turns into "not forced". A
  // value of exactly 1 also counts as not forced.
  const float f = static_cast<float>(std::atof(text));
  return f > 1.0f && f <= 4.0f ? f : 0.0f;
}

// The screen area the window should fit in, ZUR_FORCE_USABLE_BOUNDS first.
bool usable_area(int* w, int* h) {
  const char* text = std::getenv("ZUR_FORCE_USABLE_BOUNDS");
  // Both numbers must parse and be positive: "1280x800" is taken, while "1280" alone falls through
  // to the bounds of display 0.
  if (text && *text && std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0) return true;
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) return false;
  *w = r.w;
  *h = r.h;
  return true;
}

void quit_sdl_if_owned() {
  if (s_quit_sdl) SDL_Quit();
}

}  // namespace

void launcher_platform_set_quit_sdl(int quit_sdl) { s_quit_sdl = quit_sdl != 0; }

// Shrinks by one factor for both sides, then applies the floors to each side by itself. A 1280 x
// 960 request on a 1024 x 864 area has 960 x 800 left after the margin, so the factor is 0.75 and
// the result 960 x 720.
void launcher_platform_fit_request(int usable_w, int usable_h, int* width, int* height) {
  if (usable_w <= 0 || usable_h <= 0) return;
  const int aw = usable_w - 64;
  const int ah = usable_h - 64;
  if (aw <= 0 || ah <= 0) return;
  const int w = *width;
  const int h = *height;
  if (w <= aw && h <= ah) return;
  const float scale = SDL_min(static_cast<float>(aw) / static_cast<float>(w),
                              static_cast<float>(ah) / static_cast<float>(h));
  if (scale >= 1.0f) return;
  const int sw = static_cast<int>(static_cast<float>(w) * scale);
  const int sh = static_cast<int>(static_cast<float>(h) * scale);
  // A floor counts only where the area has room for it, and it can change the aspect ratio. With
  // 1280 x 480 left, a 1280 x 960 request scales to 640 x 480; the width rises to 820, the height
  // stays 480.
  const int nw = sw < 820 && aw >= 820 ? 820 : SDL_min(sw, aw);
  const int nh = sh < 600 && ah >= 600 ? 600 : SDL_min(sh, ah);
  *width = nw ? nw : w;
  *height = nh ? nh : h;
}

bool launcher_platform_open(LauncherPlatformWindow* window, const char* title, int width, int height) {
  if (!window) return false;
  // With both handles null from the start, launcher_platform_close can tell what was created, even
  // after a failed open.
  std::memset(window, 0, sizeof *window);
  launcher_boot_timing_mark("cvn:platform_open:begin");

  // SDL expects this before SDL_Init in a program that does not enter through SDL's own main
  // wrapper.
  SDL_SetMainReady();
  // The DPI and controller hints are read while SDL's subsystems start, so they have to be set
  // before SDL_Init.
  SDL_SetHintWithPriority("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2", SDL_HINT_NORMAL);
  SDL_SetHintWithPriority("SDL_WINDOWS_DPI_SCALING", "0", SDL_HINT_NORMAL);
  // PS5 pads through HIDAPI, at the lowest priority: a value set before stays.
  SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  // SDL uses these attributes when it creates the window and the context, so they must be in place
  // before both calls.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  int w = width;
  int h = height;
  int usable_w = 0;
  int usable_h = 0;
  if (w > 0 && h > 0 && usable_area(&usable_w, &usable_h)) launcher_platform_fit_request(usable_w, usable_h, &w, &h);
  // A forced scale stands for a high-DPI screen: the unfitted request, scaled.
  const float force = forced_scale();
  if (force > 0.0f) {
    w = static_cast<int>(static_cast<float>(width) * force);
    h = static_cast<int>(static_cast<float>(height) * force);
  }

  window->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window->window) {
    std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    quit_sdl_if_owned();
    return false;
  }
  window->gl_context = SDL_GL_CreateContext(window->window);
  if (!window->gl_context) {
    std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(window->window);
    // Cleared so that a later launcher_platform_close does not destroy the same window twice.
    window->window = nullptr;
    quit_sdl_if_owned();
    return false;
  }
  SDL_GL_MakeCurrent(window->window, window->gl_context);
  SDL_GL_SetSwapInterval(1);
  SDL_RaiseWindow(window->window);
  launcher_platform_refresh_metrics(window);
  launcher_boot_timing_mark("cvn:platform_open:window+gl_ready");
  return true;
}

float launcher_platform_scale_for(int window_w, int drawable_w, float display_hdpi) {
  float ratio = 1.0f;
  if (drawable_w > 0 && window_w > 0) ratio = static_cast<float>(drawable_w) / static_cast<float>(window_w);
  // Without a high-DPI back buffer the display's DPI tells the scale.
  if (ratio <= 1.001f && display_hdpi > 0.0f) return SDL_max(display_hdpi / 96.0f, ratio);
  return ratio;
}

void launcher_platform_set_icon(LauncherPlatformWindow* window, const char* path) {
  if (!window || !window->window || !path || !*path) return;
  int w = 0;
  int h = 0;
  uint8_t* pixels = launcher_image_load_rgba(path, &w, &h);
  if (!pixels) return;
  // The masks match R, G, B, A byte order on a little-endian machine. The surface borrows the
  // pixels instead of copying them, so they are freed only after the surface is gone.
  SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, 4 * w, 0x000000FFu, 0x0000FF00u, 0x00FF0000u,
                                                  0xFF000000u);
  if (surface) {
    SDL_SetWindowIcon(window->window, surface);
    SDL_FreeSurface(surface);
  }
  launcher_image_free(pixels);
}

void launcher_platform_refresh_metrics(LauncherPlatformWindow* window) {
  if (!window || !window->window) return;
  SDL_GetWindowSize(window->window, &window->window_w, &window->window_h);
  SDL_GL_GetDrawableSize(window->window, &window->drawable_w, &window->drawable_h);
  const int display = SDL_GetWindowDisplayIndex(window->window);
  float hdpi = 0.0f;
  // Zero marks the DPI as unknown, which leaves launcher_platform_scale_for with the size ratio
  // alone.
  if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) != 0) hdpi = 0.0f;
  float scale = launcher_platform_scale_for(window->window_w, window->drawable_w, hdpi);
  const float force = forced_scale();
  if (force > 0.0f) {
    // Dividing the drawable size makes the window look like a high-DPI one: 1920 x 1080 pixels at
    // a forced 1.5 are reported as 1280 x 720 with a scale of 1.5.
    window->window_w = static_cast<int32_t>(static_cast<float>(window->drawable_w) / force);
    window->window_h = static_cast<int32_t>(static_cast<float>(window->drawable_h) / force);
    scale = force;
  }
  window->ui_scale = scale;
}

void launcher_platform_present(LauncherPlatformWindow* window) {
  if (window && window->window) SDL_GL_SwapWindow(window->window);
}

void launcher_platform_close(LauncherPlatformWindow* window) {
  if (!window) return;
  // The context goes before the window it was created for.
  if (window->gl_context) SDL_GL_DeleteContext(window->gl_context);
  window->gl_context = nullptr;
  if (window->window) SDL_DestroyWindow(window->window);
  window->window = nullptr;
  // SDL may stay alive for other windows, which would otherwise inherit the 3.3 core profile
  // request.
  SDL_GL_ResetAttributes();
  quit_sdl_if_owned();
}

const char* launcher_i18n_language(void) { return "en"; }

// The result is the caller's own pointer, so it lives only as long as the key does.
const char* launcher_i18n_text(const char* key) { return key ? key : ""; }
