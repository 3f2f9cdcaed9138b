#pragma once
// The per-vblank host frame and its counter.
#include <cstdint>

// Host frames of the current run; the GPU, the widescreen stamps and the
// diagnostics use its low 32 bits as a frame stamp.
extern uint64_t s_frame_count;

// The host frame callback that start-up installs with gpu_set_vblank_callback:
// one call per emulated frame.
void sdl_vblank_present(void);
