#pragma once
// The lobby room: the "LOBBY" modal in which a lobby's players gather before
// a match, its seat rows and popups, and the decisions behind them (how many
// seats show, who may move a seat, the input delay the host's "Play" sets).
#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"

// One mod of the host's plan, filled by lobby_mod_get (300 bytes).
struct CorvaneLauncherCNetplayLobbyMod {
  char id[96];  // the host's own key; not shown
  char detail[32];
  char name[64];
  uint32_t installed;
  char note[96];  // why the mod is missing here
  uint32_t built_in;
  uint8_t reserved[4];
};
static_assert(sizeof(CorvaneLauncherCNetplayLobbyMod) == 300, "the host's lobby mod record is 300 bytes");

inline constexpr int kLobbySeatMax = 8;
// The drag-and-drop payload of a seat row: the 32-bit source seat.
inline constexpr const char* kLobbySeatPayload = "NETPLAY_MEMBER_SLOT";

// The seats of the room as the host answers them this frame.
struct LobbyRoomSeats {
  CorvaneLauncherCNetplayMember members[kLobbySeatMax];
  bool occupied[kLobbySeatMax];
  int count;           // seats shown, 2..8
  int occupied_count;  // occupied among the shown seats
  int host_seat;       // the shown seat holding the host, -1 when none
  int waiting_count;   // shown players neither host nor confirmed to have the mods
  char waiting[160];   // their names joined with ", "
  bool viewer_is_host;
};

// The seats shown: seat_count when it answers more than 1 (kept in
// room_max_players), else room_max_players, else the game's player count;
// at most 8, at least 2.
int np_room_seat_count(LauncherModel* model, const CorvaneLauncherCNetplayCallbacks* table);
// Members placed at their seats, occupancy and the mods waiting list.
void np_room_read_seats(LauncherModel* model, const CorvaneLauncherCNetplayCallbacks* table, LobbyRoomSeats* out);
// Four or more seats on a host that links consoles (or runs a ZOV-Izir lobby)
// are drawn as two consoles of two players.
bool np_room_two_console_layout(const CorvaneLauncherCNetplayCallbacks* table, int seats);

// The input delay the host sets from the highest peer round trip.
int np_auto_input_delay(int rtt_ms, bool rollback, bool forced_relay);
// The rollback prediction window for a delay: delay + 4, 6..16.
int np_auto_input_prediction(int delay);
// "▶ Play": sets rollback, delay and prediction, tells the host whether the
// mods are ready and asks it to start the match.
void np_room_start_match(LauncherModel* model);

// A seat dropped from source onto target.
void np_room_drop_seat(LauncherModel* model, const CorvaneLauncherCNetplayCallbacks* table,
                       const CorvaneLauncherCNetplayMember* members, const bool* occupied, int source, int target,
                       bool viewer_is_host);
// Whether the viewer may drag this seat.
bool np_room_seat_movable(const CorvaneLauncherCNetplayCallbacks* table, const CorvaneLauncherCNetplayMember& member,
                          bool occupied, bool viewer_is_host);
// The tooltip of an inert kick box, or null when the seat's kick button works.
const char* np_room_kick_refusal(const CorvaneLauncherCNetplayCallbacks* table,
                                 const CorvaneLauncherCNetplayMember& member, bool occupied, bool viewer_is_host);

// A read-only text field whose text can be selected and copied.
void np_copyable_readonly_input(const char* id, char* text, size_t size, const LauncherTheme& theme);
// One table row per seat: drop target, drag handle, slot, player, status,
// latency and kick.
void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme& theme, const CorvaneLauncherCNetplayCallbacks* table,
                         int seat, CorvaneLauncherCNetplayMember* members, bool* occupied, bool viewer_is_host,
                         float line_height);
// The room's popups, drawn inside the "LOBBY" modal while their flags are set.
void draw_lobby_mods_popup(LauncherModel* model, const LauncherTheme& theme, bool viewer_is_host);
void draw_lobby_settings_popup(LauncherModel* model, const LauncherTheme& theme);
