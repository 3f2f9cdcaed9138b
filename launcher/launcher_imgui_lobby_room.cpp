// The "LOBBY" modal: how to reach the lobby, the mods this machine runs, the
// seats, the BIOS the match will use, the host's controls, the mods waiting
// line and seat swap requests. It follows the host: open while the host says
// we are in a lobby, closed (with its popups) as soon as that ends.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_lobby_browser.h"
#include "launcher/launcher_imgui_lobby_room.h"
#include "launcher/launcher_imgui_panels.h"

namespace {

// Draws the lobby modal afresh each frame. The entry function at the end polls the host's
// callbacks, settles whether the room is open, opens or closes the popup to match, and hands over
// to room_body, which lays out the sections from top to bottom. The seats are read once into a
// LobbyRoomSeats, and the tables, BIOS note, buttons and mods line all work from that snapshot, so
// they agree within a frame. Buttons that open a nested popup only set a flag on the model, which
// the popup code later in the same frame acts on. Host callbacks are optional here and are tested
// for null before the call.
constexpr const char* kRoomPopup = "LOBBY";
constexpr const char* kSaveStateNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
constexpr const char* kPortForwardHelp =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
    "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";

// The text is not parsed as a format, so a percent sign in it shows as typed.
void coloured(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// TextWrapped takes a printf format, so the text goes through "%s"; passed directly, a percent
// sign in a status message would be read as a conversion.
void coloured_wrapped(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// The wrap position folds the long paragraphs; without it each would run on as a single line as
// wide as its text.
void tooltip_wrapped(const char* text, float wrap) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(wrap);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// When the host offers in_lobby its answer decides alone, and joined_lan is only the fallback for
// a host without that callback.
bool room_open(const LauncherModel* m, const CorvaneLauncherCNetplayCallbacks* t) {
  if (t->in_lobby) return t->in_lobby(t->user_data) != 0;
  return m->joined_lan != 0;
}

// Clears the popup flags along with the LAN mark, so that the settings or mods popup does not
// spring open in the next lobby. It also runs on every frame in which the room is closed, so it
// must stay cheap and harmless to repeat.
void close_room_state(LauncherModel* m) {
  m->joined_lan = 0;
  m->np_settings_prompt = 0;
  m->np_mods_prompt = 0;
}

void public_address_once(LauncherModel* m, const CorvaneLauncherCNetplayCallbacks* t) {
  if (m->np_public_ip_fetched) return;
  // Set before the lookup, so that a failed one is not repeated every frame; "Unavailable" then
  // stays on show.
  m->np_public_ip_fetched = 1;
  char text[sizeof m->np_public_ip] = {};
  const bool filled = t->public_ip && t->public_ip(t->user_data, text, sizeof text) != 0;
  // Ends the text even if the callback filled the buffer to its last byte.
  text[sizeof text - 1] = '\0';
  std::snprintf(m->np_public_ip, sizeof m->np_public_ip, "%s", filled && text[0] ? text : "Unavailable");
}

// Shows the address friends need, split into two fields that can be copied separately. A
// lan_address of "myhost:9000" gives "myhost" and "9000"; without a colon the whole text is the
// address and the port shown is 7777.
void lan_connection(LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t) {
  // Working copies, refilled from the model every frame, so cutting the text at the colon leaves
  // lan_address itself whole.
  static char address[sizeof m->lan_address];
  static char port[sizeof m->lan_address];
  std::snprintf(address, sizeof address, "%s", m->lan_address);
  // The last colon is the one that counts, so earlier colons stay in the address part.
  if (char* colon = std::strrchr(address, ':')) {
    std::snprintf(port, sizeof port, "%s", colon + 1);
    *colon = '\0';
  } else {
    std::snprintf(port, sizeof port, "7777");
  }
  if (ImGui::BeginTable("##lobby_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("LAN IP Address", ImGuiTableColumnFlags_WidthFixed, 360.0f);
    ImGui::TableSetupColumn("Port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    coloured(th.text_dim, "LAN IP Address");
    ImGui::TableNextColumn();
    coloured(th.text_dim, "Port");
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // A width of -FLT_MIN stretches the field to the right edge of its cell.
    ImGui::SetNextItemWidth(-FLT_MIN);
    np_copyable_readonly_input("##lobby_ip", address, sizeof address, th);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    np_copyable_readonly_input("##lobby_port", port, sizeof port, th);
    ImGui::EndTable();
  }
  // Asked for only when this section is drawn, so an online lobby does not trigger the lookup from
  // here.
  public_address_once(m, t);
  coloured(th.text_dim, "Public IP Address");
  if (ImGui::BeginTable("##lobby_public_ip", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("address", ImGuiTableColumnFlags_WidthFixed, 440.0f);
    ImGui::TableSetupColumn("help", ImGuiTableColumnFlags_WidthFixed, 36.0f);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    np_copyable_readonly_input("##lobby_public_ip", m->np_public_ip, sizeof m->np_public_ip, th);
    ImGui::TableNextColumn();
    const float side = ImGui::GetFrameHeight();
    // Pressing it does nothing; the button is there as something to hover for the help text.
    ImGui::Button("?", ImVec2(side, side));
    if (ImGui::IsItemHovered()) tooltip_wrapped(kPortForwardHelp, 360.0f);
    ImGui::EndTable();
  }
}

// The text comes from the first source that has one: the host's callback, then the model's
// lobby_address, then the words "lobby server". A null or empty answer from the callback moves on
// to the next.
void online_connection(LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t) {
  static char server[sizeof m->lobby_address];
  const char* url = t->lobby_server_url ? t->lobby_server_url(t->user_data) : nullptr;
  if (!url || !*url) url = m->lobby_address[0] ? m->lobby_address : "lobby server";
  std::snprintf(server, sizeof server, "%s", url);
  coloured(th.text_dim, "Lobby Server");
  ImGui::SetNextItemWidth(480.0f);
  np_copyable_readonly_input("##lobby_server", server, sizeof server, th);
}

// The provider is used without a null test, so the caller must have checked mod_provider, as
// room_body does.
void local_mods_line(const LauncherModel* m, const LauncherTheme& th) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  int enabled = 0;
  char first[sizeof CorvaneLauncherCModFeature{}.name] = {};
  if (p->feature_count && p->feature_get) {
    const int count = p->feature_count(p->context);
    for (int i = 0; i < count; ++i) {
      CorvaneLauncherCModFeature f{};
      // A feature that cannot be read is passed over like a disabled one and does not count.
      if (!p->feature_get(p->context, i, &f) || !f.enabled) continue;
      // The count is compared before it goes up, so only the first enabled feature leaves its name
      // here. With three enabled the line reads as that name followed by "+2 more".
      if (enabled++ == 0) std::snprintf(first, sizeof first, "%s", f.name);
    }
  }
  char line[320];
  if (enabled == 0) {
    coloured(th.text_dim, "Mods: vanilla match.");
  } else {
    if (enabled == 1)
      std::snprintf(line, sizeof line, "Mods: %s", first);
    else
      std::snprintf(line, sizeof line, "Mods: %s +%d more", first, enabled - 1);
    coloured(th.highlight, line);
  }
  ImGui::Spacing();
}

// Draws the seats from first to last, both included. Two tables in the same window need different
// ids, or ImGui would treat them as one table.
void seat_table(LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t,
                LobbyRoomSeats& seats, const char* id, int first, int last) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 6.0f));
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                ImGuiTableFlags_SizingStretchProp;
  if (ImGui::BeginTable(id, 6, flags)) {
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40.0f);
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56.0f);
    ImGui::TableHeadersRow();
    for (int s = first; s <= last; ++s)
      draw_lobby_seat_row(m, th, t, s, seats.members, seats.occupied, seats.viewer_is_host, 42.0f);
    ImGui::EndTable();
  }
  // Outside the if, because the style was pushed before BeginTable and must come off even when the
  // table is not drawn.
  ImGui::PopStyleVar();
}

void seat_tables(LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t,
                 LobbyRoomSeats& seats) {
  // The single table covers any seat count; the split below it has fixed ranges, seats 0 and 1 for
  // the first console and 2 and 3 for the second.
  if (!np_room_two_console_layout(t, seats.count)) {
    seat_table(m, th, t, seats, "lobby_players", 0, seats.count - 1);
    return;
  }
  coloured(th.accent, "ZOV-Izir lobby");
  ImGui::SameLine(0.0f, 0.0f);
  coloured(th.text_dim, " — two linked consoles, 2 players each");
  coloured(th.text_dim, "Console A — Players 1 & 2");
  seat_table(m, th, t, seats, "lobby_players_a", 0, 1);
  ImGui::Spacing();
  coloured(th.text_dim, "Console B — Players 3 & 4");
  seat_table(m, th, t, seats, "lobby_players_b", 2, 3);
  // One player on the second console is enough to drop this note; both of its seats must be empty
  // for it to show.
  if (!seats.occupied[2] && !seats.occupied[3])
    coloured(th.text_dim, "Console B is empty — the match will start as a standard 2-player race.");
}

// Only words the outcome for the players and sets nothing. The cases are tried in order: no host
// seat gives no note, then the host's own choice, then what the other seats have.
void bios_note(const LauncherTheme& th, const LobbyRoomSeats& seats) {
  if (seats.host_seat < 0) return;
  const CorvaneLauncherCNetplayMember& host = seats.members[seats.host_seat];
  char text[256];
  // A host whose BIOS is not known yet is described as using OpenBIOS, so the SCPH1001 line cannot
  // appear on a guess.
  if (host.uses_openbios || !host.bios_known) {
    std::snprintf(text, sizeof text, "Host has selected OpenBIOS for this session.%s", kSaveStateNote);
    coloured_wrapped(th.ok, text);
    return;
  }
  // One occupied seat with an unknown BIOS or no retail dump turns this false, while empty seats
  // do not count. With two of three players holding the dump, the warning is shown.
  bool all_retail = true;
  for (int s = 0; s < seats.count; ++s)
    if (seats.occupied[s] && !(seats.members[s].bios_known && seats.members[s].has_retail_bios)) all_retail = false;
  if (all_retail) {
    std::snprintf(text, sizeof text, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s",
                  kSaveStateNote);
    coloured_wrapped(th.ok, text);
  } else {
    std::snprintf(text, sizeof text,
                  "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s", kSaveStateNote);
    coloured_wrapped(th.warn, text);
  }
}

ImVec4 scaled(const LauncherColor& c, float k) {
  return ImVec4(std::min(c.r * k, 1.0f), std::min(c.g * k, 1.0f), std::min(c.b * k, 1.0f), c.a);
}

// Leaves four colours on ImGui's stack, so the caller must follow its button with
// PopStyleColor(4).
void push_button_colours(const ImVec4& normal, const ImVec4& hovered, const ImVec4& pressed) {
  ImGui::PushStyleColor(ImGuiCol_Button, normal);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, pressed);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
}

// Must run inside the modal's Begin and End, because CloseCurrentPopup acts on the popup being
// drawn. The remembered seat maximum is reset so that it cannot set the number of seats shown in
// the next lobby.
void leave_room(LauncherModel* m, const CorvaneLauncherCNetplayCallbacks* t) {
  close_room_state(m);
  m->room_max_players = 0;
  if (t->leave_lobby) t->leave_lobby(t->user_data);
  ImGui::CloseCurrentPopup();
}

// Loads the host's current values into the model before the popup shows them. A missing callback
// leaves the model's value as it was, and the clamps keep the numbers in range: a delay of 1
// becomes 2 and one of 25 becomes 20.
void open_settings(LauncherModel* m, const CorvaneLauncherCNetplayCallbacks* t) {
  void* c = t->user_data;
  if (t->input_delay) m->np_input_delay = std::clamp(t->input_delay(c), 2, 20);
  if (t->input_prediction) m->np_input_prediction = std::clamp(t->input_prediction(c), 2, 16);
  if (t->rollback) m->np_rollback = t->rollback(c) != 0;
  // On a LAN the relay is switched off whatever the callback would answer.
  if (m->joined_lan)
    m->np_forced_relay = 0;
  else if (t->forced_relay)
    m->np_forced_relay = t->forced_relay(c) != 0;
  // Only raises the flag; draw_lobby_settings_popup runs later in room_body and does the rest.
  m->np_settings_prompt = 1;
}

// False when "Leave Lobby" closed the room.
bool button_row(LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t,
                const LobbyRoomSeats& seats) {
  const float h = 36.0f;
  push_button_colours(ImVec4(0.72f, 0.20f, 0.24f, 1), ImVec4(0.84f, 0.28f, 0.32f, 1), ImVec4(0.58f, 0.14f, 0.18f, 1));
  const bool leave = ImGui::Button("Leave Lobby", ImVec2(130, h));
  ImGui::PopStyleColor(4);
  // Handled before the other buttons are drawn, so that nothing below works on a lobby that has
  // just been left; the false result makes room_body stop too.
  if (leave) {
    leave_room(m, t);
    return false;
  }
  const bool host = seats.viewer_is_host;
  if (host) {
    ImGui::SameLine(0.0f, 10.0f);
    if (ImGui::Button("Settings", ImVec2(110, h))) open_settings(m, t);
  }
  if (m->mod_provider) {
    if (host)
      ImGui::SameLine();
    else
      ImGui::SameLine(0.0f, 10.0f);
    if (ImGui::Button(host ? "Mods" : "View Mods", ImVec2(110, h))) m->np_mods_prompt = 1;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", host ? "Pick the mods everyone in this lobby will run"
                                   : "See the mods the host has enabled for this lobby");
  }
  // Guests get no Play button, and the row ends here for them.
  if (!host) return true;
  ImGui::SameLine();
  // Puts Play, 150 wide, against the right edge. The cursor only ever moves right, so if the
  // buttons before it already reach further, Play follows them instead of covering them.
  const float right = ImGui::GetWindowContentRegionMax().x - 150.0f;
  if (ImGui::GetCursorPosX() < right) ImGui::SetCursorPosX(right);
  // Holds the first reason that applies, with too few players coming before missing mods; null
  // means the match may start.
  const char* blocked = nullptr;
  if (seats.occupied_count < 2)
    blocked = "Waiting for another player to join";
  else if (seats.waiting_count > 0)
    blocked = "Waiting for every player to install this lobby's mods";
  push_button_colours(theme_vec4(th.ok), scaled(th.ok, 1.15f), scaled(th.ok, 0.85f));
  if (blocked) ImGui::BeginDisabled();
  const bool play = ImGui::Button("▶ Play", ImVec2(150, h));
  if (blocked) ImGui::EndDisabled();
  ImGui::PopStyleColor(4);
  // A disabled item does not normally report hovering, so this flag is needed for the tooltip that
  // explains why Play is grey.
  if (blocked && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", blocked);
  if (play && !blocked) np_room_start_match(m);
  return true;
}

void mods_waiting_line(const LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t,
                       const LobbyRoomSeats& seats) {
  // Without a provider or a mod count from the host there is nothing to say about mods, so the
  // trust reminder is left out as well.
  if (!m->mod_provider || !t->lobby_mod_count) return;
  if (t->lobby_mod_count(t->user_data) < 1) {
    coloured(th.text_dim, "No mods required — vanilla match.");
    return;
  }
  if (seats.waiting_count > 0) {
    char text[512];
    // The waiting list holds at most 159 characters, so the whole sentence fits in 512.
    std::snprintf(text, sizeof text,
                  "Waiting on: %s — this lobby's mods are not confirmed installed there yet. They can open 'View "
                  "Mods' to download them from the host. The match cannot start until then.",
                  seats.waiting[0] ? seats.waiting : "another player");
    coloured_wrapped(th.warn, text);
  } else {
    coloured_wrapped(th.ok, "All players have this lobby's mods installed and are ready.");
  }
  coloured_wrapped(th.text_dim, "Mods are code that runs on your machine. Only download them from a host you trust.");
}

// Serves both sides of a swap: the popup answers a request made to this player, and the lines
// under it report on a request this player made. The host holds the state of both, so it is asked
// again every frame.
void seat_swap(const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t) {
  void* c = t->user_data;
  char name[64] = {};
  int seat = -1;
  const bool asked = t->incoming_swap && t->incoming_swap(c, name, sizeof name, &seat) != 0;
  name[sizeof name - 1] = '\0';
  // Opened once per request, since the request is reported again on each frame until it is
  // answered.
  if (asked && !ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
  if (ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // The request ended while the popup was still up, so it closes without sending an answer.
    if (!asked) {
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::Text("%s wants to swap seats with you.", name[0] ? name : "Another player");
      if (seat >= 0) {
        char where[64];
        // Seats count from 0 and labels from 1, so seat 2 is shown as P3.
        std::snprintf(where, sizeof where, "They are in P%d; you would move there.", seat + 1);
        coloured(th.text_dim, where);
      }
      // Stays -1 while neither button is pressed, which keeps "no answer yet" apart from 0, a
      // refusal.
      int answer = -1;
      if (ImGui::Button("Swap", ImVec2(120, 0))) answer = 1;
      ImGui::SameLine();
      if (ImGui::Button("Keep my seat", ImVec2(140, 0))) answer = 0;
      if (answer >= 0) {
        if (t->answer_swap) t->answer_swap(c, answer);
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }
  // 1 means still waiting, -1 refused and 2 is cleared at once without a message; a missing
  // callback counts as 0, which shows nothing. The refusal stays until the player presses OK.
  const int state = t->swap_state ? t->swap_state(c) : 0;
  if (state == 1) {
    coloured(th.text_dim, "Waiting for the other player to accept the seat swap…");
  } else if (state == -1) {
    coloured(th.warn, "That player kept their seat.");
    ImGui::SameLine();
    if (ImGui::SmallButton("OK##swapres") && t->clear_swap_state) t->clear_swap_state(c);
  } else if (state == 2 && t->clear_swap_state) {
    t->clear_swap_state(c);
  }
}

// The order matters: the seats are read before the sections that use them, and the popups come
// last, inside the modal, so that they see the flags set by the buttons in this frame.
void room_body(LauncherModel* m, const LauncherTheme& th, const CorvaneLauncherCNetplayCallbacks* t) {
  if (m->joined_lan)
    lan_connection(m, th, t);
  else
    online_connection(m, th, t);
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  if (m->mod_provider) local_mods_line(m, th);
  if (m->netplay_status[0]) {
    coloured_wrapped(th.warn, m->netplay_status);
    ImGui::Spacing();
  }
  LobbyRoomSeats seats;
  np_room_read_seats(m, t, &seats);
  seat_tables(m, th, t, seats);
  bios_note(th, seats);
  // After leaving, the popups and the swap request must not be drawn, since the modal is already
  // closing.
  if (!button_row(m, th, t, seats)) return;
  mods_waiting_line(m, th, t, seats);
  seat_swap(th, t);
  draw_lobby_mods_popup(m, th, seats.viewer_is_host);
  draw_lobby_settings_popup(m, th);
}

}  // namespace

void draw_netplay_room_modal(LauncherModel* m, const LauncherTheme& th) {
  const CorvaneLauncherCNetplayCallbacks* t = m ? m->netplay_callbacks : nullptr;
  if (!m || !m->netplay_offered || !t) return;
  // Comes first, so that the questions below are asked after the host has had its turn for this
  // frame.
  if (t->poll) t->poll(t->user_data);
  np_ingest_last_error(m, t);
  // Checked before the room's own state, so a pending launch is tried even when the modal is
  // closed.
  if (t->launch_pending && t->launch_pending(t->user_data) != 0) np_try_launch(m);
  const bool open = room_open(m, t);
  if (!open) close_room_state(m);
  if (open && !ImGui::IsPopupOpen(kRoomPopup)) ImGui::OpenPopup(kRoomPopup);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Equal minimum and maximum widths fix the modal at 640, while its height follows the content.
  ImGui::SetNextWindowSizeConstraints(ImVec2(640.0f, 0.0f), ImVec2(640.0f, FLT_MAX));
  // EndPopup may only be called when this returned true, hence the plain return.
  if (!ImGui::BeginPopupModal(kRoomPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove))
    return;
  // The popup can still be up from the frame before, and it has to be closed from within its own
  // Begin and End.
  if (!open)
    ImGui::CloseCurrentPopup();
  else
    room_body(m, th, t);
  ImGui::EndPopup();
}
