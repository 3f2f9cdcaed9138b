#include "core/idle_skip.h"

// The detector keeps no state until it is built, so there is nothing to reset.
void psx_idle_skip_resync_after_restore(uint64_t) {}
