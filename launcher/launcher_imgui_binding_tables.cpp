// The binding tables, redrawn every frame from the model's display texts;
// a button only starts a capture, which the frame loop completes.
#include "launcher/launcher_imgui_binding_tables.h"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/bind_save_report.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui_events.h"
#include "launcher/launcher_binds_psx_pads.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model_players.h"
#include "launcher/launcher_platform_sdl2.h"

namespace {

// 3 columns of kPsxRows inputs; psx_grid and psx_table_input both rely on 24 = 3 x 8.
constexpr int kPsxInputs = 24;
constexpr int kPsxRows = 8;
constexpr float kPsxButtonW = 140.0f;
constexpr float kSaveButtonW = 120.0f;
constexpr double kSavedShownFor = 2.5;
constexpr const char* kMapAllSuffix = " \xE2\x80\x94 Map All";

// UI-clock times until which "Input Profile Saved!" shows.
double s_profile_saved_until = 0.0;
// Kept apart from the gamepad table's time, so that saving one table does not announce a save in
// the other.
double s_kb_profile_saved_until = 0.0;

// Clamped because the result indexes the per-player arrays. It counts from 0, while the
// launcher_binds functions called here take a player number from 1, hence the p + 1 in the
// callers.
int player_of(const LauncherModel* m) { return std::clamp(m->selected_player, 0, 7); }

bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// Falls back to "?" for a missing profile or an index outside its buttons, so callers may pass the
// -1 of psx_table_input or a stale capture index.
const char* input_name(const LauncherModel* m, int input) {
  if (!m->profile || !m->profile->pad_buttons || input < 0 || input >= m->profile->button_count) return "?";
  return m->profile->pad_buttons[input].name;
}

const char* or_unbound(const char* text) { return text[0] ? text : launcher_i18n_text("(unbound)"); }

// A player-table capture (not an assist shortcut's) of this kind.
bool key_capture(const LauncherModel* m) { return m->capturing && !m->capture_from_pad && !m->assist_capture; }
bool pad_capture(const LauncherModel* m) { return m->capturing && m->capture_from_pad && !m->assist_capture; }

const char* map_all_suffix(const LauncherModel* m) { return m->map_all_active ? kMapAllSuffix : ""; }

// A binding's button in its own identifier scope (a key name may end in '#',
// so the caption is not joined to an identifier suffix); on the accent colour
// while it is the one capturing.
bool bind_button(const char* caption, const char* id, float width, bool capturing, const LauncherTheme& th) {
  // The id scope must be unique only within the caller's own scope: the tables push the input's
  // index first, so each cell can use the same "key" or "pad".
  ImGui::PushID(id);
  if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, theme_vec4(th.accent));
  const bool pressed = ImGui::Button(caption, ImVec2(width, 0.0f));
  if (capturing) {
    ImGui::PopStyleColor();
    // These read the last submitted item, so nothing else may be drawn between the button and
    // here.
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    launcher_imgui_set_capture_target(a.x, a.y, b.x, b.y);
  }
  ImGui::PopID();
  return pressed;
}

// A pad capture started while the player's pad is held waits until the pad
// is at rest, so the held button is not taken as the binding.
void wait_for_release_if_held(LauncherModel* m) {
  const int32_t instance = m->pad_instance[player_of(m)];
  // Call this after the capture has begun, since it does nothing unless m->capturing is set. It
  // only ever sets the flag, and a player without a pad has nothing to wait for.
  if (m->capturing && instance != kLauncherNoPad && !launcher_input_gamepad_at_rest(instance)) m->capture_wait_release = 1;
}

// Called before a capture for a single input starts, so that clicking one cell ends a running Map
// All and drops its suffix from the prompt.
void stop_map_all(LauncherModel* m) {
  m->map_all_active = 0;
  m->map_all_from_pad = 0;
}

// The input's name in the dim colour, then the cursor `column` pixels from
// where the name starts (on the same line).
void label_then_column(const char* name, float column, const LauncherTheme& th) {
  const float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", name);
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::SetCursorPosX(x0 + column);
}

// The widest input name plus 20 pixels, but at least 90: a widest name of 60 gives 90, one of 100
// gives 120.
float psx_label_width(const LauncherModel* m) {
  float widest = 0.0f;
  for (int i = 0; i < kPsxInputs; ++i) widest = std::max(widest, ImGui::CalcTextSize(input_name(m, i)).x);
  return std::max(90.0f, widest + 20.0f);
}

// The 8 x 3 grid read column by column through the map-all order; cell
// draws one input's button.
template <typename Cell>
void psx_grid(const LauncherModel* m, const char* id, const LauncherTheme& th, Cell cell) {
  const float e = psx_label_width(m);
  // When the table is not visible the cells are skipped too, and EndTable must not be called.
  if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) return;
  // Label, button and a 16-pixel gap: a label width of 120 makes each column 276 pixels wide.
  for (int c = 0; c < 3; ++c)
    ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, e + kPsxButtonW + 16.0f);
  for (int r = 0; r < kPsxRows; ++r) {
    for (int c = 0; c < 3; ++c) {
      ImGui::TableNextColumn();
      // ImGui fills the table row by row while the order runs down the columns, so the first row
      // shows positions 0, 8 and 16 of the order.
      const int input = psx_table_input(c, r);
      ImGui::PushID(input);
      label_then_column(input_name(m, input), e, th);
      cell(input);
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

// "Save Profile", ending at the right edge of the window's content region.
bool save_profile_button() {
  const char* label = launcher_i18n_text("Save Profile");
  // Wider than 120 only when the font would cut the caption.
  const float w = std::max(kSaveButtonW, ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - w);
  return ImGui::Button(label, ImVec2(w, 0.0f));
}

// A save at 10.0 seconds shows the line until 12.5. The initial 0.0 has already passed, so nothing
// shows before the first save.
void saved_line(double until, const LauncherTheme& th) {
  if (ImGui::GetTime() < until)
    ImGui::TextColored(theme_vec4(th.highlight), "%s", launcher_i18n_text("Input Profile Saved!"));
}

// Each cell shows the stored pad input name, or a prompt while that input is being captured.
// Clicks only start captures or call the binding functions, and the prompt below the buttons
// follows the capture state in the model.
void draw_psx_gamepad_table(LauncherModel* m, const LauncherTheme& th) {
  const int p = player_of(m);
  ImGui::TextColored(theme_vec4(th.highlight), "GAMEPAD BINDINGS - PLAYER %d", p + 1);
  ImGui::Spacing();
  psx_grid(m, "psx_pad_binds", th, [&](int input) {
    const bool capturing = pad_capture(m) && m->capture_index == input;
    const char* caption = !capturing                ? or_unbound(m->pad_input_name[p][input])
                          : m->capture_wait_release ? launcher_i18n_text("[ release button... ]")
                                                    : launcher_i18n_text("[ press a button... ]");
    if (bind_button(caption, "pad", kPsxButtonW, capturing, th)) {
      stop_map_all(m);
      // Cleared first because wait_for_release_if_held never clears it; a 1 left by an earlier
      // capture would otherwise carry over into this one.
      m->capture_wait_release = 0;
      launcher_model_begin_pad_capture(m, input);
      wait_for_release_if_held(m);
    }
  });
  ImGui::Spacing();
  if (ImGui::Button(launcher_i18n_text("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    wait_for_release_if_held(m);
  }
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Reset to Defaults")))
    launcher_binds_reset_player(m, static_cast<unsigned>(p + 1));
  if (save_profile_button()) {
    launcher_binds_save_psx_gamepad(m, static_cast<unsigned>(p + 1));
    s_profile_saved_until = ImGui::GetTime() + kSavedShownFor;
  }
  // Tested anew after the cells and buttons, so a capture begun by a click above gets its prompt
  // in the same frame.
  if (pad_capture(m)) {
    const ImVec4 warn = theme_vec4(th.warn);
    if (m->capture_wait_release)
      ImGui::TextColored(warn, "%s%s", launcher_i18n_text("Release Button (Esc cancels)"), map_all_suffix(m));
    else
      ImGui::TextColored(warn, "Map an input to %s (Esc cancels)%s",
                         m->capture_index < kPsxInputs ? input_name(m, m->capture_index) : "?", map_all_suffix(m));
  }
  saved_line(s_profile_saved_until, th);
}

// Both an empty text and the literal, untranslated "(unbound)" count as having no alternate.
bool has_alternate(const char* alt) { return alt[0] && std::strcmp(alt, "(unbound)") != 0; }

// Works like the gamepad table, but each cell holds two bindings: a left click captures slot 0,
// the main key, and a right click slot 1, the alternate. The button shows only the main key; the
// alternate appears as a corner dot and in the tooltip.
void draw_psx_keyboard_table(LauncherModel* m, const LauncherTheme& th) {
  const int p = player_of(m);
  ImGui::TextColored(theme_vec4(th.highlight), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  ImGui::SameLine();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", launcher_i18n_text("  (right-click a bind for an alternate)"));
  ImGui::Spacing();
  psx_grid(m, "psx_key_binds", th, [&](int input) {
    const bool capturing = key_capture(m) && m->capture_index == input;
    const char* caption = !capturing               ? or_unbound(m->key_name[p][input])
                          : m->capture_slot == 1   ? launcher_i18n_text("[ press an alt... ]")
                                                   : launcher_i18n_text("[ press a key... ]");
    if (bind_button(caption, "key", kPsxButtonW, capturing, th)) {
      stop_map_all(m);
      launcher_model_begin_capture_slot(m, input, 0);
    }
    const char* alt = m->key_alt_name[p][input];
    // ImGui::Button reacts to the left button only, so the right click is detected here. The hover
    // test refers to the button just drawn, so no other item may be submitted between them.
    if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
      stop_map_all(m);
      launcher_model_begin_capture_slot(m, input, 1);
    }
    if (has_alternate(alt) && !capturing) {
      // 6 pixels in from the top right corner: a button whose right edge is at 300 and top at 50
      // gets its dot at (294, 56). It goes straight to the draw list, so the button remains the
      // last item for the tooltip test below.
      const ImVec2 corner(ImGui::GetItemRectMax().x - 6.0f, ImGui::GetItemRectMin().y + 6.0f);
      ImGui::GetWindowDrawList()->AddCircleFilled(corner, 2.5f, theme_u32(th.highlight));
    }
    if (ImGui::IsItemHovered()) {
      if (has_alternate(alt))
        ImGui::SetTooltip("Alternate: %s\nRight-click to rebind it (key or mouse button)", alt);
      else
        ImGui::SetTooltip("%s", launcher_i18n_text("No alternate bound\nRight-click to set one (key or mouse button)"));
    }
  });
  ImGui::Spacing();
  if (ImGui::Button(launcher_i18n_text("Map All Bindings"))) launcher_model_begin_map_all(m);
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Reset to Defaults")))
    launcher_binds_reset_player(m, static_cast<unsigned>(p + 1));
  if (save_profile_button()) {
    launcher_binds_save_psx_keyboard(m, static_cast<unsigned>(p + 1));
    s_kb_profile_saved_until = ImGui::GetTime() + kSavedShownFor;
  }
  if (key_capture(m)) {
    const char* what = m->capture_slot == 1 ? "an alternate key / mouse button" : "a key";
    ImGui::TextColored(theme_vec4(th.warn), "Map %s to %s (Esc cancels)%s", what,
                       m->capture_index < kPsxInputs ? input_name(m, m->capture_index) : "?", map_all_suffix(m));
  }
  saved_line(s_kb_profile_saved_until, th);
}

const char* scancode_text(int32_t code) {
  // SDL's unknown scancode is 0, and SDL returns an empty name for a scancode without one; both
  // cases read as unbound.
  if (code < 1) return launcher_i18n_text("(unbound)");
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
  return name && *name ? name : launcher_i18n_text("(unbound)");
}

// Draws the table for profiles other than "psx" in one of three forms chosen by
// generic_bind_shape: one key button per input, a key and a pad button side by side, or several
// slots per input. The shape is computed first because the heading, button widths and reset call
// also depend on it.
void draw_generic_table(LauncherModel* m, const LauncherTheme& th) {
  const int p = player_of(m);
  const GenericBindShape shape = generic_bind_shape(m, ImGui::GetContentRegionAvail().x);
  if (shape.slots >= 2) launcher_binds_refresh(m);
  const unsigned player = static_cast<unsigned>(p + 1);
  const ImVec4 highlight = theme_vec4(th.highlight);
  if (shape.pad_column)
    ImGui::TextColored(highlight, "INPUT BINDINGS - PLAYER %d", p + 1);
  else if (launcher_binds_wants_pad_capture(m, player))
    ImGui::TextColored(highlight, "%s", "CONTROLLER BINDINGS");
  else
    ImGui::TextColored(highlight, "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  ImGui::Spacing();
  const bool wide = shape.pad_column || shape.slots >= 2;
  // Two 118-pixel buttons and the 6-pixel gap between them fit the wide column; a lone 160-pixel
  // button fits in the 170 that the narrow column leaves beside the label.
  const float key_w = wide ? 118.0f : 160.0f;
  if (ImGui::BeginTable("binds", shape.columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < shape.columns; ++c)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, shape.column_width);
    for (int i = 0; i < shape.count; ++i) {
      ImGui::TableNextColumn();
      ImGui::PushID(i);
      label_then_column(input_name(m, i), shape.label_width, th);
      const bool key_here = key_capture(m) && m->capture_index == i;
      if (shape.slots < 2) {
        // With model_rows the captions come from the codes in the settings; otherwise they come
        // from the model's prepared display names.
        const char* caption = key_here         ? launcher_i18n_text("[ press a key... ]")
                              : shape.model_rows ? scancode_text(m->settings.key_codes[p][i])
                                                 : m->key_name[p][i];
        if (bind_button(caption, "key", key_w, key_here, th)) launcher_model_begin_capture(m, i);
        if (shape.pad_column) {
          ImGui::SameLine(0.0f, 6.0f);
          ImGui::PushID("pad");
          const bool pad_here = pad_capture(m) && m->capture_index == i;
          char pad_text[48];
          if (shape.model_rows)
            settings_pad_label(m->settings.pad_codes[p][i], pad_text, sizeof pad_text);
          else
            std::snprintf(pad_text, sizeof pad_text, "%s", or_unbound(m->pad_input_name[p][i]));
          // May point into pad_text, which lasts only for this row.
          const char* caption_pad = pad_here ? launcher_i18n_text("[ press a button... ]") : pad_text;
          if (bind_button(caption_pad, "pad", 118.0f, pad_here, th)) launcher_model_begin_pad_capture(m, i);
          ImGui::PopID();
        }
      } else {
        for (int j = 0; j < shape.slots; ++j) {
          if (j > 0) ImGui::SameLine(0.0f, 6.0f);
          ImGui::PushID(j);
          // Unlike key_capture, this ignores capture_from_pad, so the slot lights up whichever
          // device is being listened to.
          const bool here = m->capturing && !m->assist_capture && m->capture_index == i && m->capture_slot == j;
          const char* caption = here ? (launcher_binds_wants_pad_capture(m, player)
                                            ? launcher_i18n_text("[ press a key / pad... ]")
                                            : launcher_i18n_text("[ press a key... ]"))
                                : j == 0 ? m->key_name[p][i]
                                         : m->key_alt_name[p][i];
          if (bind_button(caption, "slot", key_w, here, th)) launcher_model_begin_capture_slot(m, i, j);
          ImGui::PopID();
        }
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (ImGui::Button(launcher_i18n_text("Reset to Defaults"))) {
    // The bindings are reset where the captions came from: the settings by index from 0, or the
    // launcher_binds side by player number from 1.
    if (shape.model_rows)
      launcher_model_reset_player_bindings(m, p);
    else
      launcher_binds_reset_player(m, player);
  }
  // Only m->capturing is tested, so this line also shows while an assist shortcut is being
  // captured.
  if (m->capturing) ImGui::TextColored(theme_vec4(th.warn), "%s", launcher_i18n_text("Listening... (Esc cancels)"));
}

}  // namespace

// Maps a grid cell to an input, counting down each column: column 1, row 2 reads entry 1 * 8 + 2 =
// 10. Cells outside the 3 x 8 grid give -1, which input_name shows as "?".
int psx_table_input(int column, int row) {
  if (column < 0 || column > 2 || row < 0 || row >= kPsxRows) return -1;
  return kPsxGamepadBindOrder[column * kPsxRows + row];
}

GenericBindShape generic_bind_shape(const LauncherModel* m, float avail_width) {
  GenericBindShape s{};
  s.model_rows = m->assist_offered != 0;
  const int key_slots = m->profile ? m->profile->key_slots : 1;
  // Rows kept in the settings have one key slot whatever the profile says, since their second
  // button is the pad column. A missing profile or a key_slots below 2 also means one slot.
  s.slots = s.model_rows || key_slots < 2 ? 1 : key_slots;
  s.pad_column = s.model_rows;  // no profile row asks for a pad column of its own
  s.count = launcher_model_active_button_count(m, player_of(m));
  float widest = 0.0f;
  for (int i = 0; i < s.count; ++i) widest = std::max(widest, ImGui::CalcTextSize(input_name(m, i)).x);
  s.label_width = std::max(70.0f, widest + 20.0f);
  const bool wide = s.pad_column || s.slots >= 2;
  // With a label width of 100, a wide column takes 100 + 118 + 6 + 118 + 16 = 358 pixels and a
  // narrow one 270.
  s.column_width = wide ? s.label_width + 118.0f + 6.0f + 118.0f + 16.0f : s.label_width + 170.0f;
  // The division is rounded down: 800 pixels hold 2 columns of 358. A width too small for one
  // column still gives 1, and 4 is the most.
  s.columns = std::clamp(static_cast<int>(avail_width / s.column_width), 1, 4);
  return s;
}

// Unlike saved_line this has no time limit: the text shows for as long as the message is not
// empty.
void draw_bind_save_message(const LauncherTheme& th) {
  const std::string& message = launcher_bind_save_message();
  if (!message.empty()) ImGui::TextColored(theme_vec4(th.warn), "%s", message.c_str());
}

void draw_binding_tables(LauncherModel* m, const LauncherTheme& th) {
  const int p = player_of(m);
  // The gamepad table needs both a gamepad source and a stored pad GUID for the player. A gamepad
  // source without a GUID falls through to the keyboard table.
  if (!is_psx(m))
    draw_generic_table(m, th);
  else if (m->settings.source[p] == LAUNCHER_SOURCE_GAMEPAD && m->settings.pad_guid[p][0])
    draw_psx_gamepad_table(m, th);
  else
    draw_psx_keyboard_table(m, th);
  draw_bind_save_message(th);
}
