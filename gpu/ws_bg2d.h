#pragma once
// Background column streaming for native-wide: hooks that translated code
// calls at a 2D game's tile-column streaming instructions, so that in the
// native-wide mode the game starts drawing further left, streams further
// ahead on both sides, draws more columns and accepts more GPU packets; and a
// refill that rewrites every visible ring column of every layer once per
// frame straight from the game's tile map. The bg2d family takes its guest
// layout from the [widescreen] bg2d table; the krv8 family differs only in
// two fixed constants.
#include <cstdint>

#include "gpu/ws_config.h"

// Guest layout, stored by gpu_ws_bg2d_configure.
inline uint32_t& g_bg2d_layer_base = g_ws_config.bg2d[0];
inline uint32_t& g_bg2d_ring_base = g_ws_config.bg2d[1];
inline uint32_t& g_bg2d_map_size_addr = g_ws_config.bg2d[2];
inline uint32_t& g_bg2d_layer_stride_addr = g_ws_config.bg2d[3];
inline uint32_t& g_bg2d_ring_cols = g_ws_config.bg2d[4];
inline uint32_t& g_bg2d_layer_count = g_ws_config.bg2d[5];
inline uint32_t& g_bg2d_layer_struct_stride = g_ws_config.bg2d[6];
inline uint32_t& g_bg2d_packet_cap = g_ws_config.bg2d[7];

extern int g_bg2d_native_cols;     // columns the game draws natively (last cols hook)
extern int g_bg2d_parent_links;    // add a parent layer's scroll position
extern int g_krv8_freshfix;        // refill once per frame
extern int g_krv8_refill_frame;    // frame of the last refill check (-1 at start)
extern int g_krv8_refill_cols;     // columns handled by the last refill
extern int g_krv8_void_generation; // advanced by the stage-init hook once a frame

int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask);
int psx_ws_bg2d_undercap(int32_t count, int32_t cap);

int32_t psx_ws_krv8_bg_startx(int32_t x);
int32_t psx_ws_krv8_bg_stream_left(int32_t x);
int32_t psx_ws_krv8_bg_stream_right(int32_t x);
int32_t psx_ws_krv8_bg_cols(int32_t n);
int32_t psx_ws_krv8_bg_startcol(int32_t col);
int psx_ws_krv8_bg_undercap(int32_t count);
uint32_t psx_ws_krv8_bg_bufbase(uint32_t v);
void psx_ws_krv8_bg_stage_init(void);
void psx_ws_krv8_bg_refill_all(void);

int gpu_ws_bg2d_set_parent_links(int on);
int gpu_ws_krv8_set_freshfix(int on);
int gpu_ws_krv8_freshfix_get(void);
int gpu_ws_krv8_refill_cols(void);
// Compares each layer's native ring columns with the tile map: the number of
// entries compared; the number that differ through mismatches (may be null).
int gpu_ws_krv8_validate(int* mismatches);
