#pragma once
// Precise-vertex shadow of projected screen coordinates. Beside every place a
// projected vertex can travel through (GTE data registers, CPU registers with
// HI/LO, scratchpad and main RAM) a shadow value keeps the unrounded 16.16
// position together with the native word it belongs to; a shadow is believed
// only while that native word still matches and its generation is current.
#include <cstdint>

struct CPUState;

// One shadow value. Flags: bit 0 x valid, bit 1 y valid, bit 2 z valid.
struct PGXPValue {
  int32_t x;           // precise low half, 16.16
  int32_t y;           // precise high half, 16.16
  uint16_t z;          // depth of the projection that produced it
  uint16_t flags;
  uint32_t native;     // the 32-bit value this shadow belongs to
  uint32_t generation; // 0 never matches
};
static_assert(sizeof(PGXPValue) == 20, "shadow values are 20 bytes");

struct PGXPStats {
  uint64_t lookups;
  uint64_t dataflow_hit;
  uint64_t fallback_hit;
  uint64_t native;
  uint64_t value_mismatch;
  uint64_t trunc_reject;
  uint64_t tolerance_reject;
  uint64_t w_valid;
  uint64_t produced;
  uint64_t swc2_stores;
};

extern "C" {
// ---- control ----
// Puts the layer's per-instruction hooks and the SWC2 precision hook into the
// interpreter's execution-hook table. Start-up calls it; switching the layer
// on does too when no one has. The per-instruction hooks below do work only
// while g_exec_hooks.pgxp_live is set (enabled and no suppression bracket open).
void pgxp_register_exec_hooks(void);
void pgxp_set_enabled(int on);
int pgxp_enabled(void);
// Whether integer arithmetic beyond plain moves is followed; returns the
// normalised switch.
int pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode(void);
// Largest accepted fraction of a precise position past its native pixel;
// negative accepts every fraction.
void pgxp_set_tolerance(float tolerance);
float pgxp_tolerance(void);
// Makes every precise value stale at once (deferred while suppressed).
void pgxp_invalidate_all(void);
// Nesting brackets during which the hooks do nothing and enables and
// invalidations wait for the outermost close.
void pgxp_suppress_begin(void);
void pgxp_suppress_end(void);
void pgxp_get_stats(PGXPStats* out);

// ---- per-instruction hooks of the interpreter ----
// a and b are the rs and rt values (for shifts the shifted value and rs).
void psx_pgxp_load(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t loaded_value);
void psx_pgxp_store(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t stored_value);
void psx_pgxp_cop2(CPUState* ctx, uint32_t instruction, uint32_t value, uint32_t address);
void psx_pgxp_alu(CPUState* ctx, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* ctx, uint32_t instruction, uint32_t hi, uint32_t lo);

// ---- GTE side ----
// A projected vertex: unrounded 16.16 x and y (screen offsets and widescreen
// scaling applied, clamped to -0x10000000..0x0FFFFFFF), its depth and the
// SXY word the guest sees.
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t sxy_word);
// The guest wrote GTE data register reg with value.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
// index 0-3: SXY0, SXY1, SXY2, SXYP. 1 with x and y when the shadow is current
// with both halves valid (and, when required, its native equals word).
int pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y);
int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t word, int require_match, int32_t* x, int32_t* y);
// SWC2 of GTE data register reg to address.
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
// 1 when the word at address has a current shadow for word with both halves
// and a non-zero depth; x, y and z (any may be null) are written whenever both
// halves are known.
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);
// The GPU's query for one vertex word of a drawing packet at a guest address
// (0xFFFFFFFF when unknown): 2 from the shadow, 1 from the geometry-correction
// lookup, else 0 with the native position shifted left by 16 and depth 0.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t native_x, int32_t native_y,
                            int32_t* x, int32_t* y, int16_t* z);

// ---- test and debug hooks ----
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t native, int32_t x, int32_t y, uint16_t z,
                            int current);
char* pgxp_test_get_gte_sxy(uint32_t index, uint32_t* native, int32_t* x, int32_t* y, uint16_t* z,
                            char* valid);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t generation);
uint32_t pgxp_test_suppress_depth(void);
int pgxp_test_active(void);
}

// Copies of single shadow values for tests and diagnostics: general register
// 0-31, 32 HI, 33 LO; a guest address (false when it has no shadow).
namespace Kestrom::PGXP {
bool peek_gpr(uint32_t reg, PGXPValue* out);
bool peek_gte(uint32_t reg, PGXPValue* out);
bool peek_memory(uint32_t address, PGXPValue* out);
}  // namespace Kestrom::PGXP
