// The setup wizard's images step: the disc list of a multi-disc game with
// its per-disc pickers and the sibling search, or the single image with its
// notes, status, picker, verdict and the track-image warning.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_game_panel.h"
#include "launcher/launcher_imgui_picker.h"
#include "launcher/launcher_imgui_setup_wizard.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/lm_common.h"

namespace {

// Draws the wizard's images step, which starts at draw_setup_images_step and becomes either a
// table of disc rows or a single-image view. Paths, counts and status words are read from the
// model on each call, so no selection is kept in these functions. A Browse press doesn't return a
// file; it files a request with request_file_picker, whose pick kind says what is being chosen.
// Disc rows share one pick kind, so the row number goes into the shared g_disc_slot_target. The
// sibling search works on the model directly and reports through job_status.
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car"};

void draw_disc_row(LauncherModel* m, const LauncherTheme& th, int i) {
  // The rows hold a button with the same label, so the row index goes on the id stack to keep
  // their ImGui ids apart. It must be matched by the PopID at the end, which is why the function
  // has no early return.
  ImGui::PushID(i);
  const char* label = launcher_model_disc_label(m, i);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(th.text), "%s", label);
  ImGui::SameLine(72.0f);
  const float right = ImGui::GetWindowContentRegionMax().x;
  // The path column starts at 72 and leaves 100 on the right: 88 for the button and a 12 pixel
  // gap. With right at 500 the text gets 328, ends at 400, and the button starts at 412. The floor
  // of 40 keeps the width positive in a very narrow window.
  const float width = std::max(40.0f, right - 72.0f - 100.0f);
  char shown[512];
  // A located disc shows its path. Otherwise a non-empty suggested file name is shown dimmed as a
  // hint of what to look for, and a null or empty suggestion falls through to the placeholder.
  if (launcher_model_disc_ready(m, i)) {
    const char* path = launcher_model_disc_path(m, i);
    elide_left(path, width, shown, sizeof shown);
    ImGui::TextColored(theme_vec4(th.text), "%s", shown);
    // The row may show a shortened path, so the tooltip carries the full one.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
  } else if (const char* name = launcher_model_disc_suggested_name(m, i); name && *name) {
    elide_left(name, width, shown, sizeof shown);
    ImGui::TextColored(theme_vec4(th.text_dim), "%s", shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", name);
  } else {
    ImGui::TextColored(theme_vec4(th.text_dim), "%s", "(not selected)");
  }
  ImGui::SameLine(right - 88.0f);
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(88, 0))) {
    char title[96];
    std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car)", label);
    // kPickDisc doesn't say which disc was asked for, so the slot is recorded along with the
    // request. Dropping this line would leave the slot of an earlier press in place.
    g_disc_slot_target = i;
    // The 5 is the length of kDiscPatterns and has to change with it.
    request_file_picker(m, kPickDisc, title, kDiscPatterns, 5, "Disc image (.cue .bin .img .iso .car)", true);
  }
  ImGui::PopID();
}

void draw_disc_list(LauncherModel* m, const LauncherTheme& th, int step) {
  const int count = launcher_model_disc_count(m);
  const int ready = launcher_model_discs_ready_count(m);
  ImGui::TextColored(theme_vec4(th.text), "%d. Disc images (%d)", step, count);
  ImGui::SameLine();
  // The count stays in the warning colour until the last disc is located.
  ImGui::TextColored(theme_vec4(ready < count ? th.warn : th.ok), "%d of %d located", ready, count);
  ImGui::SameLine();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", "- all discs are required.");
  ImGui::SameLine();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
    // The tip is assembled at run time because the address comes from a function. It is then drawn
    // unformatted, so a percent sign in it would not be read as a format code.
    const std::string tip =
        std::string("kestrom games require a .cue + .bin dump of the disc, or an official re-release image (.car, "
                    "e.g. from the Steam Lumora).\n\nA single-track .bin or .iso cannot be converted to multitrack. "
                    "Redump-style dumps are the usual source; you can make your own from the original disc with "
                    "redumper (") +
        setup_redumper_url() + ").\n\nAlways point Generate at the .cue when one exists.";
    ImGui::TextUnformatted(tip.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  // Sizes the child to fit its rows exactly: there is one gap fewer than there are rows, hence the
  // subtraction. Three rows of height 20 with spacing 4 give 68, and a vertical padding of 8 on
  // both sides makes the child 84 high. The caller comes here with at least two discs, so the
  // result doesn't go negative.
  const float rows = count * (ImGui::GetFrameHeight() + style.ItemSpacing.y) - style.ItemSpacing.y;
  ImGui::BeginChild("##setup_discs", ImVec2(0, rows + style.WindowPadding.y * 2.0f), true);
  for (int i = 0; i < count; ++i) draw_disc_row(m, th, i);
  ImGui::EndChild();
  // The search needs one located disc to start from and one missing disc to find. With three discs
  // it is offered at 1 or 2 located, not at 0 or 3.
  const bool some = ready > 0 && ready < count;
  ImGui::BeginDisabled(!some);
  // The press is checked again: a disabled item can still be activated by
  // keyboard navigation.
  if (ImGui::Button("Find other discs", ImVec2(150, 28)) && some) {
    const int found = launcher_model_autofill_sibling_discs(m);
    if (found > 0)
      std::snprintf(m->job_status, sizeof m->job_status, "Located %d more disc image(s).", found);
    else
      lm_set_text(m->job_status, "No sibling disc images found next to the one you picked -- browse for them.");
  }
  ImGui::EndDisabled();
  // Explains the disabled button just when nothing has been picked; with the full set located it
  // is disabled without a tip.
  if (ready == 0) setup_tooltip_always("Pick one disc first, then this looks for the rest.");
}

void draw_single_image(LauncherModel* m, const LauncherTheme& th, int step, int kind) {
  const char* noun = setup_media_noun(m);
  ImGui::TextColored(theme_vec4(th.text), "%d. %s image", step, noun);
  if (kind == kSetupConsolePsx) {
    const std::string note =
        std::string("NOTE: kestrom games require a .cue + .bin dump of the disc, or an official re-release image "
                    "(.car, e.g. from the Steam Lumora). Note the number of tracks required by this project; "
                    "multitrack discs are often Redump-formatted dumps. You can generate your own from the original "
                    "disc with redumper (") +
        setup_redumper_url() + "). You cannot convert a single-track .bin or .iso to multitrack.";
    setup_wrapped(th.text_dim, note.c_str());
    setup_link("Open redumper", setup_redumper_url(), th);
  } else {
    setup_wrapped(th.text_dim, kind == kSetupConsoleGba    ? "Select your verified Game Boy Advance ROM (.gba)."
                               : kind == kSetupConsoleSnes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                           : "Select your game ROM file.");
  }
  // This is wider than "no file chosen": a selected image whose size is unknown, or a disc with an
  // unaccepted verdict, still shows "Needed" beside its path.
  const bool needed = setup_image_needed(m);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(needed ? th.warn : th.ok), "%s", needed ? "Needed" : "OK");
  ImGui::SameLine();
  char shown[512];
  elide_left(m->image_set ? m->image_path : "(none selected)", 360.0f, shown, sizeof shown);
  ImGui::TextColored(theme_vec4(m->image_set ? th.text : th.text_dim), "%s", shown);
  char label[96], title[96];
  std::snprintf(label, sizeof label, "Browse %s##setup", noun);
  // Both formats take exactly one string, the noun. A new variant has to keep that, since the
  // argument list is shared.
  std::snprintf(title, sizeof title, kind == kSetupConsolePsx ? "Select %s (.cue/.bin/.car)" : "Select %s", noun);
  if (ImGui::Button(label, ImVec2(128, 32))) {
    const LauncherSystemProfile* p = m->profile;
    // Patterns, count and filter name are passed together or not at all. The test also guards the
    // reads through p, which may be null.
    const bool has = p && p->file_patterns && p->file_pattern_count > 0;
    request_file_picker(m, kPickGameImage, title, has ? p->file_patterns : nullptr, has ? p->file_pattern_count : 0,
                        has ? p->file_filter_name : nullptr, true);
  }
  if (lm_disc_media(m)) draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x);
  if (kind != kSetupConsolePsx || !m->image_set) return;
  // Yields the extension as the user's file spells it, or an empty string when no warning is due.
  // "Track 01.BIN" warns with ".BIN", while a .cue ends the function here.
  const std::string ext = setup_track_image_ext(m->image_path);
  if (ext.empty()) return;
  char warning[256];
  std::snprintf(warning, sizeof warning,
                "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs are "
                "handled correctly.",
                ext.c_str());
  setup_wrapped(th.warn, warning);
}

}  // namespace

void draw_setup_images_step(LauncherModel* m, const LauncherTheme& th, int step, int kind) {
  // Counts of 0 and 1 both take the single-image view. The list ignores kind.
  if (launcher_model_disc_count(m) > 1)
    draw_disc_list(m, th, step);
  else
    draw_single_image(m, th, step, kind);
}
