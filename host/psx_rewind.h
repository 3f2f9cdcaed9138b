#pragma once
// Rewind is not part of this program: its poll does nothing.
#include <cstdint>

struct CPUState;

void psx_rewind_poll(CPUState* ctx, uint32_t pc);
