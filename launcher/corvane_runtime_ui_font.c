/* The glyph table of the in-game menu's font: space (0x20) to underscore
 * (0x5F). Double quote, dollar, ampersand, asterisk, semicolon, at sign,
 * backslash and caret have no glyph of their own and hold the fallback. */
#include "launcher/corvane_runtime_ui_font.h"

static const uint64_t kGlyphs[64] = {
    UINT64_C(0x000000000), UINT64_C(0x100421084), UINT64_C(0x100420A2E), UINT64_C(0x295F57D4A),  /* ' ' '!' '"' '#' */
    UINT64_C(0x100420A2E), UINT64_C(0x4E6820B39), UINT64_C(0x100420A2E), UINT64_C(0x000002084),  /* '$' '%' '&' "'" */
    UINT64_C(0x088842082), UINT64_C(0x208210888), UINT64_C(0x100420A2E), UINT64_C(0x0084F9080),  /* '(' ')' '*' '+' */
    UINT64_C(0x208C00000), UINT64_C(0x0000F8000), UINT64_C(0x318000000), UINT64_C(0x420820821),  /* ',' '-' '.' '/' */
    UINT64_C(0x3A39ACE2E), UINT64_C(0x388421184), UINT64_C(0x7D041062E), UINT64_C(0x3A211105F),  /* '0' '1' '2' '3' */
    UINT64_C(0x085F928C2), UINT64_C(0x3A210FA1F), UINT64_C(0x3A31F4106), UINT64_C(0x21082083F),  /* '4' '5' '6' '7' */
    UINT64_C(0x3A317462E), UINT64_C(0x30417C62E), UINT64_C(0x018C03180), UINT64_C(0x100420A2E),  /* '8' '9' ':' ';' */
    UINT64_C(0x088882082), UINT64_C(0x001F07C00), UINT64_C(0x208208888), UINT64_C(0x10041062E),  /* '<' '=' '>' '?' */
    UINT64_C(0x100420A2E), UINT64_C(0x4631FC62E), UINT64_C(0x7A31F463E), UINT64_C(0x3A308422E),  /* '@' 'A' 'B' 'C' */
    UINT64_C(0x72518C65C), UINT64_C(0x7E10F421F), UINT64_C(0x4210F421F), UINT64_C(0x3E31BC22E),  /* 'D' 'E' 'F' 'G' */
    UINT64_C(0x4631FC631), UINT64_C(0x38842108E), UINT64_C(0x324210847), UINT64_C(0x4654C5251),  /* 'H' 'I' 'J' 'K' */
    UINT64_C(0x7E1084210), UINT64_C(0x4631AD771), UINT64_C(0x4633AE631), UINT64_C(0x3A318C62E),  /* 'L' 'M' 'N' 'O' */
    UINT64_C(0x4210F463E), UINT64_C(0x36558C62E), UINT64_C(0x4654F463E), UINT64_C(0x78217420F),  /* 'P' 'Q' 'R' 'S' */
    UINT64_C(0x10842109F), UINT64_C(0x3A318C631), UINT64_C(0x11518C631), UINT64_C(0x2AB5AC631),  /* 'T' 'U' 'V' 'W' */
    UINT64_C(0x462A22A31), UINT64_C(0x108422A31), UINT64_C(0x7E082083F), UINT64_C(0x39084210E),  /* 'X' 'Y' 'Z' '[' */
    UINT64_C(0x100420A2E), UINT64_C(0x38421084E), UINT64_C(0x100420A2E), UINT64_C(0x7C0000000),  /* '\\' ']' '^' '_' */
};

uint64_t crui_glyph(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
  if (c < 0x20 || c > 0x5F) return CRUI_FALLBACK_GLYPH;
  return kGlyphs[c - 0x20];
}
