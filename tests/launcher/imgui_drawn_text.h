#pragma once
// The texts the last Dear ImGui frame drew, read back from its draw data:
// every glyph quad is matched to its font glyph by texture coordinates, and
// glyphs that follow one another on one line in one colour become one text,
// with spaces where the pen skipped ahead by whole spaces (any other gap
// starts a new text). A test sees what a user would read, where it sits and
// in which colour (a disabled item's text carries the style's disabled
// alpha).
#include <imgui.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

struct DrawnText {
  std::string text;
  ImVec2 min, max;  // the glyphs' top left and bottom right
  ImU32 col = 0;    // the glyphs' colour

  unsigned alpha() const { return col >> IM_COL32_A_SHIFT; }
  float centre_y() const { return (min.y + max.y) * 0.5f; }
};

namespace drawn_text_detail {

inline void append_utf8(std::string& out, unsigned c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

using UvKey = std::tuple<float, float, float, float>;

}  // namespace drawn_text_detail

// The texts of the frame last rendered (call after ImGui::Render and before
// the next ImGui::NewFrame), in drawing order.
inline std::vector<DrawnText> imgui_drawn_texts() {
  using namespace drawn_text_detail;
  struct Known {
    const ImFontGlyph* glyph;
    float space;  // the font's space advance
  };
  std::map<UvKey, Known> glyphs;
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    const ImFontGlyph* space = font->FindGlyphNoFallback(' ');
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible) glyphs.emplace(UvKey(g.U0, g.V0, g.U1, g.V1), Known{&g, space ? space->AdvanceX : 0.0f});
  }

  std::vector<DrawnText> out;
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return out;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
    int run_end = -1;      // the vertex after the current text's last glyph
    float pen_next = 0.0f;  // where the current text's next glyph would start
    float line_top = 0.0f;  // the current text's line top
    for (int i = 0; i + 3 < v.Size; ++i) {
      const ImDrawVert& a = v[i];
      const ImDrawVert& c = v[i + 2];
      const auto it = glyphs.find(UvKey(a.uv.x, a.uv.y, c.uv.x, c.uv.y));
      if (it == glyphs.end() || v[i + 1].uv.x != c.uv.x || v[i + 1].uv.y != a.uv.y) continue;
      const ImFontGlyph& g = *it->second.glyph;
      const float scale = (c.pos.x - a.pos.x) / (g.X1 - g.X0);
      const float pen = a.pos.x - g.X0 * scale;
      const float top = a.pos.y - g.Y0 * scale;
      const float space = it->second.space * scale;
      const float gap = pen - pen_next;
      const int spaces = space > 0.0f ? static_cast<int>(std::lround(gap / space)) : 0;
      const bool whole_spaces = std::fabs(gap - static_cast<float>(spaces) * space) < 0.25f;
      const bool continues = i == run_end && !out.empty() && a.col == out.back().col &&
                             std::fabs(top - line_top) < 0.5f && spaces >= 0 && whole_spaces;
      if (continues) {
        out.back().text.append(static_cast<size_t>(spaces), ' ');
      } else {
        out.push_back(DrawnText{});
        out.back().min = a.pos;
        out.back().col = a.col;
        line_top = top;
      }
      append_utf8(out.back().text, g.Codepoint);
      out.back().max = ImVec2(c.pos.x, std::fmax(out.back().max.y, c.pos.y));
      out.back().min.y = std::fmin(out.back().min.y, a.pos.y);
      pen_next = pen + g.AdvanceX * scale;
      run_end = i + 4;
      i += 3;
    }
  }
  return out;
}

// The first drawn text equal to text; null when none.
inline const DrawnText* imgui_find_drawn(const std::vector<DrawnText>& texts, const std::string& text) {
  for (const DrawnText& t : texts)
    if (t.text == text) return &t;
  return nullptr;
}

// The nearest text drawn to the right of label on its row (centres at most
// row_slack apart: a control's caption may sit lower than a label aligned to
// a smaller frame); null when none.
inline const DrawnText* imgui_drawn_right_of(const std::vector<DrawnText>& texts, const DrawnText& label,
                                             float row_slack = 10.0f) {
  const DrawnText* best = nullptr;
  for (const DrawnText& t : texts)
    if (t.min.x > label.max.x && std::fabs(t.centre_y() - label.centre_y()) < row_slack &&
        (!best || t.min.x < best->min.x))
      best = &t;
  return best;
}
