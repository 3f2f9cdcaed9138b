#pragma once
// One frame of GP0 words for each primitive class the renderer benchmarks
// time: 1,000 primitives of one class in one drawing state, scattered over
// rows 256..479 below the texture pages (columns 384..639) and the palettes
// (row 480), so that no texture read waits for the drawing. Copies read
// rows 0..223 and write rows 256..479; fills and copies sit on 16-column
// steps as the console places fills. Semi-transparent lines use mode 0
// (halving).
#include <cstdint>
#include <random>
#include <vector>

enum class PrimClass {
  kTexturedTriangles,
  kSprites,
  kTexturedQuads,
  kFlatTriangles,
  kGouraudTriangles,
  kFlatRects,
  kLines,
  kSemiLines,
  kShadedPolylines,
  kFills,
  kCopies,
};
constexpr int kPrimClassCount = 11;
constexpr int kPrimsPerFrame = 1000;

inline const char* prim_class_name(PrimClass c) {
  static const char* const kNames[kPrimClassCount] = {
      "textured_triangles", "sprites", "textured_quads", "flat_triangles",
      "gouraud_triangles",  "flat_rects", "lines",      "semi_lines",
      "shaded_polylines",   "fills",     "copies"};
  return kNames[static_cast<int>(c)];
}

// Random texture pages and palettes for the textured classes; with
// mask_texels every other palette entry carries the mask bit.
inline void prim_class_textures(uint16_t* vram, int mask_texels) {
  std::mt19937 rng(3);
  for (int y = 0; y < 256; ++y)
    for (int x = 384; x < 640; ++x) vram[y * 1024 + x] = static_cast<uint16_t>(rng());
  for (int x = 0; x < 128; ++x) vram[480 * 1024 + x] =
        static_cast<uint16_t>(0x0421 + x + (mask_texels && (x & 1) ? 0x8000 : 0));
}

// count primitives (kPrimsPerFrame unless told) after the state words.
inline std::vector<uint32_t> prim_class_frame(PrimClass c, int count = kPrimsPerFrame) {
  // Whole-VRAM drawing area, no offset, no mask bits.
  std::vector<uint32_t> w = {0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u,
                             0xE6000000u};
  std::mt19937 rng(11);
  auto xy = [](uint32_t x, uint32_t y) { return (y << 16) | x; };
  for (int i = 0; i < count; ++i) {
    const uint32_t x = 16 + rng() % 900, y = 256 + rng() % 184;
    const uint32_t page = 6 + (i & 3);  // 4-bit pages at columns 384..575
    const uint32_t clut = (480u << 6) | (i & 7);
    const uint32_t col = 0x204080u + (rng() & 0x3F3F3Fu);
    switch (c) {
      case PrimClass::kTexturedTriangles:
        w.insert(w.end(), {0x24808080u, xy(x, y), (clut << 16), xy(x + 32, y),
                           (page << 16) | 0x0020u, xy(x, y + 32), 0x2000u});
        break;
      case PrimClass::kSprites:
        w.insert(w.end(), {0x64808080u, xy(x, y), (clut << 16) | 0x0000u, xy(32, 32)});
        break;
      case PrimClass::kTexturedQuads:
        w.insert(w.end(), {0x2C808080u, xy(x, y), (clut << 16), xy(x + 32, y),
                           (page << 16) | 0x001Fu, xy(x, y + 32), 0x1F00u, xy(x + 32, y + 32),
                           0x1F1Fu});
        break;
      case PrimClass::kFlatTriangles:
        w.insert(w.end(), {0x20000000u | col, xy(x, y), xy(x + 32, y + 4), xy(x + 6, y + 32)});
        break;
      case PrimClass::kGouraudTriangles:
        w.insert(w.end(), {0x30000000u | col, xy(x, y), 0x00F01020u, xy(x + 32, y + 4), 0x002080F0u,
                           xy(x + 6, y + 32)});
        break;
      case PrimClass::kFlatRects:
        w.insert(w.end(), {0x60000000u | col, xy(x, y), xy(32, 32)});
        break;
      case PrimClass::kLines:
      case PrimClass::kSemiLines: {
        const uint32_t x1 = x + rng() % 64, y1 = y + rng() % 40;
        w.insert(w.end(), {(c == PrimClass::kLines ? 0x40000000u : 0x42000000u) | col, xy(x, y),
                           xy(x1, y1)});
        break;
      }
      case PrimClass::kShadedPolylines: {
        const uint32_t x1 = x + rng() % 48, y1 = y + rng() % 32;
        const uint32_t x2 = x + rng() % 48, y2 = y + rng() % 40;
        w.insert(w.end(), {0x58000000u | col, xy(x, y), 0x00F01020u, xy(x1, y1), 0x002080F0u,
                           xy(x2, y2), 0x55555555u});
        break;
      }
      case PrimClass::kFills:
        w.insert(w.end(), {0x02000000u | col, xy(x & 0x3F0u, y), xy(32, 32)});
        break;
      case PrimClass::kCopies:
        w.insert(w.end(), {0x80000000u, xy(x, y - 256), xy((x + 37) % 990, y), xy(32, 32)});
        break;
    }
  }
  if (c == PrimClass::kSprites) w.insert(w.begin() + 4, 0xE1000000u | 6u);  // 4-bit page 6
  return w;
}
