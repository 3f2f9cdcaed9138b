#include "core/load_accel.h"

// Unconfigured: no call is ever served.
int psx_vsync_query_hle_try(CPUState*, uint32_t) { return 0; }
