// The identity panel: the name other players see online, edited in place in
// the settings record (empty keeps the console's own nickname).
#include <imgui.h>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_measured_child.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_platform_sdl2.h"

// Edits the online name directly in the settings buffer, so there is no apply step and each later
// reader sees what has been typed. A null model or theme draws nothing.
void panel_identity_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  begin_measured_child("identity", 0.0f, true);
  eyebrow_tracked(launcher_i18n_text("ONLINE"));
  ImGui::TextUnformatted(launcher_i18n_text("Player name"));
  ImGui::SetNextItemWidth(-1.0f);
  // The size passed is the whole array including the terminator, so input stops one byte short of
  // it.
  ImGui::InputTextWithHint("##identity_name", launcher_i18n_text("console default"), m->settings.online_name,
                           sizeof m->settings.online_name);
  // Refers to the input field just drawn, so no item may come between them.
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", launcher_i18n_text("The name other players see online (the console nickname). Leave "
                                               "empty for the default."));
  const char* note = m->identity_hint;
  // The hint is optional; null or empty leaves out its spacing too.
  if (note && *note) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th->text_dim));
    ImGui::TextWrapped("%s", note);
    ImGui::PopStyleColor();
  }
  compat_end_child_auto_y();
}
