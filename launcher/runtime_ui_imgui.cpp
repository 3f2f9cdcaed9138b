// The in-game settings menu as a Dear ImGui window: a dimmed display, the
// section list beside (wide window) or before (narrow window) the item rows,
// and a footer with the key hint, the toast and "Resume".
#include "launcher/runtime_ui_imgui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "launcher/launcher_theme.h"

namespace {

// Multiplies the colour's own alpha, so a theme colour that is already translucent becomes more
// so.
ImVec4 vec(const LauncherColor& c, float alpha_scale = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }
ImU32 u32(const LauncherColor& c, float alpha_scale = 1.0f) {
  return ImGui::ColorConvertFloat4ToU32(vec(c, alpha_scale));
}

// The value text of a row (len >= 2).
void value_text(const CorvaneRuntimeUi* menu, const CorvaneRuntimeUiItem* item, char* buf, size_t len) {
  // Written first so that each early return below leaves readable text: a value that cannot be
  // fetched, or a choice without a name, stays "Unavailable".
  std::snprintf(buf, len, "Unavailable");
  if (item->kind == CORVANE_RUNTIME_UI_ACTION) {
    std::snprintf(buf, len, "OPEN");
    return;
  }
  if (item->kind == CORVANE_RUNTIME_UI_TEXT) {
    corvane_runtime_ui_current_text(menu, item, buf, len);
    if (!buf[0]) std::snprintf(buf, len, "(not set)");
    return;
  }
  int v = 0;
  if (!corvane_runtime_ui_current_value(menu, item, &v)) return;
  if (item->kind == CORVANE_RUNTIME_UI_TOGGLE) {
    std::snprintf(buf, len, "%s", v ? "On" : "Off");
    return;
  }
  if (item->kind == CORVANE_RUNTIME_UI_CHOICE && item->choices) {
    // Without an explicit count the names cover min to max: min 0 and max 3 give 4. The sum is
    // done in 64 bits so a very wide range cannot overflow an int.
    const int64_t count = item->choice_count ? static_cast<int64_t>(item->choice_count)
                                             : static_cast<int64_t>(item->max) - item->min + 1;
    int64_t index = -1;
    // With choice_values the name is found by matching the value, and the first match wins.
    // Without it the names run upwards from min, so with min 2 the value 4 picks choices[2].
    if (item->choice_values) {
      for (int64_t n = 0; n < count && index < 0; ++n)
        if (item->choice_values[n] == v) index = n;
    } else if (v >= item->min) {
      index = static_cast<int64_t>(v) - item->min;
    }
    if (index >= 0 && index < count && item->choices[index]) std::snprintf(buf, len, "%s", item->choices[index]);
    return;
  }
  // This setting is held in hundredths: 150 is shown as "1.50x".
  if (item->key && std::strcmp(item->key, "input.gyro_sensitivity") == 0)
    std::snprintf(buf, len, "%.2fx", v / 100.0);
  else
    std::snprintf(buf, len, "%d", v);
}

// The field and button height of a row.
float control_height(const LauncherTheme& theme, bool touch) {
  // The frame height follows the current font, so on touch the control takes 72% of the row but
  // never becomes too low for its text.
  const float frame = ImGui::GetFrameHeight();
  return touch ? std::max(0.72f * theme.row_height, frame) : frame;
}

// The "##edit" field over the right of the row; Enter commits, Escape or
// another widget taking the focus ends the edit without committing.
void draw_text_field(CorvaneRuntimeUi* menu, const CorvaneRuntimeUiItem* item, const ImRect& row,
                     const LauncherTheme& theme, bool touch) {
  // Saved here and put back at the end, because the field is laid over a row that is already
  // placed; otherwise the next row would start from the field's position.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  // On touch the field takes 42% of the row within 240 to 520 pixels: a row 1000 wide gives 420.
  const float width = touch ? std::clamp(0.42f * (row.Max.x - row.Min.x), 240.0f, 520.0f) : 200.0f;
  const float height = control_height(theme, touch);
  ImGui::SetCursorScreenPos(ImVec2(row.Max.x - theme.space_md - width, row.Min.y + (row.GetHeight() - height) * 0.5f));
  // InputText has no height argument; it is as tall as the font plus twice the vertical padding. A
  // height of 60 with a font of 40 therefore needs a padding of 10.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (height - ImGui::GetFontSize()) * 0.5f)));
  ImGui::SetNextItemWidth(width);
  // Focus is requested only while no widget is active. Asking on every frame would take it back
  // from whatever the user clicked, and the edit could not end that way.
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  const bool entered = ImGui::InputText("##edit", menu->text, sizeof menu->text,
                                        ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::PopStyleVar();
  if (entered) {
    corvane_runtime_ui_commit_text(menu, item, menu->text);
    menu->text_editing = 0;
  } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
             (!ImGui::IsItemActive() && ImGui::IsAnyItemActive())) {
    menu->text_editing = 0;
  }
  ImGui::SetCursorScreenPos(cursor);
}

// The "-" and "+" buttons of an enabled number row.
void draw_number_buttons(CorvaneRuntimeUi* menu, uint64_t n, const ImRect& row, const LauncherTheme& theme,
                         bool touch, float button_w, float gap) {
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const float height = control_height(theme, touch);
  const float top = row.Min.y + (row.GetHeight() - height) * 0.5f;
  // With the row ending at 700, space_sm 8, buttons of 38 and a gap of 6, "-" starts at 610 and
  // "+" at 654, which ends at 692.
  const float left = row.Max.x - theme.space_sm - 2.0f * button_w - gap;
  for (int i = 0; i < 2; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(left + i * (button_w + gap), top));
    if (ImGui::Button(i == 0 ? "-" : "+", ImVec2(button_w, height))) {
      // The adjust call is given only the menu, not an item, so this row has to become the current
      // one first.
      menu->item = n;
      menu->in_section = 1;
      corvane_runtime_ui_adjust_current(menu, i == 0 ? -1 : 1, 1, 0);
    }
  }
  ImGui::SetCursorScreenPos(cursor);
}

// The rows of the current section's items.
void draw_items(CorvaneRuntimeUi* menu, const LauncherTheme& theme, bool touch) {
  const uint64_t count = corvane_runtime_ui_section_item_count(menu, menu->section);
  const float button_w = touch ? std::max(76.0f, 0.9f * theme.row_height) : 38.0f;
  const float gap = touch ? 12.0f : 6.0f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  for (uint64_t n = 0; n < count; ++n) {
    const CorvaneRuntimeUiItem* item = corvane_runtime_ui_section_item(menu, menu->section, n);
    if (!item) continue;
    // Every row uses the same labels ("##setting", "##edit", "-", "+"); the index on the ID stack
    // keeps their ImGui IDs apart.
    ImGui::PushID(static_cast<int>(n));
    char value[128];
    value_text(menu, item, value, sizeof value);
    const bool enabled = corvane_runtime_ui_item_enabled(menu, item) != 0;
    const bool has_help = item->help && item->help[0];
    const bool is_number = item->kind == CORVANE_RUNTIME_UI_NUMBER;
    const bool is_text = item->kind == CORVANE_RUNTIME_UI_TEXT;
    // Opened before the selectable, so a disabled row neither reports a click nor counts as
    // hovered, and the code below cannot select or change it. The matching EndDisabled tests the
    // same flag.
    if (!enabled) ImGui::BeginDisabled();

    const bool selected = menu->in_section && menu->item == n;
    // The buttons or the edit field are submitted later on top of this selectable. Without the
    // overlap flag the row would keep the mouse and they could not be clicked.
    const ImGuiSelectableFlags flags = (is_number || is_text) ? ImGuiSelectableFlags_AllowItemOverlap : 0;
    const float row_h = theme.row_height + (has_help ? theme.space_sm : 0.0f);
    if (ImGui::Selectable("##setting", selected, flags, ImVec2(0.0f, row_h))) {
      menu->item = n;
      menu->in_section = 1;
      // A click on a number row only selects it, as its value is changed with the "-" and "+"
      // buttons. The other kinds act at once.
      if (!is_number) corvane_runtime_ui_adjust_current(menu, 1, 1, 0);
    }
    // Hovering moves the same selection the other inputs use, and moving the mouse away leaves it
    // where it was.
    if (ImGui::IsItemHovered()) {
      menu->item = n;
      menu->in_section = 1;
    }
    const ImRect row(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // Read again because the click or hover above may have just moved the selection; the earlier
    // value was only right for drawing the selectable.
    const bool now_selected = menu->in_section && menu->item == n;

    const char* label = item->label ? item->label : "";
    const ImVec2 label_at(row.Min.x + theme.space_md, row.Min.y + theme.space_sm);
    draw->AddText(label_at, enabled ? u32(theme.text) : u32(theme.text_dim, 0.65f), label);

    // The value text is left out during an edit, since the field covers its place.
    const bool editing = menu->text_editing && is_text && now_selected;
    if (!editing) {
      float right = row.Max.x - theme.space_md;
      // Moves the value left of both buttons, so that it ends space_md short of "-".
      if (is_number) right -= 2.0f * button_w + gap + theme.space_sm;
      const float width = ImGui::CalcTextSize(value).x;
      draw->AddText(ImVec2(right - width, row.Min.y + theme.space_sm),
                    now_selected && enabled ? u32(theme.highlight) : u32(theme.text_dim), value);
    }
    if (has_help)
      draw->AddText(ImVec2(label_at.x, row.Min.y + theme.space_sm + ImGui::GetTextLineHeight() + 2.0f),
                    u32(theme.text_dim), item->help);
    // Drawn after the row's own text so the controls lie on top of it.
    if (editing && enabled) draw_text_field(menu, item, row, theme, touch);
    if (is_number && enabled) draw_number_buttons(menu, n, row, theme, touch, button_w, gap);

    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
  }
}

// One selectable per section; hover makes a section current, a click acts.
// Returns the section clicked, or section_count when none was.
uint64_t draw_section_list(CorvaneRuntimeUi* menu, float row_h) {
  // Section indices stop at section_count - 1, so section_count itself can stand for "no click".
  uint64_t clicked = menu->section_count;
  for (uint64_t s = 0; s < menu->section_count; ++s) {
    ImGui::PushID(static_cast<int>(s));
    if (ImGui::Selectable(menu->sections[s], menu->section == s, 0, ImVec2(0.0f, row_h))) clicked = s;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    // A different section's items are a new list: the item selection starts
    // over there, from the section list.
    if ((hovered || clicked == s) && menu->section != s) {
      // Reached only when the section really changes; otherwise a mouse resting on the current
      // section would reset the item selection on every frame.
      menu->section = s;
      corvane_runtime_ui_leave_section(menu);
    }
  }
  return clicked;
}

// Both layouts share menu->section and in_section. In the wide one the list is drawn first, so a
// section hovered there already shows its items in the same frame, and the returned click is not
// needed. In the narrow one in_section picks list or items, and a click has to enter the section.
void draw_window_body(CorvaneRuntimeUi* menu, const LauncherTheme& theme, bool touch, float body_h) {
  const float window_w = ImGui::GetWindowWidth();
  const bool wide = window_w >= (touch ? 900.0f : 640.0f);
  // Checks the index before reading the array, so a menu without sections gets an empty heading.
  const char* section_name = menu->section < menu->section_count ? menu->sections[menu->section] : "";
  if (wide) {
    // A fifth of the window within 280 to 520 on touch: 1600 wide gives 320.
    const float list_w = touch ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : 190.0f;
    ImGui::BeginChild("##sections", ImVec2(list_w, body_h), true);
    draw_section_list(menu, theme.row_height);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##items", ImVec2(0.0f, body_h), true);
    ImGui::TextColored(vec(theme.highlight), "%s", section_name);
    ImGui::Separator();
    draw_items(menu, theme, touch);
    ImGui::EndChild();
    return;
  }
  ImGui::BeginChild("##content", ImVec2(0.0f, body_h), true);
  if (menu->in_section) {
    // in_section was tested before this button, so the rows are still drawn once more and the list
    // can appear from the next frame.
    if (ImGui::SmallButton("< Back")) corvane_runtime_ui_leave_section(menu);
    ImGui::SameLine();
    ImGui::TextUnformatted(section_name);
    ImGui::Separator();
    draw_items(menu, theme, touch);
  } else {
    const uint64_t clicked = draw_section_list(menu, theme.row_height);
    if (clicked < menu->section_count) corvane_runtime_ui_enter_section(menu, clicked);
  }
  ImGui::EndChild();
}

void draw_footer(CorvaneRuntimeUi* menu, const LauncherTheme& theme, bool touch, float footer_row) {
  ImGui::Separator();
  if (touch) {
    ImGui::TextDisabled("Tap a section or setting");
  } else {
    const char* select = menu->config.select_label ? menu->config.select_label : "Select";
    const char* back = menu->config.back_label ? menu->config.back_label : "Back";
    ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate", select, back);
  }
  // Counted down once per drawn frame, so the time on screen depends on the frame rate: 120 frames
  // last two seconds at 60 frames per second.
  if (menu->toast_frames > 0) {
    ImGui::SameLine();
    ImGui::TextColored(vec(theme.highlight), "%s", menu->toast);
    --menu->toast_frames;
  }
  float width = 2.0f * theme.space_lg + ImGui::CalcTextSize("Resume").x;
  if (touch) width = std::max(width, 320.0f);
  ImGui::SameLine();
  // Places the button so that its right edge meets the window padding, whatever the length of the
  // hint and toast before it.
  ImGui::SetCursorPosX(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x - width);
  if (ImGui::Button("Resume", ImVec2(width, touch ? footer_row : 0.0f))) corvane_runtime_ui_close(menu);
}

}  // namespace

// Draws nothing for a null or closed menu, without an ImGui context, or on a display without area.
// Otherwise it scales a local theme, pushes the styles, draws heading, body and footer, and pops
// every style again so the host's own windows keep their look.
extern "C" void corvane_runtime_ui_render_imgui(CorvaneRuntimeUi* menu) {
  if (!menu || !menu->open || !ImGui::GetCurrentContext()) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  if (display.x <= 0.0f || display.y <= 0.0f) return;
  const bool touch = (menu->config.flags & CORVANE_RUNTIME_UI_FLAG_TOUCH) != 0;
  const float d = std::min(display.x, display.y);
  LauncherTheme theme;
  launcher_theme_for_system(menu->config.system_tag, &theme);
  if (touch) {
    // Touch lengths grow with the shorter display side: 1200 gives 102, a factor of about 2.32.
    // The theme is filled afresh on each call, so the scaling does not build up from frame to
    // frame.
    const float u = std::clamp(0.085f * d, 92.0f, 124.0f) / 44.0f;
    for (float* m : {&theme.space_sm, &theme.space_md, &theme.space_lg, &theme.radius_sm, &theme.radius_lg,
                     &theme.row_height})
      *m *= u;
  }

  // The background list is drawn behind all ImGui windows, so the dimming does not cover the menu.
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0.0f, 0.0f), display, IM_COL32(0, 0, 0, 0x96));

  // A 1280 by 720 display gives 780 by 672: the width meets its limit, the height keeps 24 pixels
  // free on both sides.
  ImVec2 size(std::min(display.x - 48.0f, 780.0f), std::min(display.y - 48.0f, 680.0f));
  if (touch) {
    const float margin = std::max(20.0f, 0.025f * d);
    size = ImVec2(display.x - 2.0f * margin, display.y - 2.0f * margin);
  }
  // The pivot of one half centres the window, and setting it on every frame keeps it centred when
  // the display size changes.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);

  // Must equal the number of PushStyleVar calls below, including the two for touch, because
  // PopStyleVar uses it at the end.
  int vars = 5;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme.radius_lg);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, theme.radius_sm);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, theme.radius_sm);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(theme.space_lg, theme.space_lg));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(theme.space_sm, theme.space_sm));
  if (touch) {
    const float grab = std::max(30.0f, 1.5f * theme.space_lg);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, grab);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    vars += 2;
  }
  // The pop count is taken from this array's size, so a row can be added or removed here without
  // another change.
  const std::pair<ImGuiCol, ImVec4> colours[] = {
      {ImGuiCol_WindowBg, vec(theme.bg, 0.98f)},       {ImGuiCol_ChildBg, vec(theme.panel, 0.96f)},
      {ImGuiCol_Border, vec(theme.border)},            {ImGuiCol_Text, vec(theme.text)},
      {ImGuiCol_TextDisabled, vec(theme.text_dim)},    {ImGuiCol_Header, vec(theme.frame_hover)},
      {ImGuiCol_HeaderHovered, vec(theme.panel_raised)}, {ImGuiCol_HeaderActive, vec(theme.accent_dim)},
      {ImGuiCol_Button, vec(theme.frame)},             {ImGuiCol_ButtonHovered, vec(theme.frame_hover)},
      {ImGuiCol_ButtonActive, vec(theme.accent_dim)},
  };
  for (const auto& [slot, colour] : colours) ImGui::PushStyleColor(slot, colour);

  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("##corvane_runtime_ui", nullptr, flags)) {
    if (touch) {
      const ImGuiIO& io = ImGui::GetIO();
      const ImFont* font = ImGui::GetFont();
      const float target = std::clamp(0.036f * d, 34.0f, 48.0f);
      // The font's size before any window scale. With a shorter side of 1200 the target is 43.2,
      // and a base of 13 gives a scale of about 3.32; the limits keep text from shrinking or
      // growing more than fourfold.
      const float base = font->FontSize * font->Scale * io.FontGlobalScale;
      ImGui::SetWindowFontScale(std::min(4.0f, std::max(1.0f, target / base)));
    }
    ImGui::TextColored(vec(theme.highlight), "%s", menu->config.title ? menu->config.title : "Settings");
    const char* subtitle = menu->config.subtitle;
    if (subtitle && subtitle[0]) {
      ImGui::SameLine();
      ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(subtitle).x);
      ImGui::TextDisabled("%s", subtitle);
    }
    ImGui::Separator();

    // Measured after the font scale is set, since the frame height depends on it.
    const float footer_row = std::max(ImGui::GetFrameHeight(), 0.82f * theme.row_height);
    const float avail = ImGui::GetContentRegionAvail().y;
    // The space for the footer is taken off first. The window does not scroll, so a body filling
    // all the height would push "Resume" out of reach.
    const float body_h = touch ? avail - (2.0f * theme.space_lg + footer_row)
                               : avail - (ImGui::GetTextLineHeightWithSpacing() + theme.space_lg + 2.0f);
    draw_window_body(menu, theme, touch, body_h);
    draw_footer(menu, theme, touch, footer_row);
  }
  // ImGui requires End even when Begin returned false, so it stays outside the condition.
  ImGui::End();
  ImGui::PopStyleColor(static_cast<int>(sizeof colours / sizeof colours[0]));
  ImGui::PopStyleVar(vars);
}
