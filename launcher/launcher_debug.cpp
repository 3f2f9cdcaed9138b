#include "launcher/launcher_debug.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "launcher/launcher_model_players.h"

namespace {

constexpr int kMaxCommands = 64;

char g_script[2048];
char* g_cmds[kMaxCommands];
int32_t g_cmd_count = 0;
int32_t g_cmd_index = 0;
int32_t g_wait_frames = 0;
uint8_t g_active = 0;
// Where the last scripted click aimed, in window coordinates.
float g_pointer_x = 0.0f;
float g_pointer_y = 0.0f;
uint8_t g_pointer_set = 0;

bool has_prefix(const char* text, const char* prefix, const char** rest) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(text, prefix, n) != 0) return false;
  *rest = text + n;
  return true;
}

void set_view(LauncherModel* model, const char* name) {
  static const struct {
    const char* name;
    int view;
  } kViews[] = {{"dashboard", LAUNCHER_VIEW_DASHBOARD},
                {"settings", LAUNCHER_VIEW_SETTINGS},
                {"controller", LAUNCHER_VIEW_CONTROLLER},
                {"assist_tools", LAUNCHER_VIEW_ASSIST_TOOLS},
                {"credits", LAUNCHER_VIEW_CREDITS}};
  for (const auto& v : kViews)
    if (!std::strcmp(name, v.name)) {
      launcher_model_set_view(model, v.view);
      return;
    }
}

void resize(LauncherPlatformWindow* window, const char* spec) {
  int w = 0;
  int h = 0;
  if (std::sscanf(spec, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || !window || !window->window) return;
  SDL_SetWindowSize(window->window, w, h);
  launcher_platform_refresh_metrics(window);
}

// A left click at (x, y): a warp of the mouse, then motion, press and release.
void click(LauncherPlatformWindow* window, const char* spec) {
  float fx = 0.0f;
  float fy = 0.0f;
  if (std::sscanf(spec, "%f,%f", &fx, &fy) != 2) return;
  const int x = static_cast<int>(fx);
  const int y = static_cast<int>(fy);
  g_pointer_x = static_cast<float>(x);
  g_pointer_y = static_cast<float>(y);
  g_pointer_set = 1;
  SDL_Window* sdl_window = window ? window->window : nullptr;
  const Uint32 id = sdl_window ? SDL_GetWindowID(sdl_window) : 0;
  if (sdl_window) SDL_WarpMouseInWindow(sdl_window, x, y);
  SDL_Event e;
  SDL_zero(e);
  e.motion.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  for (const Uint8 state : {SDL_PRESSED, SDL_RELEASED}) {
    SDL_zero(e);
    e.button.type = state == SDL_PRESSED ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = state;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

// The mouse wheel turned by n notches (negative: down the page) over the
// window's centre, where the page body is.
void wheel(LauncherPlatformWindow* window, const char* spec) {
  SDL_Window* sdl_window = window ? window->window : nullptr;
  if (!sdl_window) return;
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(sdl_window, &w, &h);
  g_pointer_x = static_cast<float>(w / 2);
  g_pointer_y = static_cast<float>(h / 2);
  g_pointer_set = 1;
  SDL_WarpMouseInWindow(sdl_window, w / 2, h / 2);
  // One event a notch, as a wheel sends them.
  const int notches = std::atoi(spec);
  for (int i = 0; i < std::abs(notches); ++i) {
    SDL_Event e;
    SDL_zero(e);
    e.wheel.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(sdl_window);
    e.wheel.y = notches < 0 ? -1 : 1;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
  }
}

void press_key(const char* name) {
  const SDL_Keycode key = !std::strcmp(name, "escape") ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (key == SDLK_UNKNOWN) {
    std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  for (const Uint8 state : {SDL_PRESSED, SDL_RELEASED}) {
    SDL_Event e;
    SDL_zero(e);
    e.key.type = state == SDL_PRESSED ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = state;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
  }
}

void run(LauncherPlatformWindow* window, LauncherModel* model, const char* cmd) {
  const char* arg = nullptr;
  if (has_prefix(cmd, "view:", &arg)) {
    set_view(model, arg);
  } else if (has_prefix(cmd, "player:", &arg)) {
    model->selected_player = SDL_clamp(std::atoi(arg), 0, 7);
  } else if (has_prefix(cmd, "capbtn:", &arg)) {
    launcher_model_begin_capture(model, std::atoi(arg));
  } else if (has_prefix(cmd, "caphk:", &arg)) {
    launcher_model_begin_hk_capture(model, std::atoi(arg));
  } else if (has_prefix(cmd, "size:", &arg)) {
    resize(window, arg);
  } else if (has_prefix(cmd, "click:", &arg)) {
    click(window, arg);
  } else if (has_prefix(cmd, "wheel:", &arg)) {
    wheel(window, arg);
  } else if (has_prefix(cmd, "key:", &arg)) {
    press_key(arg);
  } else if (has_prefix(cmd, "wait:", &arg)) {
    g_wait_frames = std::atoi(arg);
  } else if (has_prefix(cmd, "shot:", &arg)) {
    if (window && window->drawable_w > 0 && window->drawable_h > 0)
      launcher_capture_png(arg, window->drawable_w, window->drawable_h);
  } else if (!std::strcmp(cmd, "quit")) {
    model->result = 2;
  } else {
    std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
  }
}

}  // namespace

void launcher_debug_init(void) {
  // Each launcher run plays its script from the beginning, whatever an
  // earlier run in this process left behind.
  launcher_debug_rewind();
  const char* script = SDL_getenv("ZUR_SCRIPT");
  if (!script || !*script) return;
  std::snprintf(g_script, sizeof g_script, "%s", script);
  g_cmd_count = 0;
  char* save = nullptr;
  for (char* piece = strtok_r(g_script, ";", &save); piece; piece = strtok_r(nullptr, ";", &save)) {
    if (g_cmd_count == kMaxCommands) break;
    while (*piece == ' ') ++piece;
    if (*piece) g_cmds[g_cmd_count++] = piece;
  }
  g_active = g_cmd_count > 0;
  if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

void launcher_debug_step(LauncherPlatformWindow* window, LauncherModel* model) {
  if (!g_active || !model || model->result != 0) return;
  if (g_wait_frames > 0) {
    --g_wait_frames;
    return;
  }
  if (g_cmd_index >= g_cmd_count) {
    model->result = 2;
    return;
  }
  run(window, model, g_cmds[g_cmd_index++]);
}

uint8_t launcher_debug_active(void) { return g_active; }

bool launcher_debug_shot_due(void) {
  const char* arg = nullptr;
  return g_active && g_wait_frames == 0 && g_cmd_index < g_cmd_count && has_prefix(g_cmds[g_cmd_index], "shot:", &arg);
}

void launcher_debug_pointer_frame(void) {
  if (!g_active || !g_pointer_set) return;
  ImGui::GetIO().MousePos = ImVec2(g_pointer_x, g_pointer_y);
}

void launcher_debug_rewind(void) {
  g_cmd_count = 0;
  g_cmd_index = 0;
  g_wait_frames = 0;
  g_active = 0;
  g_pointer_set = 0;
}
