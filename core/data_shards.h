#pragma once
// Data shards: recorded results of selected guest functions.

extern int g_ds_recording;  // a recording is running

#include <cstdint>

// From the bus while a recording runs: word and halfword guest accesses, and
// writes made by a DMA transfer (which poison the recording).
void ds_note_read(uint32_t address, int bytes);
void ds_note_write(uint32_t address, int bytes);
void ds_note_dma_write(void);
