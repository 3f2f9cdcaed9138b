#pragma once
// MDEC video decoder.
#include <cstdint>

// 0x1F801820 data/command port (a read takes the next output word) and
// 0x1F801824 status (read) / control (write: bit 31 resets the decoder).
uint32_t mdec_read(uint32_t addr);
void mdec_write(uint32_t addr, uint32_t value);
