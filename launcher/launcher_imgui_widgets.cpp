/*
 * Finds asset files and provides the small drawing pieces that pages are built from. The path
 * functions turn backslashes into slashes before any test, so the later steps deal with one
 * separator only. The widgets draw at the current ImGui cursor; those that paint straight into the
 * draw list finish with a Dummy, because such painting takes no room in the layout.
 * eyebrow_tracked reads its colour from the shared g_th, while the others that need theme colours
 * are handed them.
 */
#include "launcher/launcher_imgui_widgets.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_frame.h"

namespace {

void turn_slashes(std::string& s) { std::replace(s.begin(), s.end(), '\\', '/'); }

// Expects slashes already turned. "C:/x" is absolute, but "C:" and "C:x" are not and end up under
// the base folder.
bool is_absolute(const std::string& s) {
  if (s.empty()) return false;
  if (s[0] == '/') return true;
  const char c = s[0];
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return s.size() > 2 && letter && s[1] == ':' && s[2] == '/';
}

// GetColorU32 also applies the style's alpha, so marks fade along with disabled content.
ImU32 colour(const LauncherColor& c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)); }

constexpr const char kEllipsis[] = "\xE2\x80\xA6";  // U+2026

}  // namespace

std::string asset_in(const char* base, const char* name) {
  std::string path = name ? name : "";
  turn_slashes(path);
  if (is_absolute(path)) return path;
  std::string folder = base ? base : "";
  turn_slashes(folder);
  // A separator goes in only between two non-empty parts: "/app" and "a.png" give "/app/a.png",
  // while an empty folder leaves "a.png" relative instead of turning it into "/a.png".
  if (!folder.empty() && !path.empty() && folder.back() != '/') folder += '/';
  return folder + path;
}

std::string asset(const char* name) {
  // SDL hands over a string the caller must free, or null on failure. asset_in copies what it
  // needs, so freeing afterwards is fine.
  char* base = SDL_GetBasePath();
  std::string path = asset_in(base, name);
  SDL_free(base);
  return path;
}

void state_mark(bool ok, const LauncherTheme& theme) {
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float x = p.x;
  const float y = p.y;
  const float cy = y + h * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (ok) {
    const ImU32 col = colour(theme.ok);
    const ImVec2 a(x + 0.16f * h, y + 0.5f * h);
    // Offsets are fractions of the line height, so the mark scales with the font. At a height of
    // 20 the tick runs from (3.2, 10) down to (8, 15.2) and up to (16.8, 4.8).
    const ImVec2 b(x + 0.4f * h, cy + 0.26f * h);
    const ImVec2 c(x + 0.84f * h, cy - 0.26f * h);
    dl->AddLine(a, b, col, 2.0f);
    dl->AddLine(b, c, col, 2.0f);
  } else {
    const ImU32 col = colour(theme.warn);
    dl->AddLine(ImVec2(x + 0.22f * h, cy - 0.24f * h), ImVec2(x + 0.78f * h, cy + 0.24f * h), col, 2.0f);
    dl->AddLine(ImVec2(x + 0.78f * h, cy - 0.24f * h), ImVec2(x + 0.22f * h, cy + 0.24f * h), col, 2.0f);
  }
  ImGui::Dummy(ImVec2(h, h));
}

void eyebrow_tracked(const char* text) {
  if (!text) text = "";
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImU32 col = g_th ? colour(g_th->highlight) : ImGui::GetColorU32(ImGuiCol_Text);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.9f * h), col, 1.5f);
  float advance = 0.0f;
  for (const char* c = text; *c; ++c) {
    dl->AddText(ImVec2(p.x + 10.0f + advance, p.y), col, c, c + 1);
    advance += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
  }
  ImGui::Dummy(ImVec2(10.0f + advance, h));
  ImGui::Spacing();
}

void stepper(const char* id, int value, const char* suffix, int* delta) {
  // A fixed slot for the value keeps the "+" button still when the text grows, say from "5%" to
  // "100%".
  constexpr float kSlot = 58.0f;
  ImGui::PushID(id);
  // Without a click *delta keeps its old value, so the caller should set it to 0 before each call.
  if (ImGui::Button("-", ImVec2(32.0f, 30.0f)) && delta) *delta = -5;
  ImGui::SameLine(0.0f, 6.0f);
  const float start = ImGui::GetCursorPosX();
  char text[48];
  std::snprintf(text, sizeof text, "%d%s", value, suffix ? suffix : "");
  const float width = ImGui::CalcTextSize(text).x;
  ImGui::AlignTextToFramePadding();
  // Text 30 wide starts 14 into the slot; text wider than the slot starts at its left edge.
  ImGui::SetCursorPosX(start + std::max(0.0f, (kSlot - width) * 0.5f));
  ImGui::TextUnformatted(text);
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::SetCursorPosX(start + kSlot + 6.0f);
  if (ImGui::Button("+", ImVec2(32.0f, 30.0f)) && delta) *delta = 5;
  ImGui::PopID();
}

void elide_left(const char* text, float width, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  if (!text) text = "";
  if (ImGui::CalcTextSize(text).x <= width) {
    std::snprintf(out, out_size, "%s", text);
    return;
  }
  const size_t length = std::strlen(text);
  char candidate[320];
  // The cut moves forward from the start, so the first candidate that fits is also the longest
  // tail that does.
  for (size_t k = 1; k < length; ++k) {
    std::snprintf(candidate, sizeof candidate, "%s%s", kEllipsis, text + k);
    if (ImGui::CalcTextSize(candidate).x <= width) {
      std::snprintf(out, out_size, "%s", candidate);
      return;
    }
  }
  // Reached when no tail fits; the ellipsis is written even if it is itself wider than width.
  std::snprintf(out, out_size, "%s", kEllipsis);
}

void image_fit_centered(const LauncherTexture& texture, float box_w, float box_h, float avail_w) {
  const bool loaded = texture.id != 0 && texture.width > 0;
  float offset = (avail_w - box_w) * 0.5f;
  if (loaded) {
    const float w = static_cast<float>(texture.width);
    const float h = static_cast<float>(texture.height);
    // The width after scaling, needed before drawing to centre the image. A 100x200 texture in a
    // 132x138 box scales by min(1.32, 0.69) = 0.69 to 69 wide, so an available width of 400 gives
    // an offset of 165.5. The height test avoids dividing by zero.
    const float drawn = texture.height < 1 ? box_w : std::min(box_w / w, box_h / h) * w;
    offset = (avail_w - drawn) * 0.5f;
  }
  // A negative offset is dropped, so a box wider than the space starts at the cursor and not to
  // its left.
  if (offset > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + offset);
  if (texture.id != 0 && texture.width > 0 && texture.height > 0) {
    const float w = static_cast<float>(texture.width);
    const float h = static_cast<float>(texture.height);
    const float scale = std::min(box_w / w, box_h / h);
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture.id)), ImVec2(w * scale, h * scale),
                 ImVec2(0, 0), ImVec2(1, 1));
  } else {
    ImGui::Dummy(ImVec2(box_w, box_h));
  }
}

void text_colored(const LauncherColor& c, const char* s) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
  // Prints the string as it is, so percent signs in it need no escaping.
  ImGui::TextUnformatted(s);
  ImGui::PopStyleColor();
}

void text_wrapped_colored(const LauncherColor& c, const char* s) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(s);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}
