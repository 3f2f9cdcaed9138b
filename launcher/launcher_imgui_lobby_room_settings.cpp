// The lobby room's "Lobby Settings" popup (host only): rollback, a manual
// input delay and prediction, and the multitap analog switch, each passed on
// to the host's netplay layer as it changes.
#include <imgui.h>

#include <algorithm>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_lobby_room.h"
#include "launcher/launcher_model_peripherals.h"

namespace {

// Draws a modal whose visibility follows np_settings_prompt in the model, and applies each edit at
// once instead of waiting for a confirm button. Values are kept in the model and handed to the
// matching setter callback where there is one; the two manual switches live in the model alone.
// Where the netplay layer can report its current state, that answer is shown in preference to the
// model's copy. The match start later reads the same model fields to decide which values it works
// out by itself.
constexpr const char* kSettingsPopup = "Lobby Settings";

// Worded for the "Disable Rollback" box, so "On" here means that rollback is off.
constexpr const char* kRollbackHelp =
    "Off (default): invent missing remote inputs and correct with rollback episodes (match_caps.rollback=1).\n\nOn: "
    "force delay-sync for the match. Manual Input Prediction is locked out; only Input Delay applies.";
constexpr const char* kManualDelayHelp =
    "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: use "
    "the frame value to the right for every player.";
// The figures are the ones the match start uses.
constexpr const char* kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(§59/§60 WAN-aware):\n  0–50 ms → 3, 50–80 → 4, 80–120 → 6,\n  120–160 → 7, then steps up (floor 3).\nForced "
    "TURN floors at 7 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D "
    "covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = floor((RTT_ms + 32) / 33) + 3  (4 at 0 ms or "
    "less, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.";
constexpr const char* kManualPredictionHelp =
    "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value to "
    "the right.\n\nLocked when Disable Rollback is on (delay-sync).";
// The rule in the text is the one np_auto_input_prediction applies: delay 3 gives 7, and delay 12
// or more gives 16.
constexpr const char* kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";
constexpr const char* kMultitapHelp =
    "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = faithful "
    "digital taps. Peers apply the host setting at launch.";

// After the normal hover delay, never over a disabled item, wrapped at 360.
void help_tooltip(const char* text) {
  if (!compat_item_hovered_for(kCompatHoverDelayNormal)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The pushed colour has to be popped again, or it would tint everything drawn afterwards.
void dim(const LauncherTheme& th, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_dim));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// A square button as high as a normal field, there to carry the tooltip. The part of the id after
// ## is not displayed, so several buttons can all read "?" and still be distinct.
bool help_button(const char* id, const char* text) {
  const float side = ImGui::GetFrameHeight();
  const bool pressed = ImGui::Button(id, ImVec2(side, side));
  help_tooltip(text);
  return pressed;
}

// A frame count field: a change, or leaving it after an edit, clamps it and
// passes it on.
void frames_field(const char* id, int32_t* value, int lo, int hi, const CorvaneLauncherCNetplayCallbacks* t,
                  void (*const setter)(void*, int)) {
  ImGui::SetNextItemWidth(140.0f);
  // The widget edits a copy, so the model never holds an unclamped number. In the delay field, 25
  // is stored as 20 and 1 as 2.
  int v = *value;
  const bool changed = ImGui::InputInt(id, &v, 1, 1);
  if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
    *value = std::clamp(v, lo, hi);
    // The model keeps the value even when the host offers no setter.
    if (setter) setter(t->user_data, *value);
  }
}

// Expects a non-null t. The rows depend on each other from top to bottom: the rollback box decides
// whether the prediction row is usable.
void settings_body(LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t) {
  void* c = t->user_data;
  const bool rollback = t->rollback ? t->rollback(c) != 0 : m->np_rollback != 0;
  // The box shows the opposite of the stored flag, so the value is inverted on the way in and
  // again on the way out.
  bool disable = !rollback;
  if (ImGui::Checkbox("Disable Rollback", &disable)) {
    m->np_rollback = !disable;
    if (t->set_rollback) t->set_rollback(c, m->np_rollback);
  }
  help_tooltip(kRollbackHelp);

  ImGui::TextUnformatted("Manual Input Delay");
  ImGui::SameLine();
  dim(th, "(frames)");
  bool manual_delay = m->np_manual_delay != 0;
  // No callback is told about this switch; np_room_start_match reads it and leaves the delay alone
  // when it is set.
  if (ImGui::Checkbox("##manual_input_delay", &manual_delay)) m->np_manual_delay = manual_delay;
  help_tooltip(kManualDelayHelp);
  ImGui::SameLine();
  // Tested after the checkbox, so ticking it enables the field in the same frame. The variable
  // does not change again before EndDisabled, which keeps the pair balanced.
  if (!manual_delay) ImGui::BeginDisabled();
  frames_field("##lobby_input_delay", &m->np_input_delay, 2, 20, t, t->set_input_delay);
  ImGui::SameLine();
  help_button("?##input_delay_help", kDelayHelp);
  if (!manual_delay) ImGui::EndDisabled();

  // Asked anew instead of reusing the value from the top, because the checkbox above may have
  // changed it during this frame.
  const bool locked = !(t->rollback ? t->rollback(c) != 0 : m->np_rollback != 0);
  ImGui::TextUnformatted("Manual Input Prediction");
  ImGui::SameLine();
  dim(th, "(frames)");
  // Two disabled blocks can nest here, one for rollback being off and one for automatic
  // prediction. Each is closed under the same condition that opened it, the inner one first.
  if (locked) ImGui::BeginDisabled();
  bool manual_prediction = m->np_manual_prediction != 0;
  // Locking the row does not clear the flag, so the choice is still there when rollback comes back
  // on.
  if (ImGui::Checkbox("##manual_input_prediction", &manual_prediction)) m->np_manual_prediction = manual_prediction;
  help_tooltip(kManualPredictionHelp);
  ImGui::SameLine();
  if (!manual_prediction) ImGui::BeginDisabled();
  frames_field("##lobby_input_prediction", &m->np_input_prediction, 2, 16, t, t->set_input_prediction);
  ImGui::SameLine();
  help_button("?##input_prediction_help", kPredictionHelp);
  if (!manual_prediction) ImGui::EndDisabled();
  if (locked) ImGui::EndDisabled();

  if (launcher_model_multitap_analog_available(m)) {
    bool analog = t->multitap_analog ? t->multitap_analog(c) != 0 : m->settings.multitap_analog != 0;
    if (ImGui::Checkbox("Multitap analog (hack)", &analog)) {
      // Also kept in settings, the structure np_room_start_match hands to start_match.
      m->settings.multitap_analog = analog ? 1 : 0;
      if (t->set_multitap_analog) t->set_multitap_analog(c, analog ? 1 : 0);
    }
    help_tooltip(kMultitapHelp);
  }
}

}  // namespace

// Meant to be called every frame, also while the popup is hidden, because this is where a change
// of np_settings_prompt opens or closes it.
void draw_lobby_settings_popup(LauncherModel* m, const LauncherTheme& th) {
  const CorvaneLauncherCNetplayCallbacks* t = m->netplay_callbacks;
  if (!t) return;
  // ImGui finds a popup by its name, so the same constant is used to test, open and begin it. The
  // test keeps an open popup from being opened again each frame.
  if (m->np_settings_prompt && !ImGui::IsPopupOpen(kSettingsPopup)) ImGui::OpenPopup(kSettingsPopup);
  bool keep = true;
  if (!ImGui::BeginPopupModal(kSettingsPopup, &keep, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Passing keep gives the window a close button. Using it makes the begin call return false
    // with keep cleared; the prompt flag must go too, or the next frame would open the popup
    // again.
    if (!keep) m->np_settings_prompt = 0;
    return;
  }
  // The flag was cleared elsewhere while the popup was up. It has already been begun, so it still
  // has to be ended.
  if (!m->np_settings_prompt) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  settings_body(m, th, t);
  if (ImGui::Button("Close", ImVec2(120, 0))) {
    // Closing the popup alone would not last, since a prompt flag still set reopens it on the next
    // frame.
    m->np_settings_prompt = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
