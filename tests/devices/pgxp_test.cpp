// The precise-vertex shadow: the GPU's vertex query after a projection and an
// SWC2, value mismatches, truncation and tolerance, generations and their
// wrap, suppression brackets, and the interpreter's hooks for loads, stores,
// GTE transfers and integer arithmetic. Instruction words are built from
// their fields; expected positions are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/exec_hooks.h"
#include "core/psx_cycles.h"
#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "devices/pgxp.h"
#include "gpu/ws_aspect_cone.h"
#include "gpu/ws_backdrop.h"
#include "gpu/ws_config.h"
#include "gpu/ws_interp.h"
#include "gpu/ws_sites.h"

namespace {

using Kestrom::PGXP::peek_gpr;
using Kestrom::PGXP::peek_gte;
using Kestrom::PGXP::peek_memory;

constexpr uint32_t kRam = 0x80010000u;
constexpr uint32_t kScratch = 0x1F800040u;

constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
constexpr uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
constexpr uint32_t cop2(uint32_t sub, uint32_t rt, uint32_t rd) { return 0x12u << 26 | sub << 21 | rt << 16 | rd << 11; }

struct Shadow {
  int32_t x, y;
  uint16_t z, flags;
  uint32_t native;
  bool current;
  bool operator==(const Shadow&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Shadow& s) {
  return o << std::hex << "{x 0x" << s.x << " y 0x" << s.y << " z 0x" << s.z << " flags " << s.flags
           << " native 0x" << s.native << (s.current ? " current}" : " stale}");
}

Shadow as_shadow(const PGXPValue& v) {
  return {v.x, v.y, v.z, v.flags, v.native, v.generation == pgxp_test_generation()};
}
Shadow gpr(uint32_t r) {
  PGXPValue v{};
  EXPECT_TRUE(peek_gpr(r, &v));
  return as_shadow(v);
}
Shadow memory(uint32_t a) {
  PGXPValue v{};
  EXPECT_TRUE(peek_memory(a, &v));
  return as_shadow(v);
}
Shadow gte(uint32_t r) {
  PGXPValue v{};
  EXPECT_TRUE(peek_gte(r, &v));
  return as_shadow(v);
}
Shadow invalid(uint32_t native) { return {0, 0, 0, 0, native, true}; }

class Pgxp : public ::testing::Test {
 protected:
  void SetUp() override {
    while (pgxp_test_suppress_depth() != 0) pgxp_suppress_end();
    gte_geometry_correction_set(0);
    pgxp_set_enabled(1);
    ASSERT_EQ(pgxp_enabled(), 1);
    pgxp_set_cpu_mode(0);
    pgxp_set_tolerance(0.5f);
  }
  void TearDown() override {
    pgxp_set_enabled(0);
    pgxp_set_cpu_mode(0);
    pgxp_set_tolerance(0.5f);
  }
  // A memory word with a precise value, as an SWC2 of SXY2 leaves it.
  void seed_memory(uint32_t address, uint32_t native, int32_t x, int32_t y, uint16_t z = 0) {
    pgxp_test_seed_gte_sxy(2, native, x, y, z, 1);
    pgxp_store_gte_reg(address, 14);
  }
  // A register holding such a word, as an LW of it leaves it.
  void seed_reg(uint32_t reg, uint32_t native, int32_t x, int32_t y) {
    seed_memory(kScratch, native, x, y);
    psx_pgxp_load(nullptr, itype(0x23, 0, reg, 0), kScratch, native);
  }
  int query(uint32_t address, uint32_t word, int32_t nx, int32_t ny) {
    return pgxp_get_precise_vertex(address, word, nx, ny, &qx, &qy, &qz);
  }
  PGXPStats stats() {
    PGXPStats s{};
    pgxp_get_stats(&s);
    return s;
  }
  int32_t qx = 0, qy = 0;
  int16_t qz = 0;
};

// RTPS with q = 1.0 (H = SZ3 = 0x1000), OFX = 160.25, OFY = 120.125,
// V0 = (100, -50): precise (260.25, 70.125), native word (260, 70).
TEST_F(Pgxp, ProjectionStoredBySwc2ReachesTheGpuQuery) {
  CPUState cpu;
  std::memset(&cpu, 0, sizeof cpu);
  psx_cycles_reset_for_boot();
  gte_write_ctrl(&cpu, 0, 0x1000);
  gte_write_ctrl(&cpu, 2, 0x1000);
  gte_write_ctrl(&cpu, 4, 0x1000);
  gte_write_ctrl(&cpu, 24, (160u << 16) | 0x4000);
  gte_write_ctrl(&cpu, 25, (120u << 16) | 0x2000);
  gte_write_ctrl(&cpu, 26, 0x1000);
  gte_write_data(&cpu, 0, 0xFFCE0064u);
  gte_write_data(&cpu, 1, 0x1000);
  gte_execute(&cpu, 0x0180001);
  const uint32_t word = gte_read_data(&cpu, 14);
  ASSERT_EQ(word, 0x00460104u);
  const PGXPStats s0 = stats();
  gte_precision_store_word(kRam, 14);

  EXPECT_EQ(query(kRam, word, 260, 70), 2);
  EXPECT_EQ(qx, 0x01044000);
  EXPECT_EQ(qy, 0x00462000);
  EXPECT_EQ(qz, 0x1000);
  int32_t lx = 0, ly = 0;
  uint16_t lz = 0;
  EXPECT_EQ(gte_precision_load_word(kRam, word, &lx, &ly, &lz), 1);
  EXPECT_EQ((std::vector<int64_t>{lx, ly, lz}), (std::vector<int64_t>{0x01044000, 0x00462000, 0x1000}));

  // The guest overwrote the word without the shadow seeing it.
  EXPECT_EQ(query(kRam, 0x00460105u, 261, 70), 0);
  EXPECT_EQ(qx, 261 << 16);
  EXPECT_EQ(qy, 70 << 16);
  EXPECT_EQ(qz, 0);
  EXPECT_EQ(gte_precision_load_word(kRam, 0x00460105u, nullptr, nullptr, nullptr), 0);

  const PGXPStats s1 = stats();
  EXPECT_EQ(s1.lookups - s0.lookups, 2u);
  EXPECT_EQ(s1.dataflow_hit - s0.dataflow_hit, 1u);
  EXPECT_EQ(s1.w_valid - s0.w_valid, 1u);
  EXPECT_EQ(s1.value_mismatch - s0.value_mismatch, 1u);
  EXPECT_EQ(s1.native - s0.native, 1u);
  EXPECT_EQ(s1.swc2_stores - s0.swc2_stores, 1u);
}

struct ToleranceCase {
  float tolerance;
  int32_t x;
  int expected;
};

TEST_F(Pgxp, FractionsPastTheNativePixelAreJudgedByTheTolerance) {
  const uint32_t word = 0x00050012u;  // (18, 5)
  const ToleranceCase cases[] = {
      {0.5f, 0x0012C000, 0},    // 18.75
      {1.0f, 0x0012C000, 2},
      {0.75f, 0x0012C000, 2},   // equal to the tolerance: kept
      {-1.0f, 0x0012FFFF, 2},   // negative: every fraction
      {0.5f, 0x00128000, 2},    // 18.5
      {1.0f, 0x00130000, 0},    // 19.0 does not round down to 18
      {1.0f, 0x0011FFFF, 0},    // 17.99 neither
  };
  for (const ToleranceCase& c : cases) {
    pgxp_set_tolerance(c.tolerance);
    EXPECT_EQ(pgxp_tolerance(), c.tolerance);
    seed_memory(kRam, word, c.x, 5 << 16);
    const PGXPStats s0 = stats();
    EXPECT_EQ(query(kRam, word, 18, 5), c.expected) << c.tolerance << " 0x" << std::hex << c.x;
    EXPECT_EQ(qx, c.expected ? c.x : 18 << 16);
    const PGXPStats s1 = stats();
    const bool truncated = (c.x >> 16) != 18;
    EXPECT_EQ(s1.trunc_reject - s0.trunc_reject, truncated ? 1u : 0u);
    EXPECT_EQ(s1.tolerance_reject - s0.tolerance_reject, !c.expected && !truncated ? 1u : 0u);
  }
}

TEST_F(Pgxp, GeometryTableAnswersWhenTheShadowCannot) {
  gte_geometry_correction_set(1);
  CPUState cpu;
  std::memset(&cpu, 0, sizeof cpu);
  psx_cycles_reset_for_boot();
  gte_write_ctrl(&cpu, 0, 0x1000);
  gte_write_ctrl(&cpu, 2, 0x1000);
  gte_write_ctrl(&cpu, 4, 0x1000);
  gte_write_ctrl(&cpu, 24, 0x4000);  // OFX = 0.25
  gte_write_ctrl(&cpu, 26, 0x1000);
  gte_write_data(&cpu, 0, 10);       // V0 = (10, 0, 0x1000): (10.25, 0)
  gte_write_data(&cpu, 1, 0x1000);
  gte_execute(&cpu, 0x0180001);
  ASSERT_EQ(gte_read_data(&cpu, 14), 10u);
  const PGXPStats s0 = stats();
  // A packet not in guest memory: the table is the only source.
  EXPECT_EQ(query(0xFFFFFFFFu, 10u, 10, 0), 1);
  EXPECT_EQ(qx, 0x000A4000);
  EXPECT_EQ(qy, 0);
  EXPECT_EQ(qz, 0);
  EXPECT_EQ(stats().fallback_hit - s0.fallback_hit, 1u);
  EXPECT_EQ(stats().w_valid - s0.w_valid, 0u);
}

TEST_F(Pgxp, GenerationWrapClearsEveryShadow) {
  pgxp_test_set_generation(1);
  seed_memory(kRam, 0x00010002u, 0x00028000, 0x00010000);
  pgxp_test_set_generation(0xFFFFFFFFu);
  pgxp_test_seed_gte_sxy(1, 0x00030004u, 0x00048000, 0x00030000, 0, 1);
  char valid = 0;
  EXPECT_EQ(*pgxp_test_get_gte_sxy(1, nullptr, nullptr, nullptr, nullptr, &valid), 1);
  pgxp_invalidate_all();
  EXPECT_EQ(pgxp_test_generation(), 1u);
  uint32_t native = 9;
  EXPECT_EQ(*pgxp_test_get_gte_sxy(1, &native, nullptr, nullptr, nullptr, &valid), 0);
  EXPECT_EQ(native, 0u);
  // Written in generation 1 before the wrap: must not come back to life.
  EXPECT_EQ(memory(kRam), (Shadow{0, 0, 0, 0, 0, false}));
  EXPECT_EQ(query(kRam, 0x00010002u, 2, 1), 0);
  pgxp_invalidate_all();
  EXPECT_EQ(pgxp_test_generation(), 2u);
}

TEST_F(Pgxp, InvalidationWaitsForTheOutermostBracket) {
  pgxp_test_seed_gte_sxy(2, 0x00010002u, 0x00028000, 0x00010000, 0, 1);
  const uint32_t gen = pgxp_test_generation();
  pgxp_suppress_begin();
  pgxp_suppress_begin();
  EXPECT_EQ(pgxp_test_active(), 0);
  pgxp_invalidate_all();
  pgxp_suppress_end();
  EXPECT_EQ(pgxp_test_generation(), gen);
  EXPECT_EQ(pgxp_get_gte_sxy(2, nullptr, nullptr), 1);
  pgxp_suppress_end();
  EXPECT_EQ(pgxp_test_generation(), gen + 1);
  EXPECT_EQ(pgxp_get_gte_sxy(2, nullptr, nullptr), 0);
  EXPECT_EQ(pgxp_test_active(), 1);
  pgxp_suppress_end();  // none open
  EXPECT_EQ(pgxp_test_suppress_depth(), 0u);
}

TEST_F(Pgxp, EveryRealSwitchStartsANewGeneration) {
  const uint32_t gen = pgxp_test_generation();
  pgxp_set_enabled(1);  // already on: nothing happens
  EXPECT_EQ(pgxp_test_generation(), gen);
  pgxp_set_enabled(0);
  EXPECT_EQ(pgxp_test_generation(), gen + 1);
  EXPECT_EQ(pgxp_test_active(), 0);
  pgxp_set_enabled(0);
  EXPECT_EQ(pgxp_test_generation(), gen + 1);
  pgxp_set_enabled(7);
  EXPECT_EQ(pgxp_enabled(), 1);
  EXPECT_EQ(pgxp_test_generation(), gen + 2);
  EXPECT_EQ(pgxp_test_active(), 1);
}

TEST_F(Pgxp, DisablingInsideABracketTakesEffectAtItsClose) {
  pgxp_suppress_begin();
  pgxp_set_enabled(0);
  EXPECT_EQ(pgxp_enabled(), 0);
  pgxp_set_enabled(1);
  EXPECT_EQ(pgxp_test_active(), 0);
  pgxp_suppress_end();
  EXPECT_EQ(pgxp_test_active(), 1);
}

TEST_F(Pgxp, SwitchedOffHooksTouchNothing) {
  seed_memory(kRam, 0x00010002u, 0x00028000, 0x00010000);
  seed_reg(8, 0x00050006u, 0x00068000, 0x00050000);
  const Shadow mem = memory(kRam), reg = gpr(8);
  const uint32_t gen = pgxp_test_generation();
  pgxp_set_enabled(0);
  EXPECT_EQ(pgxp_test_active(), 0);
  psx_pgxp_store(nullptr, itype(0x2B, 0, 9, 0), kRam, 7);
  psx_pgxp_load(nullptr, itype(0x23, 0, 8, 0), kRam + 4, 7);
  psx_pgxp_alu(nullptr, itype(0x0F, 0, 8, 1), 0x10000, 0, 0);
  psx_pgxp_muldiv(nullptr, rtype(8, 8, 0, 0, 0x18), 1, 2);
  psx_pgxp_cop2(nullptr, cop2(0, 8, 14), 5, 0);
  pgxp_test_set_generation(gen);
  EXPECT_EQ(memory(kRam), mem);
  EXPECT_EQ(gpr(8), reg);
  EXPECT_EQ(query(kRam, 0x00010002u, 2, 1), 0);
  EXPECT_EQ(qx, 2 << 16);
  EXPECT_EQ(query(kRam, 0xFFFDFFFDu, -3, -3), 0);
  EXPECT_EQ(qx, (int32_t)0xFFFD0000u);
  EXPECT_EQ(qy, (int32_t)0xFFFD0000u);
}

TEST_F(Pgxp, LoadsAndStoresCarryTheShadow) {
  seed_memory(kRam, 0x00460104u, 0x01044000, 0x00462000, 0x1000);
  // LW then SW elsewhere: the query finds it at the new place, depth included.
  psx_pgxp_load(nullptr, itype(0x23, 0, 8, 0), kRam, 0x00460104u);
  psx_pgxp_store(nullptr, itype(0x2B, 0, 8, 0), kRam + 0x100, 0x00460104u);
  EXPECT_EQ(memory(kRam + 0x100), (Shadow{0x01044000, 0x00462000, 0x1000, 7, 0x00460104u, true}));
  // A load into r0 changes nothing.
  const Shadow r0 = gpr(0);
  psx_pgxp_load(nullptr, itype(0x23, 0, 0, 0), kRam, 0x00460104u);
  EXPECT_EQ(gpr(0), r0);
  // LH of each half: the upper half of the register is exact.
  psx_pgxp_load(nullptr, itype(0x21, 0, 9, 0), kRam, 0x00000104u);
  EXPECT_EQ(gpr(9), (Shadow{0x01044000, 0, 0, 3, 0x00000104u, true}));
  psx_pgxp_load(nullptr, itype(0x25, 0, 9, 2), kRam + 2, 0x00000046u);
  EXPECT_EQ(gpr(9), (Shadow{0x00462000, 0, 0, 3, 0x00000046u, true}));
  psx_pgxp_load(nullptr, itype(0x21, 0, 9, 0), kRam, 0xFFFF8001u);  // not the shadowed half
  EXPECT_EQ(gpr(9), (Shadow{0, (int32_t)0xFFFF0000u, 0, 2, 0xFFFF8001u, true}));
  // LB: invalid.
  psx_pgxp_load(nullptr, itype(0x20, 0, 9, 0), kRam, 4);
  EXPECT_EQ(gpr(9), invalid(4));
  // SH of a register whose low half is precise into the high half of a word.
  seed_reg(10, 0x00000104u, 0x01044000, 0);
  psx_pgxp_store(nullptr, itype(0x29, 0, 10, 2), kRam + 0x202, 0x0104u);
  EXPECT_EQ(memory(kRam + 0x200), (Shadow{0, 0x01044000, 0, 2, 0x01040000u, true}));
  // SB into the low half: that half's bit goes.
  psx_pgxp_store(nullptr, itype(0x28, 0, 0, 0), kRam + 0x100, 0x55u);
  EXPECT_EQ(memory(kRam + 0x100), (Shadow{0x01044000, 0x00462000, 0, 2, 0x00460155u, true}));
  // SWL: stale.
  psx_pgxp_store(nullptr, itype(0x2A, 0, 8, 0), kRam + 0x100, 0);
  EXPECT_FALSE(memory(kRam + 0x100).current);
  // SW of an untracked register: invalid with the value.
  psx_pgxp_store(nullptr, itype(0x2B, 0, 9, 0), kRam + 0x100, 4);
  EXPECT_EQ(memory(kRam + 0x100), invalid(4));
  // A store whose value no longer matches a half drops that half and the depth.
  psx_pgxp_store(nullptr, itype(0x2B, 0, 8, 0), kRam + 0x300, 0x00470104u);
  EXPECT_EQ(memory(kRam + 0x300), (Shadow{0x01044000, 0x00462000, 0x1000, 1, 0x00470104u, true}));
  // Scratchpad words have shadows; I/O addresses do not.
  psx_pgxp_store(nullptr, itype(0x2B, 0, 8, 0), 0x1F800100u, 0x00460104u);
  EXPECT_EQ(memory(0x1F800100u).flags, 7);
  PGXPValue v{};
  EXPECT_FALSE(peek_memory(0x1F801810u, &v));
}

TEST_F(Pgxp, GteTransfersCarryTheShadow) {
  seed_reg(8, 0x00460104u, 0x01044000, 0x00462000);
  // MTC2 to SXY2, MFC2 back into another register.
  psx_pgxp_cop2(nullptr, cop2(4, 8, 14), 0x00460104u, 0);
  EXPECT_EQ(gte(14), (Shadow{0x01044000, 0x00462000, 0, 3, 0x00460104u, true}));
  psx_pgxp_cop2(nullptr, cop2(0, 9, 14), 0x00460104u, 0);
  EXPECT_EQ(gpr(9), (Shadow{0x01044000, 0x00462000, 0, 3, 0x00460104u, true}));
  psx_pgxp_cop2(nullptr, cop2(2, 9, 31), 0x1234u, 0);  // CFC2
  EXPECT_EQ(gpr(9), invalid(0x1234u));
  // SWC2 and LWC2 through memory.
  psx_pgxp_cop2(nullptr, itype(0x3A, 0, 14, 0), 0x00460104u, kRam + 8);
  EXPECT_EQ(memory(kRam + 8).flags, 3);
  psx_pgxp_cop2(nullptr, itype(0x32, 0, 13, 0), 0x00460104u, kRam + 8);
  EXPECT_EQ(gte(13), (Shadow{0x01044000, 0x00462000, 0, 3, 0x00460104u, true}));
  // The guest's own write of a screen register makes its shadow invalid.
  pgxp_gte_reg_written(13, 77);
  EXPECT_EQ(gte(13), invalid(77));
  EXPECT_EQ(pgxp_get_gte_sxy(1, nullptr, nullptr), 0);
  EXPECT_EQ(pgxp_get_gte_sxy(4, nullptr, nullptr), 0);
}

TEST_F(Pgxp, LuiThenOriGivesBothHalvesInCpuMode) {
  const uint32_t lui = itype(0x0F, 0, 8, 0x0012), ori = itype(0x0D, 8, 8, 0x0034);
  pgxp_set_cpu_mode(1);
  EXPECT_EQ(pgxp_cpu_mode(), 1);
  psx_pgxp_alu(nullptr, lui, 0x00120000u, 0, 0);
  EXPECT_EQ(gpr(8), (Shadow{0, 0x00120000, 0, 3, 0x00120000u, true}));
  psx_pgxp_alu(nullptr, ori, 0x00120034u, 0x00120000u, 0);
  EXPECT_EQ(gpr(8), (Shadow{0x00340000, 0x00120000, 0, 3, 0x00120034u, true}));
  // Without CPU mode LUI is still followed, the ORI is not.
  EXPECT_EQ(pgxp_set_cpu_mode(5), 1);
  EXPECT_EQ(pgxp_set_cpu_mode(0), 0);
  psx_pgxp_alu(nullptr, lui, 0x00120000u, 0, 0);
  psx_pgxp_alu(nullptr, ori, 0x00120034u, 0x00120000u, 0);
  EXPECT_EQ(gpr(8), invalid(0x00120034u));
}

struct AluCase {
  const char* name;
  int cpu_mode;
  uint32_t word;
  uint32_t result, a, b;
  Shadow expected;
};

// r8 = 0x00200010 with (16.5, 32.25); r9 = 0x00050003 with (3.25, 5.0);
// r14 = 0x00000010 with x 16.5 only; r15 = 0x00200000 with y 32.25 only.
TEST_F(Pgxp, ArithmeticFollowsThePreciseHalves) {
  const uint32_t r8 = 0x00200010u, r9 = 0x00050003u;
  const AluCase cases[] = {
      {"addu move", 0, rtype(8, 0, 10, 0, 0x21), r8, r8, 0, {0x00108000, 0x00204000, 0, 3, r8, true}},
      {"or move", 0, rtype(0, 9, 10, 0, 0x25), r9, 0, r9, {0x00034000, 0x00050000, 0, 3, r9, true}},
      {"addiu 0 move", 0, itype(0x09, 8, 10, 0), r8, r8, 0, {0x00108000, 0x00204000, 0, 3, r8, true}},
      {"ori 0 move", 0, itype(0x0D, 8, 10, 0), r8, r8, 0, {0x00108000, 0x00204000, 0, 3, r8, true}},
      {"addu off", 0, rtype(8, 9, 10, 0, 0x21), 0x00250013u, r8, r9, invalid(0x00250013u)},
      {"addu", 1, rtype(8, 9, 10, 0, 0x21), 0x00250013u, r8, r9,
       {0x0013C000, 0x00254000, 0, 3, 0x00250013u, true}},
      {"subu", 1, rtype(8, 9, 10, 0, 0x23), 0x001B000Du, r8, r9,
       {0x000D4000, 0x001B4000, 0, 3, 0x001B000Du, true}},
      {"subu borrow", 1, rtype(9, 8, 10, 0, 0x23), r9 - r8, r9, r8, invalid(r9 - r8)},
      {"addiu", 1, itype(0x09, 8, 10, 4), 0x00200014u, r8, 0, {0x00148000, 0x00204000, 0, 3, 0x00200014u, true}},
      {"addiu -16", 1, itype(0x09, 8, 10, 0xFFF0), 0x00200000u, r8, 0,
       {0x00008000, 0x00204000, 0, 3, 0x00200000u, true}},
      {"addiu borrow", 1, itype(0x09, 8, 10, 0xFFEF), 0x001FFFFFu, r8, 0, invalid(0x001FFFFFu)},
      {"sll 16", 1, rtype(0, 8, 10, 16, 0x00), 0x00100000u, r8, 0, {0, 0x00108000, 0, 3, 0x00100000u, true}},
      {"sra 16", 1, rtype(0, 8, 10, 16, 0x03), 0x00000020u, r8, 0, {0x00204000, 0, 0, 3, 0x00000020u, true}},
      {"srlv 16", 1, rtype(11, 8, 10, 0, 0x06), 0x00000020u, r8, 16, {0x00204000, 0, 0, 3, 0x00000020u, true}},
      {"sll 8", 1, rtype(0, 8, 10, 8, 0x00), 0x20001000u, r8, 0, invalid(0x20001000u)},
      {"or halves", 1, rtype(14, 15, 10, 0, 0x25), 0x00200010u, 0x00000010u, 0x00200000u,
       {0x00108000, 0x00204000, 0, 3, 0x00200010u, true}},
      {"or overlap", 1, rtype(8, 9, 10, 0, 0x25), r8 | 0x00000010u, r8, 0x00000010u, invalid(r8)},
      {"and", 1, rtype(8, 9, 10, 0, 0x24), r8 & r9, r8, r9, invalid(r8 & r9)},
      {"slti", 1, itype(0x0A, 8, 10, 5), 0, r8, 0, invalid(0)},
  };
  for (const AluCase& c : cases) {
    seed_reg(8, r8, 0x00108000, 0x00204000);
    seed_reg(9, r9, 0x00034000, 0x00050000);
    seed_reg(14, 0x00000010u, 0x00108000, 0);
    seed_reg(15, 0x00200000u, 0, 0x00204000);
    psx_pgxp_alu(nullptr, c.word, 0, 0, 0);  // clears r10 (any non-move leaves it invalid)
    pgxp_set_cpu_mode(c.cpu_mode);
    psx_pgxp_alu(nullptr, c.word, c.result, c.a, c.b);
    EXPECT_EQ(gpr(10), c.expected) << c.name;
    pgxp_set_cpu_mode(0);
  }
}

TEST_F(Pgxp, HiLoFollowMovesAndMultipliesInvalidateThem) {
  pgxp_set_cpu_mode(1);
  seed_reg(8, 0x00200010u, 0x00108000, 0x00204000);
  psx_pgxp_alu(nullptr, rtype(8, 0, 0, 0, 0x11), 0x00200010u, 0x00200010u, 0);  // MTHI
  psx_pgxp_alu(nullptr, rtype(0, 0, 11, 0, 0x10), 0x00200010u, 0, 0);           // MFHI
  EXPECT_EQ(gpr(11), (Shadow{0x00108000, 0x00204000, 0, 3, 0x00200010u, true}));
  psx_pgxp_muldiv(nullptr, rtype(8, 8, 0, 0, 0x18), 1, 2);
  EXPECT_EQ(gpr(32), invalid(1));
  EXPECT_EQ(gpr(33), invalid(2));
  psx_pgxp_alu(nullptr, rtype(0, 0, 11, 0, 0x12), 2, 0, 0);  // MFLO
  EXPECT_EQ(gpr(11), invalid(2));
}

}  // namespace

namespace {

// The interpreter's hook word follows every switch behind it: the hooked step
// runs exactly while some hook could act.
TEST(ExecHookWord, FollowsThePgxpSwitchAndTheWidescreenHooks) {
  pgxp_register_exec_hooks();
  gpu_ws_register_exec_hooks();
  pgxp_set_enabled(0);
  gpu_ws_set_auto_hooks(0, 0);
  EXPECT_EQ(g_exec_hooks.active, 0u);

  pgxp_set_enabled(1);
  EXPECT_EQ(g_exec_hooks.active, (uint32_t)EXEC_HOOK_PGXP);
  pgxp_suppress_begin();  // suppressed, still enabled: the hooked step asks the layer
  EXPECT_EQ(g_exec_hooks.active, (uint32_t)EXEC_HOOK_PGXP);
  pgxp_suppress_end();
  pgxp_set_enabled(0);
  EXPECT_EQ(g_exec_hooks.active, 0u);

  struct Row {
    int auto_cull, auto_backdrop;
    uint32_t want;
  };
  for (const Row& r : {Row{1, 0, EXEC_HOOK_WS_SITES}, Row{0, 1, EXEC_HOOK_WS_SITES}, Row{0, 0, 0u}}) {
    gpu_ws_set_auto_hooks(r.auto_cull, r.auto_backdrop);
    EXPECT_EQ(g_exec_hooks.active, r.want) << r.auto_cull << r.auto_backdrop;
  }

  // A site table written directly takes effect at the next recomputation.
  ws_cull_keep_n = 2;
  exec_hooks_refresh();
  EXPECT_EQ(g_exec_hooks.active, (uint32_t)EXEC_HOOK_WS_SITES);
  ws_cull_keep_n = 0;
  exec_hooks_refresh();
  EXPECT_EQ(g_exec_hooks.active, 0u);
}

// Each kind of widescreen site turns on the instruction forms it can act at,
// and only those: a cull-keep site rewrites set-less-than results of every
// form, a plane site a loaded word, a backdrop site a stored halfword.
TEST(ExecHookWord, SiteKindsTurnOnTheFormsTheyActAt) {
  gpu_ws_register_exec_hooks();
  gpu_ws_set_auto_hooks(0, 0);
  struct Row {
    int* count;
    uint32_t forms;
  };
  for (const Row& r : {Row{&ws_cull_keep_n, EXEC_WS_SLT | EXEC_WS_SLTU | EXEC_WS_SLTI | EXEC_WS_SLTIU},
                       Row{&ws_aspect_cone_n, EXEC_WS_SLT | EXEC_WS_SLTI},
                       Row{&ws_explicit_negsub_n, EXEC_WS_NEGSUB}, Row{&ws_angle_n, EXEC_WS_ADDI},
                       Row{&ws_explicit_plane_nx_n, EXEC_WS_LW}, Row{&ws_signed_bound_count, EXEC_WS_LUI},
                       Row{&ws_backdrop_site_n, EXEC_WS_SH}}) {
    *r.count = 1;
    exec_hooks_refresh();
    EXPECT_EQ(g_exec_hooks.ws_forms, r.forms);
    EXPECT_EQ(g_exec_hooks.active, (uint32_t)EXEC_HOOK_WS_SITES);
    *r.count = 0;
  }
  gpu_ws_set_auto_hooks(1, 0);
  EXPECT_EQ(g_exec_hooks.ws_forms, EXEC_WS_BLTZ | EXEC_WS_SLTI | EXEC_WS_SLTIU);
  gpu_ws_set_auto_hooks(0, 1);
  EXPECT_EQ(g_exec_hooks.ws_forms, (uint32_t)EXEC_WS_BACKDROP);
  gpu_ws_set_auto_hooks(0, 0);
  EXPECT_EQ(g_exec_hooks.ws_forms, 0u);
}

}  // namespace
