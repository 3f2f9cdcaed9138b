// Angle and aspect-cone sites in their resting state: none is configured.
#include "gpu/ws_aspect_cone.h"

int ws_angle_n = 0;
int ws_aspect_cone_n = 0;

int psx_ws_angle_site(uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_aspect_cone_site(const CPUState*, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
