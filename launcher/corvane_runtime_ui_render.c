/* The in-game menu's software renderer: integer drawing over the host's
 * ARGB8888 picture, no allocation, everything clipped to the buffer. */
#include <string.h>

#include "launcher/corvane_runtime_ui.h"
#include "launcher/corvane_runtime_ui_font.h"
#include "launcher/corvane_runtime_ui_internal.h"

/* Paints one frame of the open menu from back to front: a dimming layer, the bordered panel, the
   title line, the visible rows, then the footer and toast. Every shape, down to the single dots of
   a glyph, ends in rect, the one place that clips and writes pixels. Distances are small fixed
   numbers multiplied by an integer scale k taken from the height. Rows come from the model's
   lookups and values from the owner's callbacks during the draw; the only menu field written here
   is toast_frames. */
typedef struct Canvas {
  uint32_t* pixels;
  /* stride_words counts pixels, not bytes, and may exceed width when rows are padded. */
  int width, height, stride_words;
} Canvas;

/* Colours (0xRRGGBB) of one console's palette. */
typedef struct Palette {
  /* accent serves the border, the title, the toast and the selected row's value; text is only for
     the selected row's label, and dim for the other rows and the footer. */
  uint32_t line, highlight, accent, panel, dim, text;
} Palette;

static const Palette kPalettePs = {0x283147, 0x202C45, 0x2D7CFF, 0x121725, 0x7D89A2, 0xE8EBF5};
static const Palette kPaletteGba = {0x342F52, 0x292545, 0x766CF0, 0x17152A, 0x8582A4, 0xEBEAF4};
static const Palette kPaletteGbc = {0x3B2943, 0x2D1F34, 0x9A5CFF, 0x1A121D, 0x97899E, 0xEEEAF0};
static const Palette kPaletteGb = {0x2D381F, 0x232C18, 0x9A5CFF, 0x141A0F, 0x8A9279, 0xE9ECDF};
static const Palette kPaletteGe = {0x25344B, 0x1F2C43, 0x16A1E6, 0x111725, 0x7E8AA3, 0xE9ECF5};
static const Palette kPaletteNds = {0x343B44, 0x212A30, 0x5392EC, 0x13151A, 0x8E97A2, 0xEBEFF4};
static const Palette kPaletteN64 = {0x34363B, 0x2C2E34, 0x3473DF, 0x181A1D, 0x898E97, 0xECEDF0};
static const Palette kPaletteNes = {0x33373C, 0x2C2F36, 0xE43127, 0x181B1E, 0x898E95, 0xEBEBED};
static const Palette kPaletteDefault = {0x2B3550, 0x242F46, 0x9A5CFF, 0x131A28, 0x8690A8, 0xEBEDF6};

static const char kDefaultHint[] = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";

static char upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

/* The palette of a system tag, chosen by its first letters in any case. */
static const Palette* palette_for(const char* tag) {
  char t[3] = {0, 0, 0};
  /* Stops at the terminator and leaves the remaining letters zero, so short or null tags simply
     fail the comparisons: "gb" has a zero third letter and gets kPaletteGb, "gbc" gets
     kPaletteGbc. */
  for (int i = 0; tag && i < 3 && tag[i]; ++i) t[i] = upper(tag[i]);
  if (t[0] == 'P' && t[1] == 'S') return &kPalettePs;
  if (t[0] == 'G' && t[1] == 'B') return t[2] == 'A' ? &kPaletteGba : t[2] == 'C' ? &kPaletteGbc : &kPaletteGb;
  if (t[0] == 'G' && t[1] == 'E') return &kPaletteGe;
  if (t[0] == 'N' && t[1] == 'D' && t[2] == 'S') return &kPaletteNds;
  if (t[0] == 'N' && t[1] == '6' && t[2] == '4') return &kPaletteN64;
  if (t[0] == 'N' && t[1] == 'E' && t[2] == 'S') return &kPaletteNes;
  return &kPaletteDefault;
}

/* Fills (alpha 255) or blends a rectangle; the blend truncates per channel. */
static void rect(const Canvas* c, int x, int y, int w, int h, uint32_t colour, int alpha) {
  /* Clips to half-open ranges: x = -2 with w = 5 covers columns 0 to 2. Rectangles wholly outside,
     or with no positive size, end at the test below. */
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int x1 = x + w > c->width ? c->width : x + w, y1 = y + h > c->height ? c->height : y + h;
  if (x0 >= x1 || y0 >= y1) return;
  const uint32_t solid = colour | 0xFF000000u;
  /* The two weights add up to 255, so for alpha 0 to 255 no channel can spill into its neighbour.
     Alpha 238 of 18 over 255 gives (18 * 238 + 255 * 17) / 255 = 33. */
  const uint32_t a = (uint32_t)alpha, ia = 255u - a;
  const uint32_t cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
  for (int yy = y0; yy < y1; ++yy) {
    uint32_t* row = c->pixels + (size_t)yy * (size_t)c->stride_words;
    for (int xx = x0; xx < x1; ++xx) {
      if (alpha >= 255) {
        row[xx] = solid;
        continue;
      }
      const uint32_t p = row[xx];
      const uint32_t r = (cr * a + ((p >> 16) & 0xFF) * ia) / 255;
      const uint32_t g = (cg * a + ((p >> 8) & 0xFF) * ia) / 255;
      const uint32_t b = (cb * a + (p & 0xFF) * ia) / 255;
      /* The result is made opaque whatever alpha the host's pixel had. */
      row[xx] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
}

/* Width of a text at scale k: 6k for every byte below 0x80. */
static int text_width(const char* text, int k) {
  int n = 0;
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
    if (*p < 0x80) ++n;
  return n * 6 * k;
}

/* Draws text at (x, y); stops before the first glyph that would pass right.
 * Bytes of 0x80 and above (UTF-8 sequences) are skipped without advancing. */
static void draw_text(const Canvas* c, int x, int y, int k, uint32_t colour, const char* text, int right) {
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    if (*p >= 0x80) continue;
    /* Only the five drawn columns have to fit, not the blank sixth, and a glyph is never cut in
       half. */
    if (x + 5 * k > right) return;
    const uint64_t glyph = crui_glyph(*p);
    /* Bit 5r + 4 - col runs from bit 4 for the top left dot to bit 30 for the bottom right one;
       each set bit becomes a k by k square. */
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 5; ++col)
        if ((glyph >> (5 * r + 4 - col)) & 1u) rect(c, x + col * k, y + r * k, k, k, colour, 255);
    x += 6 * k;
  }
}

/* The decimal form of v in buf (at least 12 bytes). */
static const char* decimal(int v, char* buf) {
  char tmp[12];
  int n = 0;
  /* 64 bits so that the lowest int can be negated; its 11 characters and the terminator are what
     the 12 bytes are for. Digits come out last first: -305 fills tmp with 5, 0, 3 and is then
     copied backwards after the sign. */
  int64_t x = v;
  const int negative = x < 0;
  if (negative) x = -x;
  do {
    tmp[n++] = (char)('0' + (int)(x % 10));
    x /= 10;
  } while (x);
  int i = 0;
  if (negative) buf[i++] = '-';
  while (n) buf[i++] = tmp[--n];
  buf[i] = 0;
  return buf;
}

/* The label of a choice's current value, or null when it has none. */
static const char* choice_label(const CorvaneRuntimeUiItem* item, int v) {
  const int64_t count = item->choice_count ? (int64_t)item->choice_count : (int64_t)item->max - item->min + 1;
  int64_t index = -1;
  if (item->choice_values) {
    for (int64_t n = 0; n < count; ++n)
      if (item->choice_values[n] == v) {
        index = n;
        break;
      }
  } else {
    index = (int64_t)v - item->min;
  }
  /* A value outside the list has no label, whereas next_choice treats it as entry 0. With min 1
     and three choices, 3 gives index 2 and 4 gives null. The caller has checked that choices is
     not null. */
  if (index < 0 || index >= count) return NULL;
  return item->choices[index];
}

/* The value text of an item row (buf: at least 12 bytes). */
static const char* value_text(const CorvaneRuntimeUi* menu, const CorvaneRuntimeUiItem* item, char* buf) {
  if (item->kind == CORVANE_RUNTIME_UI_ACTION) return ">";
  int v = 0;
  if (!corvane_runtime_ui_current_value(menu, item, &v)) return "?";
  if (item->kind == CORVANE_RUNTIME_UI_TOGGLE) return v ? "On" : "Off";
  /* A choice without labels falls through and shows its number. The result may point into buf, so
     it lasts only as long as buf does. */
  if (item->kind == CORVANE_RUNTIME_UI_CHOICE && item->choices) {
    const char* label = choice_label(item, v);
    return label ? label : "?";
  }
  return decimal(v, buf);
}

void corvane_runtime_ui_render_argb8888(CorvaneRuntimeUi* menu, uint32_t* pixels, int width, int height,
                                        int stride_bytes) {
  if (!menu || !menu->open || !pixels || width <= 0 || height <= 0) return;
  /* Compared in 64 bits because width * 4 can overflow an int. A frame refused here or above does
     not use up toast time. */
  if ((int64_t)stride_bytes < (int64_t)width * 4) return;
  const Canvas cv = {pixels, width, height, stride_bytes / 4};
  const Canvas* c = &cv;
  const Palette* pal = palette_for(menu->config.system_tag);
  /* One scale step per full 224 lines: 448 gives 2, 1080 gives 4, and lower pictures stay at 1. */
  const int k = height < 224 ? 1 : height / 224;

  rect(c, 0, 0, width, height, 0x000000, 130);

  /* Keeps at least 6k free on both sides: 640 x 480 has k = 2, W = 488 and P = 76, while 240 x 160
     has k = 1, W = 228 and P = 6. */
  const int W = 244 * k < width - 12 * k ? 244 * k : width - 12 * k;
  const int P = (width - W) / 2;
  const int panel_h = height - 12 * k;
  rect(c, P, 6 * k, W, panel_h, pal->panel, 238);
  rect(c, P, 6 * k, W, k, pal->accent, 255);
  rect(c, P, 6 * k + panel_h - k, W, k, pal->accent, 255);
  rect(c, P, 6 * k, k, panel_h, pal->accent, 255);
  rect(c, P + W - k, 6 * k, k, panel_h, pal->accent, 255);

  const int L = P + 8 * k, R = P + W - 8 * k;
  const char* title = menu->config.title ? menu->config.title : "Settings";
  const char* subtitle = menu->config.subtitle;
  int moved = 0;
  draw_text(c, L, 14 * k, k, pal->accent, title, R);
  if (subtitle && subtitle[0]) {
    const int sw = text_width(subtitle, k);
    /* The subtitle drops to its own line when it and the title do not fit side by side with a 4k
       gap. At k = 1 and W = 244 there is room for 228, so beside "Settings" (48) 29 characters
       still fit and 30 do not. */
    moved = W - 16 * k < text_width(title, k) + sw + 4 * k;
    const int sx = R - sw < L ? L : R - sw;
    draw_text(c, sx, moved ? 24 * k : 14 * k, k, pal->dim, subtitle, R);
  }
  const int shift = moved ? 10 * k : 0;
  rect(c, L, 30 * k + shift, R - L, k, pal->line, 255);

  /* Rows: the section list, or the current section's items. */
  const int first_y = 38 * k + shift, pitch = 15 * k;
  /* A 480-line picture without a moved subtitle has room for (480 - 68 - 76) / 30 = 11 rows. Very
     low pictures would give zero or less, so one row is forced. */
  int visible = (height - 34 * k - first_y) / pitch;
  if (visible < 1) visible = 1;
  const uint64_t rows = menu->in_section ? corvane_runtime_ui_section_item_count(menu, menu->section)
                                         : menu->section_count;
  const uint64_t selected = menu->in_section ? menu->item : menu->section;
  /* No scroll position is stored: once the selection passes the first page it stays on the last
     visible row. With 5 visible, selecting 7 shows rows 3 to 7. */
  const uint64_t top = selected < (uint64_t)visible ? 0 : selected - (uint64_t)visible + 1;
  for (uint64_t row = top; row < rows && row < top + (uint64_t)visible; ++row) {
    const int y = first_y + (int)(row - top) * pitch;
    const int is_selected = row == selected;
    if (is_selected) rect(c, P + 4 * k, y - 3 * k, W - 8 * k, pitch, pal->highlight, 255);
    if (!menu->in_section) {
      draw_text(c, L, y, k, is_selected ? pal->text : pal->dim, menu->sections[row], R - 5 * k);
      /* The arrow is exactly 5k wide, so it just passes draw_text's right limit. */
      draw_text(c, R - 5 * k, y, k, is_selected ? pal->accent : pal->dim, ">", R);
      continue;
    }
    const CorvaneRuntimeUiItem* item = corvane_runtime_ui_section_item(menu, menu->section, row);
    if (!item) continue;
    char buf[12];
    const char* value = value_text(menu, item, buf);
    /* A disabled item keeps its highlight bar but is drawn dim. The owner is asked only about the
       selected row. */
    const int bright = is_selected && corvane_runtime_ui_item_enabled(menu, item);
    const int vw = text_width(value, k);
    /* A value wider than the row starts at L and is cut at the right; the label, which must end 8k
       before it, then gets no room. */
    const int vx = R - vw < L ? L : R - vw;
    draw_text(c, L, y, k, bright ? pal->text : pal->dim, item->label ? item->label : "", vx - 8 * k);
    draw_text(c, vx, y, k, bright ? pal->accent : pal->dim, value, R);
  }

  /* Footer: the selected item's help, else the key hint; then the toast. */
  rect(c, L, height - 38 * k, R - L, k, pal->line, 255);
  const char* footer = kDefaultHint;
  if (menu->in_section) {
    const CorvaneRuntimeUiItem* item = crui_current_item(menu);
    if (item && item->help && item->help[0]) footer = item->help;
  }
  draw_text(c, L, height - 31 * k, k, pal->dim, footer, R);
  if (menu->toast_frames > 0) {
    const int tw = text_width(menu->toast, k);
    draw_text(c, R - tw, height - 18 * k, k, pal->accent, menu->toast, R);
    /* Counted in drawn frames, not time, so a toast cut short by closing the menu continues when
       it is drawn again. */
    --menu->toast_frames;
  }
}
