// The "Host Lobby" modal: name, lobby type, seats, LAN-only, the advertised
// address and port, the password and the gated "Create Lobby" button.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_lobby_host.h"
#include "launcher/launcher_imgui_modals.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_netplay_lobby.h"
#include "launcher/lm_common.h"

namespace {

// Draws the hosting form from top to bottom and writes the choices straight into the model, except
// the lobby type, which is held by the host and read back. The type row comes before the seats row
// because it fixes the seat count that the latter shows. Address and port changes are saved from
// here, while the np_host functions decide whether a lobby may be created and create it. Their
// messages come back in g_host_create_status, shown under the buttons.
constexpr const char* kKindTexts[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                       "ZOV-Izir \xE2\x80\x94 2 consoles, 4 players"};

void label(const LauncherTheme& th, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_dim));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// The lobby type row; true when it is shown. The seat count follows the kind.
bool lobby_type_row(LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* np,
                    bool* zov) {
  void* u = np->user_data;
  // Without this support the row is absent, zov keeps the caller's false and the seat count is
  // left to the seats row.
  if (!np->psx_link_supported || !np->psx_link_supported(u)) return false;
  label(th, "Lobby Type");
  const bool was_zov = np->lobby_kind && np->lobby_kind(u) == 1;
  ImGui::SetNextItemWidth(220);
  if (ImGui::BeginCombo("##host_lobby_kind", kKindTexts[was_zov ? 1 : 0])) {
    // Selectable stands first in the condition, so both entries are drawn even if the host has no
    // set_lobby_kind.
    for (int k = 0; k < 2; ++k)
      if (ImGui::Selectable(kKindTexts[k], (k == 1) == was_zov) && np->set_lobby_kind) np->set_lobby_kind(u, k);
    ImGui::EndCombo();
  }
  *zov = np->lobby_kind && np->lobby_kind(u) == 1;
  // The kind was asked for again after the combo, so the seats follow what the host now reports,
  // not what was clicked.
  if (*zov) {
    ImGui::SameLine();
    ImGui::TextUnformatted("P1/P2 on console A, P3/P4 on console B");
  }
  m->lobby_max_players = *zov ? 4 : 2;
  return true;
}

void seats_row(LauncherModel* m, const LauncherTheme& th, bool type_row, bool zov) {
  const int limit = np_host_seat_limit(m);
  // Clamped on each frame because the stored count may come from a larger setting: 8 with a limit
  // of 4 becomes 4.
  m->lobby_max_players = lm_clamp_int(m->lobby_max_players, 2, limit);
  label(th, "Max Players");
  // The choice is locked when the lobby type sets the count or the game leaves only 2 to choose.
  // The combo is still drawn, so the number stays visible.
  const bool fixed = type_row || m->player_count <= 2;
  if (fixed) ImGui::BeginDisabled();
  char preview[16];
  std::snprintf(preview, sizeof preview, "%d", m->lobby_max_players);
  ImGui::SetNextItemWidth(140);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    for (int n = 2; n <= limit; ++n) {
      char item[16];
      std::snprintf(item, sizeof item, "%d", n);
      if (ImGui::Selectable(item, n == m->lobby_max_players)) m->lobby_max_players = n;
    }
    ImGui::EndCombo();
  }
  if (fixed) ImGui::EndDisabled();
  if (!fixed) return;
  ImGui::SameLine();
  ImGui::TextUnformatted(!type_row ? "(this game is 2-player)" : zov ? "(set by lobby type)" : "(one console seats 2)");
}

void address_cell(LauncherModel* m) {
  ImGui::SetNextItemWidth(-1);
  // With fewer than two addresses there is nothing to choose, so detected_ip is shown read-only,
  // including the text "Unavailable".
  if (m->np_host_ip_count < 2) {
    ImGui::InputText("##host_ip", m->detected_ip, sizeof m->detected_ip, ImGuiInputTextFlags_ReadOnly);
    return;
  }
  auto entry_text = [](const CorvaneLauncherCNetplayAddress& a, char* out, size_t size) {
    if (a.label[0])
      std::snprintf(out, size, "%s (%s)", a.label, a.address);
    else
      std::snprintf(out, size, "%s", a.address);
  };
  // Index 0 stands when detected_ip is not in the list. The preview then shows the first entry,
  // but detected_ip changes only when an entry is picked.
  int current = 0;
  for (int i = 0; i < m->np_host_ip_count; ++i)
    if (std::strcmp(m->np_host_ips[i].address, m->detected_ip) == 0) {
      current = i;
      break;
    }
  char preview[160];
  entry_text(m->np_host_ips[current], preview, sizeof preview);
  // A closed combo returns here, since EndCombo may be called only after BeginCombo returned true.
  if (!ImGui::BeginCombo("##host_ip", preview)) return;
  for (int i = 0; i < m->np_host_ip_count; ++i) {
    char item[160];
    entry_text(m->np_host_ips[i], item, sizeof item);
    ImGui::PushID(i);
    if (ImGui::Selectable(item, i == current)) {
      char address[64];
      lm_set_text(address, m->np_host_ips[i].address);
      lm_set_text(m->detected_ip, address);
      lm_set_text(m->preferred_ip, address);
      np_host_save_settings(m);
    }
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void connection_table(LauncherModel* m) {
  if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn("Advertised IP Address", ImGuiTableColumnFlags_WidthFixed, 300.0f);
  ImGui::TableSetupColumn("Port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
  ImGui::TableHeadersRow();
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  address_cell(m);
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-1);
  // The decimal filter also lets through signs and points, so it does not prove a valid port;
  // np_host_create_allowed checks that.
  ImGui::InputText("##host_port", m->lobby_port, sizeof m->lobby_port, ImGuiInputTextFlags_CharsDecimal);
  // Saving waits until the edited field loses focus, so the settings file is not rewritten at each
  // keystroke.
  if (ImGui::IsItemDeactivatedAfterEdit()) np_host_save_settings(m);
  ImGui::EndTable();
}

void buttons(LauncherModel* m) {
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    m->host_modal_open = 0;
    g_host_create_status[0] = '\0';
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // Held in a local so that BeginDisabled and EndDisabled stay paired within the frame.
  const bool allowed = np_host_create_allowed(m);
  if (!allowed) ImGui::BeginDisabled();
  const bool create = ImGui::Button("Create Lobby", ImVec2(150, 0));
  if (!allowed) ImGui::EndDisabled();
  // The tooltip appears only when the disc check fails, not for a bad port or address alone.
  // Disabled items normally report no hover, hence the extra flag.
  if (!allowed && !launcher_model_netplay_disc_ok(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", m->netplay_disc_message[0] ? m->netplay_disc_message
                                                        : "Mount the supported .cue dump for netplay.");
  // The popup closes only on a result of 0; after a failure it stays open with the entries intact.
  if (create && allowed && np_host_create_lobby(m) == 0) ImGui::CloseCurrentPopup();
}

}  // namespace

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& th) {
  const CorvaneLauncherCNetplayCallbacks* np = m && m->netplay_offered ? m->netplay_callbacks : nullptr;
  // When the modal is not shown its message is dropped, so an old failure does not greet the next
  // opening. EndPopup is reached only when modal_begin returned true.
  if (!np || !modal_begin("Host Lobby", m->host_modal_open, 520)) {
    g_host_create_status[0] = '\0';
    return;
  }
  label(th, "Lobby name");
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_lobby_name", m->lobby_name, sizeof m->lobby_name);

  bool zov = false;
  const bool type_row = lobby_type_row(m, th, np, &zov);
  seats_row(m, th, type_row, zov);

  bool lan = m->host_lan_only != 0;
  if (ImGui::Checkbox("LAN/Direct IP Only", &lan)) {
    m->host_lan_only = lan ? 1 : 0;
    // Addresses are looked up here only if none are listed, so toggling the box does not disturb
    // an existing choice.
    if (m->np_host_ip_count == 0) np_refresh_host_ip(m);
  }
  connection_table(m);

  label(th, "Password (optional)");
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);

  buttons(m);
  // Tested after the buttons, so a failed click shows its reason in the same frame.
  if (g_host_create_status[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.warn));
    ImGui::TextWrapped("%s", g_host_create_status);
    ImGui::PopStyleColor();
  }
  ImGui::EndPopup();
}
