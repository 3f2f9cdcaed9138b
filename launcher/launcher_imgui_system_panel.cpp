// The system panel and the setup progress modal, redrawn every frame from the
// model; neither keeps state of its own.
#include "launcher/launcher_imgui_system_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_picker.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_jobs.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_platform_sdl2.h"

namespace {

// Draws the BIOS choice and the profile-guided rebuild controls, plus the modal that follows a
// running job. draw_system_controls lays out the BIOS row, then buttons that depend on the
// profile, then the BIOS problem text; panel_system_draw puts the same body in an auto-height
// child. Clicks write nothing into the model here: they go out as requests to the picker or the
// launcher_model functions, and later frames draw whatever the model then holds. The small text
// functions pick strings and values from the model, while the draw functions choose colour and
// position.
const char* const kBiosPatterns[] = {"*.bin", "*.rom"};
const float kBrowseWidth = 96.0f;
const float kRowHeight = 34.0f;

// A missing profile or id matches nothing, so callers then take their generic branch.
bool profile_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// A tooltip that also shows while the item is disabled.
void tooltip_always(const char* text) {
  // This tests the item submitted last, so the call has to come right after the button it
  // explains. The text goes through "%s" so that a percent sign in it is not read as a format.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void request_bios_picker(LauncherModel* m) {
  const char* title = profile_is(m, "gba") ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file";
  // The 2 is the length of kBiosPatterns; a pattern added there needs this count raised too.
  request_file_picker(m, kPickBios, title, kBiosPatterns, 2, "BIOS image (.bin .rom)", false);
}

void draw_bios_row(LauncherModel* m, const LauncherTheme& th) {
  const bool gba = profile_is(m, "gba");
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", launcher_i18n_text("BIOS"));
  ImGui::SameLine(0.0f, th.space_md);
  // What is left after the Browse button and one gap: 400 pixels available with a gap of 8 gives
  // 400 - 96 - 8 = 296. The floor of 50 keeps the width positive in a very narrow panel.
  const float width = std::max(50.0f, ImGui::GetContentRegionAvail().x - kBrowseWidth - th.space_sm);
  char shown[192];
  const bool set = m->settings.bios_path[0] != '\0';
  const char* value = system_bios_value(m);
  // A chosen path must never go through translation, so only the GBA placeholder is looked up.
  // Eliding from the left keeps the file name, the telling end of a path, in view.
  elide_left(gba && !set ? launcher_i18n_text(value) : value, width, shown, sizeof shown);
  ImGui::TextColored(theme_vec4(set ? th.text : th.text_dim), "%s", shown);
  // An offset from the window's right edge keeps the button in one place whatever the length of
  // the value.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - kBrowseWidth);
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(kBrowseWidth, kRowHeight))) request_bios_picker(m);
}

// A BIOS that cannot be used says why, in the BIOS check's own words, under
// the panel's buttons.
void draw_bios_problem(const LauncherModel* m, const LauncherTheme& th) {
  // Stays silent when this profile has no BIOS to choose, when the BIOS passed, or when the check
  // left no text.
  if (!m->bios_selectable || m->bios_ok || !m->bios_status[0]) return;
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(theme_vec4(th.warn), "%s", m->bios_status);
  ImGui::PopTextWrapPos();
}

void draw_pgo_block(LauncherModel* m, const LauncherTheme& th) {
  ImGui::Dummy(ImVec2(0, 14));
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_dim));
  ImGui::TextWrapped(
      "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for rollback netplay "
      "\xE2\x80\x94 each peer may optimize independently.");
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 8));
  // Read once, so the disabled state and the tooltip agree within the frame.
  const char* blocker = system_pgo_blocker(m);
  ImGui::BeginDisabled(blocker != nullptr);
  if (ImGui::Button(launcher_i18n_text("Optimize FMV Playback"), ImVec2(0, kRowHeight)))
    launcher_model_request_pgo_optimize(m);
  ImGui::EndDisabled();
  tooltip_always(blocker ? blocker
                         : "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
                           "generated C (no setup wizard).");
}

}  // namespace

// The first case returns the model's own string, not a copy, so use it before the path can change.
// The GBA case comes before the OpenBIOS one, so bios_ok has no say in its placeholder.
const char* system_bios_value(const LauncherModel* m) {
  if (m->settings.bios_path[0]) return m->settings.bios_path;
  if (profile_is(m, "gba")) return "Retail GBA BIOS required";
  // Without a chosen image the run uses OpenBIOS, when there is one.
  return m->bios_ok ? "OpenBIOS" : "No OpenBIOS image found";
}

const char* system_pgo_blocker(const LauncherModel* m) {
  if (m->job_running) return "A build job is already running.";
  // An image counts as selected only with the flag set, a path present and a size text other than
  // "--".
  if (!m->image_set || !m->image_path[0] || std::strcmp(m->image_size_text, "--") == 0)
    return "Select a disc image first.";
  return nullptr;
}

void draw_system_controls(LauncherModel* m, const LauncherTheme& th) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
  eyebrow_tracked(launcher_i18n_text("SYSTEM"));
  draw_bios_row(m, th);
  const bool psx = profile_is(m, "psx");
  const bool set = m->settings.bios_path[0] != '\0';
  // The psx profile gets its button even with no path set, drawn disabled; the others show Clear
  // only when there is something to clear.
  if (psx || set) {
    // The width of the label plus the gap used in draw_bios_row, so the buttons line up under the
    // BIOS value. A label of 30 and a gap of 12 indent by 42. Change both places together.
    const float indent = ImGui::CalcTextSize(launcher_i18n_text("BIOS")).x + th.space_md;
    ImGui::Indent(indent);
    if (psx) {
      ImGui::BeginDisabled(!set);
      if (ImGui::Button(launcher_i18n_text("Use OpenBIOS"), ImVec2(0, kRowHeight)))
        launcher_model_request_bios_path(m, "");
      ImGui::EndDisabled();
      tooltip_always(set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
      if (m->pgo_job) draw_pgo_block(m, th);
    } else {
      // An empty path stands for "no selection", the state that system_bios_value and the set flag
      // test for.
      if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(0, kRowHeight))) launcher_model_request_bios_path(m, "");
      tooltip_always(profile_is(m, "gba")
                         ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                         : "Stop using this BIOS and go back to the one included with this build.");
    }
    ImGui::Unindent(indent);
  }
  draw_bios_problem(m, th);
  ImGui::PopStyleVar();
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* th) {
  compat_begin_child_auto_y("system", 0.0f, true);
  draw_system_controls(m, *th);
  compat_end_child_auto_y();
}

const char* setup_progress_title(const LauncherModel* m) {
  if (m->job_title[0]) return m->job_title;
  if (m->setup_text && *m->setup_text) return m->setup_text;
  return "Setup";
}

// The match is case-sensitive, and "WARNING" counts only at the start while the other two count
// anywhere: "Linking. Do not close" warns, "warning: slow" does not. The text must not be null.
bool setup_progress_status_warns(const char* s) {
  return std::strncmp(s, "WARNING", 7) == 0 || std::strstr(s, "Do not close") || std::strstr(s, "DO NOT");
}

// A negative hint means the step reports no progress. Zero is a real value: a hint of 0 shows an
// empty bar even if the job is at 0.4, while a hint of -1 shows 0.4.
float setup_progress_value(const LauncherModel* m) {
  return m->job_progress_hint >= 0.0f ? m->job_progress_hint : m->job_progress;
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& th) {
  const char* id = "Setup progress";
  // OpenPopup and BeginPopupModal must see the same id in the same ID scope. The test avoids
  // opening a popup that is already open.
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The 0.5 pivot centres the window on that point, and ImGuiCond_Always repeats it each frame, so
  // the modal stays centred as its height changes.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  // The null argument leaves out the close button. EndPopup belongs only to a call that returned
  // true, hence the plain return.
  if (!ImGui::BeginPopupModal(id, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
    return;
  ImGui::TextColored(theme_vec4(th.accent), "%s", setup_progress_title(m));
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_dim));
  ImGui::TextWrapped("Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                     m->title && *m->title ? m->title : "this game");
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 14));
  const char* status = m->job_status[0] ? m->job_status : "Working\xE2\x80\xA6";
  // Only the job's own status can warn; the "Working" placeholder keeps the accent colour.
  const bool warn = m->job_status[0] && setup_progress_status_warns(m->job_status);
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(warn ? th.warn : th.accent));
  ImGui::TextWrapped("%s", status);
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 8));
  // The empty overlay string suppresses the percentage ImGui would otherwise print on the bar.
  ImGui::ProgressBar(setup_progress_value(m), ImVec2(-1.0f, 14.0f), "");
  if (m->job_error[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.warn));
    ImGui::TextWrapped("%s", m->job_error);
    ImGui::PopStyleColor();
  }
  ImGui::EndPopup();
}
