#include "devices/mdec.h"

// No decode runs until the decoder is built.
uint32_t mdec_read(uint32_t) { return 0; }
void mdec_write(uint32_t, uint32_t) {}
