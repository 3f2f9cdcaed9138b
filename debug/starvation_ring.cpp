#include "debug/starvation_ring.h"

void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
