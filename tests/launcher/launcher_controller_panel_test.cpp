// The dashboard's controller panel over start-up's PlayStation model, the
// controller profiles of an input.ini in a temp folder and SDL virtual
// controllers: the gamepads a source list offers, which of them can be
// chosen, the cards per row, the mode buttons of the players past the two
// native ports, and the netplay seat of the first card.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_controller_panel.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model_players.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/imgui_probe.h"
#include "tests/launcher/imgui_windows.h"
#include "tests/launcher/startup_model.h"
#include "tests/support/fixtures.h"

namespace {

// A controller that no test plugs in: plug() uses another vendor, so this GUID stands for a pad
// known only from input.ini.
const char* const kRemembered = "03000000aaaa0000bbbb000000000000";

// SetUp brings up ImGui, SDL's controllers, the theme and a two-player model. A test then gives
// the launcher pads through remember(), which loads them from input.ini, and plug(), which
// attaches a virtual one and polls it into g_pads. It draws or clicks through the bodies that
// sources() and panel() return, and checks the model.
class ControllerPanel : public ProbeImgui {
 protected:
  void SetUp() override {
    ProbeImgui::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    launcher_theme_for_system("psx", &th_);
    // The global theme pointer refers to a member of this fixture, so TearDown clears it before
    // that member is gone.
    g_th = &th_;
    m_ = launcher_startup_model(2);
  }
  void TearDown() override {
    g_th = nullptr;
    // The launcher lets go of its controllers first, then the virtual ones are detached while SDL
    // is still running. Removing index 0 again and again empties the list because the rest move
    // down.
    launcher_input_shutdown();
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_Quit();
    g_pad_count = 0;
    ProbeImgui::TearDown();
  }
  // input.ini with these lines under [gamepads], then the binding stores
  // loaded from the temp folder.
  void remember(const std::string& gamepads) {
    // The file has to lie beside keybinds.ini, since the load derives input.ini's path from that
    // one, and it has to be written before the load.
    ASSERT_TRUE(kestrom_write_file(dir_.file("input.ini"), "[gamepads]\n" + gamepads));
    launcher_binds_load(m_.get(), config_.c_str(), keybinds_.c_str());
  }
  // A virtual controller with its own GUID (vendor and product differ).
  void plug(const char* name, Uint16 product) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    // SDL checks this version and refuses a description without it.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // Six axes and 21 buttons cover SDL's standard game controller layout.
    desc.naxes = 6;
    desc.nbuttons = 21;
    desc.vendor_id = 0x1234;
    desc.product_id = product;
    desc.name = name;
    ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
    // Attaching alone does not reach the launcher's list; the poll fills g_pads, at most eight
    // entries, and returns their number.
    g_pad_count = launcher_input_poll(g_pads, 8, 0);
  }
  // A body is run once per frame, often several times for one click, so it is returned as a
  // function. It captures the fixture and must not outlive it.
  std::function<void()> sources(int index) {
    return [this, index] { draw_source_selectables(m_.get(), index); };
  }
  std::function<void()> panel() {
    return [this] { panel_controller_draw(m_.get(), &th_); };
  }
  // The centre of the k-th item of a source list drawn at the window's top.
  static ImVec2 item(int k) {
    // Rows are one text line plus the item spacing apart, below a top padding of 8. With 13-pixel
    // lines and 4 pixels of spacing, item 2 is centred at 8 + 34 + 6.5 = 48.5. Items 0 and 1 are
    // "None" and "Keyboard", so the first pad is item 2.
    const float step = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    return ImVec2(60.0f, 8.0f + step * static_cast<float>(k) + ImGui::GetTextLineHeight() * 0.5f);
  }
  // Marks an unconnected pad with "(off)", a suffix of this helper's own; the drawn list says
  // "(disconnected)". The entries hold pads only, without "None" and "Keyboard".
  std::vector<std::string> entry_names(int index) {
    PadSourceEntry e[kPadSourceMax];
    const int n = pad_source_entries(m_.get(), index, e);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(std::string(e[i].name) + (e[i].connected ? "" : " (off)"));
    return names;
  }

  TempDir dir_;
  std::string config_ = dir_.file("config.ini"), keybinds_ = dir_.file("keybinds.ini");
  LauncherTheme th_{};
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(ControllerPanel, RememberedUnpluggedPadIsListedDisconnectedAndCanBeChosen) {
  remember(std::string(kRemembered) + " = Old Pad\n");
  EXPECT_EQ(entry_names(0), (std::vector<std::string>{"Old Pad (off)"}));
  const std::string text = frame(sources(0));
  EXPECT_EQ(text, "None\nKeyboard\nOld Pad (disconnected)") << text;
  click(sources(0), item(2));
  EXPECT_EQ(m_->settings.source[0], LAUNCHER_SOURCE_GAMEPAD);
  EXPECT_STREQ(m_->settings.pad_guid[0], kRemembered);
  EXPECT_STREQ(m_->pad_name[0], "Old Pad");
  // The choice is stored by GUID and name; with nothing plugged in there is no instance to hold.
  EXPECT_EQ(m_->pad_instance[0], kLauncherNoPad);
  // "None" and "Keyboard" lead back.
  click(sources(0), item(1));
  EXPECT_EQ(m_->settings.source[0], LAUNCHER_SOURCE_KEYBOARD);
  click(sources(0), item(0));
  EXPECT_EQ(m_->settings.source[0], LAUNCHER_SOURCE_NONE);
}

TEST_F(ControllerPanel, WithoutAnyPadTheListEndsDisabled) {
  remember("");
  EXPECT_EQ(frame(sources(1)), "None\nKeyboard\n(no gamepad connected)");
  // Set to the keyboard first, so that a click the placeholder wrongly accepted would show as a
  // changed source.
  m_->settings.source[1] = LAUNCHER_SOURCE_KEYBOARD;
  click(sources(1), item(2));
  EXPECT_EQ(m_->settings.source[1], LAUNCHER_SOURCE_KEYBOARD);
}

TEST_F(ControllerPanel, PluggedRememberedPadAppearsOnceUnderItsSdlName) {
  // Plugged before remember(), because the GUID that goes into input.ini is read from the polled
  // pad.
  plug("Arcade Stick", 1);
  ASSERT_EQ(g_pad_count, 1);
  const std::string guid = g_pads[0].guid;
  // The same pad is now known from three places: SDL, input.ini and the player's own choice. They
  // are merged by GUID into one entry, and SDL's name wins over the "Gamepad" stored here.
  remember(guid + " = Gamepad\n" + kRemembered + " = Old Pad\n");
  // The player's own pad is the plugged one too.
  launcher_model_set_source(m_.get(), 0, LAUNCHER_SOURCE_GAMEPAD, g_pads[0].instance_id, "Arcade Stick", guid.c_str());
  EXPECT_EQ(entry_names(0), (std::vector<std::string>{"Arcade Stick", "Old Pad (off)"}));
  PadSourceEntry e[kPadSourceMax];
  ASSERT_EQ(pad_source_entries(m_.get(), 0, e), 2);
  EXPECT_EQ(e[0].instance_id, g_pads[0].instance_id);
  EXPECT_EQ(e[0].connected, 1);
  const std::string text = frame(sources(0));
  EXPECT_EQ(text, "None\nKeyboard\nArcade Stick\nOld Pad (disconnected)") << text;
}

TEST_F(ControllerPanel, PadNamedGamepadReadsController) {
  remember("");
  plug("Gamepad", 2);
  ASSERT_EQ(g_pad_count, 1);
  // The pad's record keeps the name; just the list shows "Controller" in its place.
  EXPECT_STREQ(g_pads[0].name, "Gamepad");
  const std::string text = frame(sources(0));
  EXPECT_EQ(text, "None\nKeyboard\nController") << text;
  click(sources(0), item(2));
  EXPECT_EQ(m_->settings.source[0], LAUNCHER_SOURCE_GAMEPAD);
  EXPECT_STREQ(m_->settings.pad_guid[0], g_pads[0].guid);
  EXPECT_EQ(m_->pad_instance[0], g_pads[0].instance_id);
}

TEST_F(ControllerPanel, PadPlayerTwoUsesIsDisabledOnCardOne) {
  remember("");
  plug("Pad One", 3);
  // Another product number gives this pad another GUID. With equal ones the two could not be told
  // apart below.
  plug("Pad Two", 4);
  ASSERT_EQ(g_pad_count, 2);
  launcher_model_set_source(m_.get(), 1, LAUNCHER_SOURCE_GAMEPAD, g_pads[1].instance_id, "Pad Two", g_pads[1].guid);
  m_->settings.source[0] = LAUNCHER_SOURCE_KEYBOARD;
  // A pad counts as taken when a different player holds it, so player 2 is not barred from the pad
  // already in use on that card.
  EXPECT_TRUE(pad_source_taken(m_.get(), 0, g_pads[1].guid));
  EXPECT_FALSE(pad_source_taken(m_.get(), 1, g_pads[1].guid));
  EXPECT_EQ(frame(sources(0)), "None\nKeyboard\nPad One\nPad Two");
  click(sources(0), item(3));  // Pad Two: listed, not taken
  EXPECT_EQ(m_->settings.source[0], LAUNCHER_SOURCE_KEYBOARD);
  click(sources(0), item(2));  // Pad One
  EXPECT_EQ(m_->settings.source[0], LAUNCHER_SOURCE_GAMEPAD);
  EXPECT_STREQ(m_->settings.pad_guid[0], g_pads[0].guid);
  // A player who is not shown does not hold a pad.
  launcher_model_set_source(m_.get(), 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
  m_->settings.source[1] = LAUNCHER_SOURCE_NONE;
  // Four players exist, but without the multitap only two cards are shown, so player 3's hold on
  // the pad does not count until it is switched on below.
  m_->player_count = 4;
  launcher_model_set_source(m_.get(), 2, LAUNCHER_SOURCE_GAMEPAD, g_pads[1].instance_id, "Pad Two", g_pads[1].guid);
  EXPECT_FALSE(pad_source_taken(m_.get(), 0, g_pads[1].guid));  // multitap off: two cards
  m_->settings.multitap = 1;
  EXPECT_TRUE(pad_source_taken(m_.get(), 0, g_pads[1].guid));
}

TEST_F(ControllerPanel, CardsPerRowNeedThreeHundredPixelsEach) {
  ASSERT_EQ(th_.space_md, 16.0f);
  // Two cards need 2 x 300 + 16 = 616 pixels, so 615 falls one short. The result is also capped at
  // the number of cards, as with 5000, and does not drop below one, as with 10.
  EXPECT_EQ(controller_cards_per_row(615, 16, 2), 1);
  EXPECT_EQ(controller_cards_per_row(616, 16, 2), 2);
  EXPECT_EQ(controller_cards_per_row(5000, 16, 2), 2);
  EXPECT_EQ(controller_cards_per_row(10, 16, 4), 1);
  for (float avail : {615.0f, 616.0f}) {
    // The extra 16 is the window's padding, 8 on each side, which leaves exactly avail for the
    // cards.
    size_ = ImVec2(avail + 16.0f, 700);
    // ImGui lays out partly from the sizes of the frame before, so positions are read after a few
    // frames.
    for (int i = 0; i < 3; ++i) frame(panel());
    ImGuiWindow* card0 = launcher_drawn_child("pc0");
    ImGuiWindow* card1 = launcher_drawn_child("pc1");
    ASSERT_TRUE(card0 && card1) << avail;
    const bool same_row = card1->Pos.y == card0->Pos.y;
    EXPECT_EQ(same_row, avail == 616.0f) << avail;
  }
}

TEST_F(ControllerPanel, CardThreeModeButtonChangesNoOne) {
  m_ = launcher_startup_model(4);
  m_->settings.multitap = 1;
  ASSERT_EQ(launcher_model_visible_player_count(m_.get()), 4);
  for (int p = 0; p < 4; ++p) {
    m_->settings.source[p] = LAUNCHER_SOURCE_NONE;
    m_->settings.pad_mode[p] = 1;
  }
  // Four cards in a row need 4 x 300 + 3 x 16 = 1248 pixels, and 1300 less the padding leaves
  // 1284.
  size_ = ImVec2(1300, 800);
  for (int i = 0; i < 3; ++i) frame(panel());
  // Child names count players from 0, so "player1" is card 2.
  ImGuiWindow* card2 = launcher_drawn_child("player1");
  ImGuiWindow* card3 = launcher_drawn_child("player2");
  ASSERT_TRUE(card2 && card3);
  ASSERT_EQ(card3->Pos.y, card2->Pos.y);  // one row of four
  // Card 2's "D-Pad" button (mode scope 1) found by hovering, the same spot on card 3.
  const int k = 1;
  // Rebuilds the ID as ImGui does for a pushed integer: the window's ID is hashed with the bytes
  // of k, and the result with the label.
  const ImGuiID dpad = ImHashStr("D-Pad", 0, ImHashData(&k, sizeof k, card2->ID));
  const float x = card2->ContentRegionRect.Max.x - 20.0f;
  const ImVec2 at2 = find_item(panel(), x, card2->Pos.y, card2->Pos.y + 200.0f, dpad);
  ASSERT_GE(at2.y, 0.0f);
  // Moving the spot sideways by the distance between the cards works because both are in one row
  // and laid out alike.
  const ImVec2 at3(at2.x + (card3->Pos.x - card2->Pos.x), at2.y);
  click(panel(), at3);
  EXPECT_EQ(m_->settings.pad_mode[1], 1);
  EXPECT_EQ(m_->settings.pad_mode[2], 1);
  // Shows that the spot does hit the button; without this the unchanged modes above would prove
  // nothing.
  click(panel(), at2);  // the same press on card 2 is taken
  EXPECT_EQ(m_->settings.pad_mode[1], 2);
  EXPECT_EQ(m_->settings.pad_mode[2], 1);
  EXPECT_TRUE(controller_mode_buttons_enabled(1));
  EXPECT_FALSE(controller_mode_buttons_enabled(2));
}

TEST_F(ControllerPanel, PanelsAreDrawnByTheLauncherFrame) {
  // The whole launcher frame is drawn here instead of single panels, to show that each view
  // includes its own: cards on the dashboard, hotkeys and input in the settings.
  m_ = launcher_startup_model(4);
  const auto ui = [&] { draw_ui(m_.get(), th_, 1100); };
  for (int i = 0; i < 3; ++i) frame(ui);
  EXPECT_NE(launcher_drawn_child("pc0"), nullptr);
  EXPECT_NE(launcher_drawn_child("pc1"), nullptr);
  launcher_model_set_view(m_.get(), LAUNCHER_VIEW_SETTINGS);
  for (int i = 0; i < 3; ++i) frame(ui);
  EXPECT_NE(launcher_drawn_child("hotkeys"), nullptr);
  EXPECT_NE(launcher_drawn_child("input"), nullptr);
  m_->pad_option_offered = 1;  // the game hides the controller panel
  launcher_model_set_view(m_.get(), LAUNCHER_VIEW_DASHBOARD);
  for (int i = 0; i < 3; ++i) frame(ui);
  EXPECT_EQ(launcher_drawn_child("pc0"), nullptr);
}

// A lobby table that answers the card title's seat lookup.
struct FakeLobby {
  // The fake functions do not read this; it tells the test whether to fill slot21.
  bool seat_query = false;
  NetplaySeatAnswer answer{};
  std::vector<std::pair<int, std::string>> members;
  int releases = 0;
};
// Global because the callbacks are plain functions and ignore the user pointer they are given.
FakeLobby g_lobby;

int fake_seat(void*, NetplaySeatAnswer* out) {
  *out = g_lobby.answer;
  return 1;
}
void fake_release(void*) { ++g_lobby.releases; }
int fake_count(void*) { return static_cast<int>(g_lobby.members.size()); }
int fake_member(void*, int i, CorvaneLauncherCNetplayMember* out) {
  // A seat of -1 turns into the largest unsigned value here, and the launcher has to take it for
  // no seat.
  out->seat = static_cast<uint32_t>(g_lobby.members[static_cast<size_t>(i)].first);
  std::snprintf(out->name, sizeof out->name, "%s", g_lobby.members[static_cast<size_t>(i)].second.c_str());
  return 1;
}
const char* fake_name(void*) { return "me"; }

TEST_F(ControllerPanel, NetplaySeatComesFromTheLobbyTable) {
  CorvaneLauncherCNetplayCallbacks table{};
  // Its address merely serves as a user pointer that is not null.
  int user = 0;
  m_->netplay_callbacks = &table;
  EXPECT_EQ(controller_netplay_seat(m_.get()), 1);  // no user data: nothing is called
  table.user_data = &user;
  table.slot22 = fake_release;
  // The result counts from 1. An answer whose first field is set gives its seat, 2 + 1 = 3.
  // Otherwise the member with the player's name is searched: "me" in seat 5 gives 6. When that
  // seat is negative too, the place in the list counts, index 1 giving 2. If no member matches,
  // the result is 1 and slot22 is called once.
  const struct {
    bool seat_query;
    NetplaySeatAnswer answer;
    std::vector<std::pair<int, std::string>> members;
    const char* player_name;
    int seat, releases;
  } rows[] = {
      {true, {1, 2}, {}, "", 3, 0},
      {true, {0, 2}, {{4, "other"}, {5, "me"}}, "", 6, 0},
      {true, {1, -1}, {{-1, "x"}, {-1, "me"}}, "", 2, 0},
      {false, {}, {{0, "pat"}}, "pat", 1, 0},
      {false, {}, {{0, "other"}}, "", 1, 1},
  };
  for (const auto& r : rows) {
    g_lobby = FakeLobby{r.seat_query, r.answer, r.members, 0};
    table.slot21 = r.seat_query ? netplay_seat_slot(fake_seat) : nullptr;
    table.member_count = fake_count;
    table.member_get = fake_member;
    // An empty player name in the settings falls back to this "me", which is what the rows with ""
    // search for.
    table.default_player_name = fake_name;
    std::snprintf(m_->settings.player_name, sizeof m_->settings.player_name, "%s", r.player_name);
    EXPECT_EQ(controller_netplay_seat(m_.get()), r.seat) << r.seat;
    EXPECT_EQ(g_lobby.releases, r.releases) << r.seat;
  }
  table.member_get = nullptr;  // the search cannot run
  // Starts the release count at 0 again, so that the 1 below belongs to this call.
  g_lobby = FakeLobby{};
  table.slot21 = nullptr;
  EXPECT_EQ(controller_netplay_seat(m_.get()), 1);
  EXPECT_EQ(g_lobby.releases, 1);
}

}  // namespace
