#include "disc/cdrom.h"

// No command runs until the controller is built.
void cdrom_advance(uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
int cdrom_load_in_progress(void) { return 0; }  // no read ever runs
uint32_t cdrom_read(uint32_t) { return 0; }
void cdrom_write(uint32_t, uint32_t) {}
