// The GP0 port: assembles the words the CPU or DMA delivers into commands,
// runs polylines word by word, keeps the drawing environment (E1-E6) and
// dispatches every command.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dirty_ram_interp.h"
#include "debug/crash_trace.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_prim.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_transfer.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_mode.h"

// Words per opcode, in 16-opcode rows; -1 polyline, 0 unknown.
static const int8_t kGp0WordCount[256] = {
    1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 00
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 10
    4, 4, 4, 4, 7, 7, 7, 7, 5, 5, 5, 5, 9, 9, 9, 9,  // 20
    6, 6, 6, 6, 9, 9, 9, 9, 8, 8, 8, 8, 12, 12, 12, 12,  // 30
    3, 3, 3, 3, 3, 3, 3, 3, -1, -1, -1, -1, -1, -1, -1, -1,  // 40
    4, 4, 4, 4, 4, 4, 4, 4, -1, -1, -1, -1, -1, -1, -1, -1,  // 50
    3, 3, 3, 3, 4, 4, 4, 4, 2, 2, 2, 2, 3, 3, 3, 3,  // 60
    2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 3,  // 70
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 80
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 90
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // A0
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // B0
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // C0
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // D0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // E0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  // F0
};

int32_t gp0_command_word_count(uint8_t opcode) { return kGp0WordCount[opcode]; }

void gpu_set_gp0_source(uint32_t addr) { gp0_next_source_addr = addr; }

[[noreturn]] static void gp0_fatal(const char* format, uint32_t word) {
  static char text[96];
  std::snprintf(text, sizeof text, format, (unsigned)(word >> 24), (unsigned)word);
  psx_fatal_halt(text);
}

// A polyline segment is drawn only when it spans at most 1023 columns and
// 511 rows.
static bool polyline_segment_fits(int32_t x, int32_t y) {
  return std::abs(x - polyline_prev_x) <= 1023 && std::abs(y - polyline_prev_y) <= 511;
}

static bool is_polyline_end(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

static void mono_polyline_word(uint32_t word) {
  if (is_polyline_end(word)) {
    gp0_state = GP0_IDLE;
    return;
  }
  const int32_t x = gpu_vertex_x(word) + draw_offset_x;
  const int32_t y = gpu_vertex_y(word) + draw_offset_y;
  if (polyline_has_prev && polyline_segment_fits(x, y))
    gr_draw_line(polyline_prev_x, polyline_prev_y, x, y, polyline_color);
  polyline_prev_x = x;
  polyline_prev_y = y;
  polyline_has_prev = 1;
}

// Phase 0 takes the first vertex; then a colour (phase 1) and a vertex
// (phase 2) alternate, each vertex ending a segment.
static void shaded_polyline_word(uint32_t word) {
  if (is_polyline_end(word)) {
    gp0_state = GP0_IDLE;
    return;
  }
  if (polyline_has_prev == 1) {
    polyline_color = gpu_colour15(word);
    polyline_color24 = word & 0xFFFFFF;
    polyline_has_prev = 2;
    return;
  }
  const int32_t x = gpu_vertex_x(word) + draw_offset_x;
  const int32_t y = gpu_vertex_y(word) + draw_offset_y;
  if (polyline_has_prev == 2 && polyline_segment_fits(x, y))
    gr_draw_shaded_line(polyline_prev_x, polyline_prev_y, polyline_prev_c24, x, y, polyline_color24);
  polyline_prev_x = x;
  polyline_prev_y = y;
  polyline_prev_c = polyline_color;
  polyline_prev_c24 = polyline_color24;
  polyline_has_prev = 1;
}

static void begin_polyline(uint32_t word) {
  const uint8_t op = (uint8_t)(word >> 24);
  polyline_has_prev = 0;
  polyline_semi_trans = (word >> 25) & 1;
  polyline_color = polyline_prev_c = gpu_colour15(word);
  polyline_color24 = polyline_prev_c24 = word & 0xFFFFFF;
  gr_set_semi_transparency((int)polyline_semi_trans, (int)semi_transparency);
  gp0_draw_count++;
  gp0_state = (word & (1u << 28)) ? GP0_SHADED_POLYLINE : GP0_MONO_POLYLINE;
  gp0_opcode_count[op]++;
  gpu_diag_ring_record(&word, 1);
}

static void command_word(uint32_t word) {
  const int32_t count = gp0_command_word_count((uint8_t)(word >> 24));
  if (count == 0) gp0_fatal("GPU GP0 unknown command 0x%02X (word 0x%08X)", word);
  if (count < 0) {
    begin_polyline(word);
    return;
  }
  gp0_cmd_buf[0] = word;
  gp0_cmd_source_addr = gp0_next_source_addr;
  if (count == 1) {
    gp0_words_collected = gp0_words_needed = 1;
    gp0_execute_command();
  } else {
    gp0_words_collected = 1;
    gp0_words_needed = count;
    gp0_state = GP0_COLLECTING;
  }
}

static inline void write_word(uint32_t word) {
  gp0_write_count++;
  const int saved_phase = psx_exec_phase_enter(PSX_EXEC_PHASE_GPU_COMMANDS);
  switch (gp0_state) {
    case GP0_CPU_TO_VRAM:
      gp0_cpu_to_vram_word(word);
      break;
    case GP0_MONO_POLYLINE:
      mono_polyline_word(word);
      break;
    case GP0_SHADED_POLYLINE:
      shaded_polyline_word(word);
      break;
    case GP0_COLLECTING:
      gp0_cmd_buf[gp0_words_collected++] = word;
      if (gp0_words_collected >= gp0_words_needed) {
        gp0_state = GP0_IDLE;
        gp0_execute_command();
      }
      break;
    default:
      command_word(word);
      break;
  }
  psx_exec_phase_leave(saved_phase);
}

void gpu_write_gp0(uint32_t word) { write_word(word); }

void gpu_write_gp0_run(const uint32_t* words, uint32_t n, uint32_t addr) {
  uint32_t i = 0;
  while (i < n) {
    if (gp0_state == GP0_COLLECTING && gp0_words_collected < gp0_words_needed) {
      // Parameter words only land in the buffer, so the source address only
      // matters for the word that completes the command.
      const uint32_t take = std::min(n - i, (uint32_t)(gp0_words_needed - gp0_words_collected));
      for (uint32_t k = 0; k < take; k++) std::memcpy(&gp0_cmd_buf[gp0_words_collected + k], words + i + k, 4);
      gp0_words_collected += (int32_t)take;
      gp0_write_count += take;
      i += take;
      gp0_next_source_addr = addr + 4 * (i - 1);
      if (gp0_words_collected >= gp0_words_needed) {
        const int saved_phase = psx_exec_phase_enter(PSX_EXEC_PHASE_GPU_COMMANDS);
        gp0_state = GP0_IDLE;
        gp0_execute_command();
        psx_exec_phase_leave(saved_phase);
      }
      continue;
    }
    uint32_t word;
    std::memcpy(&word, words + i, 4);
    gp0_next_source_addr = addr + 4 * i;
    i++;
    write_word(word);
  }
}

// Overhang count: polygons reaching beyond 24 pixels past either display edge.
static void note_overhang(uint8_t op, uint32_t frame) {
  int32_t idx[4];
  const int n = gp0_polygon_vertex_words(op, idx);
  int32_t lo = gpu_vertex_x(gp0_cmd_buf[idx[0]]), hi = lo;
  for (int i = 1; i < n; i++) {
    const int32_t x = gpu_vertex_x(gp0_cmd_buf[idx[i]]);
    if (x < lo) lo = x;
    if (x > hi) hi = x;
  }
  if (lo >= -24 && hi <= ws_disp_w() + 24) return;
  const int f = (int)frame;
  if (ws_ovh_frame != f) {
    ws_ovh_prev = (uint32_t)ws_ovh_frame + 1 == frame ? ws_ovh_count : 0;
    ws_ovh_frame = f;
    ws_ovh_count = 1;
    return;
  }
  if (++ws_ovh_count > 3 && ws_last_ovh_stamp != f) {
    if ((uint32_t)ws_last_ovh_stamp + 1 == frame) ws_sust_ovh_stamp = f;
    ws_last_ovh_stamp = f;
  }
}

static void set_draw_area_corner(uint32_t word, bool bottom_right) {
  if (bottom_right) {
    draw_area_right = word & 0x3FF;
    draw_area_bottom = (word >> 10) & 0x3FF;
  } else {
    draw_area_left = word & 0x3FF;
    draw_area_top = (word >> 10) & 0x3FF;
  }
  split_trace_note_draw_area();
  gr_set_draw_area((int)draw_area_left, (int)draw_area_top, (int)draw_area_right,
                   (int)draw_area_bottom);
  ws_nw_sync_target();
}

static void environment_command(uint8_t op, uint32_t word) {
  switch (op) {
    case 0xE1:
      texpage_x = word & 0xF;
      texpage_y = (word >> 4) & 1;
      semi_transparency = (word >> 5) & 3;
      texpage_colors = (word >> 7) & 3;
      dither_enabled = (word >> 9) & 1;
      draw_to_display = (word >> 10) & 1;
      texture_disable = (word >> 11) & 1;
      break;
    case 0xE2:
      texture_window_value = word & 0xFFFFF;
      gr_set_texture_window(texture_window_value);
      break;
    case 0xE3:
    case 0xE4:
      set_draw_area_corner(word, op == 0xE4);
      break;
    case 0xE5:
      draw_offset_x = gpu_sext11(word & 0x7FF);
      draw_offset_y = gpu_sext11((word >> 11) & 0x7FF);
      gpu_diag_note_draw_offset(draw_offset_y);
      gr_set_draw_offset(draw_offset_x, draw_offset_y);
      break;
    default:  // 0xE6
      set_mask_bit = word & 1;
      check_mask_bit = (word >> 1) & 1;
      gr_set_mask_bits((int)set_mask_bit, (int)check_mask_bit);
      break;
  }
}

void gp0_execute_command(void) {
  const uint32_t word = gp0_cmd_buf[0];
  const uint8_t op = (uint8_t)(word >> 24);
  gp0_opcode_count[op]++;
  gpu_diag_ring_record(gp0_cmd_buf, gp0_words_needed);

  const uint32_t frame = ws_bg_phase_note(op);
  if (op >= 0x30 && op <= 0x3F) ws_last_3d_stamp = (int)frame;
  if (op >= 0x20 && op <= 0x7F) gpu_diag_census_note();
  if (op >= 0x20 && op <= 0x3F && !psx_ws_prim_is_tagged()) note_overhang(op, frame);

  if (op <= 0x01) {
    gp0_nop_count++;
    return;
  }
  if (op == 0x02) {
    gp0_fill_count++;
    gp0_exec_fill();
  } else if (op >= 0x20 && op <= 0x7F) {
    gp0_draw_count++;
    gp0_exec_draw(op);
  } else if (op >= 0x80 && op <= 0xDF) {
    gp0_copy_count++;
    if (op < 0xA0) gp0_exec_vram_copy();
    else if (op < 0xC0) gp0_begin_cpu_to_vram();
    else gp0_begin_vram_to_cpu();
  } else if (op >= 0xE1 && op <= 0xE6) {
    gp0_env_count++;
    environment_command(op, word);
  } else if (op == 0x1F) {
    gp0_fatal("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", word);
  }
}
