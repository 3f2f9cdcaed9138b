// Precise-vertex shadow. Values enter at the perspective transform and follow
// the data through GTE transfers, CPU loads and stores and simple integer
// arithmetic; every copy carries the native word it shadows and is believed
// only while that word still matches. One global generation number makes
// every shadow stale at once.
#include "devices/pgxp.h"

#include <cstdlib>
#include <cstring>

#include "core/exec_hooks.h"
#include "devices/gte_hooks.h"

namespace {

constexpr uint32_t kRamWords = 0x80000;  // 2 MiB of guest RAM, one shadow per word
constexpr uint16_t kX = 1, kY = 2, kZ = 4;
constexpr uint32_t kHi = 32, kLo = 33;

PGXPValue s_gte[32];
PGXPValue s_gpr[34];
PGXPValue s_scratch[256];
PGXPValue* s_ram = nullptr;

int s_enabled = 0;
uint32_t s_suppress = 0;
int s_deferred_invalidate = 0;
int s_cpu_mode = 0;
float s_tolerance = 0.5f;
uint32_t s_gen = 1;
PGXPStats s_stats{};

inline bool current(const PGXPValue& v) { return v.generation == s_gen; }

inline void set_invalid(PGXPValue& v, uint32_t value) { v = PGXPValue{0, 0, 0, 0, value, s_gen}; }

// A source shadow as it may be copied for the value the instruction moved: a
// half whose native part differs loses its precise value (and the depth).
inline PGXPValue reconciled(PGXPValue v, uint32_t value) {
  if ((v.flags & kX) && (value & 0xFFFFu) != (v.native & 0xFFFFu)) v.flags &= (uint16_t)~(kX | kZ);
  if ((v.flags & kY) && (value >> 16) != (v.native >> 16)) v.flags &= (uint16_t)~(kY | kZ);
  v.native = value;
  return v;
}

// Copies a current source (reconciled with value) to dst, else makes dst
// invalid with value.
inline void copy_or_invalid(PGXPValue& dst, const PGXPValue& src, uint32_t value) {
  if (current(src)) dst = reconciled(src, value);
  else set_invalid(dst, value);
}

PGXPValue* memory_shadow(uint32_t address) {
  if ((address & 0x1F800000u) == 0) return s_ram ? &s_ram[(address >> 2) & (kRamWords - 1)] : nullptr;
  if ((address & 0x1FFFFC00u) == 0x1F800000u) return &s_scratch[(address >> 2) & 0xFF];
  return nullptr;
}

void clear_all() {
  std::memset(s_gte, 0, sizeof s_gte);
  std::memset(s_gpr, 0, sizeof s_gpr);
  std::memset(s_scratch, 0, sizeof s_scratch);
  if (s_ram) std::memset(s_ram, 0, sizeof(PGXPValue) * kRamWords);
}

// A new generation; on wrap every shadow is cleared so 0 never becomes current.
void bump_generation() {
  if (s_gen++ == 0xFFFFFFFFu) {
    clear_all();
    s_gen = 1;
  }
}

inline void refresh_active() { g_exec_hooks.pgxp_live = (s_enabled && s_suppress == 0) ? 1 : 0; }

// Operand halves as exact 16.16 values: the precise half when the operand's
// shadow is current, that half valid and its native half matching; else the
// native half itself.
struct Halves {
  int32_t x, y;
  bool tracked;  // at least one half came from a valid matching shadow
};

Halves operand(uint32_t reg, uint32_t value) {
  Halves h{(int32_t)(value << 16), (int32_t)(value & 0xFFFF0000u), false};
  if (reg == 0) return h;
  const PGXPValue& s = s_gpr[reg];
  if (!current(s)) return h;
  if ((s.flags & kX) && (s.native & 0xFFFFu) == (value & 0xFFFFu)) {
    h.x = s.x;
    h.tracked = true;
  }
  if ((s.flags & kY) && (s.native >> 16) == (value >> 16)) {
    h.y = s.y;
    h.tracked = true;
  }
  return h;
}

inline void set_halves(PGXPValue& dst, int32_t x, int32_t y, uint32_t result) {
  dst = PGXPValue{x, y, 0, (uint16_t)(kX | kY), result, s_gen};
}

// Arithmetic followed only in CPU mode. dst is the destination shadow (not
// register 0).
void alu_tracked(PGXPValue& dst, uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
  const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  const uint32_t imm = word & 0xFFFF;
  if (op == 0x0D) {  // ORI, non-zero immediate into a register with an empty low half
    if ((a & 0xFFFFu) != 0) return set_invalid(dst, result);
    PGXPValue v{(int32_t)(imm << 16), (int32_t)(result & 0xFFFF0000u), 0, kX, result, s_gen};
    const PGXPValue& s = s_gpr[rs];
    if (rs != 0 && current(s) && (s.flags & kY) && (s.native >> 16) == (a >> 16)) {
      v.y = s.y;
      v.flags |= kY;
    }
    dst = v;
    return;
  }
  if (op == 0x08 || op == 0x09) {  // ADDI/ADDIU with a non-zero immediate
    // No carry out of and no borrow into the low half: the high half stays.
    if (rs == 0 || (result >> 16) != (a >> 16)) return set_invalid(dst, result);
    const Halves h = operand(rs, a);
    if (!h.tracked) return set_invalid(dst, result);
    return set_halves(dst, (int32_t)((imm << 16) + (uint32_t)h.x), h.y, result);
  }
  if (op != 0) return set_invalid(dst, result);
  const uint32_t funct = word & 63;
  switch (funct) {
    case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: {  // shifts
      const uint32_t amount = (funct & 4) ? (b & 31) : ((word >> 6) & 31);
      if (amount != 16 || rt == 0 || !current(s_gpr[rt])) return set_invalid(dst, result);
      const PGXPValue src = reconciled(s_gpr[rt], a);
      PGXPValue v{0, 0, 0, 0, result, s_gen};
      if ((funct & 3) == 0) {  // left: the low half moves up, zeros come in
        v.flags = kX;
        if (src.flags & kX) {
          v.y = src.x;
          v.flags |= kY;
        } else {
          v.y = (int32_t)(result & 0xFFFF0000u);
        }
      } else {  // right: the high half moves down
        v.y = (int32_t)(result & 0xFFFF0000u);
        v.flags = kY;
        if (src.flags & kY) {
          v.x = src.y;
          v.flags |= kX;
        } else {
          v.x = (int32_t)(result << 16);
        }
      }
      dst = v;
      return;
    }
    case 0x10:  // MFHI
      return copy_or_invalid(dst, s_gpr[kHi], result);
    case 0x12:  // MFLO
      return copy_or_invalid(dst, s_gpr[kLo], result);
    case 0x11:  // MTHI
    case 0x13:  // MTLO
      if (rs != 0 && current(s_gpr[rs])) dst = reconciled(s_gpr[rs], a);
      else set_invalid(dst, a);
      return;
    case 0x20: case 0x21: {  // ADD/ADDU, no carry out of the low halves
      if (result != a + b || (a & 0xFFFFu) + (b & 0xFFFFu) > 0xFFFFu) return set_invalid(dst, result);
      const Halves p = operand(rs, a), q = operand(rt, b);
      if (!p.tracked && !q.tracked) return set_invalid(dst, result);
      return set_halves(dst, (int32_t)((uint32_t)p.x + (uint32_t)q.x), (int32_t)((uint32_t)p.y + (uint32_t)q.y),
                        result);
    }
    case 0x22: case 0x23: {  // SUB/SUBU, no borrow out of the low halves
      if (result != a - b || (a & 0xFFFFu) < (b & 0xFFFFu)) return set_invalid(dst, result);
      const Halves p = operand(rs, a), q = operand(rt, b);
      if (!p.tracked && !q.tracked) return set_invalid(dst, result);
      return set_halves(dst, (int32_t)((uint32_t)p.x - (uint32_t)q.x), (int32_t)((uint32_t)p.y - (uint32_t)q.y),
                        result);
    }
    case 0x25: {  // OR of operands without a common bit: each half from one side
      if ((a & b) != 0) return set_invalid(dst, result);
      PGXPValue v{(int32_t)(result << 16), (int32_t)(result & 0xFFFF0000u), 0, 0, result, s_gen};
      if ((result & 0xFFFFu) == 0) {
        v.x = 0;
        v.flags |= kX;
      } else {
        const bool from_rs = (a & 0xFFFFu) != 0;
        const uint32_t reg = from_rs ? rs : rt;
        const uint32_t val = from_rs ? a : b;
        const PGXPValue& s = s_gpr[reg];
        if (reg != 0 && current(s) && (s.flags & kX) && (s.native & 0xFFFFu) == (val & 0xFFFFu)) {
          v.x = s.x;
          v.flags |= kX;
        }
      }
      if ((result >> 16) == 0) {
        v.y = 0;
        v.flags |= kY;
      } else {
        const bool from_rs = a > 0xFFFFu;
        const uint32_t reg = from_rs ? rs : rt;
        const uint32_t val = from_rs ? a : b;
        const PGXPValue& s = s_gpr[reg];
        if (reg != 0 && current(s) && (s.flags & kY) && (s.native >> 16) == (val >> 16)) {
          v.y = s.y;
          v.flags |= kY;
        }
      }
      dst = v;
      return;
    }
    default:
      return set_invalid(dst, result);
  }
}

}  // namespace

extern "C" {

// ---- control ----------------------------------------------------------------

void pgxp_register_exec_hooks(void) {
  ExecHookState& h = g_exec_hooks;
  h.pgxp_enabled = pgxp_enabled;
  h.pgxp_alu = psx_pgxp_alu;
  h.pgxp_muldiv = psx_pgxp_muldiv;
  h.pgxp_load = psx_pgxp_load;
  h.pgxp_store = psx_pgxp_store;
  h.pgxp_cop2 = psx_pgxp_cop2;
  h.precision_store_word = gte_precision_store_word;
  exec_hooks_refresh();
}

static void set_enabled(int on) {
  on = on != 0;
  if (on) {
    // The interpreter calls the layer through its hook table: the entries
    // are in place before the layer can go live.
    if (g_exec_hooks.pgxp_alu == nullptr) pgxp_register_exec_hooks();
    if (!s_ram) {
      s_ram = static_cast<PGXPValue*>(std::calloc(kRamWords, sizeof(PGXPValue)));
      if (!s_ram) {
        // Without the RAM shadow the layer cannot work: it stays (or goes) off.
        s_enabled = 0;
        refresh_active();
        return;
      }
    } else if (s_enabled) {
      return;
    }
  } else if (!s_enabled) {
    return;
  }
  s_enabled = on;
  if (s_suppress) {
    s_deferred_invalidate = 1;
    g_exec_hooks.pgxp_live = 0;
  } else {
    bump_generation();
    g_exec_hooks.pgxp_live = on;
  }
}

void pgxp_set_enabled(int on) {
  set_enabled(on);
  exec_hooks_refresh();
}

int pgxp_enabled(void) { return s_enabled; }

int pgxp_set_cpu_mode(int on) {
  s_cpu_mode = on != 0;
  return s_cpu_mode;
}

int pgxp_cpu_mode(void) { return s_cpu_mode; }

void pgxp_set_tolerance(float tolerance) { s_tolerance = tolerance; }
float pgxp_tolerance(void) { return s_tolerance; }

void pgxp_invalidate_all(void) {
  if (s_suppress) s_deferred_invalidate = 1;
  else bump_generation();
}

void pgxp_suppress_begin(void) {
  ++s_suppress;
  g_exec_hooks.pgxp_live = 0;
}

void pgxp_suppress_end(void) {
  if (s_suppress == 0) return;
  if (--s_suppress == 0) {
    if (s_deferred_invalidate) {
      bump_generation();
      s_deferred_invalidate = 0;
    }
    refresh_active();
  }
}

void pgxp_get_stats(PGXPStats* out) {
  if (out) *out = s_stats;
}

// ---- per-instruction hooks --------------------------------------------------

void psx_pgxp_load(CPUState*, uint32_t instruction, uint32_t address, uint32_t loaded_value) {
  if (!g_exec_hooks.pgxp_live) return;
  const uint32_t rt = (instruction >> 16) & 31;
  if (rt == 0) return;
  PGXPValue& dst = s_gpr[rt];
  const uint32_t op = instruction >> 26;
  const PGXPValue* m = memory_shadow(address);
  if (op == 0x23) {  // LW
    if (m && current(*m)) dst = reconciled(*m, loaded_value);
    else set_invalid(dst, loaded_value);
    return;
  }
  if (op == 0x21 || op == 0x25) {  // LH, LHU: the upper half of the register is exact
    PGXPValue v{0, (int32_t)(loaded_value & 0xFFFF0000u), 0, kY, loaded_value, s_gen};
    if (m && current(*m)) {
      const bool high = (address & 2) != 0;
      const uint16_t bit = high ? kY : kX;
      const uint32_t native_half = high ? (m->native >> 16) : (m->native & 0xFFFFu);
      if ((m->flags & bit) && native_half == (loaded_value & 0xFFFFu)) {
        v.x = high ? m->y : m->x;
        v.flags = kX | kY;
      }
    }
    dst = v;
    return;
  }
  set_invalid(dst, loaded_value);  // LB, LBU, LWL, LWR
}

void psx_pgxp_store(CPUState*, uint32_t instruction, uint32_t address, uint32_t stored_value) {
  if (!g_exec_hooks.pgxp_live) return;
  PGXPValue* m = memory_shadow(address);
  if (!m) return;
  const uint32_t op = instruction >> 26, rt = (instruction >> 16) & 31;
  switch (op) {
    case 0x2B:  // SW
      if (rt != 0 && current(s_gpr[rt])) *m = reconciled(s_gpr[rt], stored_value);
      else set_invalid(*m, stored_value);
      return;
    case 0x29: {  // SH
      const bool high = (address & 2) != 0;
      const uint32_t half = stored_value & 0xFFFFu;
      const uint16_t bit = high ? kY : kX;
      if (!current(*m)) {
        *m = PGXPValue{0, 0, 0, 0, high ? half << 16 : half, s_gen};
      } else {
        m->native = high ? (m->native & 0x0000FFFFu) | (half << 16) : (m->native & 0xFFFF0000u) | half;
        m->flags &= (uint16_t)~(bit | kZ);
      }
      m->z = 0;
      const PGXPValue& r = s_gpr[rt];
      if (rt != 0 && current(r) && (r.flags & kX) && (r.native & 0xFFFFu) == half) {
        (high ? m->y : m->x) = r.x;
        m->flags |= bit;
      }
      return;
    }
    case 0x28:  // SB
      if (current(*m)) {
        const uint32_t shift = 8 * (address & 3);
        m->native = (m->native & ~(0xFFu << shift)) | ((stored_value & 0xFFu) << shift);
        m->flags &= (uint16_t)~(((address & 2) ? kY : kX) | kZ);
        m->z = 0;
      }
      return;
    case 0x2A:  // SWL
    case 0x2E:  // SWR
      m->generation = 0;
      return;
    default:
      return;
  }
}

void psx_pgxp_cop2(CPUState*, uint32_t instruction, uint32_t value, uint32_t address) {
  if (!g_exec_hooks.pgxp_live) return;
  const uint32_t op = instruction >> 26, rt = (instruction >> 16) & 31;
  if (op == 0x32) {  // LWC2
    const PGXPValue* m = memory_shadow(address);
    if (m && current(*m)) s_gte[rt] = reconciled(*m, value);
    else set_invalid(s_gte[rt], value);
    return;
  }
  if (op == 0x3A) {  // SWC2
    PGXPValue* m = memory_shadow(address);
    if (m) copy_or_invalid(*m, s_gte[rt], value);
    return;
  }
  if (op != 0x12 || (instruction & (1u << 25))) return;  // commands: nothing
  const uint32_t rd = (instruction >> 11) & 31;
  switch ((instruction >> 21) & 31) {
    case 0x00:  // MFC2
      if (rt != 0) copy_or_invalid(s_gpr[rt], s_gte[rd], value);
      return;
    case 0x02:  // CFC2
      if (rt != 0) set_invalid(s_gpr[rt], value);
      return;
    case 0x04:  // MTC2
      if (rt != 0 && current(s_gpr[rt])) s_gte[rd] = reconciled(s_gpr[rt], value);
      else set_invalid(s_gte[rd], value);
      return;
    default:  // CTC2
      return;
  }
}

void psx_pgxp_alu(CPUState*, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b) {
  if (!g_exec_hooks.pgxp_live) return;
  const uint32_t op = instruction >> 26, rs = (instruction >> 21) & 31, rt = (instruction >> 16) & 31;
  const uint32_t funct = instruction & 63;
  uint32_t dest;
  if (op == 0) {
    if (funct == 0x11) dest = kHi;
    else if (funct == 0x13) dest = kLo;
    else dest = (instruction >> 11) & 31;
  } else {
    dest = rt;
  }
  if (dest == 0) return;
  PGXPValue& dst = s_gpr[dest];
  const uint32_t imm = instruction & 0xFFFF;

  // Moves, followed whatever the CPU mode.
  if ((op == 0x08 || op == 0x09) && imm == 0) return copy_or_invalid(dst, s_gpr[rs], result);
  if (op == 0x0D && imm == 0) {
    if (!current(s_gpr[rs])) return set_invalid(dst, result);
    // Only the halves whose native parts still match, without the depth.
    dst = reconciled(s_gpr[rs], result);
    dst.flags &= kX | kY;
    return;
  }
  if (op == 0 && (funct == 0x20 || funct == 0x21 || funct == 0x25) && (rs == 0 || rt == 0)) {
    return copy_or_invalid(dst, s_gpr[rs == 0 ? rt : rs], result);
  }
  if (op == 0x0F) {  // LUI: the upper half is exact
    dst = PGXPValue{0, (int32_t)(result & 0xFFFF0000u), 0, kX | kY, result, s_gen};
    return;
  }
  if (!s_cpu_mode) {
    if (op == 0 && (funct == 0x11 || funct == 0x13)) return set_invalid(dst, a);
    return set_invalid(dst, result);
  }
  alu_tracked(dst, instruction, result, a, b);
}

void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t hi, uint32_t lo) {
  if (!g_exec_hooks.pgxp_live) return;
  set_invalid(s_gpr[kHi], hi);
  set_invalid(s_gpr[kLo], lo);
}

// ---- GTE side ---------------------------------------------------------------

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t sxy_word) {
  ++s_stats.produced;
  // The FIFO is read before any of it is written, so no load has to wait for
  // the stores of this push (the three pushes of RTPT follow each other closely).
  const PGXPValue v{x, y, z, (uint16_t)(z ? (kX | kY | kZ) : (kX | kY)), sxy_word, s_gen};
  const PGXPValue s1 = s_gte[13], s2 = s_gte[14];
  s_gte[12] = s1;
  s_gte[13] = s2;
  s_gte[14] = v;
  s_gte[15] = v;
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
  if (s_suppress || reg > 31) return;
  set_invalid(s_gte[reg], value);
}

int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t word, int require_match, int32_t* x, int32_t* y) {
  if (index > 3) return 0;
  const PGXPValue& v = s_gte[12 + index];
  if (!current(v) || (v.flags & (kX | kY)) != (kX | kY)) return 0;
  if (require_match && v.native != word) return 0;
  if (x) *x = v.x;
  if (y) *y = v.y;
  return 1;
}

int pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y) {
  return pgxp_get_gte_sxy_checked(index, 0, 0, x, y);
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
  PGXPValue* m = memory_shadow(address);
  const PGXPValue& g = s_gte[reg & 31];
  if (!m || !current(g)) return;
  *m = g;
  ++s_stats.swc2_stores;
}

int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z) {
  if (!s_enabled) return 0;
  const PGXPValue* m = memory_shadow(address);
  if (!m || !current(*m) || m->native != word || (m->flags & (kX | kY)) != (kX | kY)) return 0;
  if (x) *x = m->x;
  if (y) *y = m->y;
  const uint16_t depth = (m->flags & kZ) ? m->z : 0;
  if (z) *z = depth;
  return depth != 0 ? 1 : 0;
}

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t native_x, int32_t native_y,
                            int32_t* x, int32_t* y, int16_t* z) {
  ++s_stats.lookups;
  int source = 0;
  int32_t cx = 0, cy = 0;
  uint16_t depth = 0;
  if (s_enabled && address != 0xFFFFFFFFu) {
    const PGXPValue* m = memory_shadow(address);
    if (m && current(*m) && (m->flags & (kX | kY))) {
      if (m->native == word && (m->flags & (kX | kY)) == (kX | kY)) {
        cx = m->x;
        cy = m->y;
        depth = (m->flags & kZ) ? m->z : 0;
        source = 2;
      } else {
        ++s_stats.value_mismatch;
      }
    }
  }
  if (source == 0 && gte_geometry_correction_lookup(word, &cx, &cy)) source = 1;
  if (source != 0) {
    const int64_t fx = (int64_t)cx - ((int64_t)native_x << 16);
    const int64_t fy = (int64_t)cy - ((int64_t)native_y << 16);
    if ((cx >> 16) != native_x || (cy >> 16) != native_y) {
      ++s_stats.trunc_reject;
      source = 0;
    } else if (s_tolerance >= 0.0f &&
               ((double)fx / 65536.0 > (double)s_tolerance || (double)fy / 65536.0 > (double)s_tolerance)) {
      ++s_stats.tolerance_reject;
      source = 0;
    }
  }
  if (source == 0) {
    ++s_stats.native;
    *x = (int32_t)((uint32_t)native_x << 16);
    *y = (int32_t)((uint32_t)native_y << 16);
    *z = 0;
    return 0;
  }
  ++(source == 2 ? s_stats.dataflow_hit : s_stats.fallback_hit);
  if (depth != 0) ++s_stats.w_valid;
  *x = cx;
  *y = cy;
  *z = (int16_t)depth;
  return source;
}

// ---- test and debug hooks ---------------------------------------------------

void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t native, int32_t x, int32_t y, uint16_t z,
                            int current_gen) {
  if (index > 3) return;
  s_gte[12 + index] =
      PGXPValue{x, y, z, (uint16_t)(z ? (kX | kY | kZ) : (kX | kY)), native, current_gen ? s_gen : 0u};
}

char* pgxp_test_get_gte_sxy(uint32_t index, uint32_t* native, int32_t* x, int32_t* y, uint16_t* z,
                            char* valid) {
  if (index > 3) {
    if (valid) *valid = 0;
    return valid;
  }
  const PGXPValue& v = s_gte[12 + index];
  if (native) *native = v.native;
  if (x) *x = v.x;
  if (y) *y = v.y;
  if (z) *z = v.z;
  if (valid) *valid = (char)(current(v) && (v.flags & (kX | kY)) ? 1 : 0);
  return valid;
}

uint32_t pgxp_test_generation(void) { return s_gen; }
void pgxp_test_set_generation(uint32_t generation) { s_gen = generation; }
uint32_t pgxp_test_suppress_depth(void) { return s_suppress; }
int pgxp_test_active(void) { return g_exec_hooks.pgxp_live; }

}  // extern "C"

namespace Kestrom::PGXP {

bool peek_gpr(uint32_t reg, PGXPValue* out) {
  if (reg >= 34) return false;
  *out = s_gpr[reg];
  return true;
}

bool peek_gte(uint32_t reg, PGXPValue* out) {
  if (reg >= 32) return false;
  *out = s_gte[reg];
  return true;
}

bool peek_memory(uint32_t address, PGXPValue* out) {
  const PGXPValue* m = memory_shadow(address);
  if (!m) return false;
  *out = *m;
  return true;
}

}  // namespace Kestrom::PGXP
