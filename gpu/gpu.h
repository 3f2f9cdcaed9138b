#pragma once
// GPU core: owner of video memory, the GP0 command port, the GP1 control port
// with GPUSTAT and GPUREAD, VRAM transfers and the vertical-blank tick.
#include <cstdint>

// Video memory: 1024 x 512 pixels, row-major. A pixel holds red in bits 0-4,
// green in bits 5-9, blue in bits 10-14 and the mask bit in bit 15. Handed to
// the renderer table at gr_init; the software back end draws into it in place.
extern uint16_t vram[1024 * 512];

// Start-up: full reset with VRAM cleared, after the renderer was chosen.
void gpu_init(void);
// Full reset of the GPU state; power_on also clears VRAM. GP1 00 passes 0.
void gpu_reset_state(int32_t power_on);

// Ports behind the memory bus: GPUREAD (0x1F801810 read), GPUSTAT
// (0x1F801814 read), GP0 (0x1F801810 write) and GP1 (0x1F801814 write).
// DMA channel 2 feeds GP0 and drains GPUREAD through the same functions.
uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
// The guest address the next GP0 word comes from (0xFFFFFFFF: unknown);
// called before every word by the bus and by DMA.
void gpu_set_gp0_source(uint32_t addr);
// The n words at words, taken from consecutive guest addresses from addr on:
// the same as gpu_set_gp0_source(addr + 4 * i) and gpu_write_gp0(words[i])
// for each word in turn, with a command's parameter words taken as a block.
// words may point into guest memory: each word is read only when its turn
// comes.
void gpu_write_gp0_run(const uint32_t* words, uint32_t n, uint32_t addr);

// Words of a GP0 command by opcode: -1 for the polylines, 0 for an unknown one.
int32_t gp0_command_word_count(uint8_t opcode);

// VRAM as the current renderer sees it; 0 outside 1024 x 512.
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);
uint16_t* gpu_get_vram(void);
uint16_t* gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);

// Vertical blank. The host frame callback runs at the end of every tick, or,
// while a netplay session runs, later from the interrupt check's safe points.
void gpu_set_vblank_callback(void (*fn)(void));
void gpu_vblank_tick(void);
// Runs deferred host frames when it is safe (the interrupt check's safe points).
void gpu_vblank_flush_present(void);
// Returns the previous pending count and sets it to 1 when it was <= 0.
int32_t gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);
// Drops deferred host frames and the re-entry guard (start-up, state loads).
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);
// Puts the deferred-frame flush and clear and the widescreen site hooks into
// the core's execution-hook table (start-up).
void gpu_register_exec_hooks(void);

// Perspective-correct texturing and the precise-vertex layer it needs.
void gpu_texture_correction_set(int32_t on);
void gpu_pgxp_rederive_enable(void);
int gpu_texture_correction_enabled(void);
int gpu_texture_correction_hits(void);
// Calls, applied, disabled, no source, no depth; any pointer may be null.
void gpu_texture_correction_stats(uint64_t* calls, uint64_t* applied, uint64_t* disabled,
                                  uint64_t* no_source, uint64_t* no_depth);

// Widescreen frame classifier: told how many vertices one GTE command
// projects (1 for RTPS, 3 for RTPT) before it runs.
void psx_ws_note_gte_project(int n);
