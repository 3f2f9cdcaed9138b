#include "devices/spu.h"

// The control register reads 0 until the SPU's registers are built.
uint32_t spu_ctrl_read(void) { return 0; }
uint32_t spu_read(uint32_t) { return 0; }
void spu_write(uint32_t, uint32_t) {}
