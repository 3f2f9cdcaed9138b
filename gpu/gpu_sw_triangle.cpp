// Triangles: the exact edge walk and the four triangle kinds, each drawn into
// VRAM and, while it exists, the scaled surface.
#include <array>
#include <type_traits>

#include "gpu/gpu_sw_raster.h"
#include "gpu/gpu_sw_renderer.h"

namespace {

struct Vtx {
  int x, y;
  int c[3];     // 5-bit channels, Gouraud
  float fc[3];  // 5-bit channels, shaded textured
  float u, v;
  float q, uq, vq;  // perspective factor and u, v pre-multiplied by it
};

// x of an edge in 32.32 fixed point. The start carries 2^32 - 2^11 so that
// the integer x is the exact edge position rounded up, and the step is
// rounded away from zero.
struct Edge {
  int64_t start = 0, step = 0;
  int ys = 0, ye = 0;
  const Vtx* a = nullptr;
  const Vtx* b = nullptr;

  void setup(const Vtx* from, const Vtx* to) {
    a = from;
    b = to;
    ys = from->y;
    ye = to->y;
    start = int64_t{from->x} * (int64_t{1} << 32) + 0xFFFFF800;
    const int64_t dy = int64_t{ye} - ys;
    if (dy <= 0) return;  // serves no row
    const int64_t dx = int64_t{to->x} - from->x;
    const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
    step = (dx * (int64_t{1} << 32) + bias) / dy;
  }
  int x_at(int y) const { return static_cast<int>((start + step * (int64_t{y} - ys)) >> 32); }
  float frac(int y) const {
    return static_cast<float>(y - ys) / static_cast<float>(ye - ys);
  }
};

// Walks the rows of a triangle and hands each non-empty clipped span to
// span(y, left edge, right edge, left, right, x_begin, x_end). A pixel
// belongs to the triangle when top.y <= y < bottom.y and left <= x < right.
template <class Span>
void walk_triangle(const RasterTarget& t, const Vtx* p0, const Vtx* p1, const Vtx* p2,
                   Span&& span) {
  int bx1, by1, bx2, by2;
  if (!sw_target_bounds(t, &bx1, &by1, &bx2, &by2)) return;
  const Vtx* v[3] = {p0, p1, p2};
  if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
  if (v[2]->y < v[1]->y) std::swap(v[1], v[2]);
  if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
  const Vtx* top = v[0];
  const Vtx* mid = v[1];
  const Vtx* bot = v[2];
  if (bot->y <= top->y) return;
  Edge longe, upper, lower;
  longe.setup(top, bot);
  upper.setup(top, mid);
  lower.setup(mid, bot);
  const int y_begin = std::max(top->y, by1);
  const int y_end = std::min(bot->y - 1, by2);
  for (int y = y_begin; y <= y_end; ++y) {
    const Edge& shrt = y < mid->y ? upper : lower;
    const int xl = longe.x_at(y), xs = shrt.x_at(y);
    const bool long_left = xl <= xs;
    const Edge& le = long_left ? longe : shrt;
    const Edge& re = long_left ? shrt : longe;
    const int left = long_left ? xl : xs;
    const int right = long_left ? xs : xl;
    const int x0 = std::max(left, bx1);
    const int x1 = std::min(right, bx2 + 1);
    if (x0 >= x1) continue;
    span(y, le, re, left, right, x0, x1);
  }
}

float span_t(int x, int left, int right) {
  return static_cast<float>(x - left) / static_cast<float>(right - left);
}

Vtx make_vtx(int x, int y) {
  Vtx v{};
  v.x = x;
  v.y = y;
  return v;
}

void set_uvq(Vtx* v, int u, int vv, float q) {
  v->u = static_cast<float>(u);
  v->v = static_cast<float>(vv);
  v->q = q;
  v->uq = v->u * q;
  v->vq = v->v * q;
}

// Calls fn(fetch) with the texel fetch of the current filter and colour
// depth, fetch(u, v) taking the interpolated float texel coordinates.
template <class Fn>
void with_texel_fetch(const TexSource& src, int scale, Fn&& fn) {
  if (g_texture_filter) {
    const float bias = sw_filter_bias(scale);
    fn([&src, bias](float u, float v) { return sw_tex_fetch_bilinear(src, u + bias, v + bias); });
    return;
  }
  auto point = [&src](auto depth) {
    return [&src](float u, float v) {
      return sw_tex_fetch_depth<decltype(depth)::value>(
          src, static_cast<unsigned>(sw_trunc(u)) & 255u, static_cast<unsigned>(sw_trunc(v)) & 255u);
    };
  };
  switch (src.depth) {
    case 0: fn(point(std::integral_constant<int, 0>{})); break;
    case 1: fn(point(std::integral_constant<int, 1>{})); break;
    default: fn(point(std::integral_constant<int, 2>{})); break;
  }
}

// Writes one textured span: texel fetch (affine or perspective),
// transparency of texel 0, modulation, then the pixel write. mod(x, t, m)
// fills the three modulation channels of pixel x at span fraction t.
template <bool kPerspective, class Fetch, class Mod>
void textured_span(const RasterTarget& t, int y, const Edge& le, const Edge& re, int left,
                   int right, int x0, int x1, Fetch&& fetch, bool raw, Mod&& mod) {
  const float fl = le.frac(y), fr = re.frac(y);
  auto lerp = [](float a, float b, float f) { return a + (b - a) * f; };
  const float ul = lerp(le.a->u, le.b->u, fl), ur = lerp(re.a->u, re.b->u, fr);
  const float vl = lerp(le.a->v, le.b->v, fl), vr = lerp(re.a->v, re.b->v, fr);
  float ql = 0, qr = 0, uql = 0, uqr = 0, vql = 0, vqr = 0;
  if (kPerspective) {
    ql = lerp(le.a->q, le.b->q, fl);
    qr = lerp(re.a->q, re.b->q, fr);
    uql = lerp(le.a->uq, le.b->uq, fl);
    uqr = lerp(re.a->uq, re.b->uq, fr);
    vql = lerp(le.a->vq, le.b->vq, fl);
    vqr = lerp(re.a->vq, re.b->vq, fr);
  }
  const bool semi_on = g_semi_trans_enabled != 0;
  uint16_t* row = sw_row(t, y);
  bool any = false;
  for (int x = x0; x < x1; ++x) {
    const float ft = span_t(x, left, right);
    float u = lerp(ul, ur, ft), v = lerp(vl, vr, ft);
    if (kPerspective) {
      const float q = lerp(ql, qr, ft);
      if (q > 1e-12f) {
        u = lerp(uql, uqr, ft) / q;
        v = lerp(vql, vqr, ft) / q;
      }
    }
    const uint16_t texel = fetch(u, v);
    if (texel == 0) continue;
    uint16_t colour;
    if (raw) {
      colour = texel & 0x7FFF;
    } else {
      int m[3];
      mod(x, ft, m);
      colour = sw_modulate(texel, m[0], m[1], m[2]);
    }
    any |= sw_plot(row + x, colour, semi_on && (texel & 0x8000));
  }
  if (any) sw_mark_row(t, y);
}

// Walks a textured triangle with the span writer chosen for the perspective
// flag, the filter and the colour depth.
template <class Mod>
void textured_walk(const RasterTarget& t, const Vtx* v, const TexSource& src, int perspective,
                   bool raw, Mod&& mod_for_row) {
  with_texel_fetch(src, t.scale, [&](auto fetch) {
    walk_triangle(t, &v[0], &v[1], &v[2],
                  [&](int y, const Edge& le, const Edge& re, int left, int right, int xa, int xb) {
                    auto mod = mod_for_row(y, le, re);
                    if (perspective)
                      textured_span<true>(t, y, le, re, left, right, xa, xb, fetch, raw, mod);
                    else
                      textured_span<false>(t, y, le, re, left, right, xa, xb, fetch, raw, mod);
                  });
  });
}

}  // namespace

void raster_flat_triangle(const RasterTarget& t, int x0, int y0, int x1, int y1, int x2, int y2,
                          uint16_t colour) {
  const Vtx a = make_vtx(x0, y0), b = make_vtx(x1, y1), c = make_vtx(x2, y2);
  const bool semi = g_semi_trans_enabled != 0;
  const bool direct = !semi && !g_mask_check_bit;
  const uint16_t fill = g_mask_set_bit ? static_cast<uint16_t>(colour | 0x8000) : colour;
  walk_triangle(t, &a, &b, &c, [&](int y, const Edge&, const Edge&, int, int, int xa, int xb) {
    uint16_t* row = sw_row(t, y);
    bool any = false;
    if (direct) {
      std::fill(row + xa, row + xb, fill);
      any = true;
    } else {
      for (int x = xa; x < xb; ++x) any |= sw_plot(row + x, colour, semi);
    }
    if (any) sw_mark_row(t, y);
  });
}

void raster_gouraud_triangle(const RasterTarget& t, int x0, int y0, uint16_t c0, int x1, int y1,
                             uint16_t c1, int x2, int y2, uint16_t c2) {
  Vtx v[3] = {make_vtx(x0, y0), make_vtx(x1, y1), make_vtx(x2, y2)};
  const uint16_t cs[3] = {c0, c1, c2};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) v[i].c[k] = (cs[i] >> (5 * k)) & 31;
  const bool semi = g_semi_trans_enabled != 0;
  walk_triangle(t, &v[0], &v[1], &v[2],
                [&](int y, const Edge& le, const Edge& re, int left, int right, int xa, int xb) {
                  // Edge colours truncate to whole 5-bit values, then the span does.
                  const float fl = le.frac(y), fr = re.frac(y);
                  int cl[3], cr[3];
                  for (int k = 0; k < 3; ++k) {
                    cl[k] = le.a->c[k] +
                            static_cast<int>(static_cast<float>(le.b->c[k] - le.a->c[k]) * fl);
                    cr[k] = re.a->c[k] +
                            static_cast<int>(static_cast<float>(re.b->c[k] - re.a->c[k]) * fr);
                  }
                  uint16_t* row = sw_row(t, y);
                  bool any = false;
                  for (int x = xa; x < xb; ++x) {
                    const float ft = span_t(x, left, right);
                    int c[3];
                    for (int k = 0; k < 3; ++k)
                      c[k] = std::clamp(
                          cl[k] + static_cast<int>(static_cast<float>(cr[k] - cl[k]) * ft), 0, 31);
                    any |= sw_plot(row + x, static_cast<uint16_t>(c[0] | (c[1] << 5) | (c[2] << 10)),
                                   semi);
                  }
                  if (any) sw_mark_row(t, y);
                });
}

void raster_textured_triangle(const RasterTarget& t, int x0, int y0, int u0, int v0, int x1,
                              int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                              uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int perspective,
                              float q0, float q1, float q2) {
  Vtx v[3] = {make_vtx(x0, y0), make_vtx(x1, y1), make_vtx(x2, y2)};
  set_uvq(&v[0], u0, v0, q0);
  set_uvq(&v[1], u1, v1, q1);
  set_uvq(&v[2], u2, v2, q2);
  const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
  textured_walk(t, v, sw_tex_source(texpage, clut_x, clut_y), perspective, g_raw_texture != 0,
                [&](int, const Edge&, const Edge&) {
                  return [&](int, float, int* m) {
                    m[0] = mr;
                    m[1] = mg;
                    m[2] = mb;
                  };
                });
}

void raster_shaded_textured_triangle(const RasterTarget& t, int x0, int y0, int u0, int v0, int r0,
                                     int g0, int b0, int x1, int y1, int u1, int v1, int r1,
                                     int g1, int b1, int x2, int y2, int u2, int v2, int r2,
                                     int g2, int b2, uint16_t clut_x, uint16_t clut_y,
                                     uint16_t texpage, int raw, int perspective, float q0,
                                     float q1, float q2) {
  Vtx v[3] = {make_vtx(x0, y0), make_vtx(x1, y1), make_vtx(x2, y2)};
  set_uvq(&v[0], u0, v0, q0);
  set_uvq(&v[1], u1, v1, q1);
  set_uvq(&v[2], u2, v2, q2);
  const int ch[3][3] = {{r0, g0, b0}, {r1, g1, b1}, {r2, g2, b2}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) v[i].fc[k] = static_cast<float>(ch[i][k]);
  textured_walk(t, v, sw_tex_source(texpage, clut_x, clut_y), perspective, raw != 0,
                [](int y, const Edge& le, const Edge& re) {
                  // Colours stay floats along the edges; each pixel truncates
                  // and clamps.
                  const float fl = le.frac(y), fr = re.frac(y);
                  std::array<float, 3> cl, cr;
                  for (int k = 0; k < 3; ++k) {
                    cl[k] = le.a->fc[k] + (le.b->fc[k] - le.a->fc[k]) * fl;
                    cr[k] = re.a->fc[k] + (re.b->fc[k] - re.a->fc[k]) * fr;
                  }
                  return [cl, cr](int, float ft, int* m) {
                    for (int k = 0; k < 3; ++k)
                      m[k] = std::clamp(sw_trunc(cl[k] + (cr[k] - cl[k]) * ft), 0, 31);
                  };
                });
}

namespace {

bool coords_ok(int x0, int y0, int x1, int y1, int x2, int y2) {
  return sw_coord_ok(x0) && sw_coord_ok(y0) && sw_coord_ok(x1) && sw_coord_ok(y1) &&
         sw_coord_ok(x2) && sw_coord_ok(y2);
}

// Vertex positions of the scaled pass.
struct ScaledXY {
  int x[3], y[3];
};

ScaledXY scaled_positions(int x0, int y0, int x1, int y1, int x2, int y2) {
  const int s = g_scale;
  ScaledXY r;
  if (g_precise_valid) {
    for (int i = 0; i < 3; ++i) {
      r.x[i] = sw_precise_scaled(g_precise_x16[i], s);
      r.y[i] = sw_precise_scaled(g_precise_y16[i], s);
    }
  } else {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; ++i) {
      r.x[i] = xs[i] * s;
      r.y[i] = ys[i] * s;
    }
  }
  return r;
}

void end_triangle() {
  g_precise_valid = 0;
  g_perspective_valid = 0;
}

// Collinear vertices, tested in 64 bits; textured triangles draw nothing then.
bool degenerate(int x0, int y0, int x1, int y1, int x2, int y2) {
  return (int64_t{x1} - x0) * (int64_t{y2} - y0) == (int64_t{x2} - x0) * (int64_t{y1} - y0);
}

}  // namespace

int sw_precise_scaled(int p, int s) {
  const int64_t prod = int64_t{p} * s;
  return prod >= 0 ? static_cast<int>((prod + 0x8000) >> 16)
                   : -static_cast<int>((0x8000 - prod) >> 16);
}

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  if (coords_ok(x0, y0, x1, y1, x2, y2)) {
    raster_flat_triangle(sw_vram_target(), x0, y0, x1, y1, x2, y2, colour);
    if (g_hr) {
      const ScaledXY p = scaled_positions(x0, y0, x1, y1, x2, y2);
      raster_flat_triangle(sw_scaled_target(), p.x[0], p.y[0], p.x[1], p.y[1], p.x[2], p.y[2],
                           colour);
    }
  }
  end_triangle();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2) {
  if (coords_ok(x0, y0, x1, y1, x2, y2)) {
    raster_gouraud_triangle(sw_vram_target(), x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (g_hr) {
      const ScaledXY p = scaled_positions(x0, y0, x1, y1, x2, y2);
      raster_gouraud_triangle(sw_scaled_target(), p.x[0], p.y[0], c0, p.x[1], p.y[1], c1, p.x[2],
                              p.y[2], c2);
    }
  }
  end_triangle();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage) {
  if (coords_ok(x0, y0, x1, y1, x2, y2) && !degenerate(x0, y0, x1, y1, x2, y2)) {
    if (g_texture_filter) sw_uv_clamp_triangle(x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2);
    const float* q = g_perspective_q;
    raster_textured_triangle(sw_vram_target(), x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2,
                             clut_x, clut_y, texpage, g_perspective_valid, q[0], q[1], q[2]);
    if (g_hr) {
      const ScaledXY p = scaled_positions(x0, y0, x1, y1, x2, y2);
      raster_textured_triangle(sw_scaled_target(), p.x[0], p.y[0], u0, v0, p.x[1], p.y[1], u1, v1,
                               p.x[2], p.y[2], u2, v2, clut_x, clut_y, texpage,
                               g_perspective_valid, q[0], q[1], q[2]);
    }
  }
  end_triangle();
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw) {
  if (coords_ok(x0, y0, x1, y1, x2, y2) && !degenerate(x0, y0, x1, y1, x2, y2)) {
    if (g_texture_filter) sw_uv_clamp_triangle(x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2);
    // 24-bit vertex colours lose the low 3 bits of each component.
    auto ch = [](uint32_t c, int k) { return static_cast<int>((c >> (8 * k + 3)) & 31); };
    const float* q = g_perspective_q;
    auto pass = [&](const RasterTarget& t, const int* xs, const int* ys) {
      raster_shaded_textured_triangle(t, xs[0], ys[0], u0, v0, ch(c0, 0), ch(c0, 1), ch(c0, 2),
                                      xs[1], ys[1], u1, v1, ch(c1, 0), ch(c1, 1), ch(c1, 2), xs[2],
                                      ys[2], u2, v2, ch(c2, 0), ch(c2, 1), ch(c2, 2), clut_x,
                                      clut_y, texpage, raw, g_perspective_valid, q[0], q[1], q[2]);
    };
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    pass(sw_vram_target(), xs, ys);
    if (g_hr) {
      const ScaledXY p = scaled_positions(x0, y0, x1, y1, x2, y2);
      pass(sw_scaled_target(), p.x, p.y);
    }
  }
  end_triangle();
}
