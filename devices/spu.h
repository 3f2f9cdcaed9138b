#pragma once
// Sound processor.
#include <cstdint>

// SPUCNT (16 bits); bit 6 is the SPU interrupt enable.
uint32_t spu_ctrl_read(void);

// Registers 0x1F801C00-0x1F801FFF behind the memory bus (16-bit registers).
uint32_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint32_t value);
