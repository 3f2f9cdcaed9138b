#pragma once
// CD-ROM controller: the scheduler contract.
#include <cstdint>

// Advances the controller by n CPU cycles.
void cdrom_advance(uint32_t n);
// Cycles until the next event that can raise an interrupt (given I_MASK),
// capped at 0x7FFFFFFF; 0xFFFFFFFF when none.
uint32_t cdrom_cycles_to_irq(uint32_t mask);
// Non-zero while a data read (not an XA stream) runs or within 30 frames
// after the last read burst.
int cdrom_load_in_progress(void);

// The four byte registers 0x1F801800-0x1F801803, selected by the index
// register; reads return the byte zero-extended.
uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);
