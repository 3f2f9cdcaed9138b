// The hotkeys panel, redrawn every frame from the model.
#include "launcher/launcher_imgui_hotkeys_panel.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_binding_tables.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_players.h"
#include "launcher/launcher_platform_sdl2.h"

namespace {

// Lists the hotkeys whose bits are set in a mask, each as a name and a button, and
// draw_hotkeys_controls runs over that mask twice: once to find the widest name, once to draw. A
// button only starts a capture in the model, and the caption changes while the model reports that
// hotkey as capturing.
constexpr uint32_t kNoProfileMask = 0x7FFu;
// Bits 11 to 13, directly above the default ones, so both together give 0x3FFF.
constexpr uint32_t kSolarMask = 0x3800u;
constexpr float kColumnWidth = 280.0f;
constexpr float kButtonWidth = 130.0f;

}  // namespace

// A profile's mask replaces the default entirely, even when it is 0; the solar bits are added in
// either case.
uint32_t hotkeys_mask(const LauncherModel* m) {
  uint32_t mask = m->profile ? m->profile->hotkey_mask : kNoProfileMask;
  if (m->solar_offered) mask |= kSolarMask;
  return mask;
}

// A width of 600 gives 2 columns, 100 would give 0 and is raised to 1, and 1200 would give 4 and
// is held at 3.
int hotkeys_columns(float avail_width) {
  const int n = static_cast<int>(avail_width / kColumnWidth);
  return std::clamp(n, 1, 3);
}

void draw_hotkeys_controls(LauncherModel* m, const LauncherTheme& th) {
  eyebrow_tracked(launcher_i18n_text("HOTKEYS"));
  const uint32_t mask = hotkeys_mask(m);
  float widest = 0.0f;
  for (int i = 0; i < 16; ++i)
    if (mask & (1u << i)) widest = std::max(widest, ImGui::CalcTextSize(launcher_i18n_text(launcher_hotkey_name(i))).x);
  const int columns = hotkeys_columns(ImGui::GetContentRegionAvail().x);
  // EndTable may only follow a BeginTable that returned true.
  if (!ImGui::BeginTable("hk", columns)) return;
  for (int i = 0; i < 16; ++i) {
    if (!(mask & (1u << i))) continue;
    ImGui::TableNextColumn();
    ImGui::PushID(i);
    const float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec4(th.text_dim), "%s", launcher_i18n_text(launcher_hotkey_name(i)));
    ImGui::SameLine(0.0f, 0.0f);
    // Placing the button by the widest name aligns the buttons within each column.
    ImGui::SetCursorPosX(x0 + widest + 16.0f);
    // Kept in a local because the button's click can change the model, and the colour push and pop
    // must still match.
    const bool capturing = m->hotkey_capture && m->hotkey_index == i;
    const char* name = m->hotkey_key_name[i];
    const char* caption = capturing ? launcher_i18n_text("[ press... ]")
                          : name[0] ? name
                                    : launcher_i18n_text("(unbound)");
    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, theme_vec4(th.accent));
    if (ImGui::Button(caption, ImVec2(kButtonWidth, 0.0f))) launcher_model_begin_hk_capture(m, i);
    if (capturing) ImGui::PopStyleColor();
    ImGui::PopID();
  }
  ImGui::EndTable();
  draw_bind_save_message(th);
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* th) {
  compat_begin_child_auto_y("hotkeys", 0.0f, true);
  draw_hotkeys_controls(m, *th);
  compat_end_child_auto_y();
}
