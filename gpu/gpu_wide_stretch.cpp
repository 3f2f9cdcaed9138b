#include "gpu/gpu_wide_stretch.h"

#include <algorithm>

#include "gpu/ws_hud_tags.h"

int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int g_ws_bd_phase_mode = 1;
int g_ws_bd_phase_thresh = 24;

int wide_backdrop_gate(int w, int inner, int base, const int* xs, int n) {
  if (w < 1 || inner <= 0 || !g_ws_bd_stretch_on) return 0;
  if (g_ws_bd_phase_mode) return psx_ws_prim_in_backdrop();
  if (psx_ws_prim_is_tagged()) return 0;
  const int mn = *std::min_element(xs, xs + n), mx = *std::max_element(xs, xs + n);
  return mn >= base - g_ws_bd_phase_thresh && mx <= base + inner + g_ws_bd_phase_thresh ? 1 : 0;
}

WideBackdrop wide_backdrop_for(int gate, int w, int inner, int base) {
  WideBackdrop b;
  if (gate == 0 || w < 1 || inner <= 0) return b;
  const float factor = wide_bd_factor(w, inner);
  b.gate = gate;
  b.c = static_cast<float>(base) + static_cast<float>(inner) * 0.5f;
  if (gate == 2) {
    b.k = g_ws_tex_edge_pct > 0 ? static_cast<float>(g_ws_tex_edge_pct) / 100.0f : factor;
    b.edge = static_cast<float>(w) * 0.5f / b.k;
  } else {
    b.k = factor;
  }
  return b;
}

int wide_backdrop_x(const WideBackdrop& b, float x) {
  if (b.gate == 0) return wide_round(x);
  if (b.gate == 1) return wide_round((x - b.c) * b.k + b.c);
  const float lo = b.c - b.edge, hi = b.c + b.edge;
  if (x < lo) return wide_round(lo + (x - lo) * b.k);
  if (x > hi) return wide_round(hi + (x - hi) * b.k);
  return wide_round(x);
}
