// Native-wide backdrops in their resting state: no store site, automatic
// widening off, values unchanged and nothing logged.
#include "gpu/ws_backdrop.h"

int ws_backdrop_site_n = 0;
int g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;

int psx_ws_is_backdrop_site(uint32_t) { return 0; }
int32_t psx_ws_backdrop_x(int32_t x) { return x; }
int psx_ws_backdrop_preload(void) { return 0; }
int psx_ws_backdrop_kind_at(int, const uint32_t*, uint32_t, uint32_t, int* offset) {
  if (offset) *offset = 0;
  return 0;
}
int32_t psx_ws_backdrop_value(int32_t value, int, int) {
  g_ws_bd_from_interp = 0;
  return value;
}
void psx_ws_backdrop_ring_note(uint32_t, int, int, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                               uint32_t) {}
