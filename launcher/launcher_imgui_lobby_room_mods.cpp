// The lobby room's "Lobby Mods" popup: the host picks the features everyone
// runs; a guest sees the host's plan and may ask the host's netplay layer to
// download what is missing here (the launcher itself runs nothing it gets).
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_lobby_room.h"
#include "launcher/launcher_imgui_mods_features.h"
#include "launcher/lm_common.h"

namespace {

// Draws one popup with two faces, chosen by whether the viewer is the host. The host's form lists
// the mod provider's features, passes switches straight to it and tells the netplay layer after
// each accepted change. The guest's form lists the plan the netplay layer reports, then offers the
// download while something is missing. Both leave their messages in mod_status, which the popup
// prints under either form. The np_mods_prompt flag decides whether the popup is open, so closing
// it means clearing that flag too.
constexpr const char* kModsPopup = "Lobby Mods";

void coloured(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void coloured_wrapped(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// Stores the provider's own reason, or a general sentence when it gives none; the popup prints it
// below the form.
void provider_error(LauncherModel* m) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  const char* why = p->error ? p->error(p->context) : nullptr;
  lm_set_text(m->mod_status, why && *why ? why : "The mod operation failed.");
}

// One feature of the host's list: switch, marker, name, package and options.
void host_feature_row(LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCModFeature& f) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  const CorvaneLauncherCNetplayCallbacks* t = m->netplay_callbacks;
  // The checkbox has the same label on every row, so package and feature id together keep the rows
  // apart, even if two packages use the same feature id.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  // A local copy that the checkbox flips. If the provider refuses the change, the next frame reads
  // the feature again and the box returns to the real state.
  bool on = f.enabled != 0;
  if (ImGui::Checkbox("##en", &on) && p->feature_enable) {
    if (p->feature_enable(p->context, f.package_id, f.id, on ? 1 : 0)) {
      // Sent only after the provider accepted the switch, so the netplay layer does not hear of a
      // change that did not happen.
      if (t->lobby_mods_changed) t->lobby_mods_changed(t->user_data);
    } else {
      provider_error(m);
    }
  }
  if (f.has_diagnostic) {
    ImGui::SameLine();
    coloured(th.warn, "!");
    // The hover test refers to the item drawn just before it, the "!" mark, so nothing may be
    // drawn in between.
    if (f.diagnostic[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
  }
  ImGui::SameLine();
  ImGui::TextUnformatted(f.name);
  const char* package = f.package_name[0] ? f.package_name : f.package_id;
  if (package[0] || f.package_version[0]) {
    char line[200];
    std::snprintf(line, sizeof line, "(%s %s)", package, f.package_version);
    ImGui::SameLine();
    coloured(th.text_dim, line);
  }
  // Tests the local copy rather than f.enabled, so the options appear or vanish in the same frame
  // as the click.
  if (on && f.option_count > 0 && p->feature_option_get) {
    ImGui::Indent(24.0f);
    for (int i = 0; i < f.option_count; ++i) {
      CorvaneLauncherCModOption option{};
      if (p->feature_option_get(p->context, f.package_id, f.id, i, &option)) draw_mod_feature_option(m, f, option);
    }
    ImGui::Unindent(24.0f);
  }
  ImGui::Separator();
  ImGui::PopID();
  ImGui::PopID();
}

void host_form(LauncherModel* m, const LauncherTheme& th) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  coloured(th.text_dim, "Everyone in this lobby runs the mods you pick here.");
  ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
  // A provider lacking either callback counts as having no features, which also protects the
  // feature_get call in the loop.
  const int count = p->feature_count && p->feature_get ? p->feature_count(p->context) : 0;
  if (count == 0) {
    ImGui::TextUnformatted("No mod features installed.");
  } else if (count < 0) {
    ImGui::TextUnformatted("No mods enabled — vanilla match.");
  } else {
    int rows = 0;
    for (int i = 0; i < count; ++i) {
      CorvaneLauncherCModFeature f{};
      // A hidden feature is still listed while it is enabled, so the host can see it and switch it
      // off.
      if (!p->feature_get(p->context, i, &f) || (f.hidden && !f.enabled)) continue;
      host_feature_row(m, th, f);
      ++rows;
    }
    // Reached when the provider has features but none of them could be listed.
    if (rows == 0) ImGui::TextUnformatted("No mods enabled — vanilla match.");
  }
  ImGui::EndChild();
}

// The host's plan as this guest sees it; true when a missing mod targets a
// different disc image.
bool plan_list(const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t, int count) {
  bool other_image = false;
  ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
  if (count <= 0) ImGui::TextUnformatted("The host has not enabled any mods — vanilla match.");
  for (int i = 0; i < count && t->lobby_mod_get; ++i) {
    CorvaneLauncherCNetplayLobbyMod mod;
    // Fields the callback leaves alone then read as empty text and zero flags.
    std::memset(&mod, 0, sizeof mod);
    if (!t->lobby_mod_get(t->user_data, i, &mod)) continue;
    // The texts come from outside the launcher and are ended here before use; id is left as it is
    // because it is not shown.
    mod.detail[sizeof mod.detail - 1] = '\0';
    mod.name[sizeof mod.name - 1] = '\0';
    mod.note[sizeof mod.note - 1] = '\0';
    ImGui::PushID(i);
    if (mod.installed)
      coloured(th.ok, "OK");
    else
      coloured(th.warn, "--");
    ImGui::SameLine();
    ImGui::TextUnformatted(mod.name);
    char muted[256];
    // Builds the grey text after the name. For a missing mod with detail "v2" and no note, it ends
    // in "not installed"; an installed one shows just the detail, plus the built-in mark if set.
    std::snprintf(muted, sizeof muted, "%s%s%s%s", mod.detail, mod.installed ? "" : "  — ",
                  mod.installed ? "" : (mod.note[0] ? mod.note : "not installed"), mod.built_in ? "  [built-in]" : "");
    if (muted[0]) {
      ImGui::SameLine();
      coloured(th.text_dim, muted);
    }
    // The different-disc warning hangs on the word "image" in the note, so rewording that note on
    // the host's side would silence it.
    if (!mod.installed && std::strstr(mod.note, "image")) other_image = true;
    ImGui::Separator();
    ImGui::PopID();
  }
  ImGui::EndChild();
  return other_image;
}

// What this guest may do depends on the missing count: above zero come the warnings and the
// download controls, otherwise a short confirmation.
void guest_form(LauncherModel* m, const LauncherTheme& th) {
  const CorvaneLauncherCNetplayCallbacks* t = m->netplay_callbacks;
  void* c = t->user_data;
  coloured(th.text_dim, "The host picks this lobby's mods. You will run this set when the match starts.");
  const int count = t->lobby_mod_count ? t->lobby_mod_count(c) : 0;
  const bool other_image = plan_list(th, t, count);
  const int missing = t->lobby_mods_missing ? t->lobby_mods_missing(c) : 0;
  if (missing > 0) {
    char line[128];
    std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing);
    coloured_wrapped(th.warn, line);
    if (other_image)
      coloured_wrapped(th.warn,
                       "One or more mods target a different dump of this game than yours. Downloading will not help "
                       "— the host and you need the same disc image.");
    coloured_wrapped(th.text_dim, "Downloading runs the host's code on your machine. Only accept mods from a host you trust.");
    // From 0 to 99 a transfer is running and the bar with Cancel replaces the download button.
    // Other values, including the -1 used without a callback, bring the button back.
    const int progress = t->mod_download_progress ? t->mod_download_progress(c) : -1;
    if (progress >= 0 && progress <= 99) {
      ImGui::ProgressBar(static_cast<float>(progress) / 100.0f, ImVec2(320, 0));
      ImGui::SameLine();
      if (ImGui::Button("Cancel", ImVec2(100, 0)) && t->cancel_mod_download) t->cancel_mod_download(c);
    } else if (ImGui::Button("Download from host", ImVec2(200, 0))) {
      // Zero from the callback means the download started; a missing callback is reported like a
      // failed start.
      if (!t->start_mod_download || t->start_mod_download(c) != 0)
        lm_set_text(m->mod_status, "Could not start the download — ask the host to re-open the lobby, or install the "
                                   "mods manually.");
      else
        m->mod_status[0] = '\0';
    }
    char error[256] = {};
    if (t->mod_download_error && t->mod_download_error(c, error, sizeof error) != 0) {
      error[sizeof error - 1] = '\0';
      if (error[0]) {
        // The prefix takes 17 characters and the error at most 255, so 300 is enough.
        char line_error[300];
        std::snprintf(line_error, sizeof line_error, "Transfer failed: %s", error);
        coloured_wrapped(th.warn, line_error);
      }
    }
  } else if (count >= 1) {
    // Shown only when the plan has at least one mod, as the list already says when the host
    // enabled none.
    coloured(th.ok, "You have every mod this lobby needs.");
  }
}

}  // namespace

void draw_lobby_mods_popup(LauncherModel* m, const LauncherTheme& th, bool viewer_is_host) {
  if (!m->mod_provider || !m->netplay_callbacks) return;
  // The flag is the lasting state, so a popup that is not open is opened again for as long as the
  // flag is set.
  if (m->np_mods_prompt && !ImGui::IsPopupOpen(kModsPopup)) ImGui::OpenPopup(kModsPopup);
  bool keep = true;
  if (!ImGui::BeginPopupModal(kModsPopup, &keep, ImGuiWindowFlags_AlwaysAutoResize)) {
    // The title bar's close button makes this call return false with keep cleared. Without
    // resetting the flag here, the popup would open again on the next frame.
    if (!keep) m->np_mods_prompt = 0;
    return;
  }
  // The flag was cleared elsewhere while the popup was up. BeginPopupModal returned true, so
  // EndPopup is still due before returning.
  if (!m->np_mods_prompt) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  if (viewer_is_host)
    host_form(m, th);
  else
    guest_form(m, th);
  if (m->mod_status[0]) coloured_wrapped(th.warn, m->mod_status);
  if (ImGui::Button("Close", ImVec2(120, 0))) {
    m->np_mods_prompt = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
