#pragma once
// GPU diagnostics fed by the command paths: per-opcode and per-class
// counters, the drawing-offset statistics of a frame, the ring of the last
// 1,048,576 GP0 commands with the guest context that sent them, the first
// CPU-to-VRAM and VRAM-to-CPU transfers with their callers, the census of
// drawing commands, the shaded-quad capture and the split-screen trace. The
// debug server and the crash and freeze reports read them. All of it lives in
// one record, g_gpu_diag (below); the names readers use are references into it.
#include <cstdint>

// E5 commands this frame: their count and smallest and largest y offset; at
// every vertical blank a frame that had any becomes the last frame.
void gpu_diag_note_draw_offset(int32_t y);
// At every vertical blank: a frame with E5 commands becomes the last frame.
void gpu_diag_draw_offset_roll(void);

// ---- GP0 ring ----------------------------------------------------------------

struct GP0RingEntry {
  uint32_t frame;        // host frame counter
  uint32_t seq;          // low 32 bits of gp0_ring_seq before this entry
  uint32_t source;       // gp0_cmd_source_addr
  uint32_t store_pc;     // guest pc of the last guest store
  uint32_t function;     // guest function being executed
  uint32_t return_addr;  // guest ra
  uint8_t opcode;
  uint8_t word_count;    // 255 for 256 or more
  uint16_t ot_rank;      // ordering-table rank (0xFFFF outside a linked list)
  uint32_t words[12];    // the first min(word_count, 12) words, the rest 0
  uint32_t backtrace[6]; // opcode 0x80: return addresses found on the guest stack
  uint32_t sp;           // opcode 0x80: guest sp
};
static_assert(sizeof(GP0RingEntry) == 104, "GP0 ring entry layout");

constexpr uint32_t kGp0RingCapacity = 1048576;

// A command (count words; a polyline start as one word) into the ring.
void gpu_diag_ring_record(const uint32_t* words, int32_t count);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);
// Entries of one host frame, oldest first, up to max; returns the number copied.
int32_t gpu_gp0_ring_dump_frame(uint32_t frame, GP0RingEntry* out, int32_t max);
// Frames of the oldest and newest entries (0 and 0 when empty).
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last);

// ---- transfer histories ------------------------------------------------------

struct A0HistoryEntry {
  uint16_t x, y, w, h;
  uint32_t data[4];     // first four data words
  uint32_t data_count;  // data words received
  uint32_t function;
  uint32_t sp, ra, s1, s2, a0, a1;
  uint32_t frame;
  uint32_t stack[10];   // words at the guest sp (fewer when RAM ends first, rest 0)
};
struct C0HistoryEntry {
  uint16_t x, y, w, h;
  uint32_t function, sp, s1;
  uint32_t data[4];     // first four words read
  uint32_t data_count;
};
// A CPU-to-VRAM transfer starts, then each of its data words.
void gpu_diag_a0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_diag_a0_data(uint32_t word);
// A VRAM-to-CPU transfer starts, then each word read (ended: its last one).
void gpu_diag_c0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_diag_c0_word(uint32_t word, int ended);
int32_t gpu_get_a0_count(void);
int32_t gpu_get_c0_count(void);
// 1 with the entry's values, 0 for an index outside 0..count-1.
int gpu_get_a0_history(int32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* word0,
                       uint32_t* word1, uint32_t* count);
int gpu_get_a0_extra(int32_t i, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t stack[10]);
int gpu_get_a0_src(int32_t i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);
int gpu_get_c0_history(int32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* function,
                       uint32_t* sp, uint32_t* s1, uint32_t* word0, uint32_t* word1, uint32_t* count);

// ---- census of drawing commands ----------------------------------------------

struct WsCensusEntry {
  uint32_t frame;
  uint32_t source;
  int16_t cam_x, cam_y;  // guest halfwords at 0x1F800176 and 0x1F800186
  int16_t x, y;          // first vertex word, raw
  int16_t xmin, xmax;    // over all vertices of a polygon, else x
  int16_t base_x;        // draw_area_left
  uint8_t opcode;
  uint8_t tagged;
};
static_assert(sizeof(WsCensusEntry) == 24, "census entry layout");

constexpr uint32_t kWsCensusCapacity = 2097152;

// A drawing command (0x20-0x7F) into the census while it is on.
void gpu_diag_census_note(void);
int32_t gpu_ws_census_set(int32_t on);
uint64_t gpu_ws_census_seq(void);
// CSV of the entries with first_frame <= frame <= last_frame: rows written,
// 0 when no table exists, 0xFFFFFFFF when the file cannot be opened or
// written to the end (a partly written regular file is removed).
uint32_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);

// ---- shaded-quad capture -----------------------------------------------------

struct ShadedQuadCapture {
  int32_t x[4], y[4];  // after the drawing offset
  uint32_t colour[4];  // 24-bit
};
// A shaded quad after the drawing offset, with its four 24-bit colours.
void gpu_diag_shaded_quad(const int32_t* xs, const int32_t* ys, const uint32_t* colours);
// Arms the capture with no entries.
void gpu_arm_shaded_quad_capture(void);
// The entries taken since arming, and their count; disarms.
int32_t gpu_get_shaded_quad_capture(ShadedQuadCapture** buf);

// ---- split-screen trace ------------------------------------------------------

struct SplitTraceRecord {
  uint8_t left_seen;
  uint8_t right_seen;
  uint16_t display_w;
  uint16_t display_lines;
};
// A new draw-area corner, the roll at every vertical blank, and the reset
// with the GPU.
void split_trace_note_draw_area(void);
void split_trace_roll(void);
void split_trace_reset(void);

// ---- the record --------------------------------------------------------------

// Every diagnostic of the command paths. GpuDiagState{} is the power-on
// value: counters zero, no ring or census allocated yet, no capture slot,
// the split-screen halves never seen.
struct GpuDiagState {
  // Counters.
  uint64_t gp0_write_count;
  uint32_t gp0_opcode_count[256];
  uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_copy_count, gp0_env_count;
  uint64_t pollhack_vblank_count;

  // Drawing-offset statistics of this frame and of the last one with any.
  int32_t doff_cnt_this, doff_min_this = 0x7FFFFFFF, doff_max_this = (int32_t)0x80000001;
  int32_t doff_cnt_last, doff_min_last = 0x7FFFFFFF, doff_max_last = (int32_t)0x80000001;

  // GP0 ring.
  GP0RingEntry* gp0_ring;  // null until the first command
  uint32_t gp0_ring_head;  // next slot
  uint64_t gp0_ring_seq;   // entries ever written
  uint32_t gp0_last_copy_sp;

  // Transfer histories; a capture slot is the entry still receiving data
  // words (-1 none).
  A0HistoryEntry a0_history[128];
  int32_t a0_history_count;
  int32_t a0_capture_slot = -1;
  C0HistoryEntry c0_history_fwd[32];
  int32_t c0_history_count_fwd;
  int32_t c0_capture_slot_fwd = -1;

  // Census.
  WsCensusEntry* ws_census;  // null until the first drawing command
  uint64_t ws_census_seq;
  int ws_census_on = 1;

  // Shaded-quad capture.
  ShadedQuadCapture sq_cap_buf[32];
  int sq_cap_armed;
  int32_t sq_cap_count;

  // Split-screen trace: the frame being filled, the last one, and the frames
  // since each half was last drawn alone (255: not seen).
  SplitTraceRecord split_trace_this, split_trace_last;
  uint16_t split_recent_display_w, split_recent_display_h;
  uint8_t split_recent_left_age = 255, split_recent_right_age = 255;
};

extern GpuDiagState g_gpu_diag;

// The names readers use.
inline uint64_t& gp0_write_count = g_gpu_diag.gp0_write_count;
inline uint32_t (&gp0_opcode_count)[256] = g_gpu_diag.gp0_opcode_count;
inline uint64_t& gp0_nop_count = g_gpu_diag.gp0_nop_count;
inline uint64_t& gp0_fill_count = g_gpu_diag.gp0_fill_count;
inline uint64_t& gp0_draw_count = g_gpu_diag.gp0_draw_count;
inline uint64_t& gp0_copy_count = g_gpu_diag.gp0_copy_count;
inline uint64_t& gp0_env_count = g_gpu_diag.gp0_env_count;
inline uint64_t& g_pollhack_vblank_count = g_gpu_diag.pollhack_vblank_count;
inline int32_t& g_doff_cnt_this = g_gpu_diag.doff_cnt_this;
inline int32_t& g_doff_min_this = g_gpu_diag.doff_min_this;
inline int32_t& g_doff_max_this = g_gpu_diag.doff_max_this;
inline int32_t& g_doff_cnt_last = g_gpu_diag.doff_cnt_last;
inline int32_t& g_doff_min_last = g_gpu_diag.doff_min_last;
inline int32_t& g_doff_max_last = g_gpu_diag.doff_max_last;
inline GP0RingEntry*& gp0_ring = g_gpu_diag.gp0_ring;
inline uint32_t& gp0_ring_head = g_gpu_diag.gp0_ring_head;
inline uint64_t& gp0_ring_seq = g_gpu_diag.gp0_ring_seq;
inline uint32_t& g_gp0_last_copy_sp = g_gpu_diag.gp0_last_copy_sp;
inline A0HistoryEntry (&a0_history)[128] = g_gpu_diag.a0_history;
inline int32_t& a0_history_count = g_gpu_diag.a0_history_count;
inline int32_t& a0_capture_slot = g_gpu_diag.a0_capture_slot;
inline C0HistoryEntry (&c0_history_fwd)[32] = g_gpu_diag.c0_history_fwd;
inline int32_t& c0_history_count_fwd = g_gpu_diag.c0_history_count_fwd;
inline int32_t& c0_capture_slot_fwd = g_gpu_diag.c0_capture_slot_fwd;
inline WsCensusEntry*& ws_census = g_gpu_diag.ws_census;
inline uint64_t& ws_census_seq = g_gpu_diag.ws_census_seq;
inline int& ws_census_on = g_gpu_diag.ws_census_on;
inline SplitTraceRecord& split_trace_this = g_gpu_diag.split_trace_this;
inline SplitTraceRecord& split_trace_last = g_gpu_diag.split_trace_last;
inline uint16_t& split_recent_display_w = g_gpu_diag.split_recent_display_w;
inline uint16_t& split_recent_display_h = g_gpu_diag.split_recent_display_h;
inline uint8_t& split_recent_left_age = g_gpu_diag.split_recent_left_age;
inline uint8_t& split_recent_right_age = g_gpu_diag.split_recent_right_age;

// ---- readers -----------------------------------------------------------------

uint64_t gpu_get_gp0_count(void);
uint32_t gpu_get_opcode_count(uint32_t opcode);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);
// Left, top, right, bottom, offset x, offset y.
void gpu_get_draw_area(int32_t out[6]);
// Display ranges and resolution codes; null pointers are skipped.
void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1_out,
                        uint32_t* hres2_out);
