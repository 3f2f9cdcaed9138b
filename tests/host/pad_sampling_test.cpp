// Pad sampling with SDL virtual game controllers as the host's devices: what
// reaches the emulated pads on the serial port.
#include "host/pad_sampling.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "devices/sio.h"
#include "devices/sio_internal.h"
#include "host/frontend_config.h"
#include "host/host_keymap.h"
#include "host/input_map.h"
#include "host/keybinds.h"
#include "tests/support/fixtures.h"

namespace {

// The DualShock byte of one stick axis, worked out from the conversion rule in
// double precision: radial dead zone, rescaled magnitude, halves away from 0.
std::pair<int, int> expected_stick(double x, double y, double dz, double ad) {
  const double m = std::sqrt(x * x + y * y);
  if (dz > 32766 || dz >= m) return {0x80, 0x80};
  double t = (std::min(m, 32767.0) - dz) / (32767.0 - dz);
  t = std::max(0.0, std::min(1.0, t));
  const double scale = (ad + (32767.0 - ad) * t) / m;
  auto one = [&](double v) {
    double o = v * scale;
    o = o < 0 ? -std::floor(-o + 0.5) : std::floor(o + 0.5);
    o = std::max(-32768.0, std::min(32767.0, o));
    return (static_cast<int>(o) + 32768) >> 8;
  };
  return {one(x), one(y)};
}

// The pad clock the tests drive.
uint32_t s_pad_now = 0;
uint32_t pad_clock() { return s_pad_now; }

class VirtualPads : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void SetUp() override {
    frontend_config_reset_defaults();
    TempDir* dir = new TempDir();
    dir_.reset(dir);
    testing::internal::CaptureStdout();
    load_input_config_from(dir->path() / "input.ini", dir->path() / "keybinds.ini");
    testing::internal::GetCapturedStdout();
    for (auto& p : g_players) {
      if (p.controller) SDL_GameControllerClose(p.controller);
      p = PlayerInput{0, "", 1, 3277, nullptr, -1, 0, 0, 0, 0};
    }
    s_pad_now = 0;
    pad_sampling_set_clock(pad_clock);
    savestate_input_guard_clear();
  }
  void TearDown() override {
    pad_sampling_set_clock(nullptr);
    savestate_input_guard_clear();
    for (auto& p : g_players) {
      if (p.controller) SDL_GameControllerClose(p.controller);
      p.controller = nullptr;
    }
    for (SDL_Joystick* j : joysticks_) SDL_JoystickClose(j);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  }
  // Attaches a virtual controller and returns its joystick (opened so tests can set its inputs).
  SDL_Joystick* attach() {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    joysticks_.push_back(j);
    return j;
  }
  static void set(SDL_Joystick* j, int axis, int16_t value) {
    SDL_JoystickSetVirtualAxis(j, axis, value);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
  }
  static void press(SDL_Joystick* j, int button, bool down) {
    SDL_JoystickSetVirtualButton(j, button, down ? 1 : 0);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
  }
  void controller_player(int port, int mode) {
    g_players[port].source = 2;
    g_players[port].pad_mode = static_cast<uint32_t>(mode);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
  }
  std::unique_ptr<TempDir> dir_;
  std::vector<SDL_Joystick*> joysticks_;
};

uint16_t pad_word(int port) { return static_cast<uint16_t>(sio_get_pad_buttons_slot(port)); }
void sticks_of(int port, uint8_t out[4]) { sio_get_pad_sticks(port, out); }

}  // namespace

TEST(StickConversion, Table) {
  const struct {
    int32_t x, y, dz, ad;
  } cases[] = {{16384, 0, 3277, 0}, {3278, 0, 3277, 0},    {3278, 0, 3277, 8000}, {32767, 0, 3277, 0},
               {-32768, 0, 3277, 0}, {32767, 32767, 3277, 0}, {-32768, -32768, 3277, 0}, {3277, 0, 3277, 0},
               {1000, 1000, 0, 0},  {20000, -7000, 32767, 0}, {-12345, 23456, 5000, 2000}, {100, 0, -5, 0}};
  for (const auto& c : cases) {
    uint8_t x = 0, y = 0;
    psx_stick_to_dualshock(c.x, c.y, c.dz, c.ad, &x, &y);
    const auto e = expected_stick(c.x, c.y, c.dz < 0 ? 0 : c.dz, c.ad);
    EXPECT_EQ(x, e.first) << c.x << "," << c.y << " dz " << c.dz << " ad " << c.ad;
    EXPECT_EQ(y, e.second) << c.x << "," << c.y;
  }
  // The worked values: (16384, 0) -> 0xB8; just past the dead zone -> centre,
  // or 0x9F with an anti-dead-zone of 8000; full diagonal -> 0xDA.
  uint8_t x, y;
  psx_stick_to_dualshock(16384, 0, 3277, 0, &x, &y);
  EXPECT_EQ(x, 0xB8);
  psx_stick_to_dualshock(3278, 0, 3277, 8000, &x, &y);
  EXPECT_EQ(x, 0x9F);
  psx_stick_to_dualshock(32767, 32767, 3277, 0, &x, &y);
  EXPECT_EQ(x, 0xDA);
  EXPECT_EQ(y, 0xDA);
}

TEST(LauncherSource, FromDeviceText) {
  EXPECT_EQ(KestromV4::launcher_source_from_device("  KeyBoard \t"), 1);
  EXPECT_EQ(KestromV4::launcher_source_from_device(""), 0);
  EXPECT_EQ(KestromV4::launcher_source_from_device("NONE"), 0);
  EXPECT_EQ(KestromV4::launcher_source_from_device("auto"), 2);
}

TEST_F(VirtualPads, ButtonsAndSticksReachTheSerialPort) {
  SDL_Joystick* j = attach();
  controller_player(0, 1);
  ASSERT_NE(g_players[0].controller, nullptr);
  g_offline_pad_count = 1;
  press(j, 0, true);   // A -> cross
  press(j, 11, true);  // d-pad up
  set(j, 0, 16384);    // left stick right (raw axis = game-controller axis for sticks)
  set(j, 3, -20000);   // right stick up
  sample_pad_into_sio();
  EXPECT_EQ(pad_word(0), 0xFFFF & ~0x4000 & ~0x0010);
  uint8_t s[4];
  sticks_of(0, s);
  EXPECT_EQ(s[0], 0xB8);
  EXPECT_EQ(s[1], 0x80);
  const auto r = expected_stick(0, -20000, 3277, 0);
  EXPECT_EQ(s[2], r.first);
  EXPECT_EQ(s[3], r.second);
  EXPECT_EQ(sio_get_pad_analog(0), 1);

  // Digital: the left stick presses the d-pad, the right stick nothing, sticks centred.
  press(j, 11, false);
  g_players[0].pad_mode = 2;
  sample_pad_into_sio();
  EXPECT_EQ(pad_word(0), 0xFFFF & ~0x4000 & ~0x0020);
  sticks_of(0, s);
  EXPECT_EQ(s[0], 0x80);
  EXPECT_EQ(s[2], 0x80);
}

TEST_F(VirtualPads, TriggerThresholdAndSkippedPorts) {
  SDL_Joystick* j = attach();
  controller_player(0, 1);
  g_offline_pad_count = 2;
  g_players[1] = PlayerInput{0, "", 1, 3277, nullptr, -1, 0, 0, 0, 0};
  sio_set_pad_state_slot(1, 0x1234);
  // Find raw axis values that the game controller reports at and just past the threshold.
  SDL_GameController* c = g_players[0].controller;
  int16_t at = 0, past = 0;
  for (int raw = -32768; raw < 32767; ++raw) {
    set(j, 4, static_cast<int16_t>(raw));
    const int v = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    if (v == 3277 && !at) at = static_cast<int16_t>(raw);
    if (v > 3277) {
      past = static_cast<int16_t>(raw);
      break;
    }
  }
  ASSERT_NE(at, 0);
  set(j, 4, at);
  sample_pad_into_sio();
  EXPECT_EQ(pad_word(0) & 0x0100, 0x0100);  // at the threshold: L2 released
  set(j, 4, past);
  sample_pad_into_sio();
  EXPECT_EQ(pad_word(0) & 0x0100, 0);  // one unit past: pressed
  EXPECT_EQ(pad_word(1), 0x1234);      // a player without source is never written
}

TEST_F(VirtualPads, HotPlugAssignsControllersInOrder) {
  attach();
  attach();
  char guid1[40];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(1), guid1, sizeof guid1);
  // Both ask for the same GUID: player 1 gets it, player 2 the next free one.
  std::snprintf(g_players[0].device_guid, sizeof g_players[0].device_guid, "%s", guid1);
  std::snprintf(g_players[1].device_guid, sizeof g_players[1].device_guid, "%s", guid1);
  g_players[0].source = g_players[1].source = 2;
  testing::internal::CaptureStdout();
  refresh_player_devices();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(g_players[0].controller, nullptr);
  ASSERT_NE(g_players[1].controller, nullptr);
  EXPECT_NE(g_players[0].instance_id, g_players[1].instance_id);
  EXPECT_EQ(out, "kestrom runtime: opened controller for slot: Virtual Controller\n"
                 "kestrom runtime: opened controller for slot: Virtual Controller\n");
  EXPECT_EQ(sio_get_pad_connected(0), 1);
  // A player switched to the keyboard loses its controller; its pad is digital.
  g_players[1].source = 1;
  refresh_player_devices();
  EXPECT_EQ(g_players[1].controller, nullptr);
  EXPECT_EQ(g_players[1].instance_id, -1);
  EXPECT_EQ(sio_get_pad_analog(1), 0);
}

namespace {
uint32_t s_policy_answer = 2;
ControllerPolicyQuery s_last_query;
uint32_t policy(const ControllerPolicyQuery* q) {
  s_last_query = *q;
  return s_policy_answer;
}
}  // namespace

TEST_F(VirtualPads, PolicyDecidesTheModeAndBadAnswersAreReported) {
  SDL_Joystick* j = attach();
  controller_player(0, 1);
  g_offline_pad_count = 1;
  g_mod_controller_policy[0] = ModControllerPolicy{policy, 1, 1};
  press(j, 13, true);  // d-pad left
  set(j, 0, 30000);
  s_policy_answer = 2;
  sample_pad_into_sio();
  EXPECT_EQ(s_last_query.size, 48u);
  EXPECT_EQ(s_last_query.player, 1u);
  EXPECT_EQ(s_last_query.requested_mode, 1u);
  EXPECT_EQ(s_last_query.stick_moved, 1u);
  EXPECT_EQ(s_last_query.dpad_active, 1u);
  // The pad shows analog now; the policy's digital answer is requested for the
  // next transaction.
  EXPECT_EQ(sio_get_pad_analog(0), 1);
  EXPECT_EQ(pad_type_req[0], 0);
  s_policy_answer = 3;
  testing::internal::CaptureStderr();
  sample_pad_into_sio();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrom: mod controller policy returned invalid mode 3 (player 1)\n");
  EXPECT_EQ(pad_type_req[0], -1);  // the requested (analog) mode stands: nothing to change
  g_mod_controller_policy[0] = ModControllerPolicy{nullptr, 1, 0};
}

TEST_F(VirtualPads, GamepadHotkeyCodes) {
  SDL_Joystick* j = attach();
  controller_player(0, 1);
  EXPECT_EQ(hotkey_pad_binding_down(2040), 0);
  press(j, 4, true);   // Back
  press(j, 10, true);  // right shoulder
  EXPECT_EQ(hotkey_pad_binding_down(2040), 1);  // 1000 + (1 << 4 | 1 << 10)
  EXPECT_EQ(hotkey_pad_binding_down(11), 1);    // Back + button 10
  EXPECT_EQ(hotkey_pad_binding_down(5), 1);     // Back + button 4: Back alone
  EXPECT_EQ(hotkey_pad_binding_down(1000), 0);
  EXPECT_EQ(hotkey_pad_binding_down(50), 0);
  set(j, 0, 20000);
  EXPECT_EQ(hotkey_pad_binding_down(101), 1);
  EXPECT_EQ(hotkey_pad_binding_down(100), 0);
  press(j, 4, false);
  EXPECT_EQ(hotkey_pad_binding_down(101), 0);
  EXPECT_EQ(hotkey_pad_binding_down(0), 0);
}

TEST_F(VirtualPads, OverrideWordOnPortZero) {
  g_players[0].source = 2;
  g_players[0].pad_mode = 1;
  apply_input_override_to_sio(static_cast<uint16_t>(0xFFFF & ~0x0020 & ~0x0010));  // right + up
  EXPECT_EQ(pad_word(0), 0xFFFF & ~0x0020 & ~0x0010);
  uint8_t s[4];
  sticks_of(0, s);
  EXPECT_EQ(s[0], 0xFF);
  EXPECT_EQ(s[1], 0x00);
  EXPECT_EQ(s[2], 0x80);
}

TEST_F(VirtualPads, SaveStateGuardHoldsThePadsReleased) {
  SDL_Joystick* j = attach();
  controller_player(0, 1);
  g_offline_pad_count = 1;
  constexpr uint16_t kCross = 0xFFFF & ~0x4000;
  // The guard armed at `start` and at start + 400: 90 ms held whatever the
  // pads show, up to 700 ms while a button is down. Each start puts a tick or
  // an end on a hard value: tick 0; an end just past the 32-bit wrap; the
  // minimum end on 0; the first, then the second maximum end on 0; the signed
  // midpoint.
  const uint32_t starts[] = {0u, 0xFFFFFF00u, 0xFFFFFFA6u, 0xFFFFFD44u, 0xFFFFFBB4u, 0x7FFFFF00u};
  const struct {
    bool arm;
    uint32_t at;  // ms after start
    bool down;    // the controller's button 0 (Cross)
    uint16_t word;
    bool active;  // the guard afterwards
  } steps[] = {
      {true, 0, true, 0xFFFF, true},      // armed: the held button is kept from the game
      {false, 89, false, 0xFFFF, true},   // within the minimum, released or not
      {false, 90, true, 0xFFFF, true},    // past the minimum while held
      {false, 300, false, 0xFFFF, false}, // released: the guard ends
      {false, 301, true, kCross, false},  // and input flows again
      {true, 400, true, 0xFFFF, true},    // armed again, held throughout
      {false, 1099, true, 0xFFFF, true},
      {false, 1100, true, kCross, false}, // past the maximum the guard ends anyway
  };
  for (const uint32_t start : starts) {
    savestate_input_guard_clear();
    for (const auto& s : steps) {
      SCOPED_TRACE(testing::Message() << std::hex << "start 0x" << start << std::dec << " +" << s.at);
      s_pad_now = start + s.at;
      if (s.arm) {
        savestate_input_guard_arm();
        EXPECT_EQ(g_savestate_input_guard_min_until, s_pad_now + 90);
        EXPECT_EQ(g_savestate_input_guard_max_until, s_pad_now + 700);
      }
      press(j, 0, s.down);
      sample_pad_into_sio();
      EXPECT_EQ(pad_word(0), s.word);
      EXPECT_EQ(g_savestate_input_guard_active, s.active);
    }
  }
}

TEST_F(VirtualPads, AControllersOwnDeadZoneFromInputIniAppliesToThatController) {
  SDL_Joystick* j = attach();
  char guid[40];
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(j), guid, sizeof guid);
  // 60 percent for this controller (60 * 32767 / 100 = 19660); another
  // controller's section says 0.
  kestrom_write_file(dir_->file("input.ini"), std::string("[controller]\nenabled = true\n\n[mapping.") + guid +
                                                  "]\ndeadzone = 60\n\n[mapping.0300000000000000000000000000beef]\n"
                                                  "deadzone = 0\n");
  testing::internal::CaptureStdout();
  load_input_config_from(dir_->path() / "input.ini", dir_->path() / "keybinds.ini");
  testing::internal::GetCapturedStdout();
  controller_player(0, 1);
  ASSERT_STREQ(g_players[0].device_guid, guid);
  g_offline_pad_count = 1;
  uint8_t s[4];
  // Past the player's 3277 but inside the controller's 19660: centred.
  set(j, 0, 16384);
  sample_pad_into_sio();
  sticks_of(0, s);
  EXPECT_EQ(s[0], 0x80);
  EXPECT_EQ(s[1], 0x80);
  // Past it: rescaled from the controller's dead zone.
  set(j, 0, 26000);
  sample_pad_into_sio();
  sticks_of(0, s);
  const auto r = expected_stick(26000, 0, 19660, 0);
  EXPECT_EQ(s[0], r.first);
  EXPECT_EQ(s[1], r.second);
  EXPECT_NE(r, expected_stick(26000, 0, 3277, 0));
  // Digital: the stick presses the d-pad only past the controller's dead zone.
  g_players[0].pad_mode = 2;
  set(j, 0, 16384);
  sample_pad_into_sio();
  EXPECT_EQ(pad_word(0) & 0x0020, 0x0020);
  set(j, 0, 20000);
  sample_pad_into_sio();
  EXPECT_EQ(pad_word(0) & 0x0020, 0);
}
