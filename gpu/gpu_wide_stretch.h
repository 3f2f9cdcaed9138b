#pragma once
// Backdrop stretch of the wide surfaces, shared by both renderers: the
// settings the widescreen code owns, which primitives are stretched, and
// where their vertices go, so that both draw one picture.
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

// The stretch of one primitive: gate 0 none, 1 every x widened by k about
// VRAM column c, 2 (textured edge primitives) columns beyond c +- edge pushed
// outwards by k, the centre kept.
struct WideBackdrop {
  int gate = 0;
  float k = 1.0f, c = 0.0f, edge = 0.0f;
};

// Whether the primitive being drawn into a wide surface of w VRAM columns,
// whose framebuffer of inner columns starts at base, is a stretched
// backdrop (its gate, see WideBackdrop): never while stretching is off;
// else the widescreen backdrop test's answer, or under the position test a
// primitive that is not a tagged sprite and whose vertex x positions xs lie
// within the framebuffer's tolerance.
int wide_backdrop_gate(int w, int inner, int base, const int* xs, int n);

// The stretch of gate for that surface.
WideBackdrop wide_backdrop_for(int gate, int w, int inner, int base);

// A vertex x under the stretch, rounded to a whole column (half away from
// zero); both renderers rasterise the stretched primitive from these.
int wide_backdrop_x(const WideBackdrop& b, float x);
