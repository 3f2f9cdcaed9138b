// The controller configuration view: bordered sections stacked in order, each
// drawn from the model every frame. Only the rename dialog keeps state.
#include "launcher/launcher_imgui_controller_config.h"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_measured_child.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_psx_pads.h"
#include "launcher/launcher_imgui_binding_tables.h"
#include "launcher/launcher_imgui_controller_panel.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_tpak_panel.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_model_players.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/lm_common.h"

namespace {

// Row k is the label for settings.mouse_bind[k], so the order here has to match the order of that
// array.
const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
const char* const kRenameTitle = "Rename Gamepad";

// One buffer serves every player, since a single dialog is shown at a time. It is filled when the
// rename button is pressed and then edited in place, with room for 63 bytes and the terminator.
char s_rename_buf[64];
bool s_rename_open = false;

const char* text(const char* key) { return launcher_i18n_text(key); }

// A missing profile or a profile without an id counts as not PlayStation, so callers need no null
// checks of their own.
bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx"); }

// A gamepad source alone is not enough: with an empty GUID there is no particular pad to rename or
// delete, and both buttons stay disabled.
bool pad_with_guid(const LauncherModel* m, int p) {
  return m->settings.source[p] == LAUNCHER_SOURCE_GAMEPAD && m->settings.pad_guid[p][0];
}

// Leaves the cursor on the same line, so whatever widget is drawn next becomes the labelled
// control. The frame padding lines the text up with that widget.
void row_label(const LauncherTheme& th, const char* label) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", text(label));
  ImGui::SameLine(0.0f, th.space_md);
}

// Every call needs a matching end_section on the same path, because the child region stays open
// until then.
void begin_section(const char* id) { begin_measured_child(id, 0.0f, true); }
void end_section() { compat_end_child_auto_y(); }

// Called every frame while s_rename_open is set. The first call opens the popup and centres it;
// later calls only draw it, so the position is not forced again. Opening and drawing use the same
// string, because Dear ImGui derives the popup's identity from it.
void draw_rename_modal(LauncherModel* m, int p) {
  char popup[64];
  std::snprintf(popup, sizeof popup, "%s##rename_pad_modal", text(kRenameTitle));
  if (!ImGui::IsPopupOpen(popup)) {
    ImGui::OpenPopup(popup);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  }
  // Dear ImGui clears this when the title bar's close button is pressed. The popup body is skipped
  // in that frame, which is why the flag is tested after the block and not inside it.
  bool keep = true;
  if (ImGui::BeginPopupModal(popup, &keep, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted(text("Display name for this gamepad:"));
    ImGui::SetNextItemWidth(320.0f);
    const bool entered =
        ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
    bool close = ImGui::Button(text("Cancel"), ImVec2(120.0f, 0.0f));
    ImGui::SameLine();
    const bool empty = s_rename_buf[0] == '\0';
    ImGui::BeginDisabled(empty);
    const bool ok = ImGui::Button(text("OK"), ImVec2(120.0f, 0.0f));
    ImGui::EndDisabled();
    // Disabling the OK button does not stop Enter in the text field, so the empty name is refused
    // here for both routes.
    if ((ok || entered) && !empty) {
      // The binding functions number players from 1, while p counts from 0: the first player is
      // passed as 1.
      launcher_binds_rename_psx_gamepad(m, static_cast<unsigned>(p + 1), s_rename_buf);
      close = true;
    }
    if (close) {
      // Closing the popup alone would not be enough: with the flag still set, the next frame would
      // find no open popup and open it again.
      s_rename_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  if (!keep) s_rename_open = false;
}

// The combo shows the current source and draws its entries only while it is open. The rename
// button merely fills the buffer and sets the flag; the dialog itself is drawn further down.
void draw_source_section(LauncherModel* m, const LauncherTheme& th, int p) {
  begin_section("cfg_src");
  ImGui::TextColored(theme_vec4(th.highlight), "%s %d", text("CONTROLLER - PLAYER"), p + 1);
  ImGui::Spacing();
  row_label(th, "Input source");
  ImGui::SetNextItemWidth(200.0f);
  if (ImGui::BeginCombo("##csrc", text(launcher_model_player_src_label(m, p)))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  if (is_psx(m)) {
    const bool pad = pad_with_guid(m, p);
    ImGui::SameLine();
    ImGui::BeginDisabled(!pad);
    if (ImGui::Button(text(kRenameTitle))) {
      lm_set_text(s_rename_buf, m->pad_name[p]);
      s_rename_open = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(text("Delete Gamepad"), ImVec2(130.0f, 0.0f)))
      launcher_binds_delete_psx_gamepad(m, static_cast<unsigned>(p + 1));
    ImGui::EndDisabled();
  }
  // Placed after EndDisabled so that the dialog is not drawn inside the disabled scope of the two
  // buttons. A press in this frame opens it at once.
  if (s_rename_open) draw_rename_modal(m, p);
  row_label(th, "Deadzone");
  // Stays 0 unless the stepper reports a change, so the model is called only for a real step.
  int delta = 0;
  stepper("dz", m->settings.deadzone_pct[p], "%", &delta);
  if (delta) launcher_model_deadzone_delta(m, p, delta);
  end_section();
}

// A negative value means unbound. An index past the profile's table reads as "None" too: with 8
// buttons, 7 is the last valid value and 8 is not looked up.
const char* mouse_bind_name(const LauncherModel* m, int value) {
  const LauncherSystemProfile* prof = m->profile;
  if (value < 0 || !prof || !prof->pad_buttons || value >= prof->button_count) return text("None");
  return prof->pad_buttons[value].name;
}

void draw_mouse_section(LauncherModel* m, const LauncherTheme& th) {
  begin_section("cfg_mouse");
  eyebrow_tracked(text("MOUSE"));
  row_label(th, "Sensitivity");
  ImGui::SetNextItemWidth(200.0f);
  // The slider edits a local copy, and the model's setter runs only in a frame where the value
  // moved. The checkboxes below work alike: the local bool is only for display, and the model
  // flips its own field.
  float sens = m->settings.mouse_sensitivity;
  if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
  bool invert_x = m->settings.mouse_invert_x != 0;
  if (ImGui::Checkbox(text("Invert X"), &invert_x)) launcher_model_toggle_mouse_invert_x(m);
  bool invert_y = m->settings.mouse_invert_y != 0;
  if (ImGui::Checkbox(text("Invert Y"), &invert_y)) launcher_model_toggle_mouse_invert_y(m);
  const LauncherSystemProfile* prof = m->profile;
  // Zero when the profile has no button table, which leaves "None" as the only choice and keeps
  // the loop below from touching a null pointer.
  const int buttons = prof && prof->pad_buttons ? prof->button_count : 0;
  for (int k = 0; k < 3; ++k) {
    // All three combos use the label "##mbtn", so the row number is what keeps their identities
    // apart. The inner PushID does the same for pad buttons that share a name.
    ImGui::PushID(k);
    row_label(th, kMouseRows[k]);
    const int value = m->settings.mouse_bind[k];
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##mbtn", mouse_bind_name(m, value))) {
      if (ImGui::Selectable(text("None"), value < 0)) launcher_model_set_mouse_bind(m, k, -1);
      for (int j = 0; j < buttons; ++j) {
        ImGui::PushID(j);
        if (ImGui::Selectable(prof->pad_buttons[j].name, value == j)) launcher_model_set_mouse_bind(m, k, j);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
  end_section();
}

void draw_zapper_section(LauncherModel* m, const LauncherTheme& th) {
  begin_section("cfg_zapper");
  ImGui::TextColored(theme_vec4(th.accent), "%s", text("ZAPPER (LIGHT GUN)"));
  ImGui::Spacing();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", text("The mouse is the Zapper: move to aim, left-click to fire."));
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  bool mouse = m->zapper_mouse != 0;
  if (ImGui::Checkbox(text("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
  bool crosshair = m->zapper_crosshair != 0;
  if (ImGui::Checkbox(text("Show crosshair (hides the OS cursor)"), &crosshair))
    launcher_model_toggle_zapper_crosshair(m);
  end_section();
}

// Scancode 0 is SDL's unknown key, so only codes from 1 are looked up. SDL returns an empty string
// for a code without a name, and that also becomes "(unbound)".
void assist_key_text(int32_t code, char* out, size_t size) {
  const char* name = code >= 1 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
  std::snprintf(out, size, "%s", name && *name ? name : text("(unbound)"));
}

void draw_assist_section(LauncherModel* m, const LauncherTheme& th) {
  begin_section("cfg_assist_binds");
  const bool tools = m->assist_tools_offered != 0;
  ImGui::TextColored(theme_vec4(th.highlight), "%s", text(tools ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s",
                     text(tools ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  // A capture counts here only if it was started for a shortcut. Within the table, capture_index
  // picks the row and capture_from_pad the column that shows the prompt.
  const bool listening = m->capturing && m->assist_capture;
  if (ImGui::BeginTable("controller_assist_binds", 3, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(text("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    // At most 8 rows are drawn whatever the count says: with 10 shortcuts, rows 0 to 7 appear.
    for (int i = 0; i < m->assist_count && i < 8; ++i) {
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(m->assist_labels[i] ? m->assist_labels[i] : "");
      ImGui::TableNextColumn();
      char label[96];
      if (listening && !m->capture_from_pad && m->capture_index == i)
        std::snprintf(label, sizeof label, "%s", text("[ key... ]"));
      else
        assist_key_text(m->settings.assist_key[i], label, sizeof label);
      // The part from "##" on is not displayed but counts towards the identity, so the row's two
      // buttons stay distinct even when both show the same text. The size passed is the room left:
      // after 20 characters, 96 - 20 - 1 = 75.
      std::strncat(label, "##akey", sizeof label - std::strlen(label) - 1);
      if (ImGui::Button(label, ImVec2(-1.0f, 0.0f))) launcher_model_begin_assist_capture(m, i, 0);
      ImGui::TableNextColumn();
      if (listening && m->capture_from_pad && m->capture_index == i)
        std::snprintf(label, sizeof label, "%s", text("[ button... ]"));
      else
        settings_pad_label(m->settings.assist_pad[i], label, 64);
      std::strncat(label, "##apad", sizeof label - std::strlen(label) - 1);
      if (ImGui::Button(label, ImVec2(-1.0f, 0.0f))) launcher_model_begin_assist_capture(m, i, 1);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (listening) ImGui::TextColored(theme_vec4(th.warn), "%s", text("Listening... (Esc cancels)"));
  end_section();
}

}  // namespace

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  // The player indexes fixed arrays below, so it is held to 0..7: -1 becomes 0 and 9 becomes 7.
  const int p = m->selected_player < 0 ? 0 : m->selected_player > 7 ? 7 : m->selected_player;
  // Runs before the source section, which copies the pad name into the rename buffer. Once a name
  // is present the call is skipped.
  if (is_psx(m) && pad_with_guid(m, p) && !m->pad_name[p][0]) launcher_binds_hydrate_psx_pad_names(m);
  draw_source_section(m, th, p);
  // Only the first tpak_count players have a tile: with a count of 2, players 0 and 1.
  if (p < m->tpak_count) {
    begin_section("cfg_tpak");
    draw_tpak_tile(m, th, p);
    end_section();
  }
  if (m->mouse_offered && m->settings.source[p] == LAUNCHER_SOURCE_KEYBOARD) draw_mouse_section(m, th);
  if (p == 0 && m->gyro_offered) {
    begin_section("cfg_motion");
    draw_config_motion(m, th);
    end_section();
  }
  if (p == 0 && camera_feature_index(m->mod_provider) >= 0) {
    begin_section("cfg_camera");
    draw_config_camera(m, th);
    end_section();
  }
  begin_section("cfg_binds");
  draw_binding_tables(m, th);
  end_section();
  if (m->zapper_offered) draw_zapper_section(m, th);
  // The labels pointer is tested here because the section indexes it without checking it again.
  if (m->assist_offered && m->assist_count > 0 && m->assist_labels) draw_assist_section(m, th);
}

// The view takes the theme by reference, so a null pointer has to be stopped before it is
// dereferenced.
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th) {
  if (m && th) draw_controller_config_view(m, *th);
}
