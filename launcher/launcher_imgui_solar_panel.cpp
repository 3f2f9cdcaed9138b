// The solar sensor panel; its two text fields keep an edit buffer while the
// user edits them, everything else is read from the model every frame.
#include "launcher/launcher_imgui_solar_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_measured_child.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/lm_common.h"

namespace {

// Draws the solar sensor panel: a live or fixed light source, then the controls that belong to the
// chosen one. panel_solar_draw adds the frame around draw_solar_controls, which can also be called
// alone. Changes go out through the model's setters and are read back from its settings. The
// exception is the text being typed, which sits in file-level buffers from Edit until Save, Enter
// or Cancel.
constexpr float kSourceButtonW = 96.0f;
constexpr float kEditButtonW = 78.0f;
constexpr float kButtonH = 28.0f;
constexpr float kSliderW = 200.0f;

// The buffers and flags outlive a frame because ImGui widgets don't keep the text for the caller.
// There is one set for the program, so two copies of the panel would share an edit.
char s_zip_buf[16];
bool s_zip_editing = false;
char s_cc_buf[8];
bool s_cc_editing = false;

const char* text(const char* key) { return launcher_i18n_text(key); }

void row_label(const LauncherTheme& th, const char* label) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", text(label));
}

// Places the next item so that it ends at the content region's right edge.
void right_align(float width) {
  // With the right edge at 500 and a width of 200 the item starts at 300. The max stops a narrow
  // panel from pushing it left of the cursor. The width passed has to match what is drawn next.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
}

void tooltip(const char* s) {
  // Refers to the item drawn last, so it must directly follow its widget.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text(s));
}

// One editable text row: the field with Save and Cancel while editing, else
// the stored value (or its placeholder) with Edit.
struct TextRow {
  const char* label;
  const char* field_id;
  char* buf;
  // The full capacity of buf, including the terminator.
  int buf_size;
  bool* editing;
  float min_width;
  // The three button ids need a suffix after "##" when another row uses the same words, as the
  // country row does, or ImGui would treat the buttons as one.
  const char* save_id;
  const char* cancel_id;
  const char* edit_id;
  // Read without a null test; an empty string selects the dimmed placeholder.
  const char* stored;
  const char* empty_text;
  void (*store)(LauncherModel*, const char*);
};

void draw_text_row(LauncherModel* m, const LauncherTheme& th, const TextRow& row) {
  row_label(th, row.label);
  ImGui::SameLine(0.0f, th.space_md);
  if (*row.editing) {
    // The field takes what is left after two buttons and two gaps: with 400 available and a gap of
    // 8 that is 400 - 156 - 16 = 228. Below the row's minimum it stops shrinking.
    const float width =
        std::max(row.min_width, ImGui::GetContentRegionAvail().x - 2.0f * kEditButtonW - 2.0f * th.space_sm);
    ImGui::SetNextItemWidth(width);
    const bool entered = ImGui::InputText(row.field_id, row.buf, static_cast<size_t>(row.buf_size),
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0.0f, th.space_sm);
    // Drawn into a variable before the test. Placed inside the || below, it would be skipped on
    // the frame when Enter is pressed.
    const bool save = ImGui::Button(text(row.save_id), ImVec2(kEditButtonW, kButtonH));
    if (entered || save) {
      row.store(m, row.buf);
      *row.editing = false;
    }
    ImGui::SameLine(0.0f, th.space_sm);
    // Leaving edit mode is enough to cancel: the model wasn't touched, and the next Edit
    // overwrites the buffer.
    if (ImGui::Button(text(row.cancel_id), ImVec2(kEditButtonW, kButtonH))) *row.editing = false;
    return;
  }
  if (row.stored[0])
    ImGui::TextColored(theme_vec4(th.text), "%s", row.stored);
  else
    ImGui::TextColored(theme_vec4(th.text_dim), "%s", text(row.empty_text));
  right_align(kEditButtonW);
  if (ImGui::Button(text(row.edit_id), ImVec2(kEditButtonW, kButtonH))) {
    // Each edit starts from the stored value. Longer values are cut to fit, at 15 bytes for the
    // postal code and 7 for the country.
    std::snprintf(row.buf, static_cast<size_t>(row.buf_size), "%s", row.stored);
    *row.editing = true;
  }
}

void draw_live_rows(LauncherModel* m, const LauncherTheme& th) {
  const CorvaneLauncherCSettings& s = m->settings;
  draw_text_row(m, th,
                {"Postal code", "##solarzip", s_zip_buf, static_cast<int>(sizeof s_zip_buf), &s_zip_editing, 80.0f,
                 "Save", "Cancel", "Edit", s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)",
                 launcher_model_set_solar_zip});
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  draw_text_row(m, th,
                {"Country", "##solarcc", s_cc_buf, static_cast<int>(sizeof s_cc_buf), &s_cc_editing, 60.0f,
                 "Save##cc", "Cancel##cc", "Edit##cc", s.solar_country, "us", launcher_model_set_solar_country});
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  row_label(th, "Full sun");
  right_align(kSliderW);
  ImGui::SetNextItemWidth(kSliderW);
  int full_sun = solar_full_sun_shown(m);
  if (ImGui::SliderInt("##solarfullsun", &full_sun, 300, 1200, "%d W/m\xC2\xB2"))
    launcher_model_set_solar_full_sun(m, full_sun);
  tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

}  // namespace

int solar_full_sun_shown(const LauncherModel* m) {
  // A null model or a value of zero or less reads as 900, which lies inside the slider's range of
  // 300 to 1200.
  return m && m->settings.solar_full_sun > 0 ? m->settings.solar_full_sun : 900;
}

void draw_solar_controls(LauncherModel* m, const LauncherTheme& th) {
  eyebrow_tracked(text("SOLAR SENSOR"));
  // Source 0 is live and other values are treated as fixed. It is read once, so the check mark and
  // the controls below agree for the whole frame even if a button is pressed.
  const bool live = m->settings.solar_source == 0;
  row_label(th, "Light source");
  right_align(2.0f * kSourceButtonW + th.space_sm);
  char label[48];
  std::snprintf(label, sizeof label, "%s%s##solarlive", text("Live"), live ? " \xE2\x9C\x93" : "");
  if (ImGui::Button(label, ImVec2(kSourceButtonW, kButtonH))) launcher_model_set_solar_source(m, 0);
  tooltip("Read the current sunlight where you are.");
  ImGui::SameLine(0.0f, th.space_sm);
  std::snprintf(label, sizeof label, "%s%s##solarfixed", text("Fixed"), live ? "" : " \xE2\x9C\x93");
  if (ImGui::Button(label, ImVec2(kSourceButtonW, kButtonH))) launcher_model_set_solar_source(m, 1);
  tooltip("Hold a chosen level. Makes no network request.");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (!live) {
    row_label(th, "Level");
    right_align(kSliderW);
    ImGui::SetNextItemWidth(kSliderW);
    int step = m->settings.solar_manual_step;
    if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
    // The location fields and the full-sun slider matter only to the live source. An edit left
    // open keeps its buffer and flag, so it is still open when the user returns to live.
    return;
  }
  draw_live_rows(m, th);
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  begin_measured_child("solar", 0.0f, true);
  draw_solar_controls(m, *th);
  // Closes the child begun above. The early return for a fixed level is inside
  // draw_solar_controls, so this call is reached in both modes.
  compat_end_child_auto_y();
}
