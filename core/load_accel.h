#pragma once
// Load acceleration: the VSync-query high-level emulation.
#include <cstdint>

#include "core/cpu_state.h"

// 1 when the call to the game function at addr was served without running it.
int psx_vsync_query_hle_try(CPUState* ctx, uint32_t addr);
