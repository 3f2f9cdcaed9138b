// Display colour emulation tables. Each 15-bit colour is decoded with the
// screen's gamma and gain, converted from the screen's primaries to the
// monitor's through CIE XYZ (both share the D65 white, so greys stay
// neutral), lifted to the screen's black level and encoded with the sRGB
// curve. A table is built once per screen kind; mapping a pixel is one lookup.
#include "gpu/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

const ChromaticityRecord kSrgb = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
const ChromaticityRecord kDisplayP3 = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.3290};

namespace {

struct ScreenModel {
  ChromaticityRecord primaries;
  double gain;
  double black_lift;
};

// Indexed by ScreenKind; entry 0 is unused (raw has no model).
const ScreenModel kScreens[4] = {
    {},
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.3290}, 0.92, 0.004},
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.3290}, 0.90, 0.012},
    {{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.3290}, 0.95, 0.002},
};

// crt and composite deepen their gamma with the strength (0..1); a negative
// strength takes the kind's default. The trinitron gamma is fixed.
double screen_gamma(int kind, double strength) {
  if (kind == SCREEN_TRINITRON) return 2.35;
  double s = strength < 0 ? (kind == SCREEN_COMPOSITE ? 0.25 : 0.0) : std::fmin(strength, 1.0);
  return 2.4 + 0.4 * s;
}

void mat_mul(Mat3* out, const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) r.m[i][j] += a.m[i][k] * b.m[k][j];
  *out = r;
}

double srgb_encode(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }

uint8_t to_byte(double x) {
  if (x < 0) return 0;
  return (uint8_t)(std::fmin(x, 1.0) * 255.0 + 0.5);
}

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

void fill_passthrough(ColorLut* t) {
  t->passthrough = 1;
  for (uint32_t i = 0; i < 32768; i++) {
    const uint32_t c[3] = {i & 31, (i >> 5) & 31, i >> 10};
    for (int k = 0; k < 3; k++) t->rgb[i * 3 + k] = (uint8_t)(c[k] << 3 | c[k] >> 2);
  }
}

}  // namespace

bool screen_kind_from_name(const char* name, int* kind) {
  static const char* const kNames[4] = {"raw", "crt", "composite", "trinitron"};
  if (!name || !kind) return false;
  for (int i = 0; i < 4; i++)
    if (std::strcmp(name, kNames[i]) == 0) {
      *kind = i;
      return true;
    }
  return false;
}

void mat_inverse(Mat3* out, const Mat3* in) {
  const double(*m)[3] = in->m;
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  Mat3 r;
  r.m[0][0] = c00 / det;
  r.m[1][0] = c01 / det;
  r.m[2][0] = c02 / det;
  r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  *out = r;
}

void rgb_to_xyz(Mat3* out, const ChromaticityRecord* c) {
  const double xs[3] = {c->x_r, c->x_g, c->x_b};
  const double ys[3] = {c->y_r, c->y_g, c->y_b};
  Mat3 p;
  for (int k = 0; k < 3; k++) {
    p.m[0][k] = xs[k] / ys[k];
    p.m[1][k] = 1.0;
    p.m[2][k] = (1.0 - xs[k] - ys[k]) / ys[k];
  }
  const double white[3] = {c->x_w / c->y_w, 1.0, (1.0 - c->x_w - c->y_w) / c->y_w};
  Mat3 pinv;
  mat_inverse(&pinv, &p);
  double s[3];
  for (int i = 0; i < 3; i++) s[i] = pinv.m[i][0] * white[0] + pinv.m[i][1] * white[1] + pinv.m[i][2] * white[2];
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) out->m[i][k] = p.m[i][k] * s[k];
}

ColorLut* color_lut_create(const ColorLutParams* params) {
  ColorLut* t = (ColorLut*)std::calloc(1, sizeof(ColorLut));
  if (!t) return nullptr;
  if (!params || params->kind == SCREEN_RAW || params->kind < 0 || params->kind > 3) {
    fill_passthrough(t);
    return t;
  }
  const ScreenModel& screen = kScreens[params->kind];
  const double gamma = screen_gamma(params->kind, params->strength);
  const double gain = screen.gain, lift = screen.black_lift;

  Mat3 ms, mt, mt_inv, m;
  rgb_to_xyz(&ms, &screen.primaries);
  rgb_to_xyz(&mt, params->target == 1 ? &kDisplayP3 : &kSrgb);
  mat_inverse(&mt_inv, &mt);
  mat_mul(&m, mt_inv, ms);

  // The decoded level depends on the 5-bit value alone: 32 power evaluations.
  double level[32];
  for (int v = 0; v < 32; v++) level[v] = std::fmin(1.0, std::pow(v / 31.0, gamma) * gain);

  for (uint32_t i = 0; i < 32768; i++) {
    const double lin[3] = {level[i & 31], level[(i >> 5) & 31], level[i >> 10]};
    for (int k = 0; k < 3; k++) {
      const double out = m.m[k][0] * lin[0] + m.m[k][1] * lin[1] + m.m[k][2] * lin[2];
      const double x = clamp01(out) * (1.0 - lift) + lift;
      t->rgb[i * 3 + k] = to_byte(srgb_encode(x));
    }
  }
  return t;
}

void color_lut_destroy(ColorLut* table) { std::free(table); }

int color_lut_is_passthrough(const ColorLut* table) { return table ? table->passthrough : 0; }

void color_lut_map555(const ColorLut* table, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b) {
  const uint8_t* e = table->rgb + (uint32_t)(colour & 0x7FFF) * 3;
  *r = e[0];
  *g = e[1];
  *b = e[2];
}
