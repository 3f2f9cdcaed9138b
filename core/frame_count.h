#pragma once
// The host frame counter: host frames of the current run. The host's frame
// loop advances it once per vertical blank; the GPU, the widescreen stamps and
// the diagnostics read its low 32 bits as a frame stamp. It is a plain
// variable the core owns so every library can read it without a call.
#include <cstdint>

extern uint64_t s_frame_count;
