// The four small lobby dialogs: player name, network settings, and joining a
// listed lobby or one at a typed address.
#include <imgui.h>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_footer.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_modals.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/lm_common.h"

namespace {

// Draws four dialogs that edit text buffers in the model directly and hand the real work to the
// np_ functions. Each is shown while its open flag is set, through modal_begin, and so has to be
// drawn every frame. Cancel clears that flag, and the popup closes on the next pass. A failed save
// or join puts its reason in netplay_status, which the three network dialogs print above their
// buttons while they stay open.
void status_line(const LauncherModel* m, const LauncherTheme& th) {
  if (!m->netplay_status[0]) return;
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.warn));
  ImGui::TextWrapped("%s", m->netplay_status);
  ImGui::PopStyleColor();
}

// A button that does nothing while disabled.
bool button_if(bool enabled, const char* label, float width) {
  // enabled is passed by value and does not change in between, so the begin and end of the
  // disabled block always match.
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label, ImVec2(width, 0));
  if (!enabled) ImGui::EndDisabled();
  return enabled && clicked;
}

// A character filter for ImGui: a non-zero result drops the typed character. '5' gives 0 and is
// kept, '-' gives 1 and is dropped.
int digits_only(ImGuiInputTextCallbackData* data) { return data->EventChar < '0' || data->EventChar > '9'; }

}  // namespace

// Edits a copy of the name, so the stored one stays as it is until Save or Enter.
void draw_player_name_modal(LauncherModel* m, const LauncherTheme&) {
  if (!modal_begin("Player Name", m->player_name_modal_open)) return;
  ImGui::SetNextItemWidth(320);
  const bool enter = ImGui::InputText("##player_name", m->player_name_copy, sizeof m->player_name_copy,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    // Puts the stored name back into the edit buffer, so the next opening does not show the
    // abandoned text.
    lm_set_text(m->player_name_copy, m->settings.player_name);
    m->player_name_modal_open = 0;
    // Without a stored name the player cannot stay in the lobby view: the prompt mark is cleared
    // and the view goes back to the dashboard.
    if (!m->settings.player_name[0]) {
      m->name_prompted = 0;
      launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
    }
  }
  ImGui::SameLine();
  const bool save = button_if(m->player_name_copy[0] != '\0', "Save", 120);
  // Enter does not pass through the button, so the empty test is repeated here for it.
  if ((save || enter) && m->player_name_copy[0]) np_save_player_name(m);
  ImGui::EndPopup();
}

// Unlike the name dialog, this one edits the live lobby address, with no copy in between.
void draw_network_settings_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!modal_begin("Network Settings", m->network_settings_open, 520)) return;
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_dim));
  ImGui::TextUnformatted("Lobby server URL");
  ImGui::PopStyleColor();
  ImGui::SetNextItemWidth(440);
  const bool enter = ImGui::InputText("##lobby_server_url", m->lobby_address, sizeof m->lobby_address,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  status_line(m, th);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    // Because the field changed the address in place, cancelling has to load it again to drop the
    // edit.
    footer_reload_lobby_url(m);
    m->network_settings_open = 0;
  }
  ImGui::SameLine();
  const bool save = button_if(m->lobby_address[0] != '\0', "Save", 120);
  // As with the name, Enter bypasses the disabled button and needs its own test for an empty
  // address.
  if ((save || enter) && m->lobby_address[0]) np_save_network_settings(m);
  ImGui::EndPopup();
}

void draw_join_lobby_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!modal_begin("Join Lobby", m->join_lobby_open)) return;
  ImGui::SetNextItemWidth(320);
  ImGui::InputText("Password", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
  status_line(m, th);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) m->join_lobby_open = 0;
  ImGui::SameLine();
  // The result can be ignored: on failure the dialog stays open and status_line shows the reason
  // on the next frame.
  if (ImGui::Button("Join", ImVec2(120, 0))) np_join_listed(m);
  ImGui::EndPopup();
}

void draw_join_direct_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!modal_begin("Join Direct", m->join_direct_open)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
  ImGui::TextUnformatted(
      "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts announce "
      "via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room open. Use "
      "their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online (Yent) "
      "lobbies: join from the server list instead.");
  ImGui::PopTextWrapPos();
  ImGui::SetNextItemWidth(280);
  ImGui::InputText("Host IP", m->direct_ip, sizeof m->direct_ip);
  ImGui::SetNextItemWidth(160);
  // The filter keeps out anything but digits, yet does not limit the value. A typed 0 is accepted
  // by the field, and np_direct_port_ok then keeps the button disabled.
  ImGui::InputText("Port", m->direct_port, sizeof m->direct_port, ImGuiInputTextFlags_CallbackCharFilter,
                   digits_only);
  ImGui::SetNextItemWidth(280);
  // Uses the same buffer as the Join Lobby dialog, so text typed in one appears in the other
  // unless it is cleared.
  ImGui::InputText("Password (optional)", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
  status_line(m, th);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) m->join_direct_open = 0;
  ImGui::SameLine();
  // Both fields are checked on every frame, so the button becomes usable as soon as an address and
  // a valid port are there. The address is tested just for not being empty.
  if (button_if(m->direct_ip[0] && np_direct_port_ok(m->direct_port), "Join Direct", 140)) np_join_direct(m);
  ImGui::EndPopup();
}
