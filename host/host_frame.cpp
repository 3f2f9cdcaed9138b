// The host frame in its resting form: no window, input, audio or pacing yet;
// each frame only advances the counter.
#include "host/host_frame.h"

uint64_t s_frame_count = 0;

void sdl_vblank_present(void) { s_frame_count++; }
