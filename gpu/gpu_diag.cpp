// GPU diagnostics: the counters and the drawing-offset statistics. The GP0
// ring, the transfer histories, the census, the shaded-quad capture and the
// split-screen trace are in their resting state: they record nothing.
#include "gpu/gpu_diag.h"

uint64_t gp0_write_count = 0;
uint32_t gp0_opcode_count[256] = {};
uint64_t gp0_nop_count = 0;
uint64_t gp0_fill_count = 0;
uint64_t gp0_draw_count = 0;
uint64_t gp0_copy_count = 0;
uint64_t gp0_env_count = 0;
uint64_t g_pollhack_vblank_count = 0;

int32_t g_doff_cnt_this = 0, g_doff_min_this = 0x7FFFFFFF, g_doff_max_this = (int32_t)0x80000001;
int32_t g_doff_cnt_last = 0, g_doff_min_last = 0x7FFFFFFF, g_doff_max_last = (int32_t)0x80000001;

void gpu_diag_note_draw_offset(int32_t y) {
  g_doff_cnt_this++;
  if (y < g_doff_min_this) g_doff_min_this = y;
  if (y > g_doff_max_this) g_doff_max_this = y;
}

void gpu_diag_draw_offset_roll(void) {
  if (g_doff_cnt_this > 0) {
    g_doff_cnt_last = g_doff_cnt_this;
    g_doff_min_last = g_doff_min_this;
    g_doff_max_last = g_doff_max_this;
  }
  g_doff_cnt_this = 0;
  g_doff_min_this = 0x7FFFFFFF;
  g_doff_max_this = (int32_t)0x80000001;
}

void gpu_diag_ring_record(const uint32_t*, int32_t) {}
void gpu_diag_census_note(void) {}
void gpu_diag_a0_begin(uint16_t, uint16_t, uint16_t, uint16_t) {}
void gpu_diag_a0_data(uint32_t) {}
void gpu_diag_c0_begin(uint16_t, uint16_t, uint16_t, uint16_t) {}
void gpu_diag_c0_word(uint32_t, int) {}
void gpu_diag_shaded_quad(const int32_t*, const int32_t*, const uint32_t*) {}
void split_trace_note_draw_area(void) {}
void split_trace_roll(void) {}
void split_trace_reset(void) {}
