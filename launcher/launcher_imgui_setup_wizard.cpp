// The setup wizard's frame: the progress modal while a job runs, the modal
// itself (wider while the built-in file browser is shown inside it), the
// page choice and "Quit"; and the pieces both pages draw.
#include "launcher/launcher_imgui_setup_wizard.h"

#include <imgui.h>

#include <cfloat>

#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_mods_packages.h"
#include "launcher/launcher_imgui_picker.h"
#include "launcher/launcher_imgui_system_panel.h"
#include "launcher/launcher_model_jobs.h"
#include "launcher/launcher_platform_sdl2.h"

namespace {

const char* const kWizardId = "First-run setup";

}  // namespace

void setup_tooltip_always(const char* text) {
  if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void setup_wrapped(const LauncherColor& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(colour));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void setup_header(const LauncherTheme& th, const char* title, const char* text) {
  ImGui::TextColored(theme_vec4(th.accent), "%s", launcher_i18n_text(title));
  setup_wrapped(th.text_dim, text);
}

void setup_job_lines(const LauncherModel* m, const LauncherTheme& th) {
  if (m->job_status[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    setup_wrapped(th.ok, m->job_status);
  }
  if (m->job_error[0]) {
    ImGui::Dummy(ImVec2(0, 6));
    setup_wrapped(th.warn, m->job_error);
  }
  ImGui::Dummy(ImVec2(0, 14));
}

void setup_link(const char* label, const char* url, const LauncherTheme& th) {
  draw_mod_link(label, url, th.text_dim);
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!m || !m->setup_wizard || !(m->wizard_open || m->job_running)) return;
  launcher_model_poll_prepare_disc(m);
  if (m->job_running) {
    // With the wizard closed (a BIOS regeneration started from elsewhere) the
    // frame shows the job itself; one progress modal a frame.
    if (m->wizard_open) draw_setup_progress_modal(m, th);
    return;
  }
  if (!m->wizard_open) return;
  if (!ImGui::IsPopupOpen(kWizardId)) ImGui::OpenPopup(kWizardId);
  const bool browsing = g_rom_picker.open && g_rom_picker.embedded;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Height 0: the window fits its contents every frame.
  ImGui::SetNextWindowSize(ImVec2(browsing ? 720.0f : 640.0f, 0.0f), ImGuiCond_Always);
  ImGui::SetNextWindowSizeConstraints(ImVec2(520.0f, 0.0f), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
  if (!ImGui::BeginPopupModal(kWizardId, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
    return;
  bool close = false;
  if (browsing) {
    draw_builtin_rom_picker_contents(m, th, false);
  } else {
    close = m->toolchain_step && !m->toolchain_ok ? draw_setup_toolchain_page(m, th) : draw_setup_media_page(m, th);
    if (ImGui::Button(launcher_i18n_text("Quit"), ImVec2(100, 34))) m->result = 2;
  }
  // Finished, a job started, or the model closed the wizard (a BIOS rebuild).
  if (close || m->job_running || !m->wizard_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  // A job that started this frame takes over at once (the frame draws it
  // when the start also closed the wizard).
  if (m->job_running && m->wizard_open) draw_setup_progress_modal(m, th);
}
