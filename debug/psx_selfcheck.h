#pragma once
// Rollback self-check: what the core asks of it.
#include <cstdint>

struct CPUState;

// 1 when the rollback self-check is configured.
int psx_selfcheck_enabled(void);
// One self-check step at a safe point with its resume pc.
void psx_selfcheck_poll(CPUState* ctx, uint32_t pc);
