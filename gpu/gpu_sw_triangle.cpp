// Triangles: the exact edge walk and the four triangle kinds, each drawn into
// VRAM and, while it exists, the scaled surface.
#include <type_traits>

#include "gpu/gpu_sw_raster.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_sw_wide.h"

namespace {

// Rasterises triangles in software, row by row. A sw_draw_ entry point checks the vertices, then
// runs the matching raster_ function on VRAM, on the scaled surface if g_hr is set, and on a wide
// surface if sw_wide_triangle accepts the triangle. walk_triangle turns three vertices into
// clipped row spans and a per-kind callback fills them. Colours and affine texture coordinates
// come from planes built on the 1x vertices, so the passes share gradients and differ in their
// frame; filtered or perspective texturing interpolates floats along the edges instead. The entry
// points clear the precise and perspective flags last, because the passes read them.
struct Vtx {
  int x, y;
  float u, v;
  float q, uq, vq;  // perspective factor and u, v pre-multiplied by it
};

// x of an edge in 32.32 fixed point. The start carries 2^32 - 2^11 so that
// the integer x is the exact edge position rounded up, and the step is
// rounded away from zero.
struct Edge {
  // The rounded step is off by less than one unit per row, so over 2048 rows the error stays
  // within the 2^11 held back in start. Without that slack, an edge landing exactly on an integer
  // x could be pushed to the next column.
  int64_t start = 0, step = 0;
  int ys = 0, ye = 0;
  const Vtx* a = nullptr;
  const Vtx* b = nullptr;

  // Expects from to lie above to. For a flat edge the step stays 0, and walk_triangle never asks
  // it for a row: upper serves rows above mid.y, lower those from mid.y to bot.y - 1.
  void setup(const Vtx* from, const Vtx* to) {
    a = from;
    b = to;
    ys = from->y;
    ye = to->y;
    start = int64_t{from->x} * (int64_t{1} << 32) + 0xFFFFF800;
    const int64_t dy = int64_t{ye} - ys;
    if (dy <= 0) return;  // serves no row
    const int64_t dx = int64_t{to->x} - from->x;
    // Division truncates toward zero, so adding dy - 1 in the direction of dx pushes the quotient
    // outward. From (0,0) to (10,3) the step becomes 10 * 2^32 / 3 rounded up, and x_at(1) turns
    // 3.33 into 4.
    const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
    step = (dx * (int64_t{1} << 32) + bias) / dy;
  }
  // The shift rounds down and the near-one fraction in start turns that into rounding up: an edge
  // at 3.0 gives 3, one at 3.25 gives 4.
  int x_at(int y) const { return static_cast<int>((start + step * (int64_t{y} - ys)) >> 32); }
  // How far down the edge row y lies, from 0 at ys to just under 1 on the last row served. A flat
  // edge would divide by zero, so use it on the edges that walk_triangle hands out.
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
  // These bounds are inclusive, which is why the span end is limited to bx2 + 1 and the last row
  // to by2 itself.
  int bx1, by1, bx2, by2;
  if (!sw_target_bounds(t, &bx1, &by1, &bx2, &by2)) return;
  // Three compare-and-swap steps sort the pointers by y: 5, 2, 0 becomes 2, 5, 0, then 2, 0, 5,
  // then 0, 2, 5. The vertices are not moved, so texture values stay with their positions.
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
  // Leaving out row bot.y keeps two triangles that share a horizontal edge from both drawing it,
  // which would blend those pixels twice.
  const int y_begin = std::max(top->y, by1);
  const int y_end = std::min(bot->y - 1, by2);
  for (int y = y_begin; y <= y_end; ++y) {
    const Edge& shrt = y < mid->y ? upper : lower;
    const int xl = longe.x_at(y), xs = shrt.x_at(y);
    // The side of the long edge is decided by comparing the rounded positions, so the winding of
    // the vertices does not matter. Equal positions give an empty span, dropped by the x0 >= x1
    // test.
    const bool long_left = xl <= xs;
    const Edge& le = long_left ? longe : shrt;
    const Edge& re = long_left ? shrt : longe;
    const int left = long_left ? xl : xs;
    const int right = long_left ? xs : xl;
    // Clipping narrows the drawn range but left and right are passed on as they were, because
    // FloatTexels measures its fraction between the true span ends. With left 5, right 9 and bx2
    // 6, columns 5 and 6 are drawn with the fractions 0 and 0.25.
    const int x0 = std::max(left, bx1);
    const int x1 = std::min(right, bx2 + 1);
    if (x0 >= x1) continue;
    span(y, le, re, left, right, x0, x1);
  }
}

// The divisor is above zero for a span from walk_triangle, since a non-empty clipped range implies
// left < right.
float span_t(int x, int left, int right) {
  return static_cast<float>(x - left) / static_cast<float>(right - left);
}

// The texture fields start at zero. Flat and gouraud triangles do not read them; textured ones
// fill them through set_uv.
Vtx make_vtx(int x, int y) {
  Vtx v{};
  v.x = x;
  v.y = y;
  return v;
}

// u * q and q vary linearly on screen while u alone does not, so the products are prepared here
// and divided by q again at each pixel.
void set_uvq(Vtx* v, int u, int vv, float q) {
  v->u = static_cast<float>(u);
  v->v = static_cast<float>(vv);
  v->q = q;
  v->uq = v->u * q;
  v->vq = v->v * q;
}

// The integer part of a 16.16 value, clamped into 0..255.
inline int channel8(uint64_t v) {
  // The sums are unsigned, so the cast back to signed is what makes a value just below zero clamp
  // to 0 and not to 255. At the other end 0x1008000, which is 256.5, gives 255.
  return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(v) >> 16, 0, 255));
}

// The three colour channels of a shaded triangle along one span from
// target column x.
template <bool kLinear>
struct ColourSpan {
  PlaneRow<kLinear> c[3];
  int x;

  ColourSpan(const Plane* p, const PlaneFrame& f, int tx, int y)
      : c{PlaneRow<kLinear>(p[0], f, tx, y), PlaneRow<kLinear>(p[1], f, tx, y),
          PlaneRow<kLinear>(p[2], f, tx, y)},
        x(tx) {}
  uint64_t acc(int k) const { return c[k].acc; }
  void next() {
    // The rows are told which column is being left, so x may rise only after all three have
    // stepped.
    for (auto& r : c) r.next(x);
    ++x;
  }
};

// The 1x pass: three sums stepped by their gradients.
template <>
struct ColourSpan<true> {
  // Unsigned arithmetic lets a falling channel add its negative gradient modulo 2^64 without
  // signed overflow.
  uint64_t a[3], step[3];

  ColourSpan(const Plane* p, const PlaneFrame& f, int tx, int y) {
    for (int k = 0; k < 3; ++k) {
      // The planes use 1x coordinates, so the frame's shift is taken off the target column first.
      // From there one addition per channel moves to the next pixel.
      a[k] = p[k].at(int64_t{tx} - f.shift, y);
      step[k] = static_cast<uint64_t>(p[k].dx);
    }
  }
  uint64_t acc(int k) const { return a[k]; }
  void next() {
    for (int k = 0; k < 3; ++k) a[k] += step[k];
  }
};

// Modulation of a textured triangle: the fixed modulation colour...
struct FlatModulation {
  int r, g, b;
  uint16_t apply(uint16_t texel) const { return sw_modulate8(texel, r, g, b); }
  // The colour is constant, but textured_span steps both kinds of modulation in the same way.
  void next() {}
};

// ... or the 8-bit colour interpolated across a shaded one.
template <bool kLinear>
struct ShadedModulation {
  ColourSpan<kLinear> c;
  uint16_t apply(uint16_t texel) const {
    return sw_modulate8(texel, channel8(c.acc(0)), channel8(c.acc(1)), channel8(c.acc(2)));
  }
  void next() { c.next(); }
};

// Texture coordinates along a span from the triangle's planes: the texel of
// the current pixel, then a step to the next.
template <int kDepth, bool kLinear>
struct PlaneTexels {
  const TexSource& src;
  PlaneRow<kLinear> u, v;
  int x;
  // Takes bits 16 to 23 of each sum, so texture coordinates wrap where colours clamp: an integer
  // part of 258 reads column 2 and -1 reads 255.
  uint16_t texel() const {
    return sw_tex_fetch_depth<kDepth>(src, static_cast<unsigned>(u.acc >> 16) & 255u,
                                      static_cast<unsigned>(v.acc >> 16) & 255u);
  }
  void next() {
    u.next(x);
    v.next(x);
    ++x;
  }
};

// Texture coordinates of the perspective-correct and filtered paths: floats
// interpolated along the edges and across the span; fetch(u, v) takes them.
template <bool kPerspective, class Fetch>
struct FloatTexels {
  // Held by reference, so the callable must outlive the span. The lambdas made in textured_walk
  // live until dispatch returns.
  const Fetch& fetch;
  int x, left, right;
  float ul, ur, vl, vr, ql, qr, uql, uqr, vql, vqr;

  // Evaluates both span ends once per row, leaving one interpolation per value for each pixel. l
  // and r are the unclipped ends, while xa is the first column drawn.
  FloatTexels(const Fetch& f, int y, const Edge& le, const Edge& re, int l, int r, int xa)
      : fetch(f), x(xa), left(l), right(r) {
    const float fl = le.frac(y), fr = re.frac(y);
    ul = lerp(le.a->u, le.b->u, fl);
    ur = lerp(re.a->u, re.b->u, fr);
    vl = lerp(le.a->v, le.b->v, fl);
    vr = lerp(re.a->v, re.b->v, fr);
    ql = lerp(le.a->q, le.b->q, fl);
    qr = lerp(re.a->q, re.b->q, fr);
    uql = lerp(le.a->uq, le.b->uq, fl);
    uqr = lerp(re.a->uq, re.b->uq, fr);
    vql = lerp(le.a->vq, le.b->vq, fl);
    vqr = lerp(re.a->vq, re.b->vq, fr);
  }
  static float lerp(float a, float b, float f) { return a + (b - a) * f; }
  uint16_t texel() const {
    const float ft = span_t(x, left, right);
    float u = lerp(ul, ur, ft), v = lerp(vl, vr, ft);
    if (kPerspective) {
      // Dividing the interpolated products by the interpolated q gives the perspective-correct
      // coordinate. With u 0, q 1 on the left and u 100, q 0.5 on the right, the midpoint is 25 /
      // 0.75, about 33 and not 50. A q near zero or negative skips the division and keeps the
      // affine u and v.
      const float q = lerp(ql, qr, ft);
      if (q > 1e-12f) {
        u = lerp(uql, uqr, ft) / q;
        v = lerp(vql, vqr, ft) / q;
      }
    }
    return fetch(u, v);
  }
  void next() { ++x; }
};

// Writes one textured span: the texel, transparency of texel 0, modulation,
// then the pixel write.
template <class Texels, class Modulation>
void textured_span(const RasterTarget& t, int y, int x0, int x1, Texels tex, Modulation mod,
                   bool raw) {
  const bool semi_on = g_semi_trans_enabled != 0;
  uint16_t* row = sw_row(t, y);
  bool any = false;
  // Coordinates and modulation step in the loop header, so the continue for a transparent texel
  // still advances them and they stay aligned with x.
  for (int x = x0; x < x1; ++x, tex.next(), mod.next()) {
    const uint16_t texel = tex.texel();
    if (texel == 0) continue;
    // A raw colour drops bit 15, and the untouched texel is handed to sw_plot_texel beside it so
    // that the bit is still available there.
    const uint16_t colour = raw ? static_cast<uint16_t>(texel & 0x7FFF) : mod.apply(texel);
    any |= sw_plot_texel(row + x, colour, texel, semi_on);
  }
  if (any) sw_mark_row(t, y);
}

// Walks a textured triangle. Point-sampled affine texturing takes its
// coordinates from the triangle's planes; the perspective and filtered paths
// interpolate floats. modulation(x, y, linear) gives the modulation of a span
// starting at (x, y).
template <class ModulationAt>
void textured_walk(const RasterTarget& t, const PlaneSource& ps, const Vtx* v, const int* u8,
                   const int* v8,
                   const TexSource& src, int perspective, bool raw, ModulationAt&& modulation) {
  // Either setting is enough to leave the plane path. Shaded colours still come from planes here,
  // and the false_type tag requests the general stepping whatever the frame is.
  if (g_texture_filter || perspective) {
    // The persp tag and the type of fetch become template arguments, so these choices are made
    // once per triangle and not at each pixel.
    auto run = [&](auto persp, const auto& fetch) {
      using Fetch = std::decay_t<decltype(fetch)>;
      walk_triangle(t, &v[0], &v[1], &v[2],
                    [&](int y, const Edge& le, const Edge& re, int left, int right, int xa, int xb) {
                      textured_span(t, y, xa, xb,
                                    FloatTexels<decltype(persp)::value, Fetch>(fetch, y, le, re,
                                                                               left, right, xa),
                                    modulation(xa, y, std::false_type{}), raw);
                    });
    };
    auto dispatch = [&](const auto& fetch) {
      if (perspective)
        run(std::true_type{}, fetch);
      else
        run(std::false_type{}, fetch);
    };
    if (g_texture_filter) {
      // The bias depends on the scale of the target, so it is worked out per pass and added to u
      // and v alike.
      const float bias = sw_filter_bias(t.scale);
      dispatch([&src, bias](float u, float vv) {
        return sw_tex_fetch_bilinear(src, u + bias, vv + bias);
      });
    } else {
      // Wrapping to 0..255 happens after interpolation, because the float coordinates were stored
      // unmasked.
      dispatch([&src](float u, float vv) {
        return sw_tex_fetch(src, static_cast<unsigned>(sw_trunc(u)) & 255u,
                            static_cast<unsigned>(sw_trunc(vv)) & 255u);
      });
    }
    return;
  }
  // The planes span the 1x vertices in ps even when v holds scaled or wide positions. PlaneRow
  // receives ps.frame to relate target columns and rows to them.
  const PlaneGeometry g = sw_plane_geometry(ps.x[0], ps.y[0], ps.x[1], ps.y[1], ps.x[2], ps.y[2]);
  const Plane pu(g, u8[0], u8[1], u8[2]), pv(g, v8[0], v8[1], v8[2]);
  auto run = [&](auto depth, auto linear) {
    constexpr bool kLinear = decltype(linear)::value;
    walk_triangle(t, &v[0], &v[1], &v[2],
                  [&](int y, const Edge&, const Edge&, int, int, int xa, int xb) {
                    textured_span(t, y, xa, xb,
                                  PlaneTexels<decltype(depth)::value, kLinear>{
                                      src, PlaneRow<kLinear>(pu, ps.frame, xa, y),
                                      PlaneRow<kLinear>(pv, ps.frame, xa, y), xa},
                                  modulation(xa, y, linear), raw);
                  });
  };
  auto run_depth = [&](auto linear) {
    // A depth other than 0 or 1 takes the fetch for depth 2.
    switch (src.depth) {
      case 0: run(std::integral_constant<int, 0>{}, linear); break;
      case 1: run(std::integral_constant<int, 1>{}, linear); break;
      default: run(std::integral_constant<int, 2>{}, linear); break;
    }
  };
  // One answer picks the stepping for texture coordinates and, through the linear tag, for the
  // modulation colours, so the two cannot disagree within a span.
  if (sw_plane_linear(ps.frame))
    run_depth(std::true_type{});
  else
    run_depth(std::false_type{});
}

// The planes get coordinates cut to 8 bits while the floats keep them as passed: a u of 260 is 4
// for the planes and 260 for the floats.
void set_uv(Vtx* v, int* u8, int* v8, const int* u, const int* vv, const float* q) {
  for (int i = 0; i < 3; ++i) {
    u8[i] = u[i] & 255;
    v8[i] = vv[i] & 255;
    set_uvq(&v[i], u[i], vv[i], q[i]);
  }
}

}  // namespace

void raster_flat_triangle(const RasterTarget& t, int x0, int y0, int x1, int y1, int x2, int y2,
                          uint16_t colour) {
  const Vtx a = make_vtx(x0, y0), b = make_vtx(x1, y1), c = make_vtx(x2, y2);
  const bool semi = g_semi_trans_enabled != 0;
  // With no blending and no mask test the result does not depend on the pixels already there, so
  // the span can be filled in one go. fill carries the mask bit for this path; sw_plot gets the
  // plain colour.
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

void raster_gouraud_triangle(const RasterTarget& t, const PlaneSource& ps, int x0, int y0,
                             uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2) {
  const Vtx v[3] = {make_vtx(x0, y0), make_vtx(x1, y1), make_vtx(x2, y2)};
  const PlaneGeometry g = sw_plane_geometry(ps.x[0], ps.y[0], ps.x[1], ps.y[1], ps.x[2], ps.y[2]);
  // Byte k of a packed colour, with red lowest. Channels of 255, 128 and 0 end up as 31, 16 and 0,
  // which pack to 0x21F.
  auto ch = [](uint32_t c, int k) { return static_cast<int>((c >> (8 * k)) & 255); };
  const Plane p[3] = {Plane(g, ch(c0, 0), ch(c1, 0), ch(c2, 0)),
                      Plane(g, ch(c0, 1), ch(c1, 1), ch(c2, 1)),
                      Plane(g, ch(c0, 2), ch(c1, 2), ch(c2, 2))};
  const bool semi = g_semi_trans_enabled != 0;
  auto run = [&](auto linear) {
    walk_triangle(t, &v[0], &v[1], &v[2],
                  [&](int y, const Edge&, const Edge&, int, int, int xa, int xb) {
                    // 8-bit channels across the span, cut to 5 bits as each
                    // pixel is written.
                    ColourSpan<decltype(linear)::value> c(p, ps.frame, xa, y);
                    uint16_t* row = sw_row(t, y);
                    bool any = false;
                    for (int x = xa; x < xb; ++x, c.next()) {
                      const int r = channel8(c.acc(0)) >> 3, gr = channel8(c.acc(1)) >> 3,
                                b = channel8(c.acc(2)) >> 3;
                      any |= sw_plot(row + x, static_cast<uint16_t>(r | (gr << 5) | (b << 10)), semi);
                    }
                    if (any) sw_mark_row(t, y);
                  });
  };
  if (sw_plane_linear(ps.frame))
    run(std::true_type{});
  else
    run(std::false_type{});
}

void raster_textured_triangle(const RasterTarget& t, const PlaneSource& ps, int x0, int y0, int u0,
                              int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                              uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int perspective,
                              float q0, float q1, float q2) {
  Vtx v[3] = {make_vtx(x0, y0), make_vtx(x1, y1), make_vtx(x2, y2)};
  const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
  const float qs[3] = {q0, q1, q2};
  int u8[3], v8[3];
  set_uv(v, u8, v8, us, vs, qs);
  // The modulation colour and the raw flag come from globals here, whereas the shaded variant
  // takes both as arguments.
  const FlatModulation mod{g_mod_r, g_mod_g, g_mod_b};
  textured_walk(t, ps, v, u8, v8, sw_tex_source(texpage, clut_x, clut_y), perspective,
                g_raw_texture != 0, [&mod](int, int, auto) { return mod; });
}

void raster_shaded_textured_triangle(const RasterTarget& t, const PlaneSource& ps, int x0, int y0,
                                     int u0, int v0, int r0,
                                     int g0, int b0, int x1, int y1, int u1, int v1, int r1,
                                     int g1, int b1, int x2, int y2, int u2, int v2, int r2,
                                     int g2, int b2, uint16_t clut_x, uint16_t clut_y,
                                     uint16_t texpage, int raw, int perspective, float q0,
                                     float q1, float q2) {
  Vtx v[3] = {make_vtx(x0, y0), make_vtx(x1, y1), make_vtx(x2, y2)};
  const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
  const float qs[3] = {q0, q1, q2};
  int u8[3], v8[3];
  set_uv(v, u8, v8, us, vs, qs);
  const PlaneGeometry g = sw_plane_geometry(ps.x[0], ps.y[0], ps.x[1], ps.y[1], ps.x[2], ps.y[2]);
  const Plane p[3] = {Plane(g, r0 & 255, r1 & 255, r2 & 255), Plane(g, g0 & 255, g1 & 255, g2 & 255),
                      Plane(g, b0 & 255, b1 & 255, b2 & 255)};
  textured_walk(t, ps, v, u8, v8, sw_tex_source(texpage, clut_x, clut_y), perspective, raw != 0,
                [&p, &ps](int x, int y, auto linear) {
                  // A new ColourSpan starts at the first drawn column of the span, so clipping on
                  // the left does not shift the shading.
                  constexpr bool kLinear = decltype(linear)::value;
                  return ShadedModulation<kLinear>{ColourSpan<kLinear>(p, ps.frame, x, y)};
                });
}

namespace {

// One coordinate that fails drops the whole triangle on all surfaces, although the entry points
// still call end_triangle.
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
  // Precise positions keep their fraction through the scaling: x 10.5 at scale 2 lands on 21,
  // while the integer 10 gives 20. The flag covers x and y of all three vertices.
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

// The 1x vertices of a triangle and a pass's frame: VRAM (scale 1), the
// scaled surface, or a wide surface (frame from sw_wide_triangle).
PlaneSource plane_source(int x0, int y0, int x1, int y1, int x2, int y2, const PlaneFrame& f) {
  return PlaneSource{{x0, x1, x2}, {y0, y1, y2}, f};
}

PlaneFrame scaled_frame() {
  PlaneFrame f;
  f.scale = g_scale;
  return f;
}

// Makes the precise and perspective data count for one triangle. It runs for rejected triangles
// too, otherwise their flags would carry over to the next one drawn.
void end_triangle() {
  g_precise_valid = 0;
  g_perspective_valid = 0;
}

// Collinear vertices, tested in 64 bits; textured triangles draw nothing then.
bool degenerate(int x0, int y0, int x1, int y1, int x2, int y2) {
  // Compares the two products of the cross product: (0,0), (2,2), (4,4) give 2 * 4 == 4 * 2. The
  // callers pass 1x vertices, so the answer holds for the scaled and wide passes as well.
  return (int64_t{x1} - x0) * (int64_t{y2} - y0) == (int64_t{x2} - x0) * (int64_t{y1} - y0);
}

}  // namespace

int sw_precise_scaled(int p, int s) {
  // Scales a 16.16 value and rounds to the nearest integer, halves away from zero. The negative
  // branch rounds the magnitude, so 0x8000 at scale 1 gives 1 and -0x8000 gives -1. The product
  // can exceed 32 bits.
  const int64_t prod = int64_t{p} * s;
  return prod >= 0 ? static_cast<int>((prod + 0x8000) >> 16)
                   : -static_cast<int>((0x8000 - prod) >> 16);
}

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  if (coords_ok(x0, y0, x1, y1, x2, y2)) {
    // VRAM is drawn from the integer vertices even when precise ones exist; those enter through
    // scaled_positions.
    raster_flat_triangle(sw_vram_target(), x0, y0, x1, y1, x2, y2, colour);
    if (g_hr) {
      const ScaledXY p = scaled_positions(x0, y0, x1, y1, x2, y2);
      raster_flat_triangle(sw_scaled_target(), p.x[0], p.y[0], p.x[1], p.y[1], p.x[2], p.y[2],
                           colour);
    }
    SwWideXY w;
    if (sw_wide_triangle(x0, y0, x1, y1, x2, y2, &w))
      raster_flat_triangle(sw_wide_target(), w.x[0], w.y[0], w.x[1], w.y[1], w.x[2], w.y[2], colour);
  }
  end_triangle();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2,
                              int y2, uint32_t c2) {
  if (coords_ok(x0, y0, x1, y1, x2, y2)) {
    // A default PlaneFrame stands for the 1x pass. The later passes reuse the same 1x vertices for
    // the planes and change the frame and the drawn positions.
    raster_gouraud_triangle(sw_vram_target(), plane_source(x0, y0, x1, y1, x2, y2, PlaneFrame{}),
                            x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (g_hr) {
      const ScaledXY p = scaled_positions(x0, y0, x1, y1, x2, y2);
      raster_gouraud_triangle(sw_scaled_target(), plane_source(x0, y0, x1, y1, x2, y2, scaled_frame()),
                              p.x[0], p.y[0], c0, p.x[1], p.y[1], c1, p.x[2], p.y[2], c2);
    }
    SwWideXY w;
    if (sw_wide_triangle(x0, y0, x1, y1, x2, y2, &w))
      raster_gouraud_triangle(sw_wide_target(), plane_source(x0, y0, x1, y1, x2, y2, w.frame),
                              w.x[0], w.y[0], c0, w.x[1], w.y[1], c1, w.x[2], w.y[2], c2);
  }
  end_triangle();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage) {
  if (coords_ok(x0, y0, x1, y1, x2, y2) && !degenerate(x0, y0, x1, y1, x2, y2)) {
    // Runs once on the 1x vertices, ahead of all passes, and only when filtering is on.
    if (g_texture_filter) sw_uv_clamp_triangle(x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2);
    const float* q = g_perspective_q;
    // The passes differ in target, frame and positions alone. g_perspective_valid is read inside,
    // so end_triangle has to follow the last pass.
    auto pass = [&](const RasterTarget& t, const PlaneFrame& f, const int* xs, const int* ys) {
      raster_textured_triangle(t, plane_source(x0, y0, x1, y1, x2, y2, f), xs[0], ys[0], u0, v0,
                               xs[1], ys[1], u1, v1, xs[2], ys[2], u2, v2, clut_x, clut_y, texpage,
                               g_perspective_valid, q[0], q[1], q[2]);
    };
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    pass(sw_vram_target(), PlaneFrame{}, xs, ys);
    if (g_hr) {
      const ScaledXY p = scaled_positions(x0, y0, x1, y1, x2, y2);
      pass(sw_scaled_target(), scaled_frame(), p.x, p.y);
    }
    SwWideXY w;
    if (sw_wide_triangle(x0, y0, x1, y1, x2, y2, &w)) pass(sw_wide_target(), w.frame, w.x, w.y);
  }
  end_triangle();
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw) {
  if (coords_ok(x0, y0, x1, y1, x2, y2) && !degenerate(x0, y0, x1, y1, x2, y2)) {
    if (g_texture_filter) sw_uv_clamp_triangle(x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2);
    // Splits the packed colours into the separate channels that the raster function takes, lowest
    // byte first as red.
    auto ch = [](uint32_t c, int k) { return static_cast<int>((c >> (8 * k)) & 255); };
    const float* q = g_perspective_q;
    auto pass = [&](const RasterTarget& t, const PlaneFrame& f, const int* xs, const int* ys) {
      raster_shaded_textured_triangle(t, plane_source(x0, y0, x1, y1, x2, y2, f), xs[0], ys[0], u0, v0, ch(c0, 0), ch(c0, 1), ch(c0, 2),
                                      xs[1], ys[1], u1, v1, ch(c1, 0), ch(c1, 1), ch(c1, 2), xs[2],
                                      ys[2], u2, v2, ch(c2, 0), ch(c2, 1), ch(c2, 2), clut_x,
                                      clut_y, texpage, raw, g_perspective_valid, q[0], q[1], q[2]);
    };
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    pass(sw_vram_target(), PlaneFrame{}, xs, ys);
    if (g_hr) {
      const ScaledXY p = scaled_positions(x0, y0, x1, y1, x2, y2);
      pass(sw_scaled_target(), scaled_frame(), p.x, p.y);
    }
    SwWideXY w;
    if (sw_wide_triangle(x0, y0, x1, y1, x2, y2, &w)) pass(sw_wide_target(), w.frame, w.x, w.y);
  }
  end_triangle();
}
