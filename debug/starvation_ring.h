#pragma once
// Starvation watchdog and ring: hooks the device scheduler calls at fixed
// periods. They do nothing in this system.

void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
