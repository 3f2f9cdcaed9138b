#pragma once
// Sound processor.
#include <cstdint>

// SPUCNT (16 bits); bit 6 is the SPU interrupt enable.
uint32_t spu_ctrl_read(void);
