// Automatic UI squash. The prepass and the transforms are in their resting
// state (nothing collected, nothing narrowed); the ordering-table rank of a
// linked-list transfer and the axis-aligned-quad test work in full.
#include "gpu/ws_ui_group.h"

int ws_auto_ui_squash = 0;
uint16_t gp0_ot_rank = 0xFFFF;

void gpu_ws_begin_linked_list(void) { gp0_ot_rank = 0xFFFF; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = 0xFFFF; }

void gpu_set_gp0_linked_list_node(uint32_t, uint32_t words) {
  if (words == 0) gp0_ot_rank = gp0_ot_rank == 0xFFFF ? 0 : (uint16_t)(gp0_ot_rank + 1);
}

void gpu_ws_restore_linked_list_rank(uint16_t rank) { gp0_ot_rank = rank; }

void gpu_ws_prepass_linked_list(uint32_t) {}

int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys) {
  int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
  for (int i = 1; i < 4; i++) {
    if (xs[i] < x0) x0 = xs[i];
    if (xs[i] > x1) x1 = xs[i];
    if (ys[i] < y0) y0 = ys[i];
    if (ys[i] > y1) y1 = ys[i];
  }
  if (x0 == x1 || y0 == y1) return 0;
  // Bit (x side) + 2 * (y side) for each corner seen; all four must occur.
  unsigned seen = 0;
  for (int i = 0; i < 4; i++) {
    if (xs[i] != x0 && xs[i] != x1) return 0;
    if (ys[i] != y0 && ys[i] != y1) return 0;
    seen |= 1u << ((xs[i] == x1 ? 1 : 0) + (ys[i] == y1 ? 2 : 0));
  }
  return seen == 0xF ? 1 : 0;
}

void ws_auto_ui_transform_quad(int32_t*, const int32_t*) {}
int ws_auto_ui_transform_rect(int32_t*, int32_t, int32_t*, int32_t) { return 0; }
int32_t ws_sprt_fixed_transform(int32_t*, int32_t, int32_t) { return 0; }
int32_t ws_hud_sprite_squash(int32_t*, int32_t) { return 0; }
