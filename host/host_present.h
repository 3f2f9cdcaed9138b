#pragma once
// The host window and its presentation: a window of the configured aspect,
// the software presentation path (SDL 2D renderer, a streaming ARGB texture
// and a CPU staging buffer), the adaptive aspect and the widescreen
// projection, the present step of the host frame, the hold-frame present of
// the modal loops, window events and the teardown.
#include <cstdint>
#include <string>

#include "host/startup_values.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct GpuDisplayInfo;

extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;
extern SDL_Texture* sdl_texture;
extern uint32_t* sdl_pixel_buf;
extern int g_gl_active;
extern int g_logical_w;
// Widescreen engages once the game has started; until then every frame is
// shown 4:3. The projection last configured (mode -1 forces a recompute).
extern bool g_ws_engaged;
extern int g_ws_projection_mode;
extern int g_ws_projection_num;
extern int g_ws_projection_den;

// Initialises SDL video, creates the window, its renderer, texture and
// staging buffer, probes the panel and prints the cadence line. False after
// printing why (the run then ends with exit code 1).
bool host_present_open(const StartupValues& v, const char* argv0);
// Follows the window's shape with the display aspect (adaptive view only).
void host_present_adaptive_aspect(void);
// Engages widescreen once the game has started and keeps the projection in
// step with the aspect.
void host_present_widescreen_step(void);
// Shows the displayed area of VRAM (black once per stretch while the display
// is off) with the on-screen display and the menu panels over it.
void host_present_frame(void);
// Shows the last picture again with fresh overlays while a modal loop (the
// save-state menu) holds the game.
void rewind_pause_present(void);
// Creates the software path's renderer, texture and staging buffer when
// missing; 0 when all exist, -1 after printing why one could not be made.
int ensure_sw_sdl_present(void);
// The part of the software presentation that could not be made.
enum SwPresentFailure { SW_PRESENT_OK = 0, SW_PRESENT_NO_RENDERER, SW_PRESENT_NO_TEXTURE, SW_PRESENT_NO_STAGING };
// Its line for standard error: start-up's own texts, or with netplay the
// texts of the netplay presentation hooks ("" for SW_PRESENT_OK).
std::string sw_present_failure_line(SwPresentFailure failure, int netplay, int scale, const char* sdl_error);
// The SDL hints of the window and the controllers (rumble through HIDAPI).
void host_present_set_hints(void);
void refresh_widescreen_projection(void);
// The window was uncovered or resized: a presenter that skips unchanged
// frames must draw the next ones in full, or the window keeps what covered it.
void host_present_window_exposed(void);
// Hands the bezel artwork a mod selected (g_bezel_path) to the OpenGL
// presenter: 1 when it was decoded and set; 0 without a path, without an
// active OpenGL presenter, or (with the message on stderr) when the file
// cannot be read or decoded.
int host_present_load_bezel(void);
// After a state load: the next disabled display is shown black again and the
// 24-bit cut-over starts over.
void host_present_note_state_loaded(void);
// After a self-check snapshot load: the cut-over's black frames end; while a
// movie or 24-bit picture may be on screen the cut-over starts over and the
// next frame is presented.
void host_present_note_rb_snap_loaded(void);
// Start of a run: widescreen disengaged, cut-over and blank state cleared.
void host_present_reset_run(void);
// Stops rumble and closes the players' controllers.
void host_present_shutdown_devices(void);
// Destroys texture, renderer and window and quits SDL; nothing without a window.
void host_present_close(void);

// Debug-server controls.
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
void psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength_out);

// Stages a 24-bit display into width-wide rows of u32 ARGB pixels: the
// output height in rows, black outside the picture, the columns right of
// the uploaded data (at least the eight right-most) black, and everything
// black while a movie's first frames are held back.
void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* destination, uint32_t width);

// Window width for a display's usable area (0 when unknown), the configured
// width (0 for none) and the aspect; the height is width * den / num.
int host_window_width(int usable_w, int usable_h, int configured_w, int num, int den);

// ---- decisions of the present step, without SDL ----

struct PresentRect {
  int x, y, w, h;
};
// Where the picture goes in the logical area logical_w x 480*scale: pillarbox
// centres a 640*scale wide 4:3 picture (a picture under 240 lines at its own
// share of the height, centred vertically); otherwise it fills the area.
PresentRect sw_present_dest_rect(int logical_w, int scale, int pillarbox, int picture_lines);

// The adaptive display aspect for a window of w x h and the widest allowed
// aspect; false when the window has no size.
bool adaptive_display_aspect(int w, int h, int max_num, int max_den, int* num, int* den);

struct PresentChoice {
  int kind;            // PresentKind
  int present_width;
  int pillarbox;
  int interp_suspended;
};
struct PresentInputs {
  bool depth24;
  bool ws_engaged;
  bool native_43;            // the widescreen gate asks for 4:3
  bool native_wide_active;
  bool wide_supported;
  bool native_wide_setting;  // g_ws_native_wide
  bool mdec_recent;          // a movie decoded in the last two frames
  int width;
  int nw_extra;
};
PresentChoice choose_present_kind(const PresentInputs& in);

// The 24-bit cut-over: the first two staged frames of a movie that starts
// after a long stretch without decoding are shown black.
struct Depth24Cutover {
  int blank;     // staged frames still to show black
  int saw_gap;   // a stretch without decoding was seen
  int prev_mdec; // the movie decoder was active at the last frame
};
void depth24_cutover_step(Depth24Cutover* c, bool depth24, int recent, int recent_long);
