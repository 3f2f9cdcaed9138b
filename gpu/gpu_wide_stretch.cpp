#include "gpu/gpu_wide_stretch.h"

int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int g_ws_bd_phase_mode = 1;
int g_ws_bd_phase_thresh = 24;
