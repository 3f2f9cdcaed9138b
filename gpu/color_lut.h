#pragma once
// Display colour emulation: a table that maps every 15-bit colour to the
// 8-bit RGB a chosen television would show on an sRGB or Display P3 monitor
// (the screen's gamma and gain, its primaries converted through CIE XYZ,
// a lifted black level, the sRGB transfer curve).
#include <cstdint>

// 0 raw (no emulation), 1 crt, 2 composite, 3 trinitron.
enum ScreenKind : int {
  SCREEN_RAW = 0,
  SCREEN_CRT = 1,
  SCREEN_COMPOSITE = 2,
  SCREEN_TRINITRON = 3,
};

struct ColorLutParams {
  int kind;         // a ScreenKind
  double strength;  // negative: the kind's default; used by crt and composite
  int target;       // 1 Display P3, anything else sRGB
};

// One block: 32,768 entries of R, G, B indexed by the 15-bit colour (red bits
// 0-4, green 5-9, blue 10-14), then the passthrough flag (1 when the table is
// the plain 5-to-8-bit expansion).
struct ColorLut {
  uint8_t rgb[32768 * 3];
  uint8_t passthrough;
};
static_assert(sizeof(ColorLut) == 98305, "colour table is one 98,305-byte block");

// CIE 1931 xy of the three primaries and the white point.
struct ChromaticityRecord {
  double x_r, y_r, x_g, y_g, x_b, y_b, x_w, y_w;
};

// 3 x 3 matrix of doubles, row-major.
struct Mat3 {
  double m[3][3];
};

extern const ChromaticityRecord kSrgb;
extern const ChromaticityRecord kDisplayP3;

// Exact, case-sensitive "raw", "crt", "composite", "trinitron": true with the
// kind written; false (kind untouched) for anything else or a null argument.
bool screen_kind_from_name(const char* name, int* kind);

// A new table, or null when the allocation fails. Null params or kind 0 give
// the passthrough table; kinds 1-3 the emulated screens.
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* table);
// The passthrough flag; 0 for a null table.
int color_lut_is_passthrough(const ColorLut* table);
// The bytes of entry (colour & 0x7FFF): the mask bit is ignored.
void color_lut_map555(const ColorLut* table, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b);

// Inverse through the adjugate and the determinant; a singular matrix is not
// checked.
void mat_inverse(Mat3* out, const Mat3* m);
// The matrix from linear RGB of the given primaries to CIE XYZ, with the white
// point at Y = 1.
void rgb_to_xyz(Mat3* out, const ChromaticityRecord* c);
