#include "host/savestate.h"

// Nothing can be queued until the save-state slots are built.
void savestate_poll(CPUState*, uint32_t) {}
