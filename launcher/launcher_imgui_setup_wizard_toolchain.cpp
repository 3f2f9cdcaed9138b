// The setup wizard's toolchain page: install or update the portable build
// tools by download or from an offline archive, or keep the installed ones.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_picker.h"
#include "launcher/launcher_imgui_setup_wizard.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_jobs.h"
#include "launcher/launcher_platform_sdl2.h"

namespace {

// Draws the toolchain page, where the user chooses between an automatic download and a local zip
// and then starts the job that supplies the build tools. One update flag, read at the top,
// switches the wording, the colours and the extra skip button. The checkbox writes the choice to
// the model, the zip section appears when it is off, and only then is the model asked whether the
// next button may be used. The page doesn't close the popup itself.
const char* const kZipPatterns[] = {"*.zip"};

// Takes an empty string as "unknown" and shows a dash. It reads the first character, so the
// pointer must not be null.
const char* version_or_dash(const char* v) { return v[0] ? v : "\xE2\x80\x94"; }

void draw_zip_choice(LauncherModel* m, const LauncherTheme& th) {
  ImGui::TextColored(theme_vec4(th.text), "%s", launcher_i18n_text("Toolchain zip"));
  setup_wrapped(th.text_dim,
                "Select a cmake-clang-v1-*.zip downloaded from the toolchain repository's releases page.");
  setup_link("Open tavrel-toolchains releases", setup_toolchain_releases_url(), th);
  // "OK" here means just that a path has been stored; the archive isn't opened or checked by this
  // function.
  const bool set = m->toolchain_zip[0] != '\0';
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(set ? th.ok : th.warn), "%s", set ? "OK" : "Needed");
  ImGui::SameLine();
  char shown[512];
  elide_left(set ? m->toolchain_zip : "(none selected)", 320.0f, shown, sizeof shown);
  ImGui::TextColored(theme_vec4(set ? th.text : th.text_dim), "%s", shown);
  if (ImGui::Button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32)))
    request_file_picker(m, kPickToolchainZip, "Select cmake-clang-v1 toolchain zip", kZipPatterns, 1,
                        "Toolchain zip archives", true);
}

}  // namespace

bool draw_setup_toolchain_page(LauncherModel* m, const LauncherTheme& th) {
  const bool update = setup_toolchain_update_mode(m);
  const char* title = m->title && *m->title ? m->title : "this game";
  char text[384];
  // Both variants take the title as their one argument. Text beyond 383 bytes is cut, so a longer
  // message needs a larger buffer.
  std::snprintf(text, sizeof text,
                update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                         "install for this session, or install from an offline zip."
                       : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                         "(cmake-clang-v1), or provide a matching zip for offline setup.",
                title);
  setup_header(th, update ? "Toolchain update" : "Build tools", text);
  ImGui::Dummy(ImVec2(0, 12));

  ImGui::TextColored(theme_vec4(th.text), "%s", launcher_i18n_text("1. Portable toolchain"));
  setup_wrapped(th.text_dim,
                "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
                "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
                "asset from the repo below).");
  // The version line is left out on a first install with nothing known. Once one version is known
  // the other shows as a dash, for example "Installed: 1.2   Latest: \xE2\x80\x94" with the dash
  // character in place of the escape.
  if (update || m->toolchain_installed_version[0] || m->toolchain_available_version[0])
    ImGui::TextColored(theme_vec4(update ? th.warn : th.ok), "Installed: %s   Latest: %s",
                       version_or_dash(m->toolchain_installed_version),
                       version_or_dash(m->toolchain_available_version));
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", "Source / manual download:");
  ImGui::SameLine();
  setup_link(setup_toolchain_repo_label(setup_toolchain_url()).c_str(), setup_toolchain_url(), th);

  // ImGui edits a bool while the model keeps an int, so the value is copied out and written back
  // only when the box is toggled.
  bool automatic = m->toolchain_auto_download != 0;
  if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                      &automatic)) {
    m->toolchain_auto_download = automatic ? 1 : 0;
    // Switching the download on drops the last job's error; switching it off leaves the message in
    // place.
    if (automatic) m->job_error[0] = '\0';
  }
  if (!automatic) draw_zip_choice(m, th);
  setup_job_lines(m, th);

  // Asked after the checkbox and the zip section have run, so a toggle made in this frame already
  // counts when the button is drawn.
  const bool can = launcher_model_can_advance_toolchain(m) != 0;
  ImGui::BeginDisabled(!can);
  if (ImGui::Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34)) && can)
    launcher_model_start_ensure_toolchain(m);
  ImGui::EndDisabled();
  if (!can) setup_tooltip_always("Enable automatic download or select a toolchain zip");
  ImGui::SameLine();
  if (update) {
    // Offered only for an update, since without an installed toolchain there is nothing to keep.
    if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
    setup_tooltip_always("Keep the installed toolchain for this session.");
    ImGui::SameLine();
  }
  // Both the update and the skip action work through the model, so the caller is never told to
  // close the popup from here.
  return false;
}
