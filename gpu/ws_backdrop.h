#pragma once
// Native-wide backdrops: configured halfword store sites whose x is widened,
// the automatic widening of a recognised parallax computation that the
// interpreter applies to ADDU/OR copies and ADDI/ADDIU sums, and a ring of
// backdrop decisions for diagnostics.
#include <cstdint>

extern int ws_backdrop_site_n;        // configured x store sites
extern int g_ws_bd_from_interp;       // the next backdrop value comes from the interpreter
extern int g_ws_bd_margin;            // backdrop margin (debug server only)
extern uint32_t g_ws_backdrop_lo;     // guest range of the latest backdrop list
extern uint32_t g_ws_backdrop_hi;

int psx_ws_is_backdrop_site(uint32_t address);
// Widened x for a halfword store at a backdrop x-site.
int32_t psx_ws_backdrop_x(int32_t x);
// 1 when automatic backdrop widening applies now.
int psx_ws_backdrop_preload(void);
// Kind (0 none, 1, 2) of the instruction at target within a window of count
// words whose first word is at window_base; the offset through out.
int psx_ws_backdrop_kind_at(int count, const uint32_t* window, uint32_t window_base, uint32_t target,
                            int* offset);
int32_t psx_ws_backdrop_value(int32_t value, int add_side, int offset);

// One decision of the backdrop ring.
struct WsBackdropRingEntry {
  uint32_t frame, pc;
  int32_t input, result;
  uint32_t base, dl;
  int32_t kind, offset, ext, camera, count;
};
constexpr int kWsBackdropRingSize = 512;
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int offset, int32_t input, int32_t result, int32_t ext,
                               int32_t camera, int32_t count, uint32_t base, uint32_t dl);
// JSON members (without braces) describing the last ring records; the length.
int psx_ws_backdrop_ring_json(char* buf, int size);
