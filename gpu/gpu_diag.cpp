// GPU diagnostics: counters, the drawing-offset statistics, the GP0 ring with
// guest backtraces of VRAM copies, the transfer histories, the census of
// drawing commands, the shaded-quad capture and the split-screen trace. The
// ring (104 MiB) and the census (48 MiB) are allocated zero-filled on first
// use and never freed; pages never written cost nothing.
#include "gpu/gpu_diag.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/frame_count.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_prim.h"
#include "gpu/gpu_state.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_ui_group.h"

GpuDiagState g_gpu_diag{};

void gpu_diag_note_draw_offset(int32_t y) {
  g_doff_cnt_this++;
  if (y < g_doff_min_this) g_doff_min_this = y;
  if (y > g_doff_max_this) g_doff_max_this = y;
}

void gpu_diag_draw_offset_roll(void) {
  GpuDiagState& d = g_gpu_diag;
  if (d.doff_cnt_this > 0) {
    d.doff_cnt_last = d.doff_cnt_this;
    d.doff_min_last = d.doff_min_this;
    d.doff_max_last = d.doff_max_this;
  }
  d.doff_cnt_this = 0;
  d.doff_min_this = 0x7FFFFFFF;
  d.doff_max_this = (int32_t)0x80000001;
}

// ---- guest memory ------------------------------------------------------------

static constexpr uint32_t kRamBytes = 0x200000;

static uint32_t ram_word(const uint8_t* ram, uint32_t offset) {
  const uint8_t* p = ram + offset;
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// RAM word offset of a guest stack pointer, or -1 when sp is not in RAM
// (bits 23-28 set: scratchpad, I/O, ROM) or RAM does not exist yet.
static int64_t stack_offset(uint32_t sp, const uint8_t* ram) {
  if (!ram || (sp & 0x1F800000u)) return -1;
  return sp & 0x1FFFFCu;
}

static uint32_t guest_reg(uint32_t index) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[index] : 0; }

enum : uint32_t { kRegS1 = 17, kRegS2 = 18, kRegA0 = 4, kRegA1 = 5 };

// ---- GP0 ring ----------------------------------------------------------------

// A word that could be a return address into the game's code.
static bool return_address_candidate(uint32_t v) { return v >= 0x80010000u && v < 0x80120000u && (v & 3) == 0; }

// The instruction two words before v is a JAL or a JALR.
static bool follows_call(const uint8_t* ram, uint32_t v) {
  const uint32_t insn = ram_word(ram, (v - 8) & 0x1FFFFCu);
  const uint32_t op = insn >> 26;
  return op == 3 || (op == 0 && (insn & 0x3F) == 9);
}

// The call chain of a VRAM copy: up to 256 stack words from sp, never past
// the end of RAM; words that follow a call first, else any word in range.
static void ring_backtrace(GP0RingEntry* e) {
  const uint32_t sp = debug_guest_sp();
  e->sp = sp;
  g_gp0_last_copy_sp = sp;
  const uint8_t* ram = memory_get_ram_ptr();
  const int64_t start = stack_offset(sp, ram);
  if (start < 0) return;
  uint32_t window = (kRamBytes - (uint32_t)start) / 4;
  if (window > 256) window = 256;
  int found = 0;
  for (uint32_t i = 0; i < window && found < 6; i++) {
    const uint32_t v = ram_word(ram, (uint32_t)start + 4 * i);
    if (return_address_candidate(v) && follows_call(ram, v)) e->backtrace[found++] = v;
  }
  if (found > 0) return;
  for (uint32_t i = 0; i < window && found < 6; i++) {
    const uint32_t v = ram_word(ram, (uint32_t)start + 4 * i);
    if (return_address_candidate(v)) e->backtrace[found++] = v;
  }
}

void gpu_diag_ring_record(const uint32_t* words, int32_t count) {
  if (!gp0_ring) {
    gp0_ring = (GP0RingEntry*)std::calloc(kGp0RingCapacity, sizeof(GP0RingEntry));
    if (!gp0_ring) return;  // the next command tries again
  }
  GP0RingEntry* e = &gp0_ring[gp0_ring_head];
  std::memset(e, 0, sizeof *e);
  e->frame = (uint32_t)s_frame_count;
  e->seq = (uint32_t)gp0_ring_seq;
  e->source = gp0_cmd_source_addr;
  e->store_pc = g_debug_last_store_pc;
  e->function = g_debug_current_func_addr;
  e->return_addr = debug_guest_ra();
  e->opcode = (uint8_t)(words[0] >> 24);
  e->word_count = count < 0 ? 1 : (count >= 256 ? 255 : (uint8_t)count);
  e->ot_rank = gp0_ot_rank;
  const int32_t copied = count < 0 ? 1 : (count > 12 ? 12 : count);
  for (int32_t i = 0; i < copied; i++) e->words[i] = words[i];
  if (e->opcode == 0x80) ring_backtrace(e);
  gp0_ring_seq++;
  gp0_ring_head = (gp0_ring_head + 1) & (kGp0RingCapacity - 1);
}

uint64_t gpu_gp0_ring_total(void) { return gp0_ring_seq; }
uint32_t gpu_gp0_ring_capacity(void) { return kGp0RingCapacity; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }

// Oldest slot and number of valid entries.
static uint32_t ring_oldest(void) { return gp0_ring_seq >= kGp0RingCapacity ? gp0_ring_head : 0; }
static uint32_t ring_size(void) {
  return gp0_ring_seq >= kGp0RingCapacity ? kGp0RingCapacity : (uint32_t)gp0_ring_seq;
}

int32_t gpu_gp0_ring_dump_frame(uint32_t frame, GP0RingEntry* out, int32_t max) {
  if (!gp0_ring || !out || max <= 0) return 0;
  const uint32_t oldest = ring_oldest(), n = ring_size();
  int32_t copied = 0;
  for (uint32_t i = 0; i < n && copied < max; i++) {
    const GP0RingEntry& e = gp0_ring[(oldest + i) & (kGp0RingCapacity - 1)];
    if (e.frame == frame) out[copied++] = e;
  }
  return copied;
}

void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last) {
  uint32_t f = 0, l = 0;
  if (gp0_ring && gp0_ring_seq > 0) {
    f = gp0_ring[ring_oldest()].frame;
    l = gp0_ring[(gp0_ring_head - 1) & (kGp0RingCapacity - 1)].frame;
  }
  if (first) *first = f;
  if (last) *last = l;
}

// ---- transfer histories ------------------------------------------------------

// Only the first transfers since start are kept: once a history is full a
// new transfer takes no slot, so its data never lands in an earlier entry.
template <typename Entry, int N>
static Entry* history_claim(Entry (&history)[N], int32_t* count, int32_t* slot) {
  if (*count >= N) {
    *slot = -1;
    return nullptr;
  }
  Entry* e = &history[*count];
  *e = Entry{};
  e->function = g_debug_current_func_addr;
  e->sp = guest_reg(PSX_REG_SP);
  e->s1 = guest_reg(kRegS1);
  *slot = (*count)++;
  return e;
}

// One data word of the transfer in the capture slot: counted, the first four kept.
template <typename Entry, int N>
static void history_word(Entry (&history)[N], int32_t slot, uint32_t word) {
  if (slot < 0 || slot >= N) return;
  Entry& e = history[slot];
  if (e.data_count < 4) e.data[e.data_count] = word;
  e.data_count++;
}

void gpu_diag_a0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  A0HistoryEntry* e = history_claim(a0_history, &a0_history_count, &a0_capture_slot);
  if (!e) return;
  e->x = x, e->y = y, e->w = w, e->h = h;
  e->ra = guest_reg(PSX_REG_RA);
  e->s2 = guest_reg(kRegS2);
  e->a0 = guest_reg(kRegA0);
  e->a1 = guest_reg(kRegA1);
  e->frame = (uint32_t)s_frame_count;
  const uint8_t* ram = memory_get_ram_ptr();
  const int64_t start = stack_offset(e->sp, ram);
  for (uint32_t i = 0; start >= 0 && i < 10 && (uint32_t)start + 4 * i + 4 <= kRamBytes; i++)
    e->stack[i] = ram_word(ram, (uint32_t)start + 4 * i);
}

void gpu_diag_a0_data(uint32_t word) { history_word(a0_history, a0_capture_slot, word); }

void gpu_diag_c0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  C0HistoryEntry* e = history_claim(c0_history_fwd, &c0_history_count_fwd, &c0_capture_slot_fwd);
  if (e) e->x = x, e->y = y, e->w = w, e->h = h;
}

void gpu_diag_c0_word(uint32_t word, int ended) {
  history_word(c0_history_fwd, c0_capture_slot_fwd, word);
  if (ended) c0_capture_slot_fwd = -1;
}

int32_t gpu_get_a0_count(void) { return a0_history_count; }
int32_t gpu_get_c0_count(void) { return c0_history_count_fwd; }

template <typename T>
static void put(T* out, T v) {
  if (out) *out = v;
}

int gpu_get_a0_history(int32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* word0,
                       uint32_t* word1, uint32_t* count) {
  if (i < 0 || i >= a0_history_count) return 0;
  const A0HistoryEntry& e = a0_history[i];
  put(x, e.x), put(y, e.y), put(w, e.w), put(h, e.h);
  put(word0, e.data[0]), put(word1, e.data[1]), put(count, e.data_count);
  return 1;
}

int gpu_get_a0_extra(int32_t i, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t stack[10]) {
  if (i < 0 || i >= a0_history_count) return 0;
  const A0HistoryEntry& e = a0_history[i];
  put(function, e.function), put(sp, e.sp), put(ra, e.ra), put(s1, e.s1);
  if (stack) std::memcpy(stack, e.stack, sizeof e.stack);
  return 1;
}

int gpu_get_a0_src(int32_t i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame) {
  if (i < 0 || i >= a0_history_count) return 0;
  const A0HistoryEntry& e = a0_history[i];
  put(s2, e.s2), put(a0, e.a0), put(a1, e.a1), put(frame, e.frame);
  return 1;
}

int gpu_get_c0_history(int32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* function,
                       uint32_t* sp, uint32_t* s1, uint32_t* word0, uint32_t* word1, uint32_t* count) {
  if (i < 0 || i >= c0_history_count_fwd) return 0;
  const C0HistoryEntry& e = c0_history_fwd[i];
  put(x, e.x), put(y, e.y), put(w, e.w), put(h, e.h);
  put(function, e.function), put(sp, e.sp), put(s1, e.s1);
  put(word0, e.data[0]), put(word1, e.data[1]), put(count, e.data_count);
  return 1;
}

// ---- census ------------------------------------------------------------------

static int16_t scratch_half(const uint8_t* scratch, uint32_t offset) {
  return scratch ? (int16_t)(scratch[offset] | scratch[offset + 1] << 8) : 0;
}

void gpu_diag_census_note(void) {
  if (!ws_census_on) return;
  if (!ws_census) {
    ws_census = (WsCensusEntry*)std::calloc(kWsCensusCapacity, sizeof(WsCensusEntry));
    if (!ws_census) {
      ws_census_on = 0;
      return;
    }
  }
  const uint8_t op = (uint8_t)(gp0_cmd_buf[0] >> 24);
  WsCensusEntry& e = ws_census[ws_census_seq & (kWsCensusCapacity - 1)];
  e.frame = (uint32_t)s_frame_count;
  e.source = gp0_cmd_source_addr;
  const uint8_t* scratch = memory_get_scratchpad_ptr();
  e.cam_x = scratch_half(scratch, 0x176);
  e.cam_y = scratch_half(scratch, 0x186);
  e.x = (int16_t)gpu_vertex_x(gp0_cmd_buf[1]);
  e.y = (int16_t)gpu_vertex_y(gp0_cmd_buf[1]);
  e.xmin = e.xmax = e.x;
  if (op <= 0x3F) {
    int32_t idx[4];
    const int n = gp0_polygon_vertex_words(op, idx);
    for (int i = 0; i < n; i++) {
      const int16_t x = (int16_t)gpu_vertex_x(gp0_cmd_buf[idx[i]]);
      if (x < e.xmin) e.xmin = x;
      if (x > e.xmax) e.xmax = x;
    }
  }
  e.base_x = (int16_t)draw_area_left;
  e.opcode = op;
  e.tagged = (uint8_t)(psx_ws_prim_is_tagged() ? 1 : 0);
  ws_census_seq++;
}

int32_t gpu_ws_census_set(int32_t on) {
  ws_census_on = on ? 1 : 0;
  return ws_census_on;
}

uint64_t gpu_ws_census_seq(void) { return ws_census_seq; }

uint32_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path) {
  if (!ws_census) return 0;
  FILE* f = path ? std::fopen(path, "w") : nullptr;
  if (!f) return 0xFFFFFFFFu;
  bool ok = std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f) >= 0;
  const uint64_t n = ws_census_seq < kWsCensusCapacity ? ws_census_seq : kWsCensusCapacity;
  uint32_t rows = 0;
  for (uint64_t i = ws_census_seq - n; ok && i < ws_census_seq; i++) {
    const WsCensusEntry& e = ws_census[i & (kWsCensusCapacity - 1)];
    if (e.frame < first_frame || e.frame > last_frame) continue;
    ok = std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", e.frame, e.source, e.cam_x,
                      e.cam_y, e.x, e.y, e.xmin, e.xmax, e.base_x, e.opcode, e.tagged) >= 0;
    rows++;
  }
  // A full disc often shows only when the buffer is flushed at the close.
  struct stat st {};
  const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  ok = (std::fclose(f) == 0) && ok;
  if (ok) return rows;
  // A table cut short is no table: the partial file goes (a device stays).
  if (regular) std::remove(path);
  return 0xFFFFFFFFu;
}

// ---- shaded-quad capture -----------------------------------------------------

void gpu_diag_shaded_quad(const int32_t* xs, const int32_t* ys, const uint32_t* colours) {
  GpuDiagState& d = g_gpu_diag;
  if (!d.sq_cap_armed || d.sq_cap_count >= 32) return;
  ShadedQuadCapture& c = d.sq_cap_buf[d.sq_cap_count++];
  for (int i = 0; i < 4; i++) {
    c.x[i] = xs[i];
    c.y[i] = ys[i];
    c.colour[i] = colours[i] & 0xFFFFFF;
  }
}

void gpu_arm_shaded_quad_capture(void) {
  g_gpu_diag.sq_cap_armed = 1;
  g_gpu_diag.sq_cap_count = 0;
}

int32_t gpu_get_shaded_quad_capture(ShadedQuadCapture** buf) {
  if (buf) *buf = g_gpu_diag.sq_cap_buf;
  g_gpu_diag.sq_cap_armed = 0;
  return g_gpu_diag.sq_cap_count;
}

// ---- split-screen trace ------------------------------------------------------

// A draw area that covers exactly the left or the right half of a wide enough
// 15-bit display (within a margin) marks that half as drawn this frame.
void split_trace_note_draw_area(void) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (info.is_24bit || info.display_disabled) return;
  const int32_t w = (int32_t)info.width, w0 = (int32_t)gpu_display_width_uncapped();
  const int32_t lines = (int32_t)(info.lines < 512 ? info.lines : 512);
  const int32_t dx = (int32_t)display_area_x, dy = (int32_t)display_area_y;
  const int32_t left = (int32_t)draw_area_left, right = (int32_t)draw_area_right;
  if (w0 < 256 || lines < 128 || dx + w > 1024 || dy + lines > 512) return;
  if (left >= right || draw_area_top >= draw_area_bottom) return;

  const int32_t mid = dx + w / 2;
  const int32_t m = w0 > 287 ? w >> 5 : 8;
  SplitTraceRecord& t = split_trace_this;
  if (t.display_w != 0 && (t.display_w != w || t.display_lines != lines)) t.left_seen = t.right_seen = 0;
  t.display_w = (uint16_t)w;
  t.display_lines = (uint16_t)lines;
  if (left <= dx + m && right >= mid - 1 - m && right <= mid - 1 + m) t.left_seen = 1;
  if (left >= mid - m && left <= mid + m && right >= dx + w - 1 - m) t.right_seen = 1;
}

static void age_half(uint8_t* age, uint8_t seen) {
  if (seen) *age = 0;
  else if (*age != 255) (*age)++;
}

void split_trace_roll(void) {
  const SplitTraceRecord t = split_trace_this;
  split_trace_last = t;
  if (t.display_w != 0 && (t.display_w != split_recent_display_w || t.display_lines != split_recent_display_h)) {
    split_recent_left_age = split_recent_right_age = 255;
    split_recent_display_w = t.display_w;
    split_recent_display_h = t.display_lines;
    if (t.left_seen) split_recent_left_age = 0;
    if (t.right_seen) split_recent_right_age = 0;
  } else {
    age_half(&split_recent_left_age, t.left_seen);
    age_half(&split_recent_right_age, t.right_seen);
  }
  split_trace_this = SplitTraceRecord{};
}

void split_trace_reset(void) {
  GpuDiagState& d = g_gpu_diag;
  d.split_trace_this = d.split_trace_last = SplitTraceRecord{};
  d.split_recent_display_w = d.split_recent_display_h = 0;
  d.split_recent_left_age = d.split_recent_right_age = 255;
}

// ---- readers -----------------------------------------------------------------

uint64_t gpu_get_gp0_count(void) { return gp0_write_count; }
uint32_t gpu_get_opcode_count(uint32_t opcode) { return gp0_opcode_count[opcode & 0xFF]; }

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy) {
  put(nop, gp0_nop_count), put(fill, gp0_fill_count), put(draw, gp0_draw_count);
  put(env, gp0_env_count), put(copy, gp0_copy_count);
}

void gpu_get_draw_area(int32_t out[6]) {
  out[0] = (int32_t)draw_area_left;
  out[1] = (int32_t)draw_area_top;
  out[2] = (int32_t)draw_area_right;
  out[3] = (int32_t)draw_area_bottom;
  out[4] = draw_offset_x;
  out[5] = draw_offset_y;
}

void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1_out,
                        uint32_t* hres2_out) {
  put(x1, h_display_x1), put(x2, h_display_x2), put(y1, v_display_y1), put(y2, v_display_y2);
  put(hres1_out, hres1), put(hres2_out, hres2);
}
