// The audio panel, redrawn every frame from the model; clicks go through the
// model's operations.
#include "launcher/launcher_imgui_audio_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_display.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_platform_sdl2.h"

namespace {

// Draws the translated text, then puts the cursor `column` pixels from where the text began,
// however wide it is, so the controls of successive rows line up. SameLine takes an x position
// within the window, hence the addition of x0.
void label(const char* text, const LauncherTheme& th, float column) {
  const float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", launcher_i18n_text(text));
  ImGui::SameLine(x0 + column);
}

void draw_device_combo(LauncherModel* m) {
  const char* system_default = launcher_i18n_text("(system default)");
  ImGui::SetNextItemWidth(-1.0f);
  if (!ImGui::BeginCombo("##audiodev", launcher_i18n_text(launcher_model_audio_device_label(m)))) return;
  // The empty stored name stands for the default device, and choosing it passes null instead of a
  // name.
  if (ImGui::Selectable(system_default, m->settings.audio_device[0] == '\0'))
    launcher_model_set_audio_device(m, nullptr);
  // The match is on the exact name, so a stored device missing from the list leaves no entry
  // highlighted.
  for (const char* name : audio_device_items(m))
    if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
      launcher_model_set_audio_device(m, name);
  ImGui::EndCombo();
}

void draw_msu1_line(LauncherModel* m, const LauncherTheme& th) {
  // ImGui flips this local copy; the setting itself changes only through the toggle call.
  bool on = m->settings.msu1_enabled != 0;
  if (ImGui::Checkbox(launcher_i18n_text("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
  ImGui::SameLine(0.0f, 14.0f);
  const char* dir = m->settings.msu1_dir;
  char shown[192];
  // The path gets what is left of the line after the 78-pixel button and a gap, but at least 50
  // pixels. With 300 pixels available and a gap of 8 it gets 214; with 100 available, 14 is raised
  // to 50.
  elide_left(dir[0] ? dir : "(not set)", std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - th.space_sm),
             shown, sizeof shown);
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", shown);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78.0f);
  ImGui::PushID("msu1");
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30))) {
    char picked[512];
    // A false result leaves the stored folder as it was.
    if (launcher_pick_folder("Select MSU-1 music folder", picked, sizeof picked))
      launcher_model_set_msu1_dir(m, picked);
  }
  ImGui::PopID();
}

}  // namespace

bool audio_sample_rate_shown(const LauncherModel* m) { return !m->profile || m->profile->audio_panel == 0; }

// The pointers are borrowed from the model's name array, so the list must not outlive those names;
// the combo builds it anew on each frame it is open.
std::vector<const char*> audio_device_items(const LauncherModel* m) {
  std::vector<const char*> out;
  if (!m->audio_device_names) return out;
  for (int i = 0; i < m->audio_device_count; ++i) {
    const char* name = m->audio_device_names[i];
    if (name && *name) out.push_back(name);
  }
  return out;
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& th) {
  eyebrow_tracked(launcher_i18n_text("AUDIO"));
  float widest = ImGui::CalcTextSize("Sample rate").x;
  if (m->spu_hq_offered) widest = std::max(widest, ImGui::CalcTextSize("High-quality SPU").x);
  // The control column starts 18 pixels past the widest text measured: 90 pixels gives 108.
  const float column = 18.0f + widest;
  if (audio_sample_rate_shown(m)) {
    label("Sample rate", th, column);
    if (ImGui::Button(launcher_model_freq_label(m), ImVec2(120, 30))) launcher_model_cycle_freq(m);
  }
  label("Volume", th, column);
  // The stepper reports a change through delta; zero means the volume was not touched and the
  // model is not called.
  int delta = 0;
  stepper("vol", m->settings.volume, "%", &delta);
  if (delta) launcher_model_volume_delta(m, delta);
  if (m->audio_device_count > 0 && m->audio_device_names) {
    label("Output device", th, column);
    draw_device_combo(m);
  }
  if (m->spu_hq_offered) {
    label("High-quality SPU", th, column);
    bool hq = m->settings.spu_hq != 0;
    if (ImGui::Checkbox("##spuhq", &hq)) launcher_model_toggle_spu_hq(m);
  }
  if (m->msu1_offered) draw_msu1_line(m, th);
  if (m->language_count >= 1) {
    ImGui::Dummy(ImVec2(0, 6));
    eyebrow_tracked(launcher_i18n_text("LOCALIZATION"));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec4(th.text_dim), "%s", launcher_i18n_text("Language"));
    ImGui::SameLine(0.0f, th.space_md);
    if (ImGui::Button(launcher_i18n_text(launcher_model_language_label(m)), ImVec2(140, 30)))
      launcher_model_cycle_language(m);
  }
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* th) {
  // With any of these rows on offer the child grows to fit its contents. Otherwise it fills the
  // remaining space and has scrolling turned off.
  if (m->spu_hq_offered || m->language_count > 0 || m->audio_device_count > 0) {
    compat_begin_child_auto_y("audio", 0.0f, true);
    draw_audio_controls(m, *th);
    compat_end_child_auto_y();
    return;
  }
  ImGui::BeginChild("audio", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  draw_audio_controls(m, *th);
  // EndChild must follow BeginChild whatever BeginChild returned.
  ImGui::EndChild();
}
