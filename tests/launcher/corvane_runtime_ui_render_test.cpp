// The in-game menu's software renderer: pixels worked out by hand from the
// integer drawing rules (truncating blend, layout unit k = height / 224).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/corvane_runtime_ui.h"
#include "launcher/corvane_runtime_ui_font.h"
#include "tests/launcher/runtime_ui_host.h"

namespace {

constexpr uint32_t kGrey = 0xFF808080;
// The grey after the black dim at alpha 130: 128 * 125 / 255 = 62.7 -> 62.
constexpr uint32_t kDimmedGrey = 0xFF3E3E3E;

struct Buffer {
  int width, height, stride_words;
  std::vector<uint32_t> px;
  Buffer(int w, int h, int stride = 0) : width(w), height(h), stride_words(stride ? stride : w), px(stride_words * h, kGrey) {}
  uint32_t at(int x, int y) const { return px[y * stride_words + x]; }
  void render(CorvaneRuntimeUi* ui) {
    corvane_runtime_ui_render_argb8888(ui, px.data(), width, height, stride_words * 4);
  }
};

// An open menu over the items, with the given tag, title and subtitle.
struct Shown {
  RuntimeUiHost host;
  std::vector<CorvaneRuntimeUiItem> items;
  CorvaneRuntimeUi* ui = nullptr;
  Shown(std::vector<CorvaneRuntimeUiItem> list, const char* tag = "PS", const char* title = nullptr,
        const char* subtitle = nullptr)
      : items(std::move(list)) {
    CorvaneRuntimeUiConfig cfg = host.config(items.data(), items.size());
    cfg.system_tag = tag;
    cfg.title = title;
    cfg.subtitle = subtitle;
    ui = corvane_runtime_ui_create(&cfg);
    corvane_runtime_ui_open(ui);
  }
  ~Shown() { corvane_runtime_ui_destroy(ui); }
};

std::vector<CorvaneRuntimeUiItem> one_toggle() { return {runtime_ui_item("t", "Video", CORVANE_RUNTIME_UI_TOGGLE, 0, 1, 1)}; }

// Checks a 5 x 7 glyph (rows of '#' and '.') drawn at (x, y) at scale 1:
// '#' pixels in ink, '.' pixels anything else.
void expect_glyph(const Buffer& b, int x, int y, const char* const rows[7], uint32_t ink, const std::string& what) {
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 5; ++c) {
      const bool set = rows[r][c] == '#';
      if (set)
        EXPECT_EQ(b.at(x + c, y + r), ink) << what << " row " << r << " col " << c;
      else
        EXPECT_NE(b.at(x + c, y + r), ink) << what << " row " << r << " col " << c;
    }
}

const char* const kA[7] = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
const char* const kFallback[7] = {".###.", "#...#", "...#.", "..#..", "..#..", ".....", "..#.."};

TEST(RuntimeUiRender, PixelsOfThePlayStationPaletteAt640x480) {
  Shown s(one_toggle(), "PS");
  Buffer b(640, 480);
  b.render(s.ui);
  EXPECT_EQ(b.at(0, 0), kDimmedGrey);
  // k = 2: panel 488 wide at x 76, its accent border 2 pixels thick.
  EXPECT_EQ(b.at(76, 200), 0xFF2D7CFFu);
  EXPECT_EQ(b.at(77, 200), 0xFF2D7CFFu);
  // Panel 0x121725 at alpha 238 over 0x3E: (18*238 + 62*17) / 255 = 20 ...
  EXPECT_EQ(b.at(78, 200), 0xFF141926u);
  // The header line, 2 pixels high at y 60, from x 92 to 548.
  EXPECT_EQ(b.at(100, 61), 0xFF283147u);
  EXPECT_EQ(b.at(100, 60), 0xFF283147u);
  EXPECT_NE(b.at(100, 62), 0xFF283147u);
  EXPECT_EQ(b.at(547, 60), 0xFF283147u);
  EXPECT_NE(b.at(548, 60), 0xFF283147u);
  // The right border and the bottom border.
  EXPECT_EQ(b.at(563, 200), 0xFF2D7CFFu);
  EXPECT_EQ(b.at(562, 200), 0xFF2D7CFFu);
  EXPECT_EQ(b.at(561, 200), 0xFF141926u);
  EXPECT_EQ(b.at(300, 467), 0xFF2D7CFFu);
  EXPECT_EQ(b.at(300, 11), kDimmedGrey);
  EXPECT_EQ(b.at(300, 12), 0xFF2D7CFFu);
}

TEST(RuntimeUiRender, UnitFollowsTheBufferHeight) {
  struct Case {
    int width, height, k;
  } cases[] = {{320, 200, 1}, {256, 160, 1}, {640, 480, 2}, {320, 223, 1}, {960, 672, 3}};
  for (const Case& c : cases) {
    Shown s(one_toggle());
    Buffer b(c.width, c.height);
    b.render(s.ui);
    const int W = std::min(244 * c.k, c.width - 12 * c.k);
    const int P = (c.width - W) / 2;
    const int y = c.height / 2;
    for (int i = 0; i < c.k; ++i) EXPECT_EQ(b.at(P + i, y), 0xFF2D7CFFu) << c.height;
    EXPECT_NE(b.at(P + c.k, y), 0xFF2D7CFFu) << c.height;
    EXPECT_EQ(b.at(P - 1, y), kDimmedGrey) << c.height;
    EXPECT_EQ(b.at(P + 8 * c.k, 30 * c.k), 0xFF283147u) << c.height;
  }
}

TEST(RuntimeUiRender, PaletteByTagLetters) {
  struct Case {
    const char* tag;
    uint32_t line, accent;
  } cases[] = {
      {"PS", 0x283147, 0x2D7CFF},  {"psx", 0x283147, 0x2D7CFF}, {"GBA", 0x342F52, 0x766CF0},
      {"gbc", 0x3B2943, 0x9A5CFF}, {"GB", 0x2D381F, 0x9A5CFF},  {"GBX", 0x2D381F, 0x9A5CFF},
      {"GEN", 0x25344B, 0x16A1E6}, {"nds", 0x343B44, 0x5392EC}, {"N64", 0x34363B, 0x3473DF},
      {"NES", 0x33373C, 0xE43127}, {"N6", 0x2B3550, 0x9A5CFF},  {"P", 0x2B3550, 0x9A5CFF},
      {"", 0x2B3550, 0x9A5CFF},    {nullptr, 0x2B3550, 0x9A5CFF}, {"SNES", 0x2B3550, 0x9A5CFF},
  };
  for (const Case& c : cases) {
    Shown s(one_toggle(), c.tag);
    Buffer b(320, 200);
    b.render(s.ui);
    // k = 1: panel 244 wide at x 38, text column from 46 to 274.
    EXPECT_EQ(b.at(38, 100), 0xFF000000u | c.accent) << (c.tag ? c.tag : "null");
    EXPECT_EQ(b.at(100, 30), 0xFF000000u | c.line) << (c.tag ? c.tag : "null");
  }
}

TEST(RuntimeUiRender, FontGlyphsCaseFoldingFallbackAndUtf8) {
  struct Case {
    const char* title;
    const char* const* glyph;
  } cases[] = {{"A", kA}, {"a", kA}, {"\xC3\xA9" "A", kA}, {"@", kFallback}, {"~", kFallback}, {"\x01", kFallback}};
  for (const Case& c : cases) {
    Shown s(one_toggle(), "PS", c.title);
    Buffer b(320, 200);
    b.render(s.ui);
    expect_glyph(b, 46, 14, c.glyph, 0xFF2D7CFF, c.title);
  }
}

TEST(RuntimeUiRender, OwnGlyphsDifferFromTheFallback) {
  const std::string fallback_chars = "\"$&*;@\\^";
  for (int ch = 0x20; ch < 0x60; ++ch) {
    const bool fallback = fallback_chars.find(static_cast<char>(ch)) != std::string::npos;
    EXPECT_EQ(crui_glyph(static_cast<unsigned char>(ch)) == CRUI_FALLBACK_GLYPH, fallback) << char(ch);
    EXPECT_EQ(crui_glyph(static_cast<unsigned char>(ch)) >> 35, 0u) << char(ch);
  }
  for (int ch = 'a'; ch <= 'z'; ++ch) EXPECT_EQ(crui_glyph(ch), crui_glyph(ch - 32));
  for (int ch : {0x00, 0x1F, 0x60, 0x7B, 0x7C, 0x7E, 0x7F}) EXPECT_EQ(crui_glyph(ch), CRUI_FALLBACK_GLYPH) << ch;
  EXPECT_EQ(crui_glyph(' '), 0u);
}

TEST(RuntimeUiRender, SubtitleMovesToASecondLineWhenItDoesNotFit) {
  // k = 1: the column is 244 - 16 = 228 wide; "SETTINGS" is 48 wide.
  struct Case {
    const char* subtitle;
    bool moved;
  } cases[] = {{"SHORT", false}, {"01234567890123456789012345678", false}, {"012345678901234567890123456789", true}};
  // 29 characters: 48 + 174 + 4 = 226 fits in 228; 30 characters: 232 does not.
  for (const Case& c : cases) {
    Shown s(one_toggle(), "PS", nullptr, c.subtitle);
    Buffer b(320, 200);
    b.render(s.ui);
    const uint32_t line = 0xFF283147;
    EXPECT_EQ(b.at(60, c.moved ? 40 : 30) == line, true) << c.subtitle;
    EXPECT_EQ(b.at(60, c.moved ? 30 : 40) == line, false) << c.subtitle;
  }
}

// k = 1 at 320 x 200: rows from y 38, 15 apart, 8 visible; highlight from
// x 42, 3 above the row.
TEST(RuntimeUiRender, SelectedRowHighlightAndScrolling) {
  std::vector<std::string> names;
  std::vector<CorvaneRuntimeUiItem> items;
  for (int i = 0; i < 12; ++i) names.push_back("S" + std::to_string(i));
  for (const std::string& n : names) items.push_back(runtime_ui_item("k", n.c_str(), CORVANE_RUNTIME_UI_TOGGLE));
  Shown s(items);
  const uint32_t highlight = 0xFF202C45;
  struct Case {
    uint64_t selected;
    int row_y;
  } cases[] = {{0, 38}, {7, 38 + 7 * 15}, {10, 38 + 7 * 15}, {11, 38 + 7 * 15}};
  for (const Case& c : cases) {
    s.ui->section = c.selected;
    Buffer b(320, 200);
    b.render(s.ui);
    for (int y = 35; y < 35 + 8 * 15; ++y) {
      const bool inside = y >= c.row_y - 3 && y < c.row_y + 12;
      EXPECT_EQ(b.at(42, y) == highlight, inside) << c.selected << " y " << y;
    }
    EXPECT_NE(b.at(41, c.row_y), highlight);
    EXPECT_EQ(b.at(277, c.row_y), highlight);  // to P + W - 4
    EXPECT_NE(b.at(278, c.row_y), highlight);
  }
  // The ">" of the selected section at R - 5 = 269 in the accent colour;
  // its glyph's first row is .#... so its first pixel is at x 270.
  s.ui->section = 0;
  Buffer b(320, 200);
  b.render(s.ui);
  EXPECT_EQ(b.at(270, 38), 0xFF2D7CFFu);
  EXPECT_EQ(b.at(270, 38 + 15), 0xFF7D89A2u);  // not selected: dim
}

// The value of an item row is right-aligned at R = 274; "On" is 12 wide so
// its 'O' (.###. on top) starts at x 262.
TEST(RuntimeUiRender, ItemValuesAndDisabledRowsDrawnDim) {
  CorvaneRuntimeUiItem toggle = runtime_ui_item("t", "Video", CORVANE_RUNTIME_UI_TOGGLE, 0, 1, 1);
  Shown s({toggle});
  s.host.values["t"] = 1;
  corvane_runtime_ui_enter_section(s.ui, 0);
  Buffer on(320, 200);
  on.render(s.ui);
  EXPECT_EQ(on.at(263, 38), 0xFF2D7CFFu);  // selected and enabled: accent
  EXPECT_NE(on.at(262, 38), 0xFF2D7CFFu);
  EXPECT_EQ(on.at(46, 38), 0xFFE8EBF5u);  // label "T": text colour, ##### on top
  s.host.disabled.insert("t");
  Buffer off(320, 200);
  off.render(s.ui);
  EXPECT_EQ(off.at(263, 38), 0xFF7D89A2u);  // disabled: dim even when selected
  EXPECT_EQ(off.at(46, 38), 0xFF7D89A2u);
}

// Value texts checked by their first glyph column: right-aligned at 274 and
// 6 per character.
TEST(RuntimeUiRender, ValueTexts) {
  const char* const labels[] = {"Nearest", "Bilinear"};
  const int32_t values[] = {10, 20};
  CorvaneRuntimeUiItem labelled = runtime_ui_item("c", "S", CORVANE_RUNTIME_UI_CHOICE, 0, 1, 1);
  labelled.choices = labels;
  labelled.choice_count = 2;
  CorvaneRuntimeUiItem valued = labelled;
  valued.choice_values = values;
  struct Case {
    CorvaneRuntimeUiItem item;
    bool has_value;
    int value;
    const char* shown;
  } cases[] = {
      {labelled, true, 1, "Bilinear"},
      {labelled, true, 2, "?"},
      {valued, true, 20, "Bilinear"},
      {valued, true, 1, "?"},
      {runtime_ui_item("c", "S", CORVANE_RUNTIME_UI_CHOICE, 3, 6, 1), true, 5, "5"},
      {runtime_ui_item("c", "S", CORVANE_RUNTIME_UI_NUMBER, -100, 100, 1), true, -42, "-42"},
      {runtime_ui_item("c", "S", CORVANE_RUNTIME_UI_TEXT), true, 7, "7"},
      {runtime_ui_item("c", "S", CORVANE_RUNTIME_UI_NUMBER, 0, 9, 1), false, 0, "?"},
      {runtime_ui_item("c", "S", CORVANE_RUNTIME_UI_ACTION), false, 0, ">"},
      {runtime_ui_item("c", "S", CORVANE_RUNTIME_UI_TOGGLE, 0, 1, 1), true, 0, "Off"},
  };
  for (const Case& c : cases) {
    Shown s({c.item});
    if (c.has_value) s.host.values["c"] = c.value;
    corvane_runtime_ui_enter_section(s.ui, 0);
    Buffer b(320, 200);
    b.render(s.ui);
    const int x = 274 - 6 * static_cast<int>(std::string(c.shown).size());
    // The value's first glyph in the accent colour somewhere in its 5 x 7 cell,
    // nothing of the value left of it.
    bool inked = false;
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 5; ++col) inked |= b.at(x + col, 38 + r) == 0xFF2D7CFFu;
    EXPECT_TRUE(inked) << c.shown;
    for (int r = 0; r < 7; ++r) EXPECT_NE(b.at(x - 1, 38 + r), 0xFF2D7CFFu) << c.shown;
    for (int r = 0; r < 7; ++r) EXPECT_NE(b.at(x - 6, 38 + r), 0xFF2D7CFFu) << c.shown;
  }
}

// Footer text at (46, 200 - 31): the selected item's help, else the hint
// ("U": #...# on top); "Smooth" starts with .####.
TEST(RuntimeUiRender, FooterShowsHelpOrHint) {
  CorvaneRuntimeUiItem item = runtime_ui_item("t", "Video", CORVANE_RUNTIME_UI_TOGGLE, 0, 1, 1);
  item.help = "Smooth";
  CorvaneRuntimeUiItem bare = runtime_ui_item("u", "Video", CORVANE_RUNTIME_UI_TOGGLE, 0, 1, 1);
  bare.help = "";
  Shown s({item, bare});
  const uint32_t dim = 0xFF7D89A2;
  Buffer list(320, 200);
  list.render(s.ui);
  EXPECT_EQ(list.at(46, 169), dim);  // section list: the hint
  EXPECT_EQ(list.at(46, 162), 0xFF283147u);  // the footer line at height - 38
  corvane_runtime_ui_enter_section(s.ui, 0);
  Buffer help(320, 200);
  help.render(s.ui);
  EXPECT_NE(help.at(46, 169), dim);
  EXPECT_EQ(help.at(47, 169), dim);
  s.ui->item = 1;  // empty help: the hint
  Buffer hint(320, 200);
  hint.render(s.ui);
  EXPECT_EQ(hint.at(46, 169), dim);
}

// "Saved" right-aligned at 274 (30 wide) at y 200 - 18; 'S' is .#### on top.
TEST(RuntimeUiRender, ToastCountsDownOncePerRender) {
  Shown s(one_toggle());
  s.host.values["t"] = 0;
  corvane_runtime_ui_enter_section(s.ui, 0);
  corvane_runtime_ui_handle_input(s.ui, CORVANE_RUNTIME_UI_INPUT_RIGHT, 1, 0);
  ASSERT_EQ(s.ui->toast_frames, 90);
  for (int i = 0; i < 90; ++i) {
    Buffer b(320, 200);
    b.render(s.ui);
    EXPECT_EQ(b.at(245, 182), 0xFF2D7CFFu) << i;
    EXPECT_NE(b.at(244, 182), 0xFF2D7CFFu) << i;
    EXPECT_EQ(s.ui->toast_frames, 89 - i);
  }
  Buffer after(320, 200);
  after.render(s.ui);
  EXPECT_NE(after.at(245, 182), 0xFF2D7CFFu);
  EXPECT_EQ(s.ui->toast_frames, 0);
}

TEST(RuntimeUiRender, DrawsNothingWhenClosedOrTheBufferIsUnusable) {
  Shown s(one_toggle());
  Buffer narrow(320, 200);
  corvane_runtime_ui_render_argb8888(s.ui, narrow.px.data(), 320, 200, 320 * 4 - 1);
  corvane_runtime_ui_render_argb8888(s.ui, narrow.px.data(), 0, 200, 320 * 4);
  corvane_runtime_ui_render_argb8888(s.ui, narrow.px.data(), 320, 0, 320 * 4);
  corvane_runtime_ui_render_argb8888(s.ui, nullptr, 320, 200, 320 * 4);
  corvane_runtime_ui_close(s.ui);
  narrow.render(s.ui);
  for (uint32_t p : narrow.px) ASSERT_EQ(p, kGrey);
}

TEST(RuntimeUiRender, RowsStrideApartAndPaddingUntouched) {
  Shown s(one_toggle());
  Buffer b(320, 200, 330);
  b.render(s.ui);
  for (int y = 0; y < 200; ++y) {
    EXPECT_EQ(b.at(0, y), kDimmedGrey);
    for (int x = 320; x < 330; ++x) ASSERT_EQ(b.at(x, y), kGrey);
  }
}

// Tiny buffers: everything clipped, nothing written outside.
TEST(RuntimeUiRender, TinyBuffersAreClipped) {
  for (int w : {1, 5, 13, 40})
    for (int h : {1, 7, 30}) {
      Shown s(one_toggle(), "PS", "A long title that cannot fit", "and a subtitle");
      std::vector<uint32_t> px((w + 4) * h + 4, kGrey);
      corvane_runtime_ui_render_argb8888(s.ui, px.data(), w, h, (w + 4) * 4);
      for (int y = 0; y < h; ++y)
        for (int x = w; x < w + 4; ++x) ASSERT_EQ(px[y * (w + 4) + x], kGrey);
      for (int i = (w + 4) * h; i < (w + 4) * h + 4; ++i) ASSERT_EQ(px[i], kGrey);
    }
}

}  // namespace
