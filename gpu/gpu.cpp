#include "gpu/gpu.h"

alignas(64) uint16_t vram[1024 * 512];

// The command processor is not built yet: the ports read 0 and take nothing.
uint32_t gpu_read_gpuread(void) { return 0; }
uint32_t gpu_read_gpustat(void) { return 0; }
void gpu_write_gp0(uint32_t) {}
void gpu_write_gp1(uint32_t) {}
void gpu_set_gp0_source(uint32_t) {}

// The vblank work is not built yet: nothing to do per frame, nothing deferred.
void gpu_vblank_tick(void) {}
void gpu_vblank_clear_deferred_present(void) {}

// The widescreen classifier is not built yet: projections are not counted.
void psx_ws_note_gte_project(int) {}
