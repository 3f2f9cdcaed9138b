// Display colour tables. Golden entries and whole-table CRC-32 values come
// from tests/gpu/color_lut_reference.py, which evaluates the screen models on
// its own (Gaussian elimination instead of the adjugate, no shared code); the
// RGB-to-XYZ matrices are checked against the published sRGB and Display P3
// matrices.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "gpu/color_lut.h"

namespace {

struct LutDeleter {
  void operator()(ColorLut* t) const { color_lut_destroy(t); }
};
using LutPtr = std::unique_ptr<ColorLut, LutDeleter>;

LutPtr make(int kind, double strength = -1.0, int target = 0) {
  const ColorLutParams p = {kind, strength, target};
  return LutPtr(color_lut_create(&p));
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

Rgb map(const ColorLut* t, uint16_t colour) {
  uint8_t r, g, b;
  color_lut_map555(t, colour, &r, &g, &b);
  return {r, g, b};
}

TEST(ColorLut, PassthroughIsThePlainExpansion) {
  LutPtr t(color_lut_create(nullptr));
  ASSERT_TRUE(t);
  EXPECT_EQ(color_lut_is_passthrough(t.get()), 1);
  EXPECT_EQ(map(t.get(), 0x7FFF), (Rgb{255, 255, 255}));
  EXPECT_EQ(map(t.get(), 0x0000), (Rgb{0, 0, 0}));
  EXPECT_EQ(map(t.get(), 0x0010), (Rgb{132, 0, 0}));  // 16 << 3 | 16 >> 2
  EXPECT_EQ(map(t.get(), 0x0200), (Rgb{0, 132, 0}));
  EXPECT_EQ(map(t.get(), 0x0401), (Rgb{8, 0, 8}));    // 1 << 3 | 1 >> 2 = 8
  LutPtr raw = make(SCREEN_RAW);
  EXPECT_EQ(color_lut_is_passthrough(raw.get()), 1);
  EXPECT_EQ(0, std::memcmp(raw.get(), t.get(), sizeof(ColorLut)));
  EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

struct GoldenCase {
  int kind;
  int target;
  uint16_t colour;
  Rgb expected;
};

// Black, white, the three primaries, mid grey and one mixed colour per kind,
// with the GPU's parameters (default strength, sRGB); two Display P3 entries.
const GoldenCase kGolden[] = {
    {1, 0, 0x0000, {13, 13, 13}},     {1, 0, 0x7FFF, {246, 246, 246}}, {1, 0, 0x001F, {239, 39, 13}},
    {1, 0, 0x03E0, {63, 242, 13}},    {1, 0, 0x7C00, {31, 38, 246}},   {1, 0, 0x4210, {121, 121, 121}},
    {1, 0, 0x1234, {152, 129, 24}},   {2, 0, 0x0000, {29, 29, 29}},    {2, 0, 0x7FFF, {244, 244, 244}},
    {2, 0, 0x001F, {237, 46, 29}},    {2, 0, 0x03E0, {67, 240, 29}},   {2, 0, 0x7C00, {40, 45, 244}},
    {2, 0, 0x4210, {118, 118, 118}},  {2, 0, 0x1234, {149, 126, 34}},  {3, 0, 0x0000, {7, 7, 7}},
    {3, 0, 0x7FFF, {249, 249, 249}},  {3, 0, 0x001F, {255, 44, 12}},   {3, 0, 0x03E0, {7, 245, 49}},
    {3, 0, 0x7C00, {28, 35, 246}},    {3, 0, 0x4210, {124, 124, 124}}, {3, 0, 0x1234, {159, 132, 35}},
    {1, 1, 0x001F, {220, 62, 37}},    {1, 1, 0x03E0, {123, 239, 72}},
};

TEST(ColorLut, GoldenEntriesPerScreenKind) {
  for (const GoldenCase& c : kGolden) {
    LutPtr t = make(c.kind, -1.0, c.target);
    ASSERT_TRUE(t);
    EXPECT_EQ(color_lut_is_passthrough(t.get()), 0);
    EXPECT_EQ(map(t.get(), c.colour), c.expected) << "kind " << c.kind << " target " << c.target << " colour 0x"
                                                  << std::hex << c.colour;
  }
}

TEST(ColorLut, WholeTablesMatchTheReference) {
  struct {
    int kind, target;
    uint32_t crc;
  } const kTables[] = {{1, 0, 0x61520DBC}, {2, 0, 0xFA7EB3D2}, {3, 0, 0xC77773CC}, {1, 1, 0x63FF846D}};
  for (const auto& c : kTables) {
    LutPtr t = make(c.kind, -1.0, c.target);
    ASSERT_TRUE(t);
    const uint32_t crc = (uint32_t)crc32(0, t->rgb, sizeof t->rgb);
    EXPECT_EQ(crc, c.crc) << "kind " << c.kind << " target " << c.target;
  }
}

TEST(ColorLut, GreysStayNeutralAndTheMaskBitIsIgnored) {
  for (int kind = 1; kind <= 3; kind++) {
    LutPtr t = make(kind);
    for (uint16_t v = 0; v < 32; v++) {
      const Rgb c = map(t.get(), (uint16_t)(v | v << 5 | v << 10));
      EXPECT_TRUE(c.r == c.g && c.g == c.b) << "kind " << kind << " grey " << v;
    }
    for (uint32_t c = 0; c < 0x8000; c += 97) EXPECT_EQ(map(t.get(), (uint16_t)(0x8000 | c)), map(t.get(), (uint16_t)c));
  }
}

// Composite gamma: 2.8 at strength 1.5 (capped at 1) and 1, 2.4 at 0, 2.5
// when negative; mid grey 16 shows which.
TEST(ColorLut, StrengthSetsTheCompositeGamma) {
  EXPECT_EQ(map(make(SCREEN_COMPOSITE, 1.5).get(), 0x4210), (Rgb{109, 109, 109}));
  EXPECT_EQ(map(make(SCREEN_COMPOSITE, 1.0).get(), 0x4210), (Rgb{109, 109, 109}));
  EXPECT_EQ(map(make(SCREEN_COMPOSITE, 0.0).get(), 0x4210), (Rgb{122, 122, 122}));
  EXPECT_EQ(map(make(SCREEN_COMPOSITE, -1.0).get(), 0x4210), (Rgb{118, 118, 118}));
  // The trinitron ignores the strength.
  LutPtr a = make(SCREEN_TRINITRON, 0.0), b = make(SCREEN_TRINITRON, 1.0);
  EXPECT_EQ(0, std::memcmp(a.get(), b.get(), sizeof(ColorLut)));
}

TEST(ColorLut, ScreenKindNames) {
  struct {
    const char* name;
    int kind;
  } const kNames[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
  for (const auto& n : kNames) {
    int k = -7;
    EXPECT_TRUE(screen_kind_from_name(n.name, &k)) << n.name;
    EXPECT_EQ(k, n.kind);
  }
  for (const char* bad : {"CRT", "Raw", "crt ", "", "pvm"}) {
    int k = 2;
    EXPECT_FALSE(screen_kind_from_name(bad, &k)) << bad;
    EXPECT_EQ(k, 2);
  }
  int k = 2;
  EXPECT_FALSE(screen_kind_from_name(nullptr, &k));
  EXPECT_EQ(k, 2);
}

void expect_matrix_near(const Mat3& m, const double (&want)[3][3], double tolerance) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(m.m[i][j], want[i][j], tolerance) << "row " << i << " column " << j;
}

// The published matrices (IEC 61966-2-1 for sRGB, SMPTE EG 432-1 for
// Display P3 with D65); the sRGB one was rounded from a slightly different
// white, hence the looser tolerance.
TEST(ColorLut, RgbToXyzMatchesPublishedMatrices) {
  Mat3 m;
  rgb_to_xyz(&m, &kSrgb);
  const double srgb[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                             {0.2126729, 0.7151522, 0.0721750},
                             {0.0193339, 0.1191920, 0.9503041}};
  expect_matrix_near(m, srgb, 5e-4);
  rgb_to_xyz(&m, &kDisplayP3);
  const double p3[3][3] = {{0.4865709, 0.2656677, 0.1982173},
                           {0.2289746, 0.6917385, 0.0792869},
                           {0.0000000, 0.0451134, 1.0439444}};
  expect_matrix_near(m, p3, 1e-6);
  // White (1, 1, 1) lands on Y = 1.
  EXPECT_NEAR(m.m[1][0] + m.m[1][1] + m.m[1][2], 1.0, 1e-12);
}

TEST(ColorLut, MatrixInverse) {
  // Determinant 1; the inverse worked by hand from the cofactors.
  const Mat3 a = {{{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}};
  Mat3 inv;
  mat_inverse(&inv, &a);
  const double want[3][3] = {{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}};
  expect_matrix_near(inv, want, 1e-12);
  // Scaling the matrix by 2 halves the inverse.
  Mat3 b = a;
  for (auto& row : b.m)
    for (double& v : row) v *= 2;
  mat_inverse(&inv, &b);
  const double half[3][3] = {{-12, 9, 2.5}, {10, -7.5, -2}, {-2.5, 2, 0.5}};
  expect_matrix_near(inv, half, 1e-12);
}

}  // namespace
