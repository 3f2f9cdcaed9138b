// The lobby view: the settings file on the first visit, the forced name
// prompt, connect-and-list on each visit, the host's status, and the lobby
// table with its disc-gated Join buttons.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_lobby_browser.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_model_media.h"
#include "launcher/lm_common.h"

namespace {

// Draws the lobby list and, in the same pass, drives the netplay session: settings, connection,
// polling, errors and launch are handled before anything is drawn. Rows are read afresh from the
// host's callbacks on each frame, and a row's index at the host doubles as the selection. Joining
// goes through np_join_selected, which takes its target from selected_lobby. Messages from all
// these steps share netplay_status, so a later one replaces an earlier one.
constexpr float kRowH = 48.0f;
constexpr char kDash[] = "\xE2\x80\x94";
constexpr char kConnecting[] = "Connecting";

void text_in(const LauncherColor& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(colour));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// Moves the cursor so a line of text sits in the middle of the row.
void centre_vertically(float row_top) {
  ImGui::SetCursorPosY(row_top + (kRowH - ImGui::GetTextLineHeight()) * 0.5f);
}

void connection_state(LauncherModel* m, const CorvaneLauncherCNetplayCallbacks* np) {
  void* u = np->user_data;
  // The pending message is recognised by its first ten characters, the terminator being left out
  // of the comparison. "Connecting to lobby server" therefore matches, while a status that begins
  // differently is neither erased nor replaced below.
  const bool starts_connecting = std::strncmp(m->netplay_status, kConnecting, sizeof kConnecting - 1) == 0;
  if (np->is_connected && np->is_connected(u)) {
    if (np->is_connecting) np->is_connecting(u);
    if (starts_connecting) m->netplay_status[0] = '\0';
  } else if ((!np->is_connecting || !np->is_connecting(u)) && m->netplay_page_flag && starts_connecting) {
    lm_set_text(m->netplay_status, "Could not reach lobby server.");
  }
}

void join_clicked(LauncherModel* m, int index) {
  if (launcher_model_netplay_disc_ok(m)) {
    // The selection must be stored before the call, because np_join_selected reads selected_lobby
    // and takes no index.
    m->selected_lobby = index;
    m->netplay_status[0] = '\0';
    np_join_selected(m);
    return;
  }
  lm_set_text(m->netplay_status,
              m->netplay_disc_message[0] ? m->netplay_disc_message : "Mount the supported .cue dump before joining.");
}

void lobby_row(LauncherModel* m, const LauncherTheme& th, int index, const CorvaneLauncherCNetplayLobby& lobby) {
  // Each row reuses the labels "##lobby_row" and "Join"; the pushed index keeps their ImGui IDs
  // apart.
  ImGui::PushID(index);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowH);
  ImGui::TableSetColumnIndex(0);
  const float top = ImGui::GetCursorPosY();
  // The Selectable covers the whole row, including the Join cell. Without the overlap flag it
  // would take the clicks meant for the button.
  const ImGuiSelectableFlags flags =
      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick | ImGuiSelectableFlags_AllowItemOverlap;
  if (ImGui::Selectable("##lobby_row", index == m->selected_lobby, flags, ImVec2(0, kRowH))) {
    m->selected_lobby = index;
    m->netplay_status[0] = '\0';
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
  }
  const char* tags = lobby.kind == 1 && lobby.locked ? "  [ZOV-Izir] [locked]"
                     : lobby.kind == 1               ? "  [ZOV-Izir]"
                     : lobby.locked                  ? "  [locked]"
                                                     : "";
  char name[96];
  // Text beyond 95 characters is cut from the end, so a very long name loses its tags first.
  std::snprintf(name, sizeof name, "%s%s", lobby.name[0] ? lobby.name : "Unnamed lobby", tags);
  centre_vertically(top);
  ImGui::TextUnformatted(name);

  ImGui::TableSetColumnIndex(1);
  centre_vertically(top);
  text_in(th.text_dim, lobby.game[0] ? lobby.game : kDash);

  ImGui::TableSetColumnIndex(2);
  centre_vertically(top);
  ImGui::Text("%d / %d", lobby.players, lobby.max_players);

  ImGui::TableSetColumnIndex(3);
  centre_vertically(top);
  // A negative latency shows as a dash; zero is a real value and prints "0 ms".
  if (lobby.latency_ms < 0)
    text_in(th.text_dim, kDash);
  else
    ImGui::Text("%d ms", lobby.latency_ms);

  ImGui::TableSetColumnIndex(4);
  const float cell_w = ImGui::GetContentRegionAvail().x;
  // An offset of 9 above a button 30 high leaves 9 below it in the 48-high row.
  ImGui::SetCursorPosY(top + 9.0f);
  // With 88 available the button moves right by 8; at 72 or less it stays at the left edge.
  if (cell_w > 72.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (cell_w - 72.0f) * 0.5f);
  const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
  if (!disc_ok) ImGui::BeginDisabled();
  const bool pressed = ImGui::Button("Join", ImVec2(72, 30));
  if (!disc_ok) ImGui::EndDisabled();
  if (pressed) join_clicked(m, index);
  ImGui::PopID();
}

void lobby_table(LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* np) {
  const ImGuiTableFlags flags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 6));
  if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Game", ImGuiTableColumnFlags_WidthStretch, 0.7f);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 88.0f);
    ImGui::TableHeadersRow();
    const int count = np->lobby_count ? np->lobby_count(np->user_data) : 0;
    if (count <= 0) {
      ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowH);
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted("No lobbies yet - host one.");
    }
    for (int i = 0; i < count; ++i) {
      CorvaneLauncherCNetplayLobby lobby;
      std::memset(&lobby, 0, sizeof lobby);
      // A lobby that cannot be read is skipped without renumbering the others, so i still names
      // the same entry at the host when it becomes the selection.
      if (!np->lobby_get || !np->lobby_get(np->user_data, i, &lobby)) continue;
      lobby.id[sizeof lobby.id - 1] = '\0';
      lobby.name[sizeof lobby.name - 1] = '\0';
      lobby.game[sizeof lobby.game - 1] = '\0';
      lobby_row(m, th, i, lobby);
    }
    ImGui::EndTable();
  }
  // The style was pushed before BeginTable, so it is popped even when no table was begun.
  ImGui::PopStyleVar();
}

}  // namespace

void draw_netplay(LauncherModel* m, const LauncherTheme& th) {
  if (!m || !m->netplay_offered || !m->netplay_callbacks) return;
  const CorvaneLauncherCNetplayCallbacks* np = m->netplay_callbacks;
  // Must come before connecting: the file can supply the server address, which is passed to the
  // host through set_lobby_url.
  np_load_network_settings_once(m);
  // name_prompted keeps the prompt from reopening on every frame if it is closed with the name
  // still empty.
  if (!m->settings.player_name[0] && !m->player_name_modal_open && !m->name_prompted) {
    m->player_name_modal_open = 1;
    m->name_prompted = 1;
  }
  // np_connect_and_list sets the flag, so this block is skipped until the flag is cleared again.
  // The selection is dropped because an old index may name another lobby in the new list.
  if (!m->netplay_page_flag) {
    np_connect_and_list(m);
    m->selected_lobby = -1;
  }
  // Polling comes first so that the error, launch and connection checks below work with what it
  // brought in.
  if (np->poll) np->poll(np->user_data);
  np_ingest_last_error(m, np);
  if (np->launch_pending && np->launch_pending(np->user_data)) np_try_launch(m);
  connection_state(m, np);

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (ImGui::BeginChild("netplay_lobbies", ImVec2(0, 0), false)) {
    text_in(th.highlight, "LOBBIES");
    if (m->netplay_status[0]) text_in(th.warn, m->netplay_status);
    ImGui::Spacing();
    lobby_table(m, th, np);
  }
  // EndChild is required whatever BeginChild returned, unlike EndTable, which is called only after
  // a successful begin.
  ImGui::EndChild();
  ImGui::PopStyleColor();
}
