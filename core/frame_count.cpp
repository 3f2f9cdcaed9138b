#include "core/frame_count.h"

uint64_t s_frame_count = 0;
