// Arithmetic of the GTE command set on the unpacked working record.
// Products and sums are 64-bit; a MAC register keeps the low 32 bits of what
// is stored into it, and IR saturation looks at that stored value.
#include "devices/gte_hooks.h"
#include "devices/gte_state.h"

namespace Kestrom::GTE {
namespace {

constexpr uint32_t kIrFlag[4] = {kFlagIr0, kFlagIr1, kFlagIr2, kFlagIr3};
constexpr uint32_t kColFlag[4] = {0, kFlagColR, kFlagColG, kFlagColB};

struct Ctx {
  GTEState* st;
  int shift;    // 12 with sf, else 0
  int32_t lo;   // IR lower bound: 0 with lm, else -0x8000
  bool lm;
};

inline Ctx make_ctx(GTEState* st, uint32_t cmd) {
  return Ctx{st, gte_cmd_sf(cmd) ? 12 : 0, gte_cmd_lm(cmd) ? 0 : -0x8000, gte_cmd_lm(cmd)};
}

inline void begin(GTEState* st) { st->FLAG = 0; }
inline void finish(GTEState* st) {
  if (st->FLAG & kFlagErrorMask) st->FLAG |= kFlagError;
}

// IR_i = sat(MAC_i) with the lm-dependent lower bound.
inline void set_ir_sat(const Ctx& c, int i, int32_t mac) {
  int32_t v = mac;
  if (v < c.lo) { v = c.lo; c.st->FLAG |= kIrFlag[i]; }
  else if (v > 0x7FFF) { v = 0x7FFF; c.st->FLAG |= kIrFlag[i]; }
  c.st->IR[i] = (int16_t)v;
}

// Saturation to -0x8000..0x7FFF whatever lm is, flagged on lane i.
inline int64_t satw(GTEState* st, int i, int64_t x) {
  if (x < -0x8000) { st->FLAG |= kIrFlag[i]; return -0x8000; }
  if (x > 0x7FFF) { st->FLAG |= kIrFlag[i]; return 0x7FFF; }
  return x;
}

inline int32_t set_mac(GTEState* st, int i, int64_t v) {
  st->MAC[i] = (int32_t)(uint32_t)v;
  return st->MAC[i];
}

inline uint32_t colour_byte(uint32_t word, int lane) { return (word >> (8 * (lane - 1))) & 0xFF; }

// Colour FIFO push from MAC1-MAC3; CODE always from RGBC.
void colour_push(GTEState* st) {
  uint32_t out = st->RGBC & 0xFF000000u;
  for (int i = 1; i <= 3; ++i) {
    int32_t m = st->MAC[i];
    uint32_t col;
    if (m < 0) { col = 0; st->FLAG |= kColFlag[i]; }
    else if (m > 0xFFF) { col = 0xFF; st->FLAG |= kColFlag[i]; }
    else col = (uint32_t)(m >> 4);
    out |= col << (8 * (i - 1));
  }
  st->RGB[0] = st->RGB[1];
  st->RGB[1] = st->RGB[2];
  st->RGB[2] = out;
}

// Stage F: IR saturation, then the colour push.
void full_push(const Ctx& c) {
  for (int i = 1; i <= 3; ++i) set_ir_sat(c, i, c.st->MAC[i]);
  colour_push(c.st);
}

inline int64_t dot(const int16_t row[3], int64_t a, int64_t b, int64_t d) {
  return row[0] * a + row[1] * b + row[2] * d;
}

void light_transform(const Ctx& c, const int16_t v[3]) {
  GTEState* st = c.st;
  for (int i = 0; i < 3; ++i) {
    int32_t m = set_mac(st, i + 1, dot(st->LLM[i], v[0], v[1], v[2]) >> 12);
    set_ir_sat(c, i + 1, m);
  }
}

void light_color(const Ctx& c) {
  GTEState* st = c.st;
  int64_t ir1 = st->IR[1], ir2 = st->IR[2], ir3 = st->IR[3];
  for (int i = 0; i < 3; ++i) {
    int64_t sum = (int64_t)st->BK[i] * 0x1000 + dot(st->LCM[i], ir1, ir2, ir3);
    set_ir_sat(c, i + 1, set_mac(st, i + 1, sum >> 12));
  }
}

// MAC_i = `base` (a 20.12 value) moved towards the far colour by IR0.
inline int32_t depth_cue_lane(const Ctx& c, int i, int64_t base) {
  GTEState* st = c.st;
  int64_t t = satw(st, i, ((int64_t)st->FC[i - 1] * 0x1000 - base) >> c.shift);
  return set_mac(st, i, (base + st->IR[0] * t) >> c.shift);
}

// Interpolates IR towards the far colour by IR0, before the colour multiply.
void depth_cue_from_ir(const Ctx& c) {
  for (int i = 1; i <= 3; ++i) set_ir_sat(c, i, depth_cue_lane(c, i, (int64_t)c.st->IR[i] * 0x1000));
}

void color_output(const Ctx& c) {
  GTEState* st = c.st;
  for (int i = 1; i <= 3; ++i) {
    int32_t m = set_mac(st, i, ((int64_t)colour_byte(st->RGBC, i) * st->IR[i]) >> 8);
    if (c.lm && m < 0) {
      st->IR[i] = 0;
      st->FLAG |= kIrFlag[i];
    } else {
      st->IR[i] = (int16_t)m;
    }
  }
  colour_push(st);
}

// Depth cue of a colour word (DPCS, DPCT steps).
void depth_cue_colour(const Ctx& c, uint32_t colour) {
  for (int i = 1; i <= 3; ++i) depth_cue_lane(c, i, (int64_t)colour_byte(colour, i) << 16);
  full_push(c);
}

// Unsigned reciprocal table: three Newton-Raphson steps per entry.
uint8_t s_gte_div_table[257];
bool s_gte_div_table_init = false;

void build_div_table() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = 256 + i;
    uint32_t x = 768 - i;
    for (int step = 0; step < 3; ++step) x = ((0x80000u - c * x) * x) >> 18;
    s_gte_div_table[i] = (uint8_t)(((x + 1) >> 1) - 1);
  }
  s_gte_div_table[256] = s_gte_div_table[255];
  s_gte_div_table_init = true;
}

// H / SZ3 in 16.16 by the table method; sets the divide flag on overflow.
uint32_t divide(GTEState* st, bool sz3_clamped_high) {
  uint32_t sz3 = st->SZ[3];
  uint32_t h = st->H;
  if (!sz3_clamped_high && h >= 2 * sz3) {
    st->FLAG |= kFlagDivide;
    return 0x1FFFF;
  }
  if (!s_gte_div_table_init) build_div_table();
  uint32_t n = (uint32_t)__builtin_clz(sz3) - 16;
  uint64_t d = (uint64_t)sz3 << n;
  uint64_t u = (uint64_t)s_gte_div_table[((d & 0x7FFF) + 0x40) >> 7] + 0x101;
  uint64_t k = (0x2000080u - d * u) >> 8;
  uint64_t r = (u * k + 0x80) >> 8;
  uint64_t q = (((uint64_t)h << n) * r + 0x8000) >> 16;
  return q > 0x1FFFF ? 0x1FFFF : (uint32_t)q;
}

inline int32_t screen_coord(GTEState* st, int64_t v, uint32_t flag) {
  int64_t s = v >> 16;
  if (s < -0x400) { st->FLAG |= flag; return -0x400; }
  if (s > 0x3FF) { st->FLAG |= flag; return 0x3FF; }
  return (int32_t)s;
}

void rtps_internal(const Ctx& c, const int16_t v[3], bool last) {
  GTEState* st = c.st;
  int64_t sum[3];
  for (int i = 0; i < 3; ++i) {
    sum[i] = (int64_t)st->TR[i] * 0x1000 + dot(st->RT[i], v[0], v[1], v[2]);
    set_mac(st, i + 1, sum[i] >> c.shift);
  }
  set_ir_sat(c, 1, st->MAC[1]);
  set_ir_sat(c, 2, st->MAC[2]);
  // IR3 clamps like the others but flags on the unshifted-by-sf depth.
  int32_t m3 = st->MAC[3];
  st->IR[3] = (int16_t)(m3 < c.lo ? c.lo : (m3 > 0x7FFF ? 0x7FFF : m3));
  int64_t z = sum[2] >> 12;
  if (z < -0x8000 || z > 0x7FFF) st->FLAG |= kFlagIr3;

  st->SZ[0] = st->SZ[1];
  st->SZ[1] = st->SZ[2];
  st->SZ[2] = st->SZ[3];
  bool clamped_high = false;
  if (z < 0) { st->SZ[3] = 0; st->FLAG |= kFlagSzOtz; }
  else if (z > 0xFFFF) { st->SZ[3] = 0xFFFF; st->FLAG |= kFlagSzOtz; clamped_high = true; }
  else st->SZ[3] = (uint16_t)z;

  uint32_t q = divide(st, clamped_high);

  int64_t x = gte_hooks_scale_x((int64_t)st->IR[1] * q, st->SZ[3]) + st->OFX;
  int64_t y = (int64_t)st->IR[2] * q + st->OFY;
  int32_t sx = screen_coord(st, x, kFlagSx2);
  int32_t sy = screen_coord(st, y, kFlagSy2);
  st->SXY[0] = st->SXY[1];
  st->SXY[1] = st->SXY[2];
  st->SXY[2] = st->SXY[3] = ((uint32_t)(uint16_t)sy << 16) | (uint16_t)sx;
  gte_hooks_record_projection(x, y, st->SZ[3], st->SXY[2]);

  if (!last) return;
  int64_t mac0 = (int64_t)q * st->DQA + st->DQB;
  st->MAC[0] = (int32_t)(uint32_t)mac0;
  if (mac0 >= 0x80000000LL) {
    st->FLAG |= kFlagMac0Pos | kFlagIr0;
    st->IR[0] = 0x1000;
  } else if (mac0 < -0x80000000LL) {
    st->FLAG |= kFlagMac0Neg | kFlagIr0;
    st->IR[0] = 0;
  } else {
    int64_t ir0 = mac0 >> 12;
    if (ir0 < 0) { ir0 = 0; st->FLAG |= kFlagIr0; }
    else if (ir0 > 0x1000) { ir0 = 0x1000; st->FLAG |= kFlagIr0; }
    st->IR[0] = (int16_t)ir0;
  }
}

void ncds_internal(const Ctx& c, const int16_t v[3]) {
  light_transform(c, v);
  light_color(c);
  depth_cue_from_ir(c);
  color_output(c);
}

void nccs_internal(const Ctx& c, const int16_t v[3]) {
  light_transform(c, v);
  light_color(c);
  color_output(c);
}

void ncs_internal(const Ctx& c, const int16_t v[3]) {
  light_transform(c, v);
  light_color(c);
  colour_push(c.st);
}

// A lighting routine on V0 alone or on V0, V1, V2 in turn; FLAG is cleared
// once for all of them.
inline void run_vectors(GTEState* st, uint32_t cmd, void (*routine)(const Ctx&, const int16_t*),
                        int count) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  for (int n = 0; n < count; ++n) routine(c, st->V[n]);
  finish(st);
}

void average_z(GTEState* st, int64_t mac0) {
  st->MAC[0] = (int32_t)(uint32_t)mac0;
  if (mac0 >= 0x80000000LL) {
    st->FLAG |= kFlagMac0Pos | kFlagSzOtz;
    st->OTZ = 0xFFFF;
  } else if (mac0 < -0x80000000LL) {
    st->FLAG |= kFlagMac0Neg | kFlagSzOtz;
    st->OTZ = 0;
  } else if (mac0 < 0) {
    st->FLAG |= kFlagSzOtz;
    st->OTZ = 0;
  } else if ((mac0 >> 12) > 0xFFFF) {
    st->FLAG |= kFlagSzOtz;
    st->OTZ = 0xFFFF;
  } else {
    st->OTZ = (uint16_t)(mac0 >> 12);
  }
}

}  // namespace

const uint8_t* gte_division_table() {
  if (!s_gte_div_table_init) build_div_table();
  return s_gte_div_table;
}

void gte_rtps(GTEState* st, uint32_t cmd) {
  begin(st);
  rtps_internal(make_ctx(st, cmd), st->V[0], true);
  finish(st);
}

void gte_rtpt(GTEState* st, uint32_t cmd) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  rtps_internal(c, st->V[0], false);
  rtps_internal(c, st->V[1], false);
  rtps_internal(c, st->V[2], true);
  finish(st);
}

void gte_nclip(GTEState* st, uint32_t) {
  begin(st);
  int64_t x0 = (int16_t)st->SXY[0], y0 = (int16_t)(st->SXY[0] >> 16);
  int64_t x1 = (int16_t)st->SXY[1], y1 = (int16_t)(st->SXY[1] >> 16);
  int64_t x2 = (int16_t)st->SXY[2], y2 = (int16_t)(st->SXY[2] >> 16);
  int64_t m = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
  st->MAC[0] = (int32_t)(uint32_t)m;
  if (m > 0x7FFFFFFFLL) st->FLAG |= kFlagMac0Pos;
  else if (m < -0x80000000LL) st->FLAG |= kFlagMac0Neg;
  finish(st);
  gte_hooks_record_nclip(st->MAC[0], st->SXY[0], st->SXY[1], st->SXY[2]);
}

void gte_op(GTEState* st, uint32_t cmd) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  int64_t d1 = st->RT[0][0], d2 = st->RT[1][1], d3 = st->RT[2][2];
  int64_t ir1 = st->IR[1], ir2 = st->IR[2], ir3 = st->IR[3];
  set_mac(st, 1, (ir3 * d2 - ir2 * d3) >> c.shift);
  set_mac(st, 2, (ir1 * d3 - ir3 * d1) >> c.shift);
  set_mac(st, 3, (ir2 * d1 - ir1 * d2) >> c.shift);
  for (int i = 1; i <= 3; ++i) set_ir_sat(c, i, st->MAC[i]);
  finish(st);
}

void gte_dpcs(GTEState* st, uint32_t cmd) {
  begin(st);
  depth_cue_colour(make_ctx(st, cmd), st->RGBC);
  finish(st);
}

void gte_dpct(GTEState* st, uint32_t cmd) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  for (int n = 0; n < 3; ++n) depth_cue_colour(c, st->RGB[0]);
  finish(st);
}

void gte_intpl(GTEState* st, uint32_t cmd) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  for (int i = 1; i <= 3; ++i) depth_cue_lane(c, i, (int64_t)st->IR[i] * 0x1000);
  full_push(c);
  finish(st);
}

void gte_dpcl(GTEState* st, uint32_t cmd) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  for (int i = 1; i <= 3; ++i) {
    int32_t p = (int32_t)colour_byte(st->RGBC, i) * st->IR[i];
    int64_t base;
    if (c.lm && p < 0) {
      st->FLAG |= kIrFlag[i];
      base = 0;
    } else {
      base = (int64_t)(p >> 8) * 0x1000;
    }
    depth_cue_lane(c, i, base);
  }
  full_push(c);
  finish(st);
}

void gte_mvmva(GTEState* st, uint32_t cmd) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  static const int16_t kZero[3][3] = {};
  const int16_t(*m)[3];
  switch (gte_cmd_mx(cmd)) {
    case 0: m = st->RT; break;
    case 1: m = st->LLM; break;
    case 2: m = st->LCM; break;
    default: m = kZero; break;
  }
  int64_t v[3];
  uint32_t vs = gte_cmd_v(cmd);
  for (int i = 0; i < 3; ++i) v[i] = vs == 3 ? st->IR[i + 1] : st->V[vs][i];
  const int32_t* t = nullptr;
  switch (gte_cmd_cv(cmd)) {
    case 0: t = st->TR; break;
    case 1: t = st->BK; break;
    case 2: t = st->FC; break;
    default: break;
  }
  static const uint32_t kPos[3] = {kFlagMac1Pos, kFlagMac2Pos, kFlagMac3Pos};
  static const uint32_t kNeg[3] = {kFlagMac1Neg, kFlagMac2Neg, kFlagMac3Neg};
  for (int i = 0; i < 3; ++i) {
    int64_t sum = (t ? (int64_t)t[i] * 0x1000 : 0) + dot(m[i], v[0], v[1], v[2]);
    if (c.shift) {
      set_mac(st, i + 1, sum >> 12);
    } else {
      set_mac(st, i + 1, sum);
      if (sum >= 0x800000000LL) st->FLAG |= kPos[i];
      else if (sum < -0x800000000LL) st->FLAG |= kNeg[i];
    }
    set_ir_sat(c, i + 1, st->MAC[i + 1]);
  }
  finish(st);
}

void gte_ncds(GTEState* st, uint32_t cmd) { run_vectors(st, cmd, ncds_internal, 1); }
void gte_ncdt(GTEState* st, uint32_t cmd) { run_vectors(st, cmd, ncds_internal, 3); }
void gte_nccs(GTEState* st, uint32_t cmd) { run_vectors(st, cmd, nccs_internal, 1); }
void gte_ncct(GTEState* st, uint32_t cmd) { run_vectors(st, cmd, nccs_internal, 3); }
void gte_ncs(GTEState* st, uint32_t cmd) { run_vectors(st, cmd, ncs_internal, 1); }
void gte_nct(GTEState* st, uint32_t cmd) { run_vectors(st, cmd, ncs_internal, 3); }

void gte_cdp(GTEState* st, uint32_t cmd) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  light_color(c);
  depth_cue_from_ir(c);
  color_output(c);
  finish(st);
}

void gte_cc(GTEState* st, uint32_t cmd) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  light_color(c);
  color_output(c);
  finish(st);
}

void gte_sqr(GTEState* st, uint32_t cmd) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  for (int i = 1; i <= 3; ++i) {
    int64_t ir = st->IR[i];
    set_ir_sat(c, i, set_mac(st, i, (ir * ir) >> c.shift));
  }
  finish(st);
}

void gte_avsz3(GTEState* st, uint32_t) {
  begin(st);
  average_z(st, (int64_t)st->ZSF3 * ((int64_t)st->SZ[1] + st->SZ[2] + st->SZ[3]));
  finish(st);
}

void gte_avsz4(GTEState* st, uint32_t) {
  begin(st);
  average_z(st, (int64_t)st->ZSF4 * ((int64_t)st->SZ[0] + st->SZ[1] + st->SZ[2] + st->SZ[3]));
  finish(st);
}

void gte_gpf(GTEState* st, uint32_t cmd) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  for (int i = 1; i <= 3; ++i) set_mac(st, i, ((int64_t)st->IR[0] * st->IR[i]) >> c.shift);
  full_push(c);
  finish(st);
}

void gte_gpl(GTEState* st, uint32_t cmd) {
  begin(st);
  Ctx c = make_ctx(st, cmd);
  for (int i = 1; i <= 3; ++i) {
    int64_t add = ((int64_t)st->IR[0] * st->IR[i]) >> c.shift;
    set_mac(st, i, (int64_t)st->MAC[i] + add);
  }
  full_push(c);
  finish(st);
}

bool gte_run_command(GTEState* st, uint32_t cmd) {
  switch (gte_cmd_function(cmd)) {
    case 0x01: gte_rtps(st, cmd); return true;
    case 0x06: gte_nclip(st, cmd); return true;
    case 0x0C: gte_op(st, cmd); return true;
    case 0x10: gte_dpcs(st, cmd); return true;
    case 0x11: gte_intpl(st, cmd); return true;
    case 0x12: gte_mvmva(st, cmd); return true;
    case 0x13: gte_ncds(st, cmd); return true;
    case 0x14: gte_cdp(st, cmd); return true;
    case 0x16: gte_ncdt(st, cmd); return true;
    case 0x1B: gte_nccs(st, cmd); return true;
    case 0x1C: gte_cc(st, cmd); return true;
    case 0x1E: gte_ncs(st, cmd); return true;
    case 0x20: gte_nct(st, cmd); return true;
    case 0x28: gte_sqr(st, cmd); return true;
    case 0x29: gte_dpcl(st, cmd); return true;
    case 0x2A: gte_dpct(st, cmd); return true;
    case 0x2D: gte_avsz3(st, cmd); return true;
    case 0x2E: gte_avsz4(st, cmd); return true;
    case 0x30: gte_rtpt(st, cmd); return true;
    case 0x3D: gte_gpf(st, cmd); return true;
    case 0x3E: gte_gpl(st, cmd); return true;
    case 0x3F: gte_ncct(st, cmd); return true;
    default: return false;
  }
}

}  // namespace Kestrom::GTE
