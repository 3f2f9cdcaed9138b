// The setup wizard's media page: header, BIOS step, the images step (its own
// file), the generate or convert step, job lines and the bottom row.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "launcher/launcher_files.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_picker.h"
#include "launcher/launcher_imgui_setup_wizard.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_jobs.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/lm_common.h"

namespace {

// Lays out the media page from top to bottom: header, BIOS step, images step, job step, job lines
// and bottom row. draw_setup_media_page gathers the model's answers first, then uses them to
// decide which parts appear and what number they carry. Button presses change the model, start a
// job or request a picker, and later frames show the result. The page's return value comes from
// the bottom row and is true just when setup was finished in that call, which tells the caller to
// close the popup.
const char* const kBiosPatterns[] = {"*.bin", "*.rom"};
// The pattern counts are written by hand at the calls: 2 for kBiosPatterns, 3 for this array and 7
// for kDumpPatterns. Changing an array means changing its call too.
const char* const kPsxDiscPrep[] = {"*.cue", "*.bin", "*.car"};
const char* const kDumpPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};

// Holds pointers to string literals, so returning it by value leaves nothing to free. The empty
// member is the text shown in place of a path when none is stored.
struct BiosTexts {
  const char* heading;
  const char* help;
  const char* picker_title;
  const char* empty;
};

// The "1." in these headings is fixed text. It agrees with setup_media_steps, which numbers the
// BIOS step first whenever there is one, so reordering the steps there means editing these
// strings.
BiosTexts bios_texts(int kind) {
  switch (kind) {
    case kSetupConsolePsx:
      return {"1. PlayStation BIOS (optional)",
              "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).",
              "Select PlayStation BIOS (SCPH1001.BIN)", "OpenBIOS"};
    case kSetupConsoleGba:
      return {"1. GBA BIOS (required)",
              "Browse for your own gba_bios.bin dump (16 KB, SHA-1 starting 300c20df). Setup packages do not ship a "
              "redistributable GBA BIOS.",
              "Select GBA BIOS (gba_bios.bin)", "(none selected)"};
    default:
      return {"1. BIOS", "Browse for a BIOS image required by this console.", "Select BIOS file", "(none selected)"};
  }
}

void draw_bios_step(LauncherModel* m, const LauncherTheme& th, int kind) {
  const BiosTexts t = bios_texts(kind);
  ImGui::TextColored(theme_vec4(th.text), "%s", launcher_i18n_text(t.heading));
  setup_wrapped(th.text_dim, t.help);
  // Whether a path is stored and whether the BIOS is accepted are separate facts. A stored path
  // with bios_ok unset shows "Needed" next to that path, and on PlayStation an empty path reads
  // "OpenBIOS".
  const bool set = m->settings.bios_path[0] != '\0';
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(m->bios_ok ? th.ok : th.warn), "%s", m->bios_ok ? "OK" : "Needed");
  ImGui::SameLine();
  char shown[512];
  elide_left(set ? m->settings.bios_path : t.empty, 300.0f, shown, sizeof shown);
  ImGui::TextColored(theme_vec4(set ? th.text : th.text_dim), "%s", shown);
  // The larger padding covers both buttons of this row, and the pop below has to stay outside the
  // PlayStation branch to balance it for the other consoles.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32)))
    request_file_picker(m, kPickBios, t.picker_title, kBiosPatterns, 2, "BIOS image (.bin .rom)", true);
  if (kind == kSetupConsolePsx) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!set);
    // An empty path is how OpenBIOS is requested, which is why the button is live only while some
    // path is stored.
    if (ImGui::Button("Use OpenBIOS##setup", ImVec2(128, 32)) && set) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    setup_tooltip_always(set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
  }
  ImGui::PopStyleVar();
  if (m->bios_status[0])
    setup_wrapped(m->bios_warning || m->bios_needs_regen ? th.warn : th.text_dim, m->bios_status);
  ImGui::Dummy(ImVec2(0, 12));
}

// A job it starts closes the popup through the frame's job check.
void draw_job_step(LauncherModel* m, const LauncherTheme& th, int step, int kind) {
  const bool psx = kind == kSetupConsolePsx;
  ImGui::Dummy(ImVec2(0, 12));
  char heading[160];
  // The first wizard text replaces the heading and the second replaces the description. Null and
  // empty both fall back to the built-in wording, and the step number is prefixed in either case.
  if (m->wizard_texts[0] && *m->wizard_texts[0])
    std::snprintf(heading, sizeof heading, "%d. %s", step, m->wizard_texts[0]);
  else
    std::snprintf(heading, sizeof heading, "%d. %s", step, psx ? "Generate from disc" : "Convert raw dump (optional)");
  ImGui::TextColored(theme_vec4(th.text), "%s", heading);
  const char* about = m->wizard_texts[1] && *m->wizard_texts[1]
                          ? m->wizard_texts[1]
                          : psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                                  "with the local SDK, then verifies digests against the game identity. Always point "
                                  "Generate at the .cue when one exists."
                                : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                                  "here. Output is written next to the game.";
  setup_wrapped(th.text_dim, about);
  // The first match wins: the model's own text, then the rebuild wording when preparing is
  // followed by a build and a rebuild job exists, then the wording for the console kind.
  const char* label = m->setup_text && *m->setup_text ? m->setup_text
                      : m->build_after_prepare && m->rebuild_job ? "Generate & rebuild\xE2\x80\xA6"
                      : psx                                      ? "Prepare disc\xE2\x80\xA6"
                                                                 : "Convert raw dump\xE2\x80\xA6";
  // With wizard_flag set, the job runs on the image chosen in the images step and waits until its
  // size is known. Without it, the button opens a file dialog of its own, independent of that
  // selection.
  if (m->wizard_flag) {
    const bool ready = m->image_set && lm_image_size_known(m);
    ImGui::BeginDisabled(!ready);
    if (ImGui::Button(label, ImVec2(240, 32)) && ready) launcher_model_start_prepare_disc(m, m->image_path);
    ImGui::EndDisabled();
    if (!ready) {
      char tip[96];
      std::snprintf(tip, sizeof tip, "Select a verified %s first", setup_media_noun(m));
      setup_tooltip_always(tip);
    }
    return;
  }
  if (!ImGui::Button(label, ImVec2(240, 32))) return;
  // Unlike request_file_picker, this call hands back its answer at once and leaves the path in
  // g_pick_buf. A false result starts no job.
  const bool picked = psx ? launcher_pick_file("Select disc (.cue/.bin/.car)", kPsxDiscPrep, 3,
                                               "PlayStation disc (.cue/.bin/.car)", g_pick_buf, 512)
                          : launcher_pick_file("Select raw disc dump to convert", kDumpPatterns, 7, "Disc dump",
                                               g_pick_buf, 512);
  if (picked) launcher_model_start_prepare_disc(m, g_pick_buf);
}

// The bottom row before "Quit"; true when the popup should close.
bool draw_bottom_row(LauncherModel* m, bool confirm, bool regen) {
  if (m->toolchain_step) {
    if (ImGui::Button(launcher_i18n_text("Back"), ImVec2(100, 34))) {
      // Clearing both flags undoes the earlier answers on the toolchain page, so a skipped update
      // is offered again. Old job messages are wiped so they don't follow the user back.
      m->toolchain_ok = 0;
      m->toolchain_keep_current = 0;
      m->job_error[0] = m->job_status[0] = '\0';
    }
    ImGui::SameLine();
  }
  // The inner test is the same one setup_media_steps uses to add a job step. So the rebuild
  // buttons appear here only when the page has no such step; with regen set and a job step
  // present, control goes on to the normal finish button.
  if (regen && !(!confirm && setup_job_offered(m))) {
    // One pointer does two jobs: null enables the button, and otherwise it is the reason shown in
    // the tooltip.
    const char* blocker = launcher_model_setup_bios_regen_blocker(m);
    ImGui::BeginDisabled(blocker != nullptr);
    if (ImGui::Button("Generate & rebuild", ImVec2(220, 34)) && !blocker) launcher_model_setup_start_bios_regen(m);
    ImGui::EndDisabled();
    setup_tooltip_always(blocker);
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
    setup_tooltip_always("Play now with the bundled OpenBIOS (no rebuild).");
    ImGui::SameLine();
    return false;
  }
  if (m->wizard_files_step) {
    // In this mode there is no finish button. Setup completes by itself on the first frame the
    // model allows it, unless result is 3, and until then the popup stays open.
    if (!launcher_model_can_finish_setup(m) || m->result == 3) return false;
    launcher_model_finish_setup(m);
    return true;
  }
  const bool can = launcher_model_can_finish_setup(m) != 0;
  bool close = false;
  ImGui::BeginDisabled(!can);
  if (ImGui::Button(launcher_i18n_text(setup_finish_label(m)), ImVec2(220, 34)) && can) {
    launcher_model_finish_setup(m);
    close = true;
  }
  ImGui::EndDisabled();
  // The button is greyed out without further explanation, so the first unmet condition is given as
  // its tip.
  if (!can) setup_tooltip_always(setup_finish_blocker(m).c_str());
  ImGui::SameLine();
  return close;
}

}  // namespace

bool draw_setup_media_page(LauncherModel* m, const LauncherTheme& th) {
  // Both flags are read before any widget runs, so a press higher up the page doesn't switch the
  // bottom row's layout in the middle of a frame.
  const bool confirm = launcher_model_setup_media_confirm_only(m);
  const bool regen = launcher_model_setup_needs_bios_regen(m);
  const int kind = setup_console_kind(m);
  const SetupHeader header = setup_media_header(m);
  setup_header(th, header.title, header.text.c_str());
  ImGui::Dummy(ImVec2(0, 12));
  const SetupSteps steps = setup_media_steps(m);
  // A step number of 0 means the step is absent. The images step has no such test because it is
  // given a number in every case.
  if (steps.bios) draw_bios_step(m, th, kind);
  draw_setup_images_step(m, th, steps.images, kind);
  if (steps.job) draw_job_step(m, th, steps.job, kind);
  setup_job_lines(m, th);
  return draw_bottom_row(m, confirm, regen);
}
