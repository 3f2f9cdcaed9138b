#pragma once
// Save-state slots: the poll the core makes at interrupt-safe points.
#include <cstdint>

struct CPUState;

// Performs a queued save or load when one is pending; a load may resume the
// thread scheduler at the restored pc and then does not return.
void savestate_poll(CPUState* ctx, uint32_t pc);
