#include "host/host_present.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "debug/fntrace.h"
#include "disc/cdrom.h"
#include "debug/latency_ring.h"
#include "devices/gte_hooks.h"
#include "devices/mdec.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_gl_present.h"
#include "gpu/gpu_gl_renderer.h"
#include "gpu/gpu_render.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_mode.h"
#include "host/frame_smoothing.h"
#include "host/frontend_config.h"
#include "host/host_osd.h"
#include "host/image_file.h"
#include "host/netplay_barrier.h"
#include "host/pad_sampling.h"
#include "host/present_cadence.h"
#include "host/present_ring.h"
#include "host/present_shot.h"
#include "host/psx_netplay.h"
#include "host/psx_rewind.h"
#include "host/psx_savestate_menu.h"
#include "host/run_sequence.h"
#include "host/window_icon.h"

SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
uint32_t* sdl_pixel_buf = nullptr;
int g_gl_active = 0;
int g_logical_w = 640;
bool g_ws_engaged = false;
int g_ws_projection_mode = -1;
int g_ws_projection_num = 4;
int g_ws_projection_den = 3;
static Depth24Cutover s_d24_cutover = {0, 0, 0};

namespace {

constexpr int kTexW = 640;
constexpr int kTexH = 576;
constexpr int kBlackPad = 2560;
bool s_sdl_started = false;
uint32_t s_black_pad[kBlackPad];
int s_sw_scale_nearest = -1;
bool s_sw_hold_valid = false;
SDL_Rect s_sw_hold_src = {0, 0, 0, 0};
SDL_Rect s_sw_hold_dst = {0, 0, 0, 0};
bool s_disabled_frame_presented = false;
bool s_force_present_after_load = false;
int s_buf_scale = 0;  // scale the staging buffer was allocated for

// The software path's scale (no netplay session ever narrows it to 1 here).
int sw_scale() { return g_video_scale > 0 ? g_video_scale : 1; }

void aspect(int* num, int* den) {
  *num = g_video_aspect_num > 0 ? g_video_aspect_num : 4;
  *den = g_video_aspect_den > 0 ? g_video_aspect_den : 3;
}

// The staging buffer for the largest picture, 640 s x 576 s; every presenter
// that shows CPU pixels uses it. -1 when it cannot be allocated.
int ensure_staging(int s) {
  if (sdl_pixel_buf && s_buf_scale >= s) return 0;
  std::free(sdl_pixel_buf);
  sdl_pixel_buf = static_cast<uint32_t*>(std::calloc((size_t)kTexW * kTexH * s * s, sizeof(uint32_t)));
  if (!sdl_pixel_buf) {
    s_buf_scale = 0;
    return -1;
  }
  s_buf_scale = s;
  return 0;
}

// Creates what the software path lacks (renderer, texture, staging buffer)
// and names the first part that could not be made.
SwPresentFailure sw_present_make() {
  const int s = sw_scale();
  int num = 4, den = 3;
  aspect(&num, &den);
  if (!sdl_renderer) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    Uint32 flags = SDL_RENDERER_ACCELERATED;
    if (present_effective_swap_interval() != 0) flags |= SDL_RENDERER_PRESENTVSYNC;
    sdl_renderer = SDL_CreateRenderer(sdl_window, -1, flags);
    if (!sdl_renderer && (flags & SDL_RENDERER_PRESENTVSYNC))
      sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED);
    // A host without an accelerated driver still shows the picture through
    // SDL's software renderer.
    if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
    if (!sdl_renderer) return SW_PRESENT_NO_RENDERER;
    g_logical_w = s * num * 480 / den;
    if (g_logical_w <= 0) g_logical_w = 640;
    SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, 480 * s);
  }
  if (!sdl_texture) {
    sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kTexW * s,
                                    kTexH * s);
    if (!sdl_texture) return SW_PRESENT_NO_TEXTURE;
    s_sw_scale_nearest = g_video_aa ? 0 : 1;
    SDL_SetTextureScaleMode(sdl_texture, g_video_aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  }
  if (ensure_staging(s) != 0) return SW_PRESENT_NO_STAGING;
  return SW_PRESENT_OK;
}

// Start-up's own failure: the line on standard error; the run then ends.
bool startup_present_failed(SwPresentFailure failure) {
  std::fputs(sw_present_failure_line(failure, 0, sw_scale(), SDL_GetError()).c_str(), stderr);
  return false;
}

// Brings the OpenGL presenter up on the window; false leaves no context.
bool open_gl_presenter() {
  if (!gl_renderer_init_context(sdl_window)) return false;
  g_gl_present_host = {};
  g_gl_present_host.osd_image = host_osd_image;
  g_gl_present_host.osd_volume_image = host_osd_volume_image;
  g_gl_present_host.osd_needs_present = host_osd_needs_present;
  g_gl_present_host.osd_present_done = host_osd_present_done;
  g_gl_present_host.savestate_menu_image = psx_savestate_menu_overlay_image;
  g_gl_present_host.vsync_owns_cadence = psx_present_vsync_owns_cadence;
  g_gl_present_host.rewind_image = psx_rewind_overlay_image;
  g_gl_present_host.rewind_slide = psx_rewind_slide;
  g_gl_present_host.smooth_present = smooth_60_present;
  g_gl_present_host.shot_take = present_shot_take;
  g_gl_present_host.ws_gate_frame_snapshot = psx_ws_dbg_gate_frame_snapshot;
  g_gl_present_host.shot_done = present_shot_done;
  g_gl_present_host.latency_mark = latency_ring_mark;
  int num = 4, den = 3;
  aspect(&num, &den);
  gl_renderer_set_display_aspect(num, den);
  gl_renderer_set_fmv_filter(g_video_fmv_filter);
  gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
  return true;
}

void clear_black() {
  SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl_renderer);
}

// Shows what the renderer holds; three presents slower than 250 ms switch
// the renderer's vsync off for good, the game keeping its wall-clock pacing.
void sw_render_present() {
  const uint64_t before = SDL_GetPerformanceCounter();
  SDL_RenderPresent(sdl_renderer);
  const uint64_t after = SDL_GetPerformanceCounter();
  host_osd_present_done();
  const uint64_t f = SDL_GetPerformanceFrequency();
  if (f == 0 || g_present_vsync_disabled) return;
  if ((double)(after - before) * 1000.0 / (double)f <= 250.0) return;
  g_present_slow_count++;
  if (g_present_slow_count >= 3 && SDL_RenderSetVSync(sdl_renderer, 0) == 0) g_present_vsync_disabled = 1;
}

void present_blank() {
  if (g_gl_active) {
    gl_renderer_present_blank();
    return;
  }
  if (ensure_sw_sdl_present() != 0) return;
  clear_black();
  host_osd_draw_sdl(sdl_renderer);
  sw_render_present();
}

// The displayed area at 1x, one pixel at a time, rows packed.
void stage_1x(const GpuDisplayInfo& info, uint32_t w, uint32_t h) {
  for (uint32_t r = 0; r < h; ++r) {
    uint32_t* row = sdl_pixel_buf + (size_t)r * w;
    for (uint32_t c = 0; c < w; ++c) row[c] = gpu_display_pixel_argb(&info, c, r);
  }
}

void sw_output(uint32_t w, uint32_t h, uint32_t picture_lines, int pillarbox, bool depth24) {
  if (ensure_sw_sdl_present() != 0) return;
  const int s = sw_scale();
  SDL_Rect src = {0, 0, (int)w, (int)h};
  SDL_UpdateTexture(sdl_texture, &src, sdl_pixel_buf, (int)w * 4);
  // Linear filtering along the lower edge must read black, not old rows.
  if (w > 0 && h > 0 && h < (uint32_t)(kTexH * s)) {
    const int n = (int)std::min<uint32_t>(w, kBlackPad);
    std::fill(s_black_pad, s_black_pad + n, 0xFF000000u);
    SDL_Rect pad = {0, (int)h, n, 1};
    SDL_UpdateTexture(sdl_texture, &pad, s_black_pad, n * 4);
  }
  const PresentRect d = sw_present_dest_rect(g_logical_w, s, pillarbox, (int)picture_lines);
  SDL_Rect dst = {d.x, d.y, d.w, d.h};
  const int nearest = (depth24 || g_video_aa == 0) ? 1 : 0;
  if (nearest != s_sw_scale_nearest) {
    SDL_SetTextureScaleMode(sdl_texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    s_sw_scale_nearest = nearest;
  }
  clear_black();
  SDL_RenderCopy(sdl_renderer, sdl_texture, &src, &dst);
  host_osd_draw_sdl(sdl_renderer);
  present_shot_capture_renderer(sdl_renderer);
  s_sw_hold_src = src;
  s_sw_hold_dst = dst;
  s_sw_hold_valid = true;
  sw_render_present();
}

}  // namespace

int host_window_width(int usable_w, int usable_h, int configured_w, int num, int den) {
  if (num <= 0 || den <= 0) num = 4, den = 3;
  if (usable_w <= 0) return configured_w > 0 ? std::max(configured_w, 640) : 1280;
  if (usable_h <= 0) return configured_w > 0 ? std::max(configured_w, 640) : 1280;
  int w = configured_w > 0 ? std::max(configured_w, 640) : std::max(usable_w, 640);
  w = std::min(w, usable_w);
  if ((long long)w * den / num > usable_h) w = (int)((long long)usable_h * num / den);
  return w;
}

PresentRect sw_present_dest_rect(int logical_w, int scale, int pillarbox, int picture_lines) {
  const int full_h = 480 * scale;
  if (!pillarbox) return {0, 0, logical_w, full_h};
  PresentRect r = {(logical_w - 640 * scale) / 2, 0, 640 * scale, full_h};
  if (picture_lines < 240) {
    const int product = picture_lines * full_h;
    r.h = product < 240 ? 1 : product / 240;
    r.y = (full_h - r.h) / 2;
  }
  return r;
}

bool adaptive_display_aspect(int w, int h, int max_num, int max_den, int* num, int* den) {
  if (w <= 0 || h <= 0) return false;
  if ((long long)(w - 1) * 3 > 4LL * h) {
    if ((long long)w * max_den < (long long)h * max_num) {
      const int g = std::gcd(w, h);
      *num = w / g;
      *den = h / g;
    } else {
      *num = max_num;
      *den = max_den;
    }
  } else {
    *num = 4;
    *den = 3;
  }
  return true;
}

PresentChoice choose_present_kind(const PresentInputs& in) {
  if (in.depth24 || !in.ws_engaged || in.native_43) return {kPresentNative43, in.width, 1, 1};
  if (in.native_wide_active && in.wide_supported)
    return {kPresentWide, in.width + in.nw_extra, 0, in.mdec_recent ? 1 : 0};
  return {kPresentCanonical, in.width, in.native_wide_setting ? 1 : 0, in.mdec_recent ? 1 : 0};
}

void depth24_cutover_step(Depth24Cutover* c, bool depth24, int recent, int recent_long) {
  if (!depth24) {
    c->prev_mdec = 0;
    c->blank = 0;
    c->saw_gap = 1;
    return;
  }
  if (!recent_long) c->saw_gap = 1;
  if (recent && c->saw_gap && !c->prev_mdec) {
    c->blank = 2;
    c->saw_gap = 0;
  }
  c->prev_mdec = recent ? 1 : 0;
}

void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* destination, uint32_t width) {
  const uint32_t h = info ? info->height : 0;
  if (!destination || width == 0 || h == 0) return;
  std::fill(destination, destination + (size_t)width * h, 0xFF000000u);
  uint32_t rows = 0;
  if (info->blank_top < h) {
    rows = std::min(info->lines, h - info->blank_top);
    for (uint32_t i = 0; i < rows; ++i)
      gpu_depth24_present_row(info, info->cut_top + i, destination + (size_t)(info->blank_top + i) * width, width);
  }
  if (width < 8) return;
  uint32_t m = width;
  if (s_d24_cutover.blank <= 0) {
    m = width - 8;
    const uint32_t limit = gpu_depth24_rgb_limit(info->x, width);
    if (limit > 0 && limit < width && limit < width - 8) m = limit;
  } else {
    s_d24_cutover.blank--;
    m = 0;
  }
  for (uint32_t i = 0; i < rows; ++i) {
    uint32_t* row = destination + (size_t)(info->blank_top + i) * width;
    std::fill(row + m, row + width, 0xFF000000u);
  }
}

void host_present_set_hints(void) {
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", g_video_aa ? "1" : "0");
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  // SDL's HIDAPI drivers carry rumble for PlayStation and Xbox pads; the
  // PS5 rumble switch wins over an environment that turns it off.
  SDL_SetHint("SDL_JOYSTICK_HIDAPI", "1");
  SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
  SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_OVERRIDE);
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
}

bool host_present_open(const StartupValues& v, const char* argv0) {
  host_present_set_hints();
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
      std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
      return false;
    }
  }
  s_sdl_started = true;
  int num = 4, den = 3;
  aspect(&num, &den);
  SDL_Rect usable = {0, 0, 0, 0};
  const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  const int width = host_window_width(known ? usable.w : 0, known ? usable.h : 0, g_video_win_w, num, den);
  const int height = width * den / num;
  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
  const bool want_gl = gr_backend() == GR_BACKEND_OPENGL;
  if (want_gl) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    flags |= SDL_WINDOW_OPENGL;
  }
  if (g_fullscreen == 2) flags |= SDL_WINDOW_FULLSCREEN;
  if (g_fullscreen == 1) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const std::string& title = v.window_title.empty() ? v.display_name : v.window_title;
  sdl_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!sdl_window) {
    std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
    return false;
  }
  psx_apply_window_icon(sdl_window, argv0);
  if (g_fullscreen == 0 && g_video_win_w <= 0) SDL_MaximizeWindow(sdl_window);

  refresh_host_display_cadence(1, 1);
  g_gl_active = 0;
  if (want_gl) gl_renderer_set_swap_interval(present_effective_swap_interval());
  if (want_gl && open_gl_presenter()) {
    g_gl_active = 1;
    host_present_load_bezel();
    g_video_scale = gr_scale();
    if (ensure_staging(sw_scale()) != 0) return startup_present_failed(SW_PRESENT_NO_STAGING);
  } else {
    // Without an OpenGL presenter the picture goes through SDL's 2D renderer
    // from the CPU's VRAM: the software renderer draws (the GPU has not run
    // yet, so it starts from its power-on state).
    if (gr_backend() != GR_BACKEND_SOFTWARE) {
      gr_set_backend(GR_BACKEND_SOFTWARE);
      gl_renderer_set_cpu_auth_dual(0);
      g_gl_fbo_present = 0;
      gpu_init();
      gr_set_scale(g_video_scale);
      gr_set_texture_filter(g_video_texfilter);
    }
    g_video_scale = gr_scale();
    const SwPresentFailure failure = sw_present_make();
    if (failure != SW_PRESENT_OK) return startup_present_failed(failure);
  }
  g_netplay_barrier_hooks.apply_present_cadence = apply_present_cadence;
  if (g_gl_active)
    gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz, g_frame_interpolation_fps,
                                  g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 59.94,
                                  g_frame_interpolation_blend);
  std::fputs(present_cadence_startup_line().c_str(), stdout);
  std::fflush(stdout);
  return true;
}

int ensure_sw_sdl_present(void) {
  if (!sdl_window) return -1;
  const SwPresentFailure failure = sw_present_make();
  if (failure == SW_PRESENT_OK) return 0;
  std::fputs(sw_present_failure_line(failure, 1, sw_scale(), SDL_GetError()).c_str(), stderr);
  return -1;
}

std::string sw_present_failure_line(SwPresentFailure failure, int netplay, int scale, const char* sdl_error) {
  const char* prefix = netplay ? "kestrom: netplay SW present: " : "";
  const char* error = sdl_error ? sdl_error : "";
  char line[512];
  switch (failure) {
    case SW_PRESENT_NO_RENDERER:
      std::snprintf(line, sizeof line, "%sSDL_CreateRenderer failed: %s\n", prefix, error);
      break;
    case SW_PRESENT_NO_TEXTURE:
      std::snprintf(line, sizeof line, "%sSDL_CreateTexture failed: %s\n", prefix, error);
      break;
    case SW_PRESENT_NO_STAGING:
      if (netplay)
        std::snprintf(line, sizeof line, "%sstaging alloc failed\n", prefix);
      else
        std::snprintf(line, sizeof line, "failed to allocate %dx staging buffer\n", scale);
      break;
    default:
      return "";
  }
  return line;
}

void host_present_adaptive_aspect(void) {
  if (!g_ws_adaptive_view || !sdl_window) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl_window, &w, &h);
  int num = 4, den = 3;
  if (!adaptive_display_aspect(w, h, g_ws_adaptive_max_num, g_ws_adaptive_max_den, &num, &den)) return;
  if (num == g_video_aspect_num && den == g_video_aspect_den) return;
  g_video_aspect_num = num;
  g_video_aspect_den = den;
  gl_renderer_set_display_aspect(num, den);
  if (sdl_renderer) {
    const int s = sw_scale();
    g_logical_w = num * s * 480 / den;
    SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, s * 480);
  }
  refresh_widescreen_projection();
}

void refresh_widescreen_projection(void) {
  if (!g_ws_engaged) return;
  int num = 4, den = 3;
  aspect(&num, &den);
  const bool four_three = 3 * num == 4 * den;
  int mode = 0;
  if (g_netplay_local_viewport == 1 && !psx_netplay_active())
    mode = four_three ? 0 : 1;
  else
    mode = four_three ? 0 : (g_ws_native_wide ? 2 : 1);
  if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den) return;
  g_ws_projection_mode = mode;
  g_ws_projection_num = num;
  g_ws_projection_den = den;
  // Squash mode narrows the geometry for a picture stretched over the wide
  // area; the other modes project 4:3. The GPU's widescreen layer learns the
  // mode, the aspect and the sprite anchor and synchronises its wide target.
  gpu_ws_configure(num, den, static_cast<uint32_t>(g_ws_anchor_addr), g_ws_hud_sprt, mode);
  if (mode == 1)
    gte_set_display_aspect(num, den);
  else
    gte_set_display_aspect(4, 3);
}

void host_present_widescreen_step(void) {
  if (g_ws_engaged) {
    refresh_widescreen_projection();
    return;
  }
  if (!fntrace_is_game_started()) return;
  g_ws_engaged = true;
  g_ws_projection_mode = -1;
  refresh_widescreen_projection();
}

void host_present_frame(void) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const bool depth24 = info.is_24bit != 0;
  depth24_cutover_step(&s_d24_cutover, depth24, depth24 ? mdec_recently_active(3) : 0,
                       depth24 ? mdec_recently_active(30) : 0);

  const bool forced = s_force_present_after_load;
  if (forced && g_gl_active) gl_renderer_flush_cpu_uploads();
  if (info.display_disabled || info.width == 0 || info.lines == 0) {
    smooth_60_present(nullptr, 0, 0, 0);
    present_ring_commit(kPresentBlank, (int)info.width, (int)info.lines, (int)info.width);
    if (s_disabled_frame_presented && !forced) return;
    s_disabled_frame_presented = true;
    s_force_present_after_load = false;
    present_blank();
    return;
  }
  s_disabled_frame_presented = false;
  s_force_present_after_load = false;

  const int s = sw_scale();
  const uint32_t width = std::min<uint32_t>(info.width, kTexW);
  const uint32_t lines = std::min<uint32_t>(info.lines, kTexH);
  const uint32_t picture_h = std::min<uint32_t>(depth24 && info.height != 0 ? info.height : info.lines, kTexH);
  PresentInputs in;
  in.depth24 = depth24;
  in.ws_engaged = g_ws_engaged;
  in.native_43 = gpu_ws_present_native_43() != 0;
  in.native_wide_active = ws_mode == 2 && !in.native_43;
  in.wide_supported = gr_wide_supported() != 0;
  in.native_wide_setting = g_ws_native_wide != 0;
  in.mdec_recent = in.ws_engaged && !in.native_43 && mdec_recently_active(2) != 0;
  in.width = (int)width;
  in.nw_extra = in.native_wide_active ? ws_nw_extra() : 0;
  const PresentChoice choice = choose_present_kind(in);
  PresentRingEntry* entry = present_ring_commit(choice.kind, (int)width, (int)picture_h, choice.present_width);

  if (g_gl_active) {
    gl_renderer_set_interpolation_suspended(choice.interp_suspended);
    if (g_gl_fbo_present && !depth24) {
      // Straight from the presenter's own framebuffers: no pixel leaves the GPU.
      if (choice.kind != kPresentWide) {
        gl_renderer_present_vram((int)info.x, (int)info.y, choice.present_width, (int)lines, g_video_aa,
                                 choice.pillarbox);
        return;
      }
      if (gl_renderer_present_wide_fbo((int)info.x, (int)info.y, (int)lines, g_video_aa)) return;
      gl_renderer_sync_cpu();
    } else if (!depth24) {
      gl_renderer_sync_cpu();
    }
  } else if (ensure_sw_sdl_present() != 0) {
    return;
  }
  if (!sdl_pixel_buf) return;

  uint32_t sw = 0, sh = 0;
  bool rendered_wide = false;
  if (choice.kind == kPresentWide) {
    const int gs = gr_scale();
    const uint32_t pw = (uint32_t)choice.present_width;
    // The wide picture must fit the staging buffer; one that does not, or a
    // failed wide render, is staged as the canonical picture instead.
    const bool fits = gs >= 1 && gs <= s && pw * gs <= (uint32_t)(kTexW * s);
    if (fits && gr_render_wide_display(sdl_pixel_buf, (int)(pw * gs * 4), (int)info.x, (int)info.y, (int)lines) >= 1) {
      sw = pw * gs;
      sh = lines * gs;
      rendered_wide = true;
    } else if (entry) {
      entry->kind = kPresentCanonical;
      entry->fallback = 1;
      entry->present_width = (uint16_t)width;
    }
  }
  if (!rendered_wide) {
    if (depth24) {
      GpuDisplayInfo staged = info;
      staged.height = picture_h;  // never more rows than the staging buffer holds
      depth24_stage_scanout(&staged, sdl_pixel_buf, width);
      sw = width;
      sh = picture_h;
    } else if (s > 1) {
      gr_render_display_hires(sdl_pixel_buf, s * (int)width * 4, (int)info.x, (int)info.y, (int)width, (int)lines);
      sw = width * s;
      sh = lines * s;
    } else {
      stage_1x(info, width, lines);
      sw = width;
      sh = lines;
    }
  }
  if (g_gl_active) {
    smooth_60_present(nullptr, 0, 0, 0);
    gl_renderer_set_fmv_filter(g_video_fmv_filter);
    gl_renderer_present(sdl_pixel_buf, (int)sw, (int)sh, g_video_aa, choice.pillarbox, 0);
    return;
  }
  const int eligible = !depth24 && choice.kind != kPresentNative43 ? 1 : 0;
  smooth_60_present(sdl_pixel_buf, sw, sh, eligible);
  frame_blend_present(sdl_pixel_buf, sw, sh, rendered_wide ? 1 : 0, depth24 ? 1 : 0, s);
  sw_output(sw, sh, picture_h, choice.pillarbox, depth24);
}

void rewind_pause_present(void) {
  psx_rewind_present_tick(SDL_GetTicks());
  if (g_gl_active) {
    gl_renderer_set_interpolation_suspended(1);
    gl_renderer_present_hold_last();
    return;
  }
  if (!sdl_renderer) return;
  clear_black();
  if (s_sw_hold_valid && sdl_texture) SDL_RenderCopy(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
  host_osd_draw_sdl(sdl_renderer);
  SDL_RenderPresent(sdl_renderer);
  host_osd_present_done();
}

int host_present_load_bezel(void) {
  if (!g_gl_active || g_bezel_path.empty()) return 0;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!host_image_load_rgba(g_bezel_path, &rgba, &w, &h) || !gl_renderer_set_bezel(rgba.data(), w, h)) {
    std::fprintf(stderr, "kestrom: bezel artwork not loaded: %s\n", g_bezel_path.c_str());
    return 0;
  }
  std::printf("kestrom: bezel artwork %dx%d from %s\n", w, h, g_bezel_path.c_str());
  return 1;
}

void host_present_window_exposed(void) {
  if (g_gl_active) gl_renderer_invalidate_present();
}

void host_present_note_state_loaded(void) {
  s_disabled_frame_presented = false;
  s_force_present_after_load = true;
  s_d24_cutover.blank = 0;
  s_d24_cutover.saw_gap = 0;
  s_d24_cutover.prev_mdec = gpu_display_is_depth24() ? 1 : 0;
}

void host_present_note_rb_snap_loaded(void) {
  s_d24_cutover.blank = 0;
  const bool depth24 = gpu_display_is_depth24() != 0;
  const bool decoding = mdec_recently_active(8) != 0;
  if (!depth24 && !decoding && !cdrom_fmv_stream_pending() && !cdrom_xa_stream_active()) return;
  s_d24_cutover.saw_gap = 0;
  s_d24_cutover.prev_mdec = depth24 || decoding ? 1 : 0;
  s_disabled_frame_presented = false;
  s_force_present_after_load = true;
}

void host_present_reset_run(void) {
  g_ws_engaged = false;
  s_disabled_frame_presented = false;
  s_force_present_after_load = false;
  s_d24_cutover = {0, 0, 0};
}

void psx_ws_set_native_wide(int on) {
  g_ws_native_wide = on != 0 ? 1 : 0;
  g_ws_projection_mode = -1;
  if (g_ws_engaged) refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return g_ws_native_wide; }

void psx_video_set_scanlines(int on, float strength) {
  g_video_scanlines = on != 0 ? 1 : 0;
  if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
  gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
}

int psx_video_get_scanlines(float* strength_out) {
  if (strength_out) *strength_out = g_video_scanline_strength;
  return g_video_scanlines;
}

void host_present_shutdown_devices(void) {
  for (PlayerInput& p : g_players) close_player_controller(p);
}

void host_present_close(void) {
  if (g_gl_active) gl_renderer_shutdown();
  g_gl_active = 0;
  if (sdl_texture) SDL_DestroyTexture(sdl_texture);
  if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
  if (sdl_window) SDL_DestroyWindow(sdl_window);
  sdl_texture = nullptr;
  sdl_renderer = nullptr;
  sdl_window = nullptr;
  std::free(sdl_pixel_buf);
  sdl_pixel_buf = nullptr;
  if (s_sdl_started) SDL_Quit();
  s_sdl_started = false;
}
