#pragma once
// Precise-vertex shadow of projected screen coordinates. The GTE feeds it at
// every perspective transform and tells it when the guest overwrites the
// screen-coordinate registers.
#include <cstdint>

struct CPUState;

extern "C" {
// Non-zero while the per-instruction hooks below do any work.
extern int g_pgxp_active;
// Per-instruction hooks of the interpreter; a and b are the rs and rt values
// (for shifts the shifted value and rs).
void psx_pgxp_load(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t loaded_value);
void psx_pgxp_store(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t stored_value);
void psx_pgxp_cop2(CPUState* ctx, uint32_t instruction, uint32_t value, uint32_t address);
void psx_pgxp_alu(CPUState* ctx, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* ctx, uint32_t instruction, uint32_t hi, uint32_t lo);

// A projected vertex: unrounded 16.16 x and y (screen offsets applied), its
// depth and the SXY word the guest sees.
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t sxy_word);
// The guest wrote GTE data register reg (12-15) with value.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
// Makes every precise value stale at once.
void pgxp_invalidate_all(void);

// Switches the precise-vertex layer on or off.
void pgxp_set_enabled(int on);
// The GPU's query for one vertex word of a drawing packet at a guest address
// (0xFFFFFFFF when unknown): 2 from the shadow, 1 from the geometry-correction
// lookup, else 0 with the native position shifted left by 16 and depth 0.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t native_x, int32_t native_y,
                            int32_t* x, int32_t* y, int16_t* z);
}
