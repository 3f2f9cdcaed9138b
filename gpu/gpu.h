#pragma once
// GPU core: owner of video memory.
#include <cstdint>

// Video memory: 1024 x 512 pixels, row-major. A pixel holds red in bits 0-4,
// green in bits 5-9, blue in bits 10-14 and the mask bit in bit 15. Handed to
// the renderer table at gr_init; the software back end draws into it in place.
extern uint16_t vram[1024 * 512];

// Ports behind the memory bus: GPUREAD (0x1F801810 read), GPUSTAT
// (0x1F801814 read), GP0 (0x1F801810 write) and GP1 (0x1F801814 write).
uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
// The guest address the next GP0 word comes from.
void gpu_set_gp0_source(uint32_t addr);

// Vertical blank: the GPU's per-frame work, run by the interrupt controller's
// vblank event; and the drop of a deferred vblank present after a state load.
void gpu_vblank_tick(void);
void gpu_vblank_clear_deferred_present(void);

// Widescreen frame classifier: told how many vertices one GTE command
// projects (1 for RTPS, 3 for RTPT) before it runs.
void psx_ws_note_gte_project(int n);
