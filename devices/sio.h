#pragma once
// Serial port 0 (pads and memory cards): the scheduler contract and the
// memory-card coordination the interrupt controller reads.
#include <cstdint>

// Advances the byte shift and acknowledge pacing by n cycles.
void sio_advance(uint32_t n);
// With mask bit 7: cycles until the next serial-port event; 0xFFFFFFFF otherwise.
uint32_t sio_cycles_to_irq(uint32_t mask);
// Serial-bus progress counter; advances with each serial-bus event.
uint32_t sio_get_seq(void);
// 1 while a memory-card command is in progress.
int sio_card_protocol_active(void);
