#include "devices/sio.h"

// No exchange runs until the port's registers are built.
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t sio_get_seq(void) { return 0; }
int sio_card_protocol_active(void) { return 0; }
