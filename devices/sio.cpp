#include "devices/sio.h"

// No exchange runs until the port's registers are built.
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t sio_get_seq(void) { return 0; }
int sio_card_protocol_active(void) { return 0; }
uint32_t sio_read(uint32_t) { return 0; }
void sio_write(uint32_t, uint32_t) {}
void sio_tick(uint32_t) {}
int sio_card_should_hold_imask_bit7(void) { return 0; }
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}

// No unstick is ever pending until the memory-card protocol is built.
void sio_oxu_card_unstick_pump(void) {}

// No memory-card transfer can be active until the card protocol is built.
int sio_hold_present_for_card(void) { return 0; }
