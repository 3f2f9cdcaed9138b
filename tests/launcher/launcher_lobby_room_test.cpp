// The lobby room over a fake netplay table: the host's match start (delay,
// prediction, readiness and start in the call log), the seats shown, seat
// drags and kick refusals, and the guest's mods popup drawn headless.
// Expected values are worked out by hand from the room's rules.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_lobby_room.h"
#include "launcher/launcher_imgui_panels.h"
#include "tests/launcher/fake_mod_provider.h"
#include "tests/launcher/fake_netplay_table.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/panel_harness.h"
#include "tests/launcher/startup_model.h"

namespace {

// Builds a lobby member with defaults of an unmeasured latency (-1) and mods already confirmed, so
// a test spells out just what matters to it. The braces zero the fields not set here, BIOS flags
// included, and snprintf cuts a long name to fit the fixed buffer.
CorvaneLauncherCNetplayMember member(unsigned seat, const char* name, int latency = -1, bool self = false,
                                     bool host = false, bool mods = true) {
  CorvaneLauncherCNetplayMember r{};
  r.seat = seat;
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.latency_ms = latency;
  r.is_self = self;
  r.is_host = host;
  r.has_lobby_mods = mods;
  return r;
}

// The model keeps a pointer to the fake's table, not a copy. The fake must therefore outlive the
// model, which is why tests declare it first, and a slot nulled or an answer changed after this
// call is still seen by the room.
std::unique_ptr<LauncherModel> room_model(FakeNetplay& fake, int players = 2) {
  auto m = launcher_startup_model(players);
  m->netplay_offered = 1;
  m->netplay_callbacks = &fake.table;
  m->mod_provider = nullptr;  // tests that need one set their own
  return m;
}

// ---- Match start ------------------------------------------------------------

TEST(LobbyRoomStart, DelayAndPredictionFollowTheHighestPeerRoundTrip) {
  // Without rollback the delay is floor((rtt + 32) / 33) + 3, held between 4 and 20. So 33 ms
  // gives 1 + 3 = 4, 34 ms gives 2 + 3 = 5, 0 ms gives 3 and is raised to 4, and 640 ms gives 23
  // and is cut to 20. The rollback rows grow more slowly (49 ms gives 3, 50 ms gives 4), and the
  // relay lifts 40 ms to 7. Their prediction is the delay plus 4.
  const struct {
    bool rollback;
    bool relay;
    int rtt;  // the other player's latency
    int delay;
    int prediction;  // -1: not set
  } kCases[] = {
      {false, false, -5, 4, -1}, {false, false, 0, 4, -1},  {false, false, 33, 4, -1}, {false, false, 34, 5, -1},
      {false, false, 100, 7, -1}, {false, false, 640, 20, -1}, {false, false, 700, 20, -1},
      {true, true, 40, 7, 11},   {true, true, 130, 8, 12},   {true, true, 300, 10, 14},
      {true, false, 49, 3, 7},   {true, false, 50, 4, 8},    {true, false, 85, 6, 10},  {true, false, 120, 7, 11},
      {true, false, 260, 10, 14},
  };
  for (const auto& c : kCases) {
    FakeNetplay fake;
    // Seat 0 is the viewer and the host, so the peer's round trip is the sole latency that can
    // drive the result.
    fake.members = {member(0, "me", 0, true, true), member(1, "peer", c.rtt)};
    fake.answers["forced_relay"] = c.relay;
    auto m = room_model(fake);
    m->np_rollback = c.rollback;
    np_room_start_match(m.get());
    // Names the failing row, since all rows share the same assertions.
    const std::string id = "rtt " + std::to_string(c.rtt) + (c.rollback ? " rollback" : "") + (c.relay ? " relay" : "");
    // Comparing the whole list checks the value and also that the slot was called exactly once.
    EXPECT_EQ(fake.calls("set_input_delay"), std::vector<std::string>{"set_input_delay " + std::to_string(c.delay)})
        << id;
    EXPECT_EQ(m->np_input_delay, c.delay) << id;
    // Without rollback no prediction may be sent at all, so the log has to be empty and not merely
    // hold another number.
    if (c.prediction < 0) {
      EXPECT_TRUE(fake.calls("set_input_prediction").empty()) << id;
    } else {
      EXPECT_EQ(fake.calls("set_input_prediction"),
                std::vector<std::string>{"set_input_prediction " + std::to_string(c.prediction)})
          << id;
    }
    // The rollback mode is sent in both directions, so turning it off reaches the table as an
    // explicit 0.
    EXPECT_EQ(fake.calls("set_rollback"), std::vector<std::string>{c.rollback ? "set_rollback 1" : "set_rollback 0"});
  }
}

// The relay state is taken from the table's slot when there is one, and from np_forced_relay
// otherwise. At 40 ms the relay's minimum of 7 shows that the flag was used, because a direct
// rollback link at 60 ms gets just 4.
TEST(LobbyRoomStart, WithoutTheRelaySlotTheModelsFlagDecides) {
  FakeNetplay fake;
  fake.table.forced_relay = nullptr;
  fake.members = {member(1, "peer", 40)};
  auto m = room_model(fake);
  m->np_forced_relay = 1;
  np_room_start_match(m.get());
  EXPECT_EQ(m->np_input_delay, 7);
}

// The highest latency is taken over the other members with a measured value. Counting the viewer's
// own 500 ms would push the delay far above 4, and the -1 of seat 1 means no measurement yet, not
// a fast link.
TEST(LobbyRoomStart, OwnLatencyAndUnmeasuredPeersDoNotCount) {
  FakeNetplay fake;
  fake.members = {member(0, "me", 500, true), member(1, "a", -1), member(2, "b", 60)};
  auto m = room_model(fake);
  np_room_start_match(m.get());
  EXPECT_EQ(m->np_input_delay, 4);  // rollback on, 60 ms
}

// A manual delay is not sent again at the start, but the prediction is still derived from it: 9 +
// 4 = 13, 14 + 4 = 18 cut to 16, and 1 + 4 = 5 raised to a lower limit of 6. The peer's 200 ms
// must not alter either number.
TEST(LobbyRoomStart, ManualDelayKeepsTheValueAndPredictionIsDelayPlusFourAtMost16) {
  for (const auto& [delay, prediction] : {std::pair{14, 16}, std::pair{9, 13}, std::pair{1, 6}}) {
    FakeNetplay fake;
    fake.members = {member(1, "peer", 200)};
    auto m = room_model(fake);
    m->np_manual_delay = 1;
    m->np_input_delay = delay;
    np_room_start_match(m.get());
    EXPECT_TRUE(fake.calls("set_input_delay").empty());
    EXPECT_EQ(fake.calls("set_input_prediction"),
              std::vector<std::string>{"set_input_prediction " + std::to_string(prediction)});
    // The derived prediction is also stored in the model, so what the room shows agrees with what
    // was sent.
    EXPECT_EQ(m->np_input_prediction, prediction);
  }
}

// The manual flag keeps the value 9 in the model and sends nothing, even though the delay is still
// worked out automatically here.
TEST(LobbyRoomStart, ManualPredictionIsLeftAlone) {
  FakeNetplay fake;
  auto m = room_model(fake);
  m->np_manual_prediction = 1;
  m->np_input_prediction = 9;
  np_room_start_match(m.get());
  EXPECT_TRUE(fake.calls("set_input_prediction").empty());
  EXPECT_EQ(m->np_input_prediction, 9);
}

// The host reports whether its mods are ready before it asks for the start. Zero missing mods
// means ready (1), any missing mod means not ready (0), and the start is still attempted in both
// cases.
TEST(LobbyRoomStart, ModsReadyIsToldBeforeTheStartWithTheSettingsRecord) {
  for (const int missing : {0, 2}) {
    FakeNetplay fake;
    fake.answers["lobby_mods_missing"] = missing;
    // With no launch pending the start has merely been accepted, so the room stays up and shows
    // the progress text checked below.
    fake.answers["launch_pending"] = 0;
    auto m = room_model(fake);
    np_room_start_match(m.get());
    const std::string ready = missing ? "set_mods_ready 0" : "set_mods_ready 1";
    // This has to come first: a call that is not in the log has a negative position, which would
    // pass the less-than check on the next line.
    ASSERT_GE(fake.position(ready), 0);
    EXPECT_LT(fake.position(ready), fake.position("start_match"));
    // The start is handed the model's own settings record, compared by address, so a temporary
    // copy would fail here.
    EXPECT_EQ(fake.last_settings, &m->settings);
    EXPECT_STREQ(m->netplay_status, "Starting match…");
  }
  // A table without the lobby_mods_missing slot counts as nothing missing, so the host reports
  // ready.
  FakeNetplay absent;
  absent.table.lobby_mods_missing = nullptr;
  auto m = room_model(absent);
  np_room_start_match(m.get());
  EXPECT_EQ(absent.count("set_mods_ready 1"), 1);
}

// A start that returns an error and a table with no start slot end in the same message, so the
// player gets an answer either way.
TEST(LobbyRoomStart, ARefusedOrMissingStartSaysSo) {
  FakeNetplay fake;
  fake.answers["start_match"] = -1;
  auto m = room_model(fake);
  np_room_start_match(m.get());
  EXPECT_STREQ(m->netplay_status, "Could not start lobby (need at least two players, or server rejected start).");
  // After a refusal the launch must not be polled, or a stale pending launch could end the
  // launcher.
  EXPECT_EQ(fake.count("launch_pending"), 0);
  FakeNetplay none;
  none.table.start_match = nullptr;
  auto n = room_model(none);
  np_room_start_match(n.get());
  EXPECT_STREQ(n->netplay_status, "Could not start lobby (need at least two players, or server rejected start).");
}

// When the launch is already pending, the start copies the session record into the settings,
// clears the status and sets the result to 1, which ends the launcher with play.
TEST(LobbyRoomStart, APendingLaunchEndsTheLauncherWithPlay) {
  FakeNetplay fake;
  fake.answers["launch_pending"] = 1;
  // The record is 180 bytes long. Marking the last one, index 179, shows that the copy reaches the
  // end and does not stop at the first zero byte as a string copy would.
  fake.launch.assign(180, 0);
  fake.launch[0] = 1;
  fake.launch[179] = 0x5A;
  auto m = room_model(fake);
  std::snprintf(m->netplay_status, sizeof m->netplay_status, "old");
  np_room_start_match(m.get());
  EXPECT_EQ(m->result, 1);
  EXPECT_EQ(m->settings.netplay_session[179], 0x5A);
  EXPECT_STREQ(m->netplay_status, "");
}

// ---- Seats --------------------------------------------------------------------

TEST(LobbyRoomSeats, SeatCountRules) {
  // The seat count is the first usable value of at least 2 among the table's answer, the room's
  // maximum and the game's player count, held between 2 and 8. An answer of 1 with a room maximum
  // of 5 gives 5. An answer of 12 gives 8 seats, yet the unclamped 12 is stored as the room
  // maximum; an answer that is not usable leaves that field as it was.
  const struct {
    int seat_count;  // -1: slot absent
    int room_max;
    int players;
    int seats;
    int room_max_after;
  } kCases[] = {
      {12, 0, 2, 8, 12}, {3, 0, 2, 3, 3},  {1, 5, 2, 5, 5},  {-1, 1, 2, 2, 1}, {-1, 0, 6, 6, 0},
      {-1, 0, 1, 2, 0},  {-1, 0, 12, 8, 0}, {-1, 9, 2, 8, 9}, {0, -3, 4, 4, -3},
  };
  for (const auto& c : kCases) {
    FakeNetplay fake;
    if (c.seat_count < 0)
      fake.table.seat_count = nullptr;
    else
      fake.answers["seat_count"] = c.seat_count;
    auto m = room_model(fake, c.players);
    m->room_max_players = c.room_max;
    EXPECT_EQ(np_room_seat_count(m.get(), &fake.table), c.seats) << c.seat_count << " " << c.room_max;
    EXPECT_EQ(m->room_max_players, c.room_max_after) << c.seat_count << " " << c.room_max;
  }
}

// Members are placed by their seat number, not by their order in the list. Seat 9 lies outside the
// four seats, so Ghost is dropped and not counted, leaving four occupied.
TEST(LobbyRoomSeats, MembersSitAtTheirSeatsAndTheWaitingListNamesThoseWithoutMods) {
  FakeNetplay fake;
  fake.answers["seat_count"] = 4;
  fake.members = {member(2, "Cy", 10, false, false, false), member(0, "Host", 0, true, true, false),
                  member(9, "Ghost"), member(1, "Bo", 5, false, false, false), member(3, "Di", 5)};
  auto m = room_model(fake);
  LobbyRoomSeats seats;
  np_room_read_seats(m.get(), &fake.table, &seats);
  EXPECT_EQ(seats.count, 4);
  EXPECT_EQ(seats.occupied_count, 4);
  EXPECT_EQ(seats.host_seat, 0);
  EXPECT_STREQ(seats.members[2].name, "Cy");
  // The names come out in seat order, although Cy is listed before Bo. The host has not confirmed
  // mods either but is left out, since it is the one the others wait for.
  EXPECT_STREQ(seats.waiting, "Bo, Cy");
  EXPECT_EQ(seats.waiting_count, 2);
}

// The split layout needs exactly four seats plus either lobby kind 1 or link support. Eight seats
// on a linking host still get a single table.
TEST(LobbyRoomSeats, FourSeatsOnALinkingHostUseTwoConsolesAndThreeSeatsOneTable) {
  const struct {
    int seats, kind, link;
    bool two;
  } kCases[] = {{4, 0, 1, true}, {4, 1, 0, true}, {4, 0, 0, false}, {3, 1, 1, false}, {2, 1, 1, false},
                {8, 0, 1, true}};
  for (const auto& c : kCases) {
    FakeNetplay fake;
    fake.answers["lobby_kind"] = c.kind;
    fake.answers["psx_link_supported"] = c.link;
    EXPECT_EQ(np_room_two_console_layout(&fake.table, c.seats), c.two) << c.seats << c.kind << c.link;
  }
}

// ---- Seat drags and kick ----------------------------------------------------------

TEST(LobbyRoomDrag, DropsCallTheSlotTheViewerMayUse) {
  // Which slot a drop uses depends on the viewer and the target. A guest may drag just its own
  // seat: a free target becomes request_seat and a taken one request_swap. The host moves others
  // with host_move_member even onto a taken seat, and dropping a seat on itself does nothing.
  const struct {
    unsigned self_seat;  // the viewer's seat
    bool host;
    int source, target;
    const char* call;  // "" = no call
  } kCases[] = {
      {1, false, 1, 2, "request_seat 2"}, {1, false, 1, 0, "request_swap 0"}, {1, false, 0, 2, ""},
      {0, true, 1, 2, "host_move_member 1 2"}, {0, true, 1, 0, "host_move_member 1 0"}, {1, false, 1, 1, ""},
  };
  for (const auto& c : kCases) {
    FakeNetplay fake;
    CorvaneLauncherCNetplayMember members[kLobbySeatMax] = {};
    bool occupied[kLobbySeatMax] = {};
    members[0] = member(0, "Host", 0, c.self_seat == 0, true);
    members[1] = member(1, "Guest", 0, c.self_seat == 1);
    occupied[0] = occupied[1] = true;
    auto m = room_model(fake);
    np_room_drop_seat(m.get(), &fake.table, members, occupied, c.source, c.target, c.host);
    std::vector<std::string> expected;
    if (*c.call) expected.push_back(c.call);
    // Collects the log over the three slots that can move somebody, so a call to the wrong slot
    // shows up as a difference too. The order is by slot, which does not matter here because a
    // drop makes at most one call.
    std::vector<std::string> got;
    for (const char* slot : {"request_seat", "request_swap", "host_move_member"})
      for (const std::string& e : fake.calls(slot)) got.push_back(e);
    EXPECT_EQ(got, expected) << c.source << "->" << c.target;
  }
}

// Seats count from 0 in the calls but from 1 on screen, so target 3 is reported as P4. A swap
// names the member in the target seat instead.
TEST(LobbyRoomDrag, RefusedMovesExplainThemselves) {
  FakeNetplay fake;
  fake.answers["request_seat"] = -1;
  fake.answers["request_swap"] = -1;
  CorvaneLauncherCNetplayMember members[kLobbySeatMax] = {member(0, "Ann", 0, false, true), member(1, "Me", 0, true)};
  bool occupied[kLobbySeatMax] = {true, true};
  auto m = room_model(fake);
  np_room_drop_seat(m.get(), &fake.table, members, occupied, 1, 3, false);
  EXPECT_STREQ(m->netplay_status, "Could not move to P4 (seat refused by the host).");
  np_room_drop_seat(m.get(), &fake.table, members, occupied, 1, 0, false);
  EXPECT_STREQ(m->netplay_status, "Could not ask Ann to swap seats.");
  // A missing slot reads to the player just like a refusal by the host.
  fake.table.request_seat = nullptr;
  m->netplay_status[0] = '\0';
  np_room_drop_seat(m.get(), &fake.table, members, occupied, 1, 2, false);
  EXPECT_STREQ(m->netplay_status, "Could not move to P3 (seat refused by the host).");
}

// The last two arguments are whether the seat is occupied and whether the viewer is the host. The
// viewer's own seat needs a request slot, somebody else's needs the host role and
// host_move_member, and an empty seat has nothing to drag.
TEST(LobbyRoomDrag, HandlesAreActiveOnlyForSeatsTheViewerMayMove) {
  FakeNetplay fake;
  const CorvaneLauncherCNetplayMember own = member(1, "Me", 0, true);
  const CorvaneLauncherCNetplayMember other = member(2, "Them");
  EXPECT_TRUE(np_room_seat_movable(&fake.table, own, true, false));
  EXPECT_FALSE(np_room_seat_movable(&fake.table, other, true, false));
  EXPECT_TRUE(np_room_seat_movable(&fake.table, other, true, true));
  EXPECT_FALSE(np_room_seat_movable(&fake.table, other, false, true));
  fake.table.host_move_member = nullptr;
  EXPECT_FALSE(np_room_seat_movable(&fake.table, other, true, true));
  fake.table.request_seat = nullptr;
  fake.table.request_swap = nullptr;
  EXPECT_FALSE(np_room_seat_movable(&fake.table, own, true, false));
}

// The reasons have an order: the viewer's role first, then an empty seat, then the host's own
// seat, then a missing kick slot. A null result means the box is live, so callers must test for
// null before using it as text.
TEST(LobbyRoomKick, InertBoxesSayWhy) {
  FakeNetplay fake;
  const CorvaneLauncherCNetplayMember guest = member(1, "Guest");
  const CorvaneLauncherCNetplayMember host = member(0, "Host", 0, true, true);
  EXPECT_STREQ(np_room_kick_refusal(&fake.table, guest, true, false), "Only the host can kick");
  EXPECT_STREQ(np_room_kick_refusal(&fake.table, CorvaneLauncherCNetplayMember{}, false, true), "Open slot");
  EXPECT_STREQ(np_room_kick_refusal(&fake.table, host, true, true), "Cannot kick the host");
  EXPECT_EQ(np_room_kick_refusal(&fake.table, guest, true, true), nullptr);
  fake.table.kick = nullptr;
  EXPECT_STREQ(np_room_kick_refusal(&fake.table, guest, true, true), "Kick unavailable");
}

// ---- The modal drawn headless ---------------------------------------------------

class LobbyRoomDrawn : public PanelHarness {
 protected:
  // The base SetUp runs first because the model and the window size build on the harness. The tall
  // window leaves room for the whole lobby, so rows and buttons are not clipped away from the
  // drawn text.
  void SetUp() override {
    PanelHarness::SetUp();
    size_ = ImVec2(1280, 1000);
    model_ = room_model(fake_);
    fake_.answers["in_lobby"] = 1;
  }
  // Draws several frames by default, since ImGui needs more than one to open a popup, measure it
  // and settle its layout. Tests that count calls made per frame pass 1 instead.
  std::vector<DrawnText> draw(int frames = 3) {
    for (int i = 0; i < frames; ++i) frame([&] { draw_netplay_room_modal(model_.get(), theme_); });
    return imgui_drawn_texts();
  }
  // Presses a button of a popup window in the next frame.
  void press_in(const char* window, const char* label) {
    // The ASSERT leaves just this helper, not the test that called it, so the test goes on after
    // the failure is recorded.
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    ASSERT_NE(w, nullptr) << window;
    // The ID is built from the window and the full label. ImGui hides the part after ## but still
    // hashes it, so callers must pass that part as well.
    press(item_id(w, {}, label));
    draw(1);
  }
  static bool has(const std::vector<DrawnText>& texts, const std::string& text) {
    return imgui_find_drawn(texts, text) != nullptr;
  }
  // Some drawn text holds part (the test font draws "—" as "?" and wrapped
  // texts come as one text a line).
  static bool has_part(const std::vector<DrawnText>& texts, const std::string& part) {
    for (const DrawnText& t : texts)
      if (t.text.find(part) != std::string::npos) return true;
    return false;
  }

  // Declared before the model so that they are destroyed after it: the model holds pointers into
  // both tables.
  FakeNetplay fake_;
  FakeModProvider mods_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(LobbyRoomDrawn, TheRoomOpensWhileInALobbyAndClosesWithItsPopups) {
  fake_.members = {member(0, "Ann", 0, true, true), member(1, "Bo", 20)};
  draw();
  EXPECT_TRUE(ImGui::IsPopupOpen("LOBBY", ImGuiPopupFlags_AnyPopupId));
  EXPECT_NE(ImGui::FindWindowByName("LOBBY"), nullptr);
  // The in_lobby answer outranks the LAN flag: with the slot present, a 0 closes the room although
  // joined_lan is set. Closing also resets the LAN flag and both prompts, so neither popup can
  // reappear with the next room.
  fake_.answers["in_lobby"] = 0;
  model_->joined_lan = 1;
  model_->np_mods_prompt = 1;
  model_->np_settings_prompt = 1;
  draw();
  EXPECT_FALSE(ImGui::IsPopupOpen("LOBBY", ImGuiPopupFlags_AnyPopupId));
  EXPECT_EQ(model_->joined_lan, 0);
  EXPECT_EQ(model_->np_mods_prompt, 0);
  EXPECT_EQ(model_->np_settings_prompt, 0);
  EXPECT_GT(fake_.count("poll"), 0);
}

// With no in_lobby slot the room relies on joined_lan alone. An empty public address is shown as
// Unavailable, and that empty answer is kept too: three frames are drawn but the address is asked
// for once.
TEST_F(LobbyRoomDrawn, WithoutTheInLobbySlotALanJoinKeepsItOpen) {
  fake_.table.in_lobby = nullptr;
  model_->joined_lan = 1;
  std::snprintf(model_->lan_address, sizeof model_->lan_address, "192.0.2.9");
  fake_.public_ip_text = "";
  const std::vector<DrawnText> texts = draw();
  EXPECT_TRUE(ImGui::IsPopupOpen("LOBBY", ImGuiPopupFlags_AnyPopupId));
  EXPECT_TRUE(has(texts, "192.0.2.9"));
  EXPECT_TRUE(has(texts, "7777"));  // no colon: the default port
  EXPECT_TRUE(has(texts, "Unavailable"));
  EXPECT_EQ(fake_.count("public_ip"), 1);  // asked once per run
}

// Two taken seats are not enough to start: a seated guest without the lobby's mods blocks Play.
// The first press must leave the log without a start, and the same press works once Bo has
// confirmed.
TEST_F(LobbyRoomDrawn, TheHostsPlayStartsTheMatchOnceTwoSeatsAreTakenAndNobodyWaits) {
  fake_.answers["is_host"] = 1;
  fake_.members = {member(0, "Ann", 0, true, true), member(1, "Bo", 20, false, false, false)};
  auto texts = draw();
  EXPECT_TRUE(has(texts, "lobby_players") || drawn_table("lobby_players", ImGui::FindWindowByName("LOBBY")));
  press_in("LOBBY", "▶ Play");
  EXPECT_EQ(fake_.count("start_match"), 0);  // Bo has not confirmed the mods
  fake_.members[1].has_lobby_mods = 1;
  draw();
  press_in("LOBBY", "▶ Play");
  EXPECT_EQ(fake_.count("start_match"), 1);
  EXPECT_LT(fake_.position("set_mods_ready 1"), fake_.position("start_match"));
  EXPECT_STREQ(model_->netplay_status, "Starting match…");
}

// Exercises the layout rule through the drawn room. Four seats with link support give two tables,
// and with nobody seated the second console says it is empty. Dropping to three seats while the
// room is open must switch back to one table, with P3 as the last seat.
TEST_F(LobbyRoomDrawn, TwoConsoleLayoutForFourSeatsOnALinkingHost) {
  fake_.answers["seat_count"] = 4;
  fake_.answers["psx_link_supported"] = 1;
  fake_.answers["lobby_kind"] = 0;
  auto texts = draw();
  ImGuiWindow* lobby = ImGui::FindWindowByName("LOBBY");
  ASSERT_NE(lobby, nullptr);
  EXPECT_NE(drawn_table("lobby_players_a", lobby), nullptr);
  EXPECT_NE(drawn_table("lobby_players_b", lobby), nullptr);
  EXPECT_TRUE(has_part(texts, "Console B is empty"));
  fake_.answers["seat_count"] = 3;
  texts = draw();
  EXPECT_FALSE(has(texts, "ZOV-Izir lobby"));
  EXPECT_TRUE(has(texts, "P3"));
  EXPECT_FALSE(has(texts, "P4"));
}

// Fills one entry of the host's mod list. The record is zeroed first because it has no value until
// then, so fields the tests do not set read as 0.
CorvaneLauncherCNetplayLobbyMod plan_mod(const char* name, bool installed, const char* note) {
  CorvaneLauncherCNetplayLobbyMod r;
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.name, sizeof r.name, "%s", name);
  std::snprintf(r.note, sizeof r.note, "%s", note);
  r.installed = installed;
  return r;
}

TEST_F(LobbyRoomDrawn, AGuestMissingModsMayDownloadThemFromTheHost) {
  model_->mod_provider = &mods_.table;
  model_->np_mods_prompt = 1;
  const std::vector<CorvaneLauncherCNetplayLobbyMod> plan = {plan_mod("Speed", false, ""),
                                                             plan_mod("Maps", false, "needs the other disc image"),
                                                             plan_mod("Hud", true, "")};
  // The plan is read by index, and 0 marks an index out of range. The lambda refers to the local
  // plan, which therefore has to live as long as frames are drawn.
  fake_.lobby_mod_fill = [&](int i, CorvaneLauncherCNetplayLobbyMod* out) {
    if (i < 0 || i >= static_cast<int>(plan.size())) return 0;
    *out = plan[static_cast<size_t>(i)];
    return 1;
  };
  fake_.answers["lobby_mod_count"] = 3;
  fake_.answers["lobby_mods_missing"] = 2;
  // A download counts as running from 0 to 99. Both -1 and 100 mean idle, so these values cover
  // each side of the two limits: while it runs there is a Cancel button, otherwise the download
  // button is back.
  for (const int progress : {-1, 0, 50, 99, 100}) {
    fake_.answers["mod_download_progress"] = progress;
    const std::vector<DrawnText> texts = draw();
    EXPECT_TRUE(has_part(texts, "2 mod(s) unavailable. The match cannot start")) << progress;
    EXPECT_TRUE(has(texts, "--"));
    const bool downloading = progress >= 0 && progress <= 99;
    EXPECT_EQ(has(texts, "Cancel"), downloading) << progress;
    EXPECT_EQ(has(texts, "Download from host"), !downloading) << progress;
  }
  // The loop ended on progress 100, so the popup is idle and the download button pressed below is
  // there.
  const std::vector<DrawnText> texts = draw();
  bool image_warning = false;
  // The warning is brought up by the note on Maps, which speaks of another disc image. It is
  // searched for by a fragment because wrapped text is drawn in separate lines.
  for (const DrawnText& t : texts) image_warning |= t.text.find("different dump of this game") != std::string::npos;
  EXPECT_TRUE(image_warning);
  fake_.answers["start_mod_download"] = -1;
  press_in("Lobby Mods", "Download from host");
  EXPECT_STREQ(model_->mod_status,
               "Could not start the download — ask the host to re-open the lobby, or install the mods manually.");
  // A successful start clears the earlier error. Both attempts reached the table, so the count is
  // 2.
  fake_.answers["start_mod_download"] = 0;
  press_in("Lobby Mods", "Download from host");
  EXPECT_STREQ(model_->mod_status, "");
  EXPECT_EQ(fake_.count("start_mod_download"), 2);
}

// The counterpart of the image warning: a mod that is missing for another reason still blocks the
// match but must not bring up the advice about a different dump.
TEST_F(LobbyRoomDrawn, WithoutAnImageNoteThereIsNoDumpWarning) {
  model_->mod_provider = &mods_.table;
  model_->np_mods_prompt = 1;
  fake_.lobby_mod_fill = [](int i, CorvaneLauncherCNetplayLobbyMod* out) {
    if (i != 0) return 0;
    *out = plan_mod("Speed", false, "not shared");
    return 1;
  };
  fake_.answers["lobby_mod_count"] = 1;
  fake_.answers["lobby_mods_missing"] = 1;
  fake_.answers["mod_download_progress"] = -1;
  const std::vector<DrawnText> texts = draw();
  EXPECT_TRUE(has_part(texts, "1 mod(s) unavailable. The match cannot start"));
  for (const DrawnText& t : texts) EXPECT_EQ(t.text.find("different dump"), std::string::npos);
}

// Seat rows drawn in the room: a real drag of the own handle onto another
// row, and the kick cell's tooltips under the mouse.
class LobbyRoomRows : public LobbyRoomDrawn {
 protected:
  // The viewer sits in seat 1 as a guest, the host in seat 0, and seat 2 is free. Three seats keep
  // the room in a single table, which the lookups by the name lobby_players depend on.
  void SetUp() override {
    LobbyRoomDrawn::SetUp();
    fake_.answers["seat_count"] = 3;
    fake_.members = {member(0, "Ann", 0, false, true), member(1, "Me", 0, true)};
    draw();
  }
  ImGuiTable* seats() { return drawn_table("lobby_players", ImGui::FindWindowByName("LOBBY")); }
  // A point in the middle of the seat's drag handle (y = -1 when never hovered).
  ImVec2 handle_of(int seat) {
    const ImVec2 top = handle_top(seat);
    return top.y < 0.0f ? top : ImVec2(top.x, top.y + 20.0f);
  }
  // Rebuilds the handle's ID as the room does: the seat number hashed onto the table's ID, then
  // the ##drag label. It then searches down the middle of the first column until that item is
  // hovered. A change to the ID scheme in the room breaks this lookup.
  ImVec2 handle_top(int seat) {
    ImGuiTable* table = seats();
    if (!table) return ImVec2(0, -1);
    const ImGuiID scope = ImHashData(&seat, sizeof seat, table->ID);
    const float x = (table->Columns[0].MinX + table->Columns[0].MaxX) * 0.5f;
    return find_item([&] { draw_netplay_room_modal(model_.get(), theme_); }, x, table->OuterRect.Min.y,
                     table->OuterRect.Max.y, ImHashStr("##drag", 0, scope));
  }
  // Plays a drag as a user would: hover, press, move in four steps with the button held, rest on
  // the target, release. The travel must pass ImGui's drag threshold, and the target has to be
  // accepting the payload in the frame before the release or nothing is delivered. The pointer
  // keeps its x, as the handles share a column.
  void drag(ImVec2 from, ImVec2 to) {
    auto body = [&] { draw_netplay_room_modal(model_.get(), theme_); };
    frame(body, from);
    frame(body, from, true);
    for (int i = 1; i <= 4; ++i)
      frame(body, ImVec2(from.x, from.y + (to.y - from.y) * static_cast<float>(i) / 4.0f), true);
    frame(body, to, true);
    frame(body, to, false);
    frame(body, to, false);
  }
  // The log is never cleared, so the result builds up over the drags of one test. Calls are
  // grouped by slot, which matches the order in which the test below makes them.
  std::vector<std::string> seat_calls() const {
    std::vector<std::string> got;
    for (const char* slot : {"request_seat", "request_swap", "host_move_member"})
      for (const std::string& e : fake_.calls(slot)) got.push_back(e);
    return got;
  }
};

TEST_F(LobbyRoomRows, DraggingTheOwnHandleOntoAFreeSeatAsksForIt) {
  // The positions stay valid between drags because the fake just records a request and leaves the
  // members where they are.
  const ImVec2 own = handle_of(1);
  const ImVec2 free_seat = handle_of(2);
  ASSERT_GE(own.y, 0.0f);
  ASSERT_GE(free_seat.y, 0.0f);
  drag(own, free_seat);
  EXPECT_EQ(seat_calls(), std::vector<std::string>{"request_seat 2"});
  const ImVec2 host_seat = handle_of(0);
  ASSERT_GE(host_seat.y, 0.0f);
  drag(own, host_seat);
  EXPECT_EQ(seat_calls(), (std::vector<std::string>{"request_seat 2", "request_swap 0"}));
  // The total stays at 2, so a drag of somebody else's seat by a guest makes no call at all.
  drag(host_seat, free_seat);  // a guest cannot move the host
  EXPECT_EQ(seat_calls().size(), 2u);
}

TEST_F(LobbyRoomRows, KickCellsExplainThemselvesUnderTheMouse) {
  // The handles are used just for the height of each row; the pointer later goes to the same
  // height in the kick column. They are located first because the search itself moves the mouse
  // and draws frames.
  const ImVec2 rows[3] = {handle_of(0), handle_of(1), handle_of(2)};
  ImGuiTable* table = seats();
  ASSERT_NE(table, nullptr);
  const float kick_x = (table->Columns[5].MinX + table->Columns[5].MaxX) * 0.5f;
  auto tooltip_at = [&](int seat) {
    // Three frames: an overlapped row becomes hoverable one frame after the
    // item over it goes.
    for (int i = 0; i < 3; ++i)
      frame([&] { draw_netplay_room_modal(model_.get(), theme_); }, ImVec2(kick_x, rows[seat].y));
    const std::vector<DrawnText> texts = imgui_drawn_texts();
    for (const char* t : {"Only the host can kick", "Open slot", "Cannot kick the host", "Kick unavailable",
                          "Kick player"}) {
      // Compares whole texts and counts them. The free row draws Open slot in its own cell, so
      // that text must occur at least twice before one of them can be the tooltip.
      int n = 0;
      for (const DrawnText& d : texts) n += d.text == t ? 1 : 0;
      if (n > (std::string(t) == "Open slot" ? 1 : 0)) return std::string(t);  // the free row's cell says it too
    }
    return std::string();
  };
  EXPECT_EQ(tooltip_at(1), "Only the host can kick");
  // The viewer's role comes from the is_host answer and not from the member list, so changing this
  // one value turns the same rows into the host's view.
  fake_.answers["is_host"] = 1;
  EXPECT_EQ(tooltip_at(0), "Cannot kick the host");
  EXPECT_EQ(tooltip_at(2), "Open slot");
  EXPECT_EQ(tooltip_at(1), "Kick player");
  // The table is looked up again because frames were drawn since, and ImGui may move its table
  // records when it adds more.
  ImGuiTable* table_now = seats();
  ASSERT_NE(table_now, nullptr);
  const int guest = 1;
  // The box's ID is the seat number hashed onto the table's ID and then ##kick, the same scheme as
  // the drag handle. The press ends as a kick of seat 1.
  press(ImHashStr("##kick", 0, ImHashData(&guest, sizeof guest, table_now->ID)));
  draw(1);
  EXPECT_EQ(fake_.calls("kick"), std::vector<std::string>{"kick 1"});
  fake_.table.kick = nullptr;
  EXPECT_EQ(tooltip_at(1), "Kick unavailable");
}

// ---- Host controls ------------------------------------------------------------------

TEST_F(LobbyRoomDrawn, LeaveLobbyClearsTheRoomAndTellsTheHost) {
  model_->joined_lan = 1;
  model_->room_max_players = 4;
  draw();
  press_in("LOBBY", "Leave Lobby");
  EXPECT_EQ(fake_.count("leave_lobby"), 1);
  EXPECT_EQ(model_->joined_lan, 0);
  EXPECT_EQ(model_->room_max_players, 0);
}

// The Settings button loads the table's current values into the model before the popup opens.
// Values out of range are brought to the nearest limit: a delay of 30 becomes 20 and a prediction
// of 1 becomes 2.
TEST_F(LobbyRoomDrawn, SettingsReadsTheHostsValuesClampedAndOpensThePopup) {
  fake_.answers["is_host"] = 1;
  fake_.answers["input_delay"] = 30;
  fake_.answers["input_prediction"] = 1;
  fake_.answers["rollback"] = 0;
  fake_.answers["forced_relay"] = 1;
  draw();
  press_in("LOBBY", "Settings");
  EXPECT_EQ(model_->np_input_delay, 20);
  EXPECT_EQ(model_->np_input_prediction, 2);
  EXPECT_EQ(model_->np_rollback, 0);
  EXPECT_EQ(model_->np_forced_relay, 1);
  EXPECT_EQ(model_->np_settings_prompt, 1);
  draw();
  EXPECT_NE(ImGui::FindWindowByName("Lobby Settings"), nullptr);
  // In a LAN room the relay flag is cleared.
  model_->joined_lan = 1;
  // Closes the popup first, so that the prompt is opened by the second press. The table still
  // answers forced_relay with 1, so the 0 below comes from the LAN rule.
  model_->np_settings_prompt = 0;
  draw();
  press_in("LOBBY", "Settings");
  EXPECT_EQ(model_->np_forced_relay, 0);
}

// The popup is opened through its flag, without the Settings button. The press changes the model
// and tells the table in the same step, so there is nothing left to apply on Close.
TEST_F(LobbyRoomDrawn, DisableRollbackTellsTheHost) {
  fake_.answers["is_host"] = 1;
  fake_.answers["rollback"] = 1;
  model_->np_settings_prompt = 1;
  draw();
  press_in("Lobby Settings", "Disable Rollback");
  EXPECT_EQ(fake_.calls("set_rollback"), std::vector<std::string>{"set_rollback 0"});
  EXPECT_EQ(model_->np_rollback, 0);
  press_in("Lobby Settings", "Close");
  EXPECT_EQ(model_->np_settings_prompt, 0);
}

TEST_F(LobbyRoomDrawn, TheDelayHelpStatesTheFiguresTheMatchStartUses) {
  fake_.answers["is_host"] = 1;
  model_->np_settings_prompt = 1;
  model_->np_manual_delay = 1;
  draw();
  ImGuiWindow* popup = ImGui::FindWindowByName("Lobby Settings");
  ASSERT_NE(popup, nullptr);
  // The whole label is hashed, including the part after ## that is not drawn, so the ID must be
  // built from the full string.
  const ImGuiID help = popup->GetID("?##input_delay_help");
  auto body = [&] { draw_netplay_room_modal(model_.get(), theme_); };
  ImVec2 at(-1, -1);
  const ImRect r = popup->Rect();
  // Sweeps the popup in steps of 6 by 4 pixels until ImGui reports the help mark as hovered. Both
  // loops stop at the first hit, and y stays at -1 if there was none.
  for (float y = r.Min.y; y < r.Max.y && at.y < 0; y += 4.0f)
    for (float x = r.Min.x; x < r.Max.x && at.y < 0; x += 6.0f) {
      frame(body, ImVec2(x, y));
      if (GImGui->HoveredId == help) at = ImVec2(x, y);
    }
  ASSERT_GE(at.y, 0.0f);
  for (int i = 0; i < 12; ++i) frame(body, at);  // past the normal hover delay
  std::string shown;
  for (const DrawnText& t : imgui_drawn_texts()) shown += t.text + "\n";
  // The help has to agree with the figures used at the match start: the relay's minimum of 7, and
  // the formula by which 34 ms gives floor(66 / 33) + 3 = 5. Whoever changes the calculation must
  // change this text too.
  EXPECT_NE(shown.find("Forced TURN floors at 7"), std::string::npos) << shown;
  EXPECT_NE(shown.find("D = floor((RTT_ms + 32) / 33) + 3"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("ceil"), std::string::npos);
}

// ---- BIOS note and seat swaps ------------------------------------------------------

TEST_F(LobbyRoomDrawn, TheBiosNoteFollowsTheHostAndThePlayers) {
  // The note depends on the host first. If the host uses OpenBIOS or its BIOS is not known, the
  // session runs on OpenBIOS. Otherwise one player known to lack the retail BIOS brings the
  // session down to OpenBIOS, and that is the one case drawn in the warning colour.
  auto bios = [](CorvaneLauncherCNetplayMember r, bool known, bool retail, bool openbios) {
    r.bios_known = known;
    r.has_retail_bios = retail;
    r.uses_openbios = openbios;
    return r;
  };
  const struct {
    CorvaneLauncherCNetplayMember host, guest;
    const char* first_line;
    bool warn;
  } kCases[] = {
      {bios(member(0, "Ann", 0, true, true), true, true, true), bios(member(1, "Bo"), true, true, false),
       "Host has selected OpenBIOS for this session.", false},
      {bios(member(0, "Ann", 0, true, true), false, true, false), bios(member(1, "Bo"), true, true, false),
       "Host has selected OpenBIOS for this session.", false},
      {bios(member(0, "Ann", 0, true, true), true, true, false), bios(member(1, "Bo"), true, true, false),
       "All users agree on proprietary BIOS SCPH1001.bin for this session.", false},
      {bios(member(0, "Ann", 0, true, true), true, true, false), bios(member(1, "Bo"), true, false, false),
       "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.", true},
  };
  for (const auto& c : kCases) {
    fake_.members = {c.host, c.guest};
    const std::vector<DrawnText> texts = draw();
    const DrawnText* line = nullptr;
    // Matches the start of a text, because the note may be wrapped and go on in further texts.
    for (const DrawnText& t : texts)
      if (t.text.rfind(c.first_line, 0) == 0) line = &t;
    ASSERT_NE(line, nullptr) << c.first_line;
    EXPECT_EQ(line->col, ImGui::ColorConvertFloat4ToU32(theme_vec4(c.warn ? theme_.warn : theme_.ok)));
    EXPECT_TRUE(has_part(texts, "Note: Save states are not cross compatible"));
  }
  fake_.members = {member(1, "Bo")};  // no host seated: no note
  EXPECT_FALSE(has_part(draw(), "Save states are not cross compatible"));
}

// The request gives the other player's seat as 2, shown as P3. Accepting sends answer_swap with 1.
TEST_F(LobbyRoomDrawn, SeatSwapRequestsAndTheirOutcome) {
  fake_.answers["incoming_swap"] = 1;
  fake_.answers["incoming_swap_seat"] = 2;
  fake_.swap_name = "Cy";
  std::vector<DrawnText> texts = draw();
  EXPECT_TRUE(has(texts, "Cy wants to swap seats with you."));
  EXPECT_TRUE(has(texts, "They are in P3; you would move there."));
  press_in("Swap seats?", "Swap");
  EXPECT_EQ(fake_.calls("answer_swap"), std::vector<std::string>{"answer_swap 1"});
  // The fake does not follow up on the answer, so the test withdraws the request itself before it
  // sets the outcome. A refusal (-1) stays on screen until OK clears it.
  fake_.answers["incoming_swap"] = 0;
  fake_.answers["swap_state"] = -1;
  texts = draw();
  EXPECT_TRUE(has(texts, "That player kept their seat."));
  press_in("LOBBY", "OK##swapres");
  EXPECT_EQ(fake_.count("clear_swap_state"), 1);
  fake_.answers["swap_state"] = 2;
  // A state of 2 is cleared by the room without a press. Just one frame is drawn because the fake
  // keeps answering 2, so more frames would add more clears to the count.
  draw(1);
  EXPECT_EQ(fake_.count("clear_swap_state"), 2);
}

// ---- The host's mods -------------------------------------------------------------

TEST_F(LobbyRoomDrawn, TheHostPicksTheLobbysModsAndTheRoomCountsThem) {
  // The label shows the first enabled mod and the number of others: Fast Mode and the hidden but
  // enabled Secret give +1. The popup lists a hidden mod just while it is enabled, so Secret is
  // there and Unseen is not.
  fake_.answers["is_host"] = 1;
  model_->mod_provider = &mods_.table;
  mods_.add_feature("pk", "fast", "Fast Mode", "", true);
  mods_.add_feature("pk", "hidden_on", "Secret", "", true).hidden = 1;
  mods_.add_feature("pk", "hidden_off", "Unseen", "").hidden = 1;
  mods_.add_feature("pk", "maps", "Maps", "");
  std::vector<DrawnText> texts = draw();
  EXPECT_TRUE(has(texts, "Mods: Fast Mode +1 more"));  // hidden but enabled counts
  model_->np_mods_prompt = 1;
  texts = draw();
  EXPECT_TRUE(has(texts, "Maps"));
  EXPECT_TRUE(has(texts, "Secret"));
  EXPECT_FALSE(has(texts, "Unseen"));
  ImGuiWindow* popup = ImGui::FindWindowByName("Lobby Mods");
  ASSERT_NE(popup, nullptr);
  ImGuiWindow* list = nullptr;
  // The list is a child window whose full name ImGui builds from its parent's name, so it is found
  // by its parent and a fragment of the name.
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->ParentWindow == popup && std::string(w->Name).find("##lobby_mod_list") != std::string::npos) list = w;
  ASSERT_NE(list, nullptr);
  // The checkbox ID nests the package, the feature and ##en under the list window, in that order.
  // Any change to that nesting in the popup makes this press miss.
  const ImGuiID maps_box = ImHashStr("##en", 0, ImHashStr("maps", 0, ImHashStr("pk", 0, list->ID)));
  press(maps_box);
  draw(1);
  EXPECT_EQ(mods_.log, std::vector<std::string>{"on maps"});
  EXPECT_EQ(fake_.count("lobby_mods_changed"), 1);
  // A refused change shows the provider's message and must not be announced to the lobby, so the
  // count of lobby_mods_changed stays at 1 from the first press.
  mods_.refuse = "maps";
  press(maps_box);
  draw(1);
  EXPECT_STREQ(model_->mod_status, "feature refused");
  EXPECT_EQ(fake_.count("lobby_mods_changed"), 1);
}

}  // namespace
