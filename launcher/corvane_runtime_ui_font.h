#ifndef KESTROM_CORVANE_RUNTIME_UI_FONT_H
#define KESTROM_CORVANE_RUNTIME_UI_FONT_H
/* The in-game menu's built-in 5 x 7 font. A glyph is 35 bits of a 64-bit
 * word: row r (0 = top) in bits 5r..5r+4, bit 4 of a row the leftmost
 * column. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Drawn for every character the font has no glyph of: a question mark of
 * its own shape, so that a missing glyph is told apart from a real '?'. */
#define CRUI_FALLBACK_GLYPH UINT64_C(0x100420A2E)

/* The glyph of a character below 0x80: lower-case letters draw the
 * upper-case ones, anything outside space..underscore the fallback. */
uint64_t crui_glyph(unsigned char c);

#ifdef __cplusplus
}
#endif

#endif
