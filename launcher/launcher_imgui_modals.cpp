// The confirmations of long or destructive actions: BIOS switch, BIOS not
// ready, the two rebuild jobs, skipping the launcher and restoring defaults.
#include <imgui.h>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_modals.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_model_jobs.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_model_players.h"

// Shows yes-or-no dialogs whose open state lives in model flags, one flag for each dialog.
// modal_begin turns a flag into an ImGui popup: it opens the popup while the flag is set and
// closes it once the flag is cleared. The draw functions therefore run every frame, return early
// when nothing shows, and otherwise end the popup themselves. Buttons carry out nothing here but
// call the model's accept or cancel functions, and the BIOS dialogs share the button that starts a
// rebuild.
bool modal_begin(const char* name, uint8_t flag, float width) {
  if (flag && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Centred just when it appears, with the pivot at the window's middle, so a dialog the user has
  // moved stays where it is.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // A height of 0 lets ImGui fit that axis to the content while the width is given.
  if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Appearing);
  // With a fixed width the auto-resize flag is left out, as it would shrink the window back to its
  // content. The null pointer means there is no close button, so the dialog's own buttons are the
  // way out.
  if (!ImGui::BeginPopupModal(name, nullptr, width > 0.0f ? 0 : ImGuiWindowFlags_AlwaysAutoResize)) return false;
  if (!flag) {
    ImGui::CloseCurrentPopup();
    // The popup was begun, so it must be ended here; callers return at once on false and would not
    // do it.
    ImGui::EndPopup();
    return false;
  }
  return true;
}

namespace {

// The wrap limit is a position in the window, not a width, so the cursor's x is added: text
// starting at 8 with width 420 wraps at 428. This also holds after SameLine, where the text starts
// further right.
void wrapped(const char* text, float width) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

// Prints the text as it is, so a percent sign in a path or status message is not taken as a
// format. It sets no wrapping of its own but follows a wrap position the caller has pushed.
void coloured(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// A null or empty path shows the none text alone, which is a full sentence and needs no label.
void selection_line(const char* label, const char* path, const char* none, const LauncherTheme& th, float wrap) {
  if (path && *path) {
    coloured(th.text_dim, label);
    ImGui::SameLine();
    wrapped(path, wrap);
  } else {
    coloured(th.text_dim, none);
  }
}

void bios_message(const LauncherModel* m, const LauncherTheme& th) {
  // Returns before the spacer too, so an empty status leaves no gap in the dialog.
  if (!m->bios_status[0]) return;
  ImGui::Dummy(ImVec2(0, 6));
  coloured(th.warn, m->bios_status);
}

// The Generate button of the two BIOS dialogs: enabled with a disc and a
// rebuild or prepare job; disabled it says why.
bool generate_button(const LauncherModel* m) {
  // Any one of the three jobs is enough to make the button useful.
  const bool job = m->rebuild_job || m->prepare_disc_job || m->prepare_progress_job;
  const bool enabled = m->image_set && m->image_path[0] && job;
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button("Generate & rebuild\xE2\x80\xA6", ImVec2(200, 32));
  if (!enabled) {
    // ImGui does not report a disabled item as hovered unless this flag is given, and the
    // explanation is needed exactly then. If both the job and the disc are missing, the missing
    // job is the one named.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", job ? "Select a disc image first"
                                  : "Generate is unavailable (project/SDK not found).\nLaunch from Tavrel, or run the "
                                    "game from its source tree (src/current).");
    ImGui::EndDisabled();
  }
  // Checks enabled again, so the result is true solely for a click on a usable button.
  return enabled && clicked;
}

// "Cancel" (120 wide, calling cancel) and the action button; either closes
// the popup at once. 1 when the action was chosen.
int cancel_or(LauncherModel* m, const char* action, float action_w, void (*cancel)(LauncherModel*)) {
  // 0 means nothing was pressed, -1 cancel and 1 the action. Callers have to compare with > 0,
  // because -1 would pass a plain truth test.
  int answer = 0;
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    // Cancelling is carried out here, while the action is left to the caller, which runs it after
    // the popup has been told to close.
    cancel(m);
    answer = -1;
  }
  ImGui::SameLine();
  if (ImGui::Button(action, ImVec2(action_w, 0))) answer = 1;
  if (answer) ImGui::CloseCurrentPopup();
  return answer;
}

}  // namespace

// Concerns a switch that has not been made yet, so it names the pending path. None of its buttons
// closes the popup directly; that happens in modal_begin on a later frame, once bios_confirm_open
// is 0.
void draw_bios_confirm_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!modal_begin("Switch BIOS?", m->bios_confirm_open)) return;
  wrapped("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
          "rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 "
          "use Use OpenBIOS instead.",
          420);
  ImGui::Dummy(ImVec2(0, 8));
  selection_line("Selected:", m->bios_pending_path, "Selected: OpenBIOS", th, 420);
  bios_message(m, th);
  ImGui::Dummy(ImVec2(0, 12));
  if (generate_button(m)) launcher_model_bios_confirm_accept(m);
  ImGui::SameLine();
  if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) {
    // The pending switch is cancelled before OpenBIOS is requested; the other way round, the
    // cancel would run on top of the new request.
    launcher_model_bios_confirm_cancel(m);
    launcher_model_request_bios_path(m, "");
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
  ImGui::EndPopup();
}

// The counterpart for pressing Play with a BIOS that is already selected, so it shows the path
// from settings instead of a pending one. Each of its three answers has its own model function,
// apart from those of the switch dialog.
void draw_bios_play_prompt_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!modal_begin("BIOS not ready to Play", m->bios_play_prompt_open)) return;
  wrapped("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
          "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
          440);
  selection_line("Current selection:", m->settings.bios_path, "Current selection: OpenBIOS", th, 440);
  bios_message(m, th);
  ImGui::Dummy(ImVec2(0, 12));
  if (generate_button(m)) launcher_model_bios_play_generate(m);
  ImGui::SameLine();
  if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
  ImGui::EndPopup();
}

// Warns about the long run before anything starts: launcher_model_pgo_confirm_accept is reached
// through "Start training" alone.
void draw_pgo_confirm_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!modal_begin("Optimize FMV Playback?", m->pgo_confirm_open)) return;
  wrapped("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
          "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing generated "
          "C is reused; the setup wizard is not run.",
          460);
  ImGui::Dummy(ImVec2(0, 8));
  // coloured does not wrap by itself, so one pushed limit covers both notes. It is popped before
  // the buttons.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  coloured(th.warn,
           "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
           "relaunches.");
  ImGui::Dummy(ImVec2(0, 6));
  coloured(th.text_dim, "Each peer may run this independently for rollback netplay. Digests must still match.");
  ImGui::PopTextWrapPos();
  if (ImGui::Button("Start training", ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(m);
  ImGui::EndPopup();
}

// Built like the training dialog, but all three texts share one wrap position, which is why the
// first is printed directly and not through wrapped.
void draw_fmv_timing_confirm_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!modal_begin("Apply FMV Timing Opt?", m->fmv_timing_confirm_open)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  ImGui::TextUnformatted(
      "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does "
      "not disable load-delay and does not run PGO training.");
  coloured(th.warn,
           "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.");
  coloured(th.text_dim, "Both peers need the same load_charge_batch setting for matching rollback digests.");
  ImGui::PopTextWrapPos();
  if (ImGui::Button("Generate & rebuild", ImVec2(180, 32))) launcher_model_fmv_timing_confirm_accept(m);
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(m);
  ImGui::EndPopup();
}

// The theme is unnamed because no coloured text is drawn; the parameter keeps the signature in
// line with the other dialogs.
void draw_skip_confirm_modal(LauncherModel* m, const LauncherTheme&) {
  if (!modal_begin("Skip the launcher on boot?", m->skip_confirm_open)) return;
  // The way back names the switches start-up really reads.
  wrapped("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
          "\"skip_launcher = false\" in the [launcher] table of settings.toml to bring it back.",
          420);
  // The cancel function is passed in and called inside cancel_or, so just the positive answer is
  // left to handle here.
  if (cancel_or(m, "Skip on Boot", 140, launcher_model_skip_cancel) > 0) launcher_model_skip_confirm(m);
  ImGui::EndPopup();
}

// Follows the same path as the skip dialog: cancel_or closes the popup in the frame of the click,
// and the defaults are restored when the answer is 1.
void draw_restore_defaults_modal(LauncherModel* m, const LauncherTheme&) {
  if (!modal_begin("Restore default settings?", m->restore_confirm_open)) return;
  wrapped("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states are "
          "not changed.",
          420);
  if (cancel_or(m, "Restore Defaults", 150, launcher_model_cancel_restore_defaults) > 0)
    launcher_model_restore_defaults(m);
  ImGui::EndPopup();
}
