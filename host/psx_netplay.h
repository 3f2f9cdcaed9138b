#pragma once
// Netplay interface: no session engine is part of this program, so no session
// ever runs.
#include <cstdint>

struct CPUState;

int psx_netplay_active(void);  // 0
void psx_netplay_poll_snap(CPUState* ctx, uint32_t pc);
// 0, out_pc untouched.
int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* out_pc);
uint32_t psx_netplay_rb_sticky_bb_pc(void);  // 0
