// Background column streaming for native-wide. Every guest access goes
// through the bounded readers below: addresses outside RAM and the
// scratchpad read as 0 and are never written, so a bad layout or a corrupt
// map cannot reach past guest memory.
#include "gpu/ws_bg2d.h"

#include "core/frame_count.h"
#include "core/memory.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_mode.h"

int g_bg2d_native_cols = 21;
int g_bg2d_parent_links = 1;
int g_krv8_freshfix = 1;
int g_krv8_refill_frame = -1;
int g_krv8_refill_cols = 0;
int g_krv8_void_generation = 1;

namespace {

// The last frame the stage-init hook cleared the margins in (-1: none).
int s_stage_init_frame = -1;

constexpr uint32_t kScratchPhys = 0x1F800000u;
constexpr uint32_t kScratchSize = 0x400u;
constexpr uint32_t kMapPtrAddr = 0x1F800004u;
constexpr uint32_t kTileDataPtrAddr = 0x1F800008u;

// Guest bytes: RAM (mirrors folded) and the scratchpad; anything else is 0.
uint8_t guest_byte(uint32_t addr) {
  if (psx_addr_in_ram(addr)) return memory_get_ram_ptr()[addr & 0x1FFFFFu];
  const uint32_t phys = addr & 0x1FFFFFFFu;
  if (phys >= kScratchPhys && phys - kScratchPhys < kScratchSize)
    return memory_get_scratchpad_ptr()[phys - kScratchPhys];
  return 0;
}

uint32_t guest_le(uint32_t addr, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t{guest_byte(addr + static_cast<uint32_t>(i))} << (8 * i);
  return v;
}

uint16_t guest_half(uint32_t addr) { return static_cast<uint16_t>(guest_le(addr, 2)); }
uint32_t guest_word(uint32_t addr) { return guest_le(addr, 4); }

// Ring entries live in RAM; a ring elsewhere is not written.
void ring_store(uint32_t addr, uint16_t v) {
  if (psx_addr_in_ram(addr)) psx_write_half(addr, v);
}

int frame_now() { return static_cast<int>(static_cast<uint32_t>(s_frame_count)); }

// The common widened precondition; E is the offset rounded up to whole
// 16-pixel columns in pixels, C the same in columns.
bool widened(int* E, int* C) {
  if (ws_mode != 2 || gpu_ws_present_native_43() != 0 || ws_disp_w() > 384) return false;
  if (ws_cfg_den * 4 >= ws_cfg_num * 3) return false;
  const int o = ws_nw_offset();
  if (o <= 0) return false;
  *E = (o + 15) & ~15;
  *C = (o + 15) >> 4;
  return true;
}

struct Layer {
  uint32_t rec;
  int sx, sy;
};

Layer layer_at(int i) {
  const uint32_t stride = g_bg2d_layer_struct_stride;
  Layer l{g_bg2d_layer_base + static_cast<uint32_t>(i) * stride, 0, 0};
  l.sx = static_cast<int16_t>(guest_half(l.rec + 10));
  l.sy = static_cast<int16_t>(guest_half(l.rec + 14));
  const uint8_t parent = guest_byte(l.rec + 82);
  if (g_bg2d_parent_links && !(parent & 0x80) && parent < g_bg2d_layer_count) {
    const uint32_t prec = g_bg2d_layer_base + parent * stride;
    l.sx += static_cast<int16_t>(guest_half(prec + 10));
    l.sy += static_cast<int16_t>(guest_half(prec + 14));
  }
  return l;
}

// What a column visit found: nothing to copy (counted or not), or the map
// entries the ring column should hold.
enum class Col { kSkip, kCounted, kVoid, kCopy };

// One ring column of layer i for column j: its ring address and rows, and the
// map entries it takes. visit(ring_entry_address, map_entry) is called for
// each of the 17 or 18 rows of a kCopy column; kVoid columns visit with 0.
template <class Visit>
Col walk_column(int i, const Layer& l, int j, Visit&& visit) {
  const uint32_t ring_cols = g_bg2d_ring_cols;
  const int wx = l.sx + 16 * j;
  int r = l.sy - 16;
  int rows = 18;
  if (r < 0) {
    r = 0;
    rows = 17;
  }
  const int ring_col = wx < 0 ? static_cast<int>(static_cast<uint32_t>(l.sx / 16 + j) & (ring_cols - 1))
                              : static_cast<int>((static_cast<uint32_t>(wx) % (16 * ring_cols)) / 16);
  const uint32_t ring = g_bg2d_ring_base + static_cast<uint32_t>(i) * ring_cols * 64;
  int ring_row = (r & 0x1FF) >> 4;
  auto entry_addr = [&](int row) {
    return ring + (static_cast<uint32_t>(row) * ring_cols + static_cast<uint32_t>(ring_col)) * 2;
  };
  if (wx < 0) {
    for (int k = 0; k < rows; ++k) visit(entry_addr((ring_row + k) & 31), uint16_t{0});
    return Col::kVoid;
  }
  const int first = guest_byte(l.rec + 77), last = guest_byte(l.rec + 78);
  if (wx < first * 256) return Col::kCounted;
  int b = wx >> 8;
  if (b > last) {
    if (l.sx >= (last + 1) * 256) return Col::kCounted;
    b -= last - first + 1;
  }
  const uint32_t stride = guest_byte(g_bg2d_map_size_addr);
  const uint32_t map = guest_word(kMapPtrAddr), data = guest_word(kTileDataPtrAddr);
  const uint32_t layer_stride = guest_half(g_bg2d_layer_stride_addr);
  if (map == 0 || data == 0 || stride == 0) return Col::kSkip;
  int block_row = r >> 8;
  auto block_at = [&] {
    return guest_byte(map + static_cast<uint32_t>(block_row) * stride +
                      static_cast<uint32_t>(i) * layer_stride + static_cast<uint32_t>(b));
  };
  uint32_t block = block_at();
  int tile_row = (r >> 4) & 15;
  for (int k = 0; k < rows; ++k) {
    const uint32_t src = data + block * 512 + static_cast<uint32_t>(tile_row) * 32 +
                         static_cast<uint32_t>(ring_col & 15) * 2;
    visit(entry_addr(ring_row), guest_half(src));
    ring_row = (ring_row + 1) & 31;
    if (++tile_row == 16) {
      tile_row = 0;
      ++block_row;
      block = block_at();
    }
  }
  return Col::kCopy;
}

void refill() {
  int E, C;
  if (!widened(&E, &C)) return;
  g_krv8_refill_cols = 0;
  for (int i = 0; i < static_cast<int>(g_bg2d_layer_count); ++i) {
    const Layer l = layer_at(i);
    for (int j = -C; j < g_bg2d_native_cols + C; ++j) {
      const Col c = walk_column(i, l, j, [](uint32_t at, uint16_t v) { ring_store(at, v); });
      if (c == Col::kCounted || c == Col::kCopy) ++g_krv8_refill_cols;
    }
  }
}

// At the first cols or startcol call of a frame, with the refill switch on:
// the refill (which itself needs the widened precondition).
void frame_check() {
  const int f = frame_now();
  if (!g_krv8_freshfix || f == g_krv8_refill_frame) return;
  g_krv8_refill_frame = f;
  refill();
}

int32_t shift_left(int32_t x) {
  int E, C;
  return widened(&E, &C) ? x - E : x;
}

int32_t shift_right(int32_t x) {
  int E, C;
  return widened(&E, &C) ? x + E : x;
}

int32_t more_cols(int32_t n) {
  g_bg2d_native_cols = n;
  frame_check();
  int E, C;
  return widened(&E, &C) ? n + 2 * C : n;
}

int32_t first_col(int32_t col, int32_t mask) {
  frame_check();
  int E, C;
  return widened(&E, &C) ? (col - C) & mask : col & mask;
}

int under_cap(int32_t count, int32_t cap) {
  int E, C;
  return widened(&E, &C) ? count < static_cast<int32_t>(g_bg2d_packet_cap) : count < cap;
}

}  // namespace

int32_t psx_ws_bg2d_startx(int32_t x) { return shift_left(x); }
int32_t psx_ws_bg2d_stream_left(int32_t x) { return shift_left(x); }
int32_t psx_ws_bg2d_stream_right(int32_t x) { return shift_right(x); }
int32_t psx_ws_bg2d_cols(int32_t n) { return more_cols(n); }
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask) { return first_col(col, mask); }
int psx_ws_bg2d_undercap(int32_t count, int32_t cap) { return under_cap(count, cap); }

int32_t psx_ws_krv8_bg_startx(int32_t x) { return shift_left(x); }
int32_t psx_ws_krv8_bg_stream_left(int32_t x) { return shift_left(x); }
int32_t psx_ws_krv8_bg_stream_right(int32_t x) { return shift_right(x); }
int32_t psx_ws_krv8_bg_cols(int32_t n) { return more_cols(n); }
int32_t psx_ws_krv8_bg_startcol(int32_t col) { return first_col(col, 0x3F); }
int psx_ws_krv8_bg_undercap(int32_t count) { return under_cap(count, 1000); }
uint32_t psx_ws_krv8_bg_bufbase(uint32_t v) { return v; }

void psx_ws_krv8_bg_stage_init(void) {
  if (!ws_clear_reveal || ws_mode != 2) return;
  const int f = frame_now();
  if (f == s_stage_init_frame) return;
  s_stage_init_frame = f;
  ++g_krv8_void_generation;
  for (int32_t i = 0; i < ws_fb_n; ++i) gr_wide_clear_margins(static_cast<int>(ws_fb_base[i]), 0, 512, 0, 3);
}

void psx_ws_krv8_bg_refill_all(void) {
  if (g_krv8_freshfix) refill();
}

int gpu_ws_bg2d_set_parent_links(int on) { return g_bg2d_parent_links = on ? 1 : 0; }
int gpu_ws_krv8_set_freshfix(int on) { return g_krv8_freshfix = on ? 1 : 0; }
int gpu_ws_krv8_freshfix_get(void) { return g_krv8_freshfix; }
int gpu_ws_krv8_refill_cols(void) { return g_krv8_refill_cols; }

int gpu_ws_krv8_validate(int* mismatches) {
  int compared = 0, differ = 0;
  for (int i = 0; i < static_cast<int>(g_bg2d_layer_count); ++i) {
    const Layer l = layer_at(i);
    for (int j = 0; j < g_bg2d_native_cols; ++j)
      walk_column(i, l, j, [&](uint32_t at, uint16_t v) {
        ++compared;
        if (guest_half(at) != v) ++differ;
      });
  }
  if (mismatches) *mismatches = differ;
  return compared;
}
