#pragma once
// Small equivalents of the Dear ImGui calls newer than the release the build
// links (Debian's 1.86) that the launcher uses: the always-visible navigation
// cursor, "pressed this frame" for a few gamepad buttons and keys, children
// that grow to their content, delayed tooltips, text links and item overlap.
// Main thread only, like Dear ImGui itself.
#include <SDL2/SDL_gamecontroller.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstring>

// The navigation cursor's colour slot.
inline constexpr ImGuiCol kCompatColNavCursor = ImGuiCol_NavHighlight;

// Characters above U+FFFF need a 32-bit ImWchar; this build has 16 bits.
inline constexpr bool kCompatWideChars = sizeof(ImWchar) > 2;

// The headers and the linked library agree on the version and the layout of
// the shared records.
inline bool compat_imgui_version_ok() {
  const bool layout = ImGui::DebugCheckVersionAndDataLayout(IMGUI_VERSION, sizeof(ImGuiIO), sizeof(ImGuiStyle),
                                                            sizeof(ImVec2), sizeof(ImVec4), sizeof(ImDrawVert),
                                                            sizeof(ImDrawIdx));
  return layout && std::strcmp(ImGui::GetVersion(), IMGUI_VERSION) == 0;
}

// Keeps the navigation cursor drawn even after mouse use; call after
// ImGui::NewFrame.
inline void compat_nav_cursor_visible_always() { GImGui->NavDisableHighlight = false; }

// ---- "Pressed this frame" -------------------------------------------------
// The frame loop hands over the held game-controller buttons (bit n = SDL
// button n, all controllers together) once a frame before ImGui::NewFrame.
inline uint32_t g_compat_pad_held = 0;
inline uint32_t g_compat_pad_prev = 0;

inline void compat_gamepad_new_frame(uint32_t held_mask) {
  g_compat_pad_prev = g_compat_pad_held;
  g_compat_pad_held = held_mask;
}

enum CompatKey {
  kCompatKeyGamepadFaceRight,  // B on an Xbox layout, Circle on a PlayStation pad
  kCompatKeyGamepadStart,
  kCompatKeyBackspace,
};

// True only in the frame the button or key went down (no repeat).
inline bool compat_key_pressed(CompatKey key) {
  auto pad_edge = [](int button) {
    const uint32_t bit = 1u << button;
    return (g_compat_pad_held & bit) != 0 && (g_compat_pad_prev & bit) == 0;
  };
  switch (key) {
    case kCompatKeyGamepadFaceRight:
      return pad_edge(SDL_CONTROLLER_BUTTON_B);
    case kCompatKeyGamepadStart:
      return pad_edge(SDL_CONTROLLER_BUTTON_START);
    case kCompatKeyBackspace:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false);
  }
  return false;
}

// ---- Children that grow to their content ----------------------------------
// The child takes the height its content had in the previous frame (the
// first frame it fills the remaining height). Pair with compat_end_child_auto_y.
inline ImVector<ImGuiID> g_compat_auto_children;

inline bool compat_begin_child_auto_y(const char* id, float width, bool border, ImGuiWindowFlags flags = 0) {
  const ImGuiID key = ImGui::GetID(id);
  const float height = ImGui::GetStateStorage()->GetFloat(key, 0.0f);
  g_compat_auto_children.push_back(key);
  return ImGui::BeginChild(id, ImVec2(width, height), border, flags | ImGuiWindowFlags_NoScrollbar);
}

inline void compat_end_child_auto_y() {
  ImGuiWindow* child = ImGui::GetCurrentWindow();
  // A child scrolled out of view lays nothing out: its height stays as last
  // measured, or the page would shrink under the scroll and jump.
  const bool measured = !child->SkipItems;
  const float height = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y + child->WindowPadding.y * 2.0f;
  ImGui::EndChild();
  const ImGuiID key = g_compat_auto_children.back();
  g_compat_auto_children.pop_back();
  if (measured) ImGui::GetStateStorage()->SetFloat(key, height > 1.0f ? height : 1.0f);
}

// ---- Delayed tooltips -----------------------------------------------------
inline constexpr float kCompatHoverDelayShort = 0.15f;
inline constexpr float kCompatHoverDelayNormal = 0.40f;
inline ImGuiID g_compat_hover_id = 0;
inline float g_compat_hover_time = 0.0f;
inline int g_compat_hover_frame = -1;

// True when the last item has been hovered for at least delay seconds.
inline bool compat_item_hovered_for(float delay) {
  ImGuiContext& g = *GImGui;
  ImGuiID id = g.LastItemData.ID;
  if (id == 0) id = ImHashData(&g.LastItemData.Rect, sizeof g.LastItemData.Rect, g.CurrentWindow->ID);
  if (!ImGui::IsItemHovered()) {
    if (id == g_compat_hover_id) g_compat_hover_id = 0;
    return false;
  }
  if (id != g_compat_hover_id) {
    g_compat_hover_id = id;
    g_compat_hover_time = 0.0f;
    g_compat_hover_frame = g.FrameCount;
  } else if (g.FrameCount != g_compat_hover_frame) {
    g_compat_hover_time += g.IO.DeltaTime;
    g_compat_hover_frame = g.FrameCount;
  }
  return g_compat_hover_time >= delay;
}

// A tooltip for the last item after the short hover delay; wrap_width 0
// does not wrap.
inline void compat_set_item_tooltip(const char* text, float wrap_width = 0.0f) {
  if (!compat_item_hovered_for(kCompatHoverDelayShort)) return;
  ImGui::BeginTooltip();
  if (wrap_width > 0.0f) ImGui::PushTextWrapPos(wrap_width);
  ImGui::TextUnformatted(text);
  if (wrap_width > 0.0f) ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// ---- Text links -------------------------------------------------------------
// The link colour (set with the style).
inline ImVec4 g_compat_text_link_color = ImVec4(0.26f, 0.59f, 0.98f, 1.0f);

// Underlined text in the link colour that acts as a button.
inline bool compat_text_link(const char* label) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiID id = window->GetID(label);
  const char* label_end = ImGui::FindRenderedTextEnd(label);
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size = ImGui::CalcTextSize(label, label_end, true);
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  ImGui::RenderNavHighlight(bb, id);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImVec4 colour = g_compat_text_link_color;
  if (hovered || held) {
    colour.x += (1.0f - colour.x) * 0.3f;
    colour.y += (1.0f - colour.y) * 0.3f;
    colour.z += (1.0f - colour.z) * 0.3f;
  }
  const ImU32 col = ImGui::GetColorU32(colour);
  const float line_y = bb.Max.y - 1.0f;
  window->DrawList->AddLine(ImVec2(bb.Min.x, line_y), ImVec2(bb.Max.x, line_y), col);
  window->DrawList->AddText(pos, col, label, label_end);
  return pressed;
}

// ---- Item overlap ---------------------------------------------------------
// Lets items drawn later over the last item take the mouse (in this release
// the call follows the item instead of preceding it).
inline void compat_allow_overlap_last_item() { ImGui::SetItemAllowOverlap(); }
