#pragma once
// Angle widening and the aspect cone: configured ADDI/ADDIU angle constants
// and SLTI/SLT cone tests whose results the interpreter takes from here.
#include <cstdint>

#include "core/cpu_state.h"

extern int ws_angle_n;         // configured angle sites
extern int ws_aspect_cone_n;   // configured aspect-cone sites

// 1 when (address, word) is an angle site; the widened constant through out.
int psx_ws_angle_site(uint32_t address, uint32_t word, uint32_t* out);
// 1 when address (and word, unless 0) is an aspect-cone site; the cone's
// answer for the guest registers through out (1 outside, 0 keep).
int psx_ws_aspect_cone_site(const CPUState* cpu, uint32_t address, uint32_t word, uint32_t plain, uint32_t* out);
