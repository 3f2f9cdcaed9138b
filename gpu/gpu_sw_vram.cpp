// Fills, VRAM-to-VRAM copies, transfers and the display read-out. All wrap at
// the VRAM edges and keep the scaled surface in step with VRAM themselves.
#include <cstring>

#include "gpu/gpu_sw_raster.h"
#include "gpu/gpu_sw_renderer.h"

namespace {

// Moves 16-bit pixels into, within and out of VRAM. Writers store to g_vram, mark the touched rows
// for dirty tracking and, if g_hr exists, repeat the change in the scaled surface, where one VRAM
// pixel owns a block of g_scale by g_scale pixels. vram_at and hr_fill_block wrap their
// coordinates, while hr_at needs ones already in range. Of the writers, only the rectangle copy
// consults the mask settings. The display functions widen pixels to 32 bits and leave both
// surfaces unchanged.
constexpr size_t kVramPixels = static_cast<size_t>(kVramWidth) * kVramHeight;

// Coordinates are unsigned so that x + j wraps instead of overflowing.
uint16_t* vram_at(unsigned x, unsigned y) {
  // A negative coordinate cast to unsigned wraps as well: -1 becomes column 1023 or row 511.
  return g_vram + (static_cast<size_t>(y & 511u) << 10) + (x & 1023u);
}

// Does no wrapping, so callers must pass a position inside the surface and have checked that g_hr
// exists.
uint16_t* hr_at(int64_t x, int64_t y) {
  return g_hr + static_cast<size_t>(y) * static_cast<size_t>(g_hr_w) + static_cast<size_t>(x);
}

// Fills the s x s block of a VRAM pixel in the scaled surface.
void hr_fill_block(unsigned x, unsigned y, uint16_t pixel) {
  const int s = g_scale;
  // Wrapping comes before scaling, so a block never straddles the edge: x 1025 at scale 2 starts
  // at column 2.
  const int64_t bx = int64_t{x & 1023u} * s;
  const int64_t by = int64_t{y & 511u} * s;
  for (int r = 0; r < s; ++r) std::fill_n(hr_at(bx, by + r), s, pixel);
}

// pitch counts bytes, hence the detour through char.
uint32_t* out_row(uint32_t* out, int pitch, int64_t i) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(out) + i * pitch);
}

int64_t wrap(int64_t v, int64_t n) {
  // The remainder takes the sign of v, so -3 % 1024 is -3 and needs n added to give 1021.
  const int64_t m = v % n;
  return m < 0 ? m + n : m;
}

// Scratch for one row of the scaled copy: s rows of s * w pixels at most.
uint16_t s_copy_scratch[4 * 4 * kVramWidth];
// Holds the 1x source row while the destination is written. Both buffers are static, so copies
// must not run at the same time, and the scaled one has room for a scale of at most 4.
uint16_t s_copy_line[kVramWidth];

}  // namespace

void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
  x &= 1023;
  y &= 511;
  if (w <= 0 || h <= 0) return;
  // Beyond one full turn a wrapping fill only repeats pixels it already set.
  const int cw = std::min(w, kVramWidth), ch = std::min(h, kVramHeight);
  for (int i = 0; i < ch; ++i) {
    uint16_t* row = g_vram + (static_cast<size_t>((y + i) & 511) << 10);
    // Splits the row at the right edge: x 1000 with width 100 fills 24 pixels there and the other
    // 76 from column 0.
    const int first = std::min(cw, kVramWidth - x);
    std::fill_n(row + x, first, colour);
    std::fill_n(row, cw - first, colour);
  }
  gpu_vram_dirty_mark_rect(x, y, w, h);
  if (g_hr) {
    const int64_t s = g_scale;
    // Widened to 64 bits before multiplying, then limited to one turn like the 1x fill.
    const int64_t sw = std::min<int64_t>(int64_t{w} * s, g_hr_w);
    const int64_t sh = std::min<int64_t>(int64_t{h} * s, g_hr_h);
    const int64_t sx = x * s, sy = y * s;
    for (int64_t i = 0; i < sh; ++i) {
      uint16_t* row = hr_at(0, (sy + i) % g_hr_h);
      const int64_t first = std::min<int64_t>(sw, g_hr_w - sx);
      std::fill_n(row + sx, first, colour);
      std::fill_n(row, sw - first, colour);
    }
  }
}

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  // The GPU core passes 1..1024 x 1..512. A wider row only rewrites its own
  // pixels with the same values; taller copies are cut at one turn.
  w = std::min(w, kVramWidth);
  h = std::min(h, kVramHeight);
  const int s = g_scale;
  const bool scaled = g_hr != nullptr;
  const int64_t rw = int64_t{w} * s;  // scratch row length
  const unsigned usx = static_cast<unsigned>(src_x), udx = static_cast<unsigned>(dst_x);
  for (int i = 0; i < h; ++i) {
    const unsigned sy = (static_cast<unsigned>(src_y) + i) & 511u;
    const unsigned dy = (static_cast<unsigned>(dst_y) + i) & 511u;
    // The whole source row is read before anything is written, so overlap within a row does no
    // harm. Rows go top to bottom, so a copy onto lower rows of its own source reads rows it has
    // already written.
    for (int j = 0; j < w; ++j) s_copy_line[j] = *vram_at(usx + j, sy);
    if (scaled) {
      // Scaled pixels are copied as they are, keeping detail that expanding the 1x pixel would
      // lose. Going block by block lets the source wrap between blocks.
      for (int r = 0; r < s; ++r)
        for (int j = 0; j < w; ++j)
          std::memcpy(&s_copy_scratch[r * rw + int64_t{j} * s],
                      hr_at(int64_t{(usx + j) & 1023u} * s, int64_t{sy} * s + r),
                      sizeof(uint16_t) * s);
    }
    for (int j = 0; j < w; ++j) {
      uint16_t* d = vram_at(udx + j, dy);
      // Bit 15 of the VRAM pixel decides for its whole scaled block, so both surfaces skip the
      // same places.
      if (g_mask_check_bit && (*d & 0x8000)) continue;
      *d = g_mask_set_bit ? static_cast<uint16_t>(s_copy_line[j] | 0x8000) : s_copy_line[j];
      if (scaled) {
        const int64_t bx = int64_t{(udx + j) & 1023u} * s;
        for (int r = 0; r < s; ++r) {
          uint16_t* out = hr_at(bx, int64_t{dy} * s + r);
          const uint16_t* in = &s_copy_scratch[r * rw + int64_t{j} * s];
          for (int c = 0; c < s; ++c)
            out[c] = g_mask_set_bit ? static_cast<uint16_t>(in[c] | 0x8000) : in[c];
        }
      }
    }
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(static_cast<int>(dy));
  }
}

void sw_vram_write(int x, int y, uint16_t pixel) {
  *vram_at(static_cast<unsigned>(x), static_cast<unsigned>(y)) = pixel;
  if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y & 511);
  if (g_hr) hr_fill_block(static_cast<unsigned>(x), static_cast<unsigned>(y), pixel);
}

uint16_t sw_vram_read(int x, int y) {
  return *vram_at(static_cast<unsigned>(x), static_cast<unsigned>(y));
}

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
  if (!src || w <= 0 || h <= 0) return;
  const size_t sw = static_cast<size_t>(w);
  // A full upload needs no wrapping, so it is one memcpy and a single mark for all rows.
  if (x == 0 && y == 0 && w == kVramWidth && h == kVramHeight) {
    std::memcpy(g_vram, src, kVramPixels * sizeof(uint16_t));
    gpu_vram_dirty_mark_all();
    if (g_scale > 1 && g_hr) {
      // Each scaled row is built once and copied to the s rows of its VRAM row.
      const int s = g_scale;
      for (int vy = 0; vy < kVramHeight; ++vy) {
        uint16_t* first = hr_at(0, int64_t{vy} * s);
        const uint16_t* in = g_vram + (static_cast<size_t>(vy) << 10);
        for (int vx = 0; vx < kVramWidth; ++vx) std::fill_n(first + int64_t{vx} * s, s, in[vx]);
        for (int r = 1; r < s; ++r)
          std::memcpy(hr_at(0, int64_t{vy} * s + r), first, sizeof(uint16_t) * g_hr_w);
      }
    }
    return;
  }
  const unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
  const int bx = x & 1023, by = y & 511;
  // Without a scaled surface, a rectangle that stays inside the edges can go row by row with
  // memcpy. Anything else takes the wrapping loop below.
  if (!g_hr && bx + w <= kVramWidth && by + h <= kVramHeight) {
    for (int i = 0; i < h; ++i)
      std::memcpy(vram_at(bx, by + i), src + static_cast<size_t>(i) * sw, sw * sizeof(uint16_t));
    gpu_vram_dirty_mark_rect(bx, by, w, h);
    return;
  }
  for (int i = 0; i < h; ++i) {
    const uint16_t* in = src + static_cast<size_t>(i) * sw;
    for (int j = 0; j < w; ++j) {
      *vram_at(ux + j, uy + i) = in[j];
      if (g_hr) hr_fill_block(ux + j, uy + i, in[j]);
    }
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(static_cast<int>((uy + i) & 511u));
  }
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
  if (!dst || w <= 0 || h <= 0) return;
  const size_t sw = static_cast<size_t>(w);
  if (x == 0 && y == 0 && w == kVramWidth && h == kVramHeight) {
    std::memcpy(dst, g_vram, kVramPixels * sizeof(uint16_t));
    return;
  }
  const unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
  const int bx = x & 1023, by = y & 511;
  // Rows inside the edges are contiguous in VRAM; a rectangle that crosses an edge is gathered
  // pixel by pixel.
  if (bx + w <= kVramWidth && by + h <= kVramHeight) {
    for (int i = 0; i < h; ++i)
      std::memcpy(dst + static_cast<size_t>(i) * sw, vram_at(bx, by + i), sw * sizeof(uint16_t));
    return;
  }
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) dst[static_cast<size_t>(i) * sw + j] = *vram_at(ux + j, uy + i);
}

int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  const unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
  for (int i = 0; i < h; ++i) {
    uint32_t* o = out_row(out, pitch, i);
    // Fetches the start of the wrapped row once, leaving the column to be wrapped per pixel.
    const uint16_t* row = vram_at(0, uy + i);
    for (int j = 0; j < w; ++j) o[j] = sw_widen(row[(ux + j) & 1023u]);
  }
  return static_cast<int>(int64_t{w} * h);
}

int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
  // Falls back to 1x output, so the size written and the returned count depend on this test: 320 x
  // 240 at scale 2 returns 307200, the fallback 76800.
  if (!g_hr || g_scale <= 1) return sw_render_display(out, pitch, x, y, w, h);
  const int64_t s = g_scale;
  const int64_t ow = int64_t{w} * s, oh = int64_t{h} * s;
  if (ow <= 0 || oh <= 0) return 0;
  for (int64_t i = 0; i < oh; ++i) {
    uint32_t* o = out_row(out, pitch, i);
    const uint16_t* row = hr_at(0, wrap(int64_t{y} * s + i, g_hr_h));
    for (int64_t j = 0; j < ow; ++j) o[j] = sw_widen(row[wrap(int64_t{x} * s + j, g_hr_w)]);
  }
  return static_cast<int>(ow * oh);
}
