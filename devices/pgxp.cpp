// Precise-vertex shadow: nothing is tracked yet, so every vertex the GPU asks
// about falls back to its native position. The GTE already calls these at
// the points where precise values enter and are invalidated.
#include "devices/pgxp.h"

extern "C" {

int g_pgxp_active = 0;

void psx_pgxp_load(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_alu(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t, uint32_t) {}

void pgxp_gte_push_sxy(int32_t, int32_t, uint16_t, uint32_t) {}

void pgxp_gte_reg_written(uint32_t, uint32_t) {}

void pgxp_invalidate_all(void) {}

// The layer cannot be switched on yet.
void pgxp_set_enabled(int) {}

int pgxp_get_precise_vertex(uint32_t, uint32_t, int32_t native_x, int32_t native_y, int32_t* x,
                            int32_t* y, int16_t* z) {
  *x = (int32_t)((uint32_t)native_x << 16);
  *y = (int32_t)((uint32_t)native_y << 16);
  *z = 0;
  return 0;
}

}
