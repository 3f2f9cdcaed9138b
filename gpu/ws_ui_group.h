#pragma once
// Automatic UI squash: the linked-list prepass that collects UI packets, the
// ordering-table rank of the running GPU linked-list transfer, and the
// transforms the primitive executors ask to narrow UI rectangles and quads.
// Until the squash is built the prepass collects nothing and no transform
// changes a primitive; the rank and the axis-aligned-quad test are complete.
#include <cstdint>

extern int ws_auto_ui_squash;
// Ordering-table rank of the running linked-list transfer (0xFFFF outside).
extern uint16_t gp0_ot_rank;

// DMA channel 2's linked-list bookkeeping.
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
// Every node of the list with its word count; an empty node advances the rank.
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t words);
void gpu_ws_restore_linked_list_rank(uint16_t rank);
// Walks the list at start before the transfer begins.
void gpu_ws_prepass_linked_list(uint32_t start);

// 1 when the four vertices are the corners of a non-degenerate axis-aligned
// rectangle in any order.
int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys);
// Narrows the four x of a textured quad in place.
void ws_auto_ui_transform_quad(int32_t* xs, const int32_t* ys);
// Narrows a rectangle in place; 1 when it did.
int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
// Fixed-size sprite squash: the new width (>= 1) with x narrowed in place, or
// 0 when nothing applies.
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t w);
// HUD-sprite squash by thirds for a variable textured rectangle: the new width
// with x narrowed in place, or 0 when nothing applies.
int32_t ws_hud_sprite_squash(int32_t* x, int32_t w);
