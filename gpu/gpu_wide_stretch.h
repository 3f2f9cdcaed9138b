#pragma once
// Backdrop stretch of the wide surfaces, shared by both renderers: the
// settings the widescreen code owns and the arithmetic that widens a
// backdrop primitive about the framebuffer's centre so that it covers the
// margins.
extern int g_ws_bd_stretch_on;    // stretching allowed (1 at start)
extern int g_ws_bd_stretch_pct;   // factor in percent; <= 0: automatic
extern int g_ws_bd_phase_mode;    // decide by the widescreen backdrop test (1) or by position
extern int g_ws_bd_phase_thresh;  // tolerance in pixels of the position test

// The stretch factor for a surface of width w with inner (framebuffer) width
// inner: the configured percentage, or w / inner.
inline float wide_bd_factor(int w, int inner) {
  return g_ws_bd_stretch_pct > 0 ? static_cast<float>(g_ws_bd_stretch_pct) / 100.0f
                                 : static_cast<float>(w) / static_cast<float>(inner);
}

// A value rounded half away from zero, then truncated.
inline int wide_round(float v) { return static_cast<int>(v >= 0.0f ? v + 0.5f : v - 0.5f); }

// VRAM x stretched by factor k about centre c.
inline int wide_stretch_x(int x, float k, float c) {
  return wide_round((static_cast<float>(x) - c) * k + c);
}
