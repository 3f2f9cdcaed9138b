// Precise-vertex shadow: nothing is tracked yet, so every vertex the GPU asks
// about falls back to its native position. The GTE already calls these at
// the points where precise values enter and are invalidated.
#include "devices/pgxp.h"

extern "C" {

void pgxp_gte_push_sxy(int32_t, int32_t, uint16_t, uint32_t) {}

void pgxp_gte_reg_written(uint32_t, uint32_t) {}

void pgxp_invalidate_all(void) {}

}
