#include "host/psx_rewind.h"

void psx_rewind_poll(CPUState*, uint32_t) {}
