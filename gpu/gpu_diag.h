#pragma once
// GPU diagnostics fed by the command paths: per-opcode and per-class
// counters, the drawing-offset statistics of a frame, the GP0 command ring,
// the first CPU-to-VRAM and VRAM-to-CPU transfers, the drawing-command census,
// the shaded-quad capture and the split-screen trace. The counters and the
// offset statistics are kept; the ring, histories, census, capture and trace
// are not built yet and take nothing.
#include <cstdint>

extern uint64_t gp0_write_count;
extern uint32_t gp0_opcode_count[256];
extern uint64_t gp0_nop_count;
extern uint64_t gp0_fill_count;
extern uint64_t gp0_draw_count;
extern uint64_t gp0_copy_count;
extern uint64_t gp0_env_count;
extern uint64_t g_pollhack_vblank_count;

// E5 commands this frame with the smallest and largest y offset, and the same
// for the last frame that had any.
extern int32_t g_doff_cnt_this, g_doff_min_this, g_doff_max_this;
extern int32_t g_doff_cnt_last, g_doff_min_last, g_doff_max_last;
void gpu_diag_note_draw_offset(int32_t y);
// At every vertical blank: a frame with E5 commands becomes the last frame.
void gpu_diag_draw_offset_roll(void);

// A command (count words, or a polyline start as one word) into the GP0 ring.
void gpu_diag_ring_record(const uint32_t* words, int32_t count);
// A drawing command (0x20-0x7F) into the census while it is on.
void gpu_diag_census_note(void);
// A CPU-to-VRAM transfer starts, then each of its data words.
void gpu_diag_a0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_diag_a0_data(uint32_t word);
// A VRAM-to-CPU transfer starts, then each word read (ended: its last one).
void gpu_diag_c0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_diag_c0_word(uint32_t word, int ended);
// A shaded quad after the drawing offset, with its four 24-bit colours.
void gpu_diag_shaded_quad(const int32_t* xs, const int32_t* ys, const uint32_t* colours);
// Split-screen trace: a new draw-area corner, the roll at every vertical
// blank, and the reset with the GPU.
void split_trace_note_draw_area(void);
void split_trace_roll(void);
void split_trace_reset(void);
