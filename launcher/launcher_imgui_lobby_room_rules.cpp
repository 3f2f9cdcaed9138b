// The lobby room's decisions apart from its drawing: which seats show, who
// waits for the mods, who may move or kick a seat, and the match start.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui_lobby_browser.h"
#include "launcher/launcher_imgui_lobby_room.h"

namespace {

// Works out the room's state from the host's optional callbacks and the model, and passes seat
// moves and the match start back through them. A seat table is read from the member list first;
// the seat drop, move and kick checks then work on its entries and its occupied flags. The start
// runs in a fixed order: rollback, delay, prediction, mods, then the match itself, because each
// automatic value builds on the one before. Failures the player should see end up in
// netplay_status.
void set_status(LauncherModel* m, const char* text) { std::snprintf(m->netplay_status, sizeof m->netplay_status, "%s", text); }

// The highest round trip among the other players; 0 when none is known.
int highest_peer_rtt(const CorvaneLauncherCNetplayCallbacks* t) {
  // Both callbacks are needed to walk the list; without them the result is 0, the same as for an
  // empty room.
  if (!t->member_count || !t->member_get) return 0;
  int rtt = 0;
  const int n = t->member_count(t->user_data);
  for (int i = 0; i < n; ++i) {
    CorvaneLauncherCNetplayMember member{};
    // A member that cannot be read is skipped rather than ending the walk, so the ones after it
    // still count.
    if (!t->member_get(t->user_data, i, &member) || member.is_self) continue;
    rtt = std::max(rtt, static_cast<int>(member.latency_ms));
  }
  return rtt;
}

// Rollback delay steps from a round trip (frames).
int rollback_delay_steps(int x) {
  // Each bound is inclusive: 159 gives 7, 160 gives 8, 200 gives 9, and 260 or more gives 10.
  if (x <= 159) return 7;
  if (x <= 199) return 8;
  if (x <= 259) return 9;
  return 10;
}

}  // namespace

// Takes the first source that knows the size: the host's count, the remembered maximum, then the
// player count. The result is capped at kLobbySeatMax so it can bound loops over the seat table.
int np_room_seat_count(LauncherModel* m, const CorvaneLauncherCNetplayCallbacks* t) {
  if (t && t->seat_count) {
    const int seats = t->seat_count(t->user_data);
    if (seats > 1) {
      // The uncapped figure is remembered, so a later call still has it when the host reports
      // nothing useful; the cap applies to the returned value alone.
      m->room_max_players = seats;
      return std::min(seats, kLobbySeatMax);
    }
  }
  if (m->room_max_players > 1) return std::min(static_cast<int>(m->room_max_players), kLobbySeatMax);
  // A room of one is shown with two seats, leaving a place for an opponent.
  if (m->room_max_players == 1) return 2;
  return m->player_count > 1 ? std::min(static_cast<int>(m->player_count), kLobbySeatMax) : 2;
}

// Rebuilds the whole table from scratch on each call. t must not be null here, though its single
// callbacks may be.
void np_room_read_seats(LauncherModel* m, const CorvaneLauncherCNetplayCallbacks* t, LobbyRoomSeats* out) {
  std::memset(out, 0, sizeof *out);
  // Zero is a valid seat, so "no host found" needs a value outside the range.
  out->host_seat = -1;
  out->viewer_is_host = t->is_host && t->is_host(t->user_data) != 0;
  if (t->member_count && t->member_get) {
    const int n = t->member_count(t->user_data);
    for (int i = 0; i < n; ++i) {
      CorvaneLauncherCNetplayMember member{};
      // The seat number comes from the member record and is used as an index below, so one past
      // the table is dropped here.
      if (!t->member_get(t->user_data, i, &member) || member.seat >= static_cast<uint32_t>(kLobbySeatMax)) continue;
      // Ends the name by force, since the empty test and the %s below rely on a terminator.
      member.name[sizeof member.name - 1] = '\0';
      out->members[member.seat] = member;
    }
  }
  out->count = np_room_seat_count(m, t);
  size_t used = 0;
  for (int s = 0; s < kLobbySeatMax; ++s) {
    const CorvaneLauncherCNetplayMember& member = out->members[s];
    out->occupied[s] = member.name[0] != '\0';
    // occupied is filled for the whole table, but the tallies and the waiting list cover just the
    // seats that show.
    if (s >= out->count || !out->occupied[s]) continue;
    ++out->occupied_count;
    if (member.is_host) {
      // The lowest seat marked as host wins. A host is never listed as waiting for mods.
      if (out->host_seat < 0) out->host_seat = s;
      continue;
    }
    if (member.has_lobby_mods) continue;
    ++out->waiting_count;
    const int wrote = std::snprintf(out->waiting + used, sizeof out->waiting - used, "%s%s", used ? ", " : "",
                                    member.name);
    // snprintf returns the length it wanted, not what fitted. The clamp keeps used at most one
    // below the buffer size, so the next size passed is at least 1 and cannot wrap around; a full
    // list is simply cut off.
    used = std::min(sizeof out->waiting - 1, used + static_cast<size_t>(std::max(wrote, 0)));
  }
}

// Below four seats t is not touched. A lobby kind of 1 settles it without asking about link
// support.
bool np_room_two_console_layout(const CorvaneLauncherCNetplayCallbacks* t, int seats) {
  if (seats < 4) return false;
  if (t->lobby_kind && t->lobby_kind(t->user_data) == 1) return true;
  return t->psx_link_supported && t->psx_link_supported(t->user_data) != 0;
}

// Without rollback, 100 ms gives (100 + 32) / 33 + 3 = 7, and 0 or less gives 4. With a forced
// relay, 0 ms counts as 80 + 40 = 120 and gives 7, while 130 ms becomes 170 and gives 8.
int np_auto_input_delay(int rtt, bool rollback, bool forced_relay) {
  if (!rollback) return rtt <= 0 ? 4 : std::min((rtt + 32) / 33 + 3, 20);
  // The lobby's round trip underestimates the relay path, so a forced relay
  // never goes below 7.
  if (forced_relay) return rollback_delay_steps(std::max(rtt, 80) + 40);
  if (rtt <= 49) return 3;
  if (rtt <= 79) return 4;
  if (rtt <= 119) return 6;
  return rollback_delay_steps(rtt);
}

// Delay 7 gives 11; 12 and above give 16. The fixed 6 below 2 matches what delay 2 gives, so the
// result stays within 6..16 for every delay.
int np_auto_input_prediction(int delay) { return delay < 2 ? 6 : std::min(delay + 4, 16); }

void np_room_start_match(LauncherModel* m) {
  const CorvaneLauncherCNetplayCallbacks* t = m->netplay_callbacks;
  if (!m->netplay_offered || !t) return;
  void* c = t->user_data;
  const bool rollback = m->np_rollback != 0;
  if (t->set_rollback) t->set_rollback(c, rollback ? 1 : 0);
  const int rtt = highest_peer_rtt(t);
  // A manual delay is left as the settings popup stored it and is not sent again here.
  if (!m->np_manual_delay && t->set_input_delay) {
    // The host's answer on relaying outranks the model's own flag, which serves when there is no
    // callback.
    const bool relay = t->forced_relay ? t->forced_relay(c) != 0 : m->np_forced_relay != 0;
    m->np_input_delay = np_auto_input_delay(rtt, rollback, relay);
    t->set_input_delay(c, m->np_input_delay);
  }
  // Must follow the delay step, since it reads the delay just stored or set by hand. With
  // rollback, no relay and 100 ms, delay 6 leads to prediction 10.
  if (rollback && !m->np_manual_prediction && t->set_input_prediction) {
    m->np_input_prediction = np_auto_input_prediction(m->np_input_delay);
    t->set_input_prediction(c, m->np_input_prediction);
  }
  // Reports ready when nothing is missing, and also when the host has no way to tell.
  if (t->set_mods_ready) t->set_mods_ready(c, !t->lobby_mods_missing || t->lobby_mods_missing(c) == 0 ? 1 : 0);
  // start_match returns 0 on success; a missing callback is treated as a refusal.
  if (!t->start_match || t->start_match(c, &m->settings) != 0) {
    set_status(m, "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  m->netplay_status[0] = '\0';
  if (t->launch_pending && t->launch_pending(c) != 0)
    np_try_launch(m);
  else
    set_status(m, "Starting match…");
}

// Turns a drag from seat s to target into a request. Both indices are checked before members and
// occupied are read, and a drop on the same seat does nothing.
void np_room_drop_seat(LauncherModel* m, const CorvaneLauncherCNetplayCallbacks* t,
                       const CorvaneLauncherCNetplayMember* members, const bool* occupied, int s, int target,
                       bool viewer_is_host) {
  if (!t || s == target || s < 0 || s >= kLobbySeatMax || target < 0 || target >= kLobbySeatMax) return;
  void* c = t->user_data;
  if (occupied[s] && members[s].is_self) {
    // A free seat is requested directly, and a missing request_seat counts as refused. A taken
    // seat needs its player's agreement, so that case asks for a swap instead.
    if (!occupied[target]) {
      if (!t->request_seat || t->request_seat(c, target) != 0)
        std::snprintf(m->netplay_status, sizeof m->netplay_status, "Could not move to P%d (seat refused by the host).",
                      target + 1);
    } else if (t->request_swap && t->request_swap(c, target) != 0) {
      std::snprintf(m->netplay_status, sizeof m->netplay_status, "Could not ask %s to swap seats.",
                    members[target].name);
    }
    // The viewer's own seat ends here, even for the host, so it never goes on to host_move_member.
    return;
  }
  if (viewer_is_host && t->host_move_member) t->host_move_member(c, s, target);
}

bool np_room_seat_movable(const CorvaneLauncherCNetplayCallbacks* t, const CorvaneLauncherCNetplayMember& member,
                          bool occupied, bool viewer_is_host) {
  if (!occupied || !t) return false;
  const bool host_moves = viewer_is_host && t->host_move_member;
  // One's own seat can be dragged if any of the three ways exists; another player's seat needs the
  // host's move callback.
  if (member.is_self) return t->request_seat || t->request_swap || host_moves;
  return host_moves;
}

// Gives the first reason that applies, as text to show, or null when the kick is allowed. The
// order matters: an empty seat is reported before its member record is looked at.
const char* np_room_kick_refusal(const CorvaneLauncherCNetplayCallbacks* t, const CorvaneLauncherCNetplayMember& member,
                                 bool occupied, bool viewer_is_host) {
  if (!viewer_is_host) return "Only the host can kick";
  if (!occupied) return "Open slot";
  if (member.is_host) return "Cannot kick the host";
  if (!t || !t->kick) return "Kick unavailable";
  return nullptr;
}
