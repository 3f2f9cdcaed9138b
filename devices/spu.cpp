#include "devices/spu.h"

// The control register reads 0 until the SPU's registers are built.
uint32_t spu_ctrl_read(void) { return 0; }
