#pragma once
// Precise-vertex shadow of projected screen coordinates. The GTE feeds it at
// every perspective transform and tells it when the guest overwrites the
// screen-coordinate registers.
#include <cstdint>

extern "C" {
// A projected vertex: unrounded 16.16 x and y (screen offsets applied), its
// depth and the SXY word the guest sees.
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t sxy_word);
// The guest wrote GTE data register reg (12-15) with value.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
// Makes every precise value stale at once.
void pgxp_invalidate_all(void);
}
