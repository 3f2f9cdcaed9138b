#include "core/data_shards.h"

int g_ds_recording = 0;

// Nothing arms a recording until data shards are built.
void ds_note_read(uint32_t, int) {}
void ds_note_write(uint32_t, int) {}
void ds_note_dma_write(void) {}
