// Where the launcher's SDL events go while a binding capture runs: pushed
// events and SDL virtual game controllers through the real model and the
// real binding stores (files in a temporary folder).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui_events.h"
#include "launcher/launcher_imgui_pad_labels.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model_players.h"
#include "launcher/n64_binds.h"
#include "launcher/psx_binds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace {

// Drives launcher_imgui_route_event with events from virtual controllers or pushed by hand, then
// checks the model's capture flags and what reached the binding files. A typical test attaches a
// controller, begins a capture on the model, causes input and calls route(), which empties the SDL
// queue through the router. Controller state and queued events are separate: drain() drops events
// but leaves buttons held, which the tests of held input rely on. The SDL queue and the launcher's
// controller list are global, so the fixture sets them up and takes them down around each test.
constexpr int kA = SDL_CONTROLLER_BUTTON_A;
constexpr int kB = SDL_CONTROLLER_BUTTON_B;
constexpr int kX = SDL_CONTROLLER_BUTTON_X;
constexpr int kBack = SDL_CONTROLLER_BUTTON_BACK;
constexpr int kUp = SDL_CONTROLLER_BUTTON_DPAD_UP;
constexpr int kDown = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
constexpr int kLeft = SDL_CONTROLLER_BUTTON_DPAD_LEFT;
constexpr int kRight = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;

class CaptureRouting : public testing::Test {
 protected:
  // The profile and player count are set before the bindings are loaded from this test's own
  // folder. Pad navigation is kept outside the model, so it is reset here or an earlier test's
  // press could leave it armed.
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    model_ = std::make_unique<LauncherModel>();
    m().profile = &kSystemProfilePsx;
    m().player_count = 2;
    keybinds_ = dir_.file("keybinds.ini");
    config_ = dir_.file("config.ini");
    launcher_binds_load(&m(), config_.c_str(), keybinds_.c_str());
    launcher_imgui_reset_pad_nav();
  }
  void TearDown() override {
    launcher_input_shutdown();
    // The launcher lets go of its controllers first, then the test's own handles are closed, and
    // only then are the virtual devices detached and SDL shut down. Detaching index 0 repeatedly
    // works because the remaining devices move down.
    for (SDL_Joystick* j : sticks_) SDL_JoystickClose(j);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_Quit();
  }
  LauncherModel& m() { return *model_; }

  // A virtual controller with every button and axis, opened by the
  // launcher's controller poll.
  SDL_Joystick* attach() {
    // Six axes and 21 buttons match SDL's controller numbering one to one, so the tests can use
    // SDL_CONTROLLER_* values directly as joystick button and axis numbers.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    sticks_.push_back(j);
    // A trigger's raw range of -32768 to 32767 is mapped to 0 to 32767, so a raw 0 would read as
    // half pulled. Both triggers are therefore put at their released end before the first update.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    update();
    LauncherGamepadInfo pads[8];
    launcher_input_poll(pads, 8, 0);
    // Attaching and opening queue device events; they are dropped so that a test's route() counts
    // only its own input.
    drain();
    return j;
  }
  // Player 1 plays with this controller.
  void give_player_one(SDL_Joystick* j) {
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(j), guid, sizeof guid);
    // Player index 0 is player 1. The instance id ties captures to this one device, which lets the
    // tests check that a second controller is ignored.
    launcher_model_set_source(&m(), 0, LAUNCHER_SOURCE_GAMEPAD, SDL_JoystickInstanceID(j), "Pad", guid);
  }
  // Setting a virtual button or axis only stores the value; SDL compares it with the previous
  // state and queues events during an update.
  static void update() {
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
  }
  // One change on an opened controller queues two events, the raw joystick one and the controller
  // one, which is why tests expect route() to return 2 when nothing is captured.
  static void press(SDL_Joystick* j, int button, bool down = true) {
    SDL_JoystickSetVirtualButton(j, button, down ? 1 : 0);
    update();
  }
  static void axis(SDL_Joystick* j, int a, int16_t v) {
    SDL_JoystickSetVirtualAxis(j, a, v);
    update();
  }
  static void drain() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  }
  // Routes every queued event as the frame loop does; how many went on to
  // Dear ImGui.
  int route() {
    // The router returns true for events that Dear ImGui should also see, so a result of 0 means
    // that everything was swallowed.
    int to_imgui = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) to_imgui += launcher_imgui_route_event(&window_, &m(), e) ? 1 : 0;
    return to_imgui;
  }
  // A pushed key event does not touch SDL's own modifier state, so a test has to pass the
  // modifiers it wants in mod.
  static void push_key(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  // The position matters for presses: during a capture it is compared with the target set by
  // launcher_imgui_set_capture_target.
  static void push_mouse(Uint32 type, int button, int x = 0, int y = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.x = x;
    e.button.y = y;
    e.button.button = static_cast<Uint8>(button);
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }
  // Pushed straight into the queue, so no raw joystick event comes with it and the device's state
  // stays unchanged. It can also carry values a real trigger never reports, such as -20000.
  static void push_axis(SDL_JoystickID which, int a, int16_t v) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = static_cast<Uint8>(a);
    e.caxis.value = v;
    SDL_PushEvent(&e);
  }
  // Only the type is filled in; the other fields of the event stay zero.
  static void push(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
  }
  // Presses and releases a controller button, routing both.
  void tap(SDL_Joystick* j, int button) {
    press(j, button);
    route();
    press(j, button, false);
    route();
  }
  // Reads player 1's label from the model, the text the settings page has for that input, not the
  // file.
  std::string pad_label(int input) const { return model_->pad_input_name[0][input]; }

  TempDir dir_;
  std::string keybinds_, config_;
  std::unique_ptr<LauncherModel> model_;
  std::vector<SDL_Joystick*> sticks_;
  // Never opened as a window; the router only needs somewhere to set quit_requested.
  LauncherPlatformWindow window_{};
};

TEST_F(CaptureRouting, PsxDpadInputsTakeOnlyTheirOwnDirection) {
  SDL_Joystick* pad = attach();
  SDL_Joystick* other = attach();
  give_player_one(pad);
  launcher_binds_set_pad_button(&m(), 1, 2, 1, kA, 0);  // input 2 (left) starts on "a"
  ASSERT_EQ(pad_label(2), "a");
  ASSERT_EQ(launcher_model_begin_pad_capture(&m(), 2), 1);
  // Input 2 is left, so a face button and the three other directions must each leave the capture
  // running.
  for (int b : {kA, kUp, kDown, kRight}) {
    tap(pad, b);
    EXPECT_TRUE(m().capturing) << b;
  }
  tap(other, kLeft);  // another controller does not count
  EXPECT_TRUE(m().capturing);
  EXPECT_EQ(pad_label(2), "a");
  // The press alone must bind; no release is sent.
  press(pad, kLeft);
  route();
  EXPECT_FALSE(m().capturing);
  EXPECT_EQ(pad_label(2), "dpleft");
}

// SDL numbers controllers from 0: the first one plugged in is a controller
// like any other, not "no pad".
TEST_F(CaptureRouting, TheFirstControllerPluggedInTakesACapture) {
  SDL_Joystick* pad = attach();
  // SDL never hands an id out twice in one process; ctest runs each test in
  // a process of its own.
  if (SDL_JoystickInstanceID(pad) != 0) GTEST_SKIP() << "another test of this process took id 0";
  give_player_one(pad);
  EXPECT_EQ(m().pad_instance[0], 0);
  ASSERT_EQ(launcher_model_begin_pad_capture(&m(), 2), 1);
  press(pad, kLeft);
  route();
  EXPECT_FALSE(m().capturing);
  EXPECT_EQ(pad_label(2), "dpleft");
}

TEST_F(CaptureRouting, PsxButtonInputsRefuseEveryDpadDirection) {
  SDL_Joystick* pad = attach();
  give_player_one(pad);
  // Input 9 is not one of the direction inputs, so the rule is reversed: directions are refused
  // and the next ordinary button is taken.
  ASSERT_EQ(launcher_model_begin_pad_capture(&m(), 9), 1);
  for (int b : {kUp, kDown, kLeft, kRight}) {
    tap(pad, b);
    EXPECT_TRUE(m().capturing) << b;
  }
  tap(pad, kX);
  EXPECT_FALSE(m().capturing);
  EXPECT_EQ(pad_label(9), "x");
}

TEST_F(CaptureRouting, PadAxesBindBeyond19999AndSticksOnlyTheStickInputs) {
  SDL_Joystick* pad = attach();
  SDL_Joystick* other = attach();
  give_player_one(pad);
  // The limit is inclusive here: 19999 is ignored and 20000 binds, in either direction. The sign
  // of the value becomes the "+" or "-" at the end of the label. Rows that do not bind leave label
  // empty, since the check then expects the starting "b".
  struct Row {
    int input, axis;
    int16_t value;
    bool binds;
    const char* label;
  } rows[] = {
      {6, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 19999, false, ""},
      {6, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -20000, true, "righttrigger-"},
      {6, SDL_CONTROLLER_AXIS_LEFTX, 30000, false, ""},  // a stick for a button input
      {16, SDL_CONTROLLER_AXIS_LEFTX, -19999, false, ""},
      {16, SDL_CONTROLLER_AXIS_LEFTY, 20000, true, "lefty+"},
      {5, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, true, "lefttrigger+"},
  };
  for (const Row& r : rows) {
    // Starting each row on "b" makes an untouched binding visible: a refused axis must leave
    // exactly that label.
    launcher_binds_set_pad_button(&m(), 1, r.input, 1, kB, 0);
    ASSERT_EQ(launcher_model_begin_pad_capture(&m(), r.input), 1);
    push_axis(SDL_JoystickInstanceID(other), r.axis, r.value);  // not player 1's pad
    push_axis(SDL_JoystickInstanceID(pad), r.axis, r.value);
    route();
    EXPECT_EQ(!m().capturing, r.binds) << r.input << " axis " << r.axis << " at " << r.value;
    EXPECT_EQ(pad_label(r.input), r.binds ? r.label : "b") << r.input << " axis " << r.axis;
    // Rows that refuse the axis leave their capture open; it is closed here before the next row
    // begins its own.
    launcher_model_cancel_capture(&m());
  }
}

TEST_F(CaptureRouting, AWaitForReleaseHoldsPressesUntilThePadRests) {
  SDL_Joystick* pad = attach();
  give_player_one(pad);
  ASSERT_EQ(launcher_model_begin_pad_capture(&m(), 2), 1);
  // The press is drained, not routed, so the router can know of A only from the controller's held
  // state. The flag is then set by hand, as if the capture had begun with A down.
  press(pad, kA);
  drain();
  m().capture_wait_release = 1;
  press(pad, kLeft);
  route();
  EXPECT_TRUE(m().capturing);  // A is still held
  EXPECT_TRUE(m().capture_wait_release);
  // Both buttons are up before anything is routed, so the router finds the pad at rest. That ends
  // the wait, but the release events themselves must not bind.
  press(pad, kLeft, false);
  press(pad, kA, false);
  route();
  EXPECT_FALSE(m().capture_wait_release);  // released: at rest
  EXPECT_TRUE(m().capturing);
  press(pad, kLeft);
  route();
  EXPECT_FALSE(m().capturing);
  EXPECT_EQ(pad_label(2), "dpleft");
}

TEST_F(CaptureRouting, AHeldDpadDirectionBindsWithoutAnEvent) {
  SDL_Joystick* pad = attach();
  give_player_one(pad);
  launcher_binds_set_pad_button(&m(), 1, 3, 1, kA, 0);
  ASSERT_EQ(launcher_model_begin_pad_capture(&m(), 3), 1);
  m().capture_wait_release = 1;
  press(pad, kRight);
  // Every change in this test is drained, so launcher_imgui_capture_held_dpad has only the held
  // state to go by.
  drain();
  launcher_imgui_capture_held_dpad(&m());  // held: still waiting for release
  EXPECT_TRUE(m().capturing);
  press(pad, kRight, false);
  drain();
  launcher_imgui_capture_held_dpad(&m());  // at rest: the wait ends
  EXPECT_FALSE(m().capture_wait_release);
  EXPECT_TRUE(m().capturing);
  press(pad, kLeft);
  drain();
  launcher_imgui_capture_held_dpad(&m());  // the wrong direction
  EXPECT_TRUE(m().capturing);
  // Left is still held from the step before; right is found all the same, as it is the direction
  // input 3 asks for.
  press(pad, kRight);
  drain();
  launcher_imgui_capture_held_dpad(&m());
  EXPECT_FALSE(m().capturing);
  EXPECT_EQ(pad_label(3), "dpright");
}

TEST_F(CaptureRouting, RawFieldCapturesNeedMoreThan20000) {
  m().profile = &kSystemProfileN64;
  // SetUp loaded the bindings for the PlayStation profile, so they are loaded again for this one.
  launcher_binds_load(&m(), config_.c_str(), keybinds_.c_str());
  m().settings.source[0] = LAUNCHER_SOURCE_GAMEPAD;
  SDL_Joystick* pad = attach();
  // Here the limit is exclusive, unlike the pad captures above: exactly 20000 either way is
  // ignored and -20001 binds. These rows move the virtual device itself, so raw joystick and
  // controller events both arrive.
  struct Row {
    int input;
    int axis;  // -1: press button `value` instead
    int value;
    int kind, code;  // 0: nothing stored
  } rows[] = {
      {3, SDL_CONTROLLER_AXIS_LEFTY, 20000, 0, 0},
      {3, SDL_CONTROLLER_AXIS_LEFTY, -20000, 0, 0},
      {3, SDL_CONTROLLER_AXIS_LEFTY, -20001, kN64AxisNeg, SDL_CONTROLLER_AXIS_LEFTY},
      {4, SDL_CONTROLLER_AXIS_RIGHTX, 20001, kN64AxisPos, SDL_CONTROLLER_AXIS_RIGHTX},
      // The raw joystick event comes first and is left to the controller event.
      {5, -1, SDL_CONTROLLER_BUTTON_Y, kN64Button, SDL_CONTROLLER_BUTTON_Y},
  };
  for (const Row& r : rows) {
    // Emptying the field first means that a binding found afterwards can only come from this row's
    // capture.
    cvn_n64_binds_set(keybinds_.c_str(), 1, r.input, 0, kN64None, -1);
    ASSERT_EQ(launcher_model_begin_capture(&m(), r.input), 1);
    if (r.axis >= 0)
      axis(pad, r.axis, static_cast<int16_t>(r.value));
    else
      press(pad, r.value);
    route();
    // -9 is no expected result, so a read that fills in nothing fails the checks.
    int kind = -9, code = -9;
    cvn_n64_binds_get(keybinds_.c_str(), 1, r.input, 0, &kind, &code);
    if (r.kind == 0) {
      EXPECT_TRUE(m().capturing) << r.input << " " << r.value;
      EXPECT_EQ(kind, kN64None) << r.input << " " << r.value;
    } else {
      EXPECT_FALSE(m().capturing) << r.input << " " << r.value;
      EXPECT_EQ(kind, r.kind) << r.input << " " << r.value;
      EXPECT_EQ(code, r.code) << r.input << " " << r.value;
    }
    // The capture is cancelled, the axis or button goes back to rest and the events of that are
    // dropped, so the next row starts with nothing held and sees only its own input.
    launcher_model_cancel_capture(&m());
    if (r.axis >= 0)
      axis(pad, r.axis, 0);
    else
      press(pad, r.value, false);
    drain();
  }
}

TEST_F(CaptureRouting, EscapeEndsEveryCapture) {
  // The last row sets all three flags directly, to show that one Escape clears them together and
  // does not stop at the first.
  struct Row {
    const char* what;
    void (*begin)(LauncherModel*);
  } rows[] = {
      {"key", [](LauncherModel* m) { launcher_model_begin_capture(m, 4); }},
      {"pad", [](LauncherModel* m) { launcher_model_begin_pad_capture(m, 4); }},
      {"hotkey", [](LauncherModel* m) { launcher_model_begin_hk_capture(m, 2); }},
      {"camera", [](LauncherModel* m) { launcher_model_begin_camera_capture(m, 1); }},
      {"all three", [](LauncherModel* m) { m->capturing = m->hotkey_capture = m->camera_capture = 1; }},
  };
  for (const Row& r : rows) {
    r.begin(&m());
    push_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    // Escape must not reach Dear ImGui either, where it could act on the page behind the capture.
    EXPECT_EQ(route(), 0) << r.what;
    EXPECT_FALSE(m().capturing) << r.what;
    EXPECT_FALSE(m().hotkey_capture) << r.what;
    EXPECT_FALSE(m().camera_capture) << r.what;
  }
  EXPECT_STREQ(m().key_name[0][4], launcher_binds_key_display_name(kPsxDefaults[4]));  // nothing stored
}

TEST_F(CaptureRouting, HotkeysWaitForAKeyBeyondTheModifiers) {
  launcher_model_begin_hk_capture(&m(), 4);
  push_key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
  push_key(SDL_SCANCODE_RALT, SDLK_RALT, KMOD_LCTRL | KMOD_RALT);
  push_key(SDL_SCANCODE_LGUI, SDLK_LGUI, KMOD_LGUI);
  EXPECT_EQ(route(), 0);
  EXPECT_TRUE(m().hotkey_capture);
  // The modifiers come from this event's own mod field: the Ctrl, right Alt and GUI presses before
  // it leave no trace, and the result is "Alt+F2". The chord must reach both the model's label and
  // config.ini.
  push_key(SDL_SCANCODE_F2, SDLK_F2, KMOD_LALT);
  EXPECT_EQ(route(), 0);
  EXPECT_FALSE(m().hotkey_capture);
  EXPECT_STREQ(m().hotkey_key_name[4], "Alt+F2");
  EXPECT_NE(launcher_read_text(config_).find(std::string(kHotkeyKey[4]) + " = Alt+F2"), std::string::npos)
      << launcher_read_text(config_);
}

TEST_F(CaptureRouting, AssistShortcutsTakeChordsButNotSelectAlone) {
  SDL_Joystick* pad = attach();
  m().assist_offered = 1;
  m().assist_count = 3;
  // Button 2 is already held when the capture starts; button 1 joins it.
  press(pad, 2);
  EXPECT_EQ(route(), 2);  // joystick and controller event, no capture yet
  launcher_model_begin_assist_capture(&m(), 1, 1);
  // Button 2 went down before the capture began, so its press was never seen by it; the chord can
  // only be complete if the held state is read as well. It is stored at the second press, with
  // both buttons still down.
  press(pad, 1);
  route();
  EXPECT_FALSE(m().capturing);
  EXPECT_EQ(m().settings.assist_pad[1], 1006);
  // Both buttons are let go and their events dropped, or they would join the next capture as part
  // of a chord.
  press(pad, 1, false);
  press(pad, 2, false);
  drain();

  launcher_model_begin_assist_capture(&m(), 0, 1);
  tap(pad, kBack);  // "select" alone
  EXPECT_TRUE(m().capturing);
  tap(pad, kB);
  EXPECT_FALSE(m().capturing);
  // A single button is stored as its SDL number plus one, so B gives 1 + 1 = 2.
  EXPECT_EQ(m().settings.assist_pad[0], kB + 1);

  launcher_model_begin_assist_capture(&m(), 2, 1);
  axis(pad, SDL_CONTROLLER_AXIS_RIGHTX, -19999);
  route();
  EXPECT_TRUE(m().capturing);
  // The limit is inclusive, as for pad captures: -19999 is ignored and -20000 is taken. SDL's
  // right X axis is number 2, so the stored value is 100 + 2 * 2 = 104.
  axis(pad, SDL_CONTROLLER_AXIS_RIGHTX, -20000);
  route();
  EXPECT_FALSE(m().capturing);
  EXPECT_EQ(m().settings.assist_pad[2], 100 + 2 * SDL_CONTROLLER_AXIS_RIGHTX);
}

TEST_F(CaptureRouting, MouseButtonsBindAsKeysOnlyWithTwoSlots) {
  launcher_model_begin_capture_slot(&m(), 5, 1);
  launcher_imgui_set_capture_target(-10, -10, 10, 10);  // the clicks below land on the capture's button
  // A release is swallowed without binding. Otherwise letting go of the click that started a
  // capture could end it at once.
  push_mouse(SDL_MOUSEBUTTONUP, 2);
  EXPECT_EQ(route(), 0);
  EXPECT_TRUE(m().capturing);
  push_mouse(SDL_MOUSEBUTTONDOWN, 2);
  route();
  EXPECT_FALSE(m().capturing);
  // Mouse buttons share the number space of the keys: button n is stored as 512 + n, just past
  // SDL's scancodes, so button 2 gives 514.
  EXPECT_EQ(cvn_psx_binds_get_slot(keybinds_.c_str(), 0, 5, 1), 514u);
  EXPECT_STREQ(m().key_alt_name[0][5], "Mouse2");

  // A changed copy keeps the shared PlayStation profile intact for other tests. With one key slot
  // a mouse press is ignored, and the same capture then still accepts K.
  LauncherSystemProfile one_slot = kSystemProfilePsx;
  one_slot.key_slots = 1;
  m().profile = &one_slot;
  launcher_model_begin_capture(&m(), 6);
  push_mouse(SDL_MOUSEBUTTONDOWN, 1);
  route();
  EXPECT_TRUE(m().capturing);
  push_key(SDL_SCANCODE_K, SDLK_k);
  route();
  EXPECT_FALSE(m().capturing);
  EXPECT_EQ(cvn_psx_binds_get_slot(keybinds_.c_str(), 0, 6, 0), static_cast<uint32_t>(SDL_SCANCODE_K));
}

// A click away from the capture's button leaves the capture and binds
// nothing; only a click on the button itself can bind a mouse button.
TEST_F(CaptureRouting, AClickOutsideTheCaptureCancelsIt) {
  const uint32_t before = cvn_psx_binds_get_slot(keybinds_.c_str(), 0, 5, 1);
  // The target spans 100 to 160 by 40 to 60. Its left and top edges belong to it and its right
  // edge does not: x = 100 and x = 159 bind, x = 99 and x = 160 cancel.
  const struct {
    int x, y;
    bool binds;
  } clicks[] = {{300, 200, false}, {99, 40, false}, {100, 40, true}, {159, 59, true}, {160, 59, false}};
  for (const auto& c : clicks) {
    launcher_model_begin_capture_slot(&m(), 5, 1);
    launcher_imgui_set_capture_target(100, 40, 160, 60);
    push_mouse(SDL_MOUSEBUTTONDOWN, 1, c.x, c.y);
    route();
    // The capture ends in both cases; only the stored value tells a bound click from a cancelled
    // one. Button 1 is stored as 512 + 1 = 513.
    EXPECT_FALSE(m().capturing) << c.x << "," << c.y;
    EXPECT_EQ(cvn_psx_binds_get_slot(keybinds_.c_str(), 0, 5, 1), c.binds ? 513u : before) << c.x << "," << c.y;
    if (c.binds) {
      // Puts the old binding back, since the clicks after this one are compared with it.
      cvn_psx_binds_set_slot(keybinds_.c_str(), 0, 5, 1, static_cast<int>(before));
    }
  }
}

TEST_F(CaptureRouting, KeysGoToTheCapturedSlotAndMapAllSkipsRepeats) {
  launcher_model_begin_capture_slot(&m(), 3, 1);
  // A key release comes first and must be swallowed without being taken for the key to bind.
  push(SDL_KEYUP);
  push_key(SDL_SCANCODE_J, SDLK_j);
  EXPECT_EQ(route(), 0);
  EXPECT_EQ(cvn_psx_binds_get_slot(keybinds_.c_str(), 0, 3, 1), static_cast<uint32_t>(SDL_SCANCODE_J));
  EXPECT_STREQ(m().key_alt_name[0][3], "J");

  // Map-all walks through kPsxGamepadBindOrder, one input per key. If repeats counted, a key held
  // a little too long would fill several inputs in a row.
  launcher_model_begin_map_all(&m());
  ASSERT_TRUE(m().map_all_active);
  ASSERT_EQ(m().capture_index, kPsxGamepadBindOrder[0]);
  push_key(SDL_SCANCODE_Q, SDLK_q, 0, 1);  // a held key repeating
  route();
  EXPECT_EQ(m().capture_index, kPsxGamepadBindOrder[0]);
  push_key(SDL_SCANCODE_Q, SDLK_q);
  route();
  EXPECT_TRUE(m().capturing);
  EXPECT_EQ(m().capture_index, kPsxGamepadBindOrder[1]);  // moved on
  EXPECT_EQ(cvn_psx_binds_get_slot(keybinds_.c_str(), 0, kPsxGamepadBindOrder[0], 0),
            static_cast<uint32_t>(SDL_SCANCODE_Q));
}

TEST_F(CaptureRouting, QuitSetsTheRequestAndReachesImguiOnlyWithoutACapture) {
  struct Row {
    const char* what;
    void (*begin)(LauncherModel*);
    Uint32 type;
    int to_imgui;
  } rows[] = {
      {"no capture", [](LauncherModel*) {}, SDL_QUIT, 1},
      {"host quit", [](LauncherModel*) {}, 0x7FFFFFF0u, 1},
      {"key capture", [](LauncherModel* m) { launcher_model_begin_capture(m, 1); }, SDL_QUIT, 0},
      {"hotkey capture", [](LauncherModel* m) { launcher_model_begin_hk_capture(m, 1); }, SDL_QUIT, 0},
      {"camera capture", [](LauncherModel* m) { launcher_model_begin_camera_capture(m, 1); }, 0x7FFFFFF0u, 0},
  };
  for (const Row& r : rows) {
    // The flag is only ever set by the router, so it is cleared for each row; otherwise the first
    // quit would satisfy all later checks.
    window_.quit_requested = 0;
    r.begin(&m());
    // The flags are noted before the event because a quit, unlike Escape, must leave a running
    // capture untouched.
    const bool capturing = m().capturing, hotkey = m().hotkey_capture, camera = m().camera_capture;
    SDL_Event e{};
    e.type = r.type;
    EXPECT_EQ(launcher_imgui_route_event(&window_, &m(), e) ? 1 : 0, r.to_imgui) << r.what;
    EXPECT_EQ(window_.quit_requested, 1) << r.what;
    // The capture stays as it was.
    EXPECT_EQ(m().capturing, capturing) << r.what;
    EXPECT_EQ(m().hotkey_capture, hotkey) << r.what;
    EXPECT_EQ(m().camera_capture, camera) << r.what;
    // The quit left the row's capture running, so all three kinds are cancelled, whichever one the
    // row began.
    launcher_model_cancel_capture(&m());
    launcher_model_cancel_hk_capture(&m());
    launcher_model_cancel_camera_capture(&m());
  }
}

TEST_F(CaptureRouting, AControllerPressOutsideACaptureArmsPadNavigation) {
  SDL_Joystick* pad = attach();
  // A key capture, not a pad one: a controller press during it must not arm navigation, even
  // though it binds nothing.
  launcher_model_begin_capture(&m(), 1);
  tap(pad, kA);
  EXPECT_FALSE(launcher_imgui_pad_nav_armed());  // pressed during a capture
  launcher_model_cancel_capture(&m());
  press(pad, kA);
  // With the capture gone, both events of the same press go on to Dear ImGui and navigation is
  // armed.
  EXPECT_EQ(route(), 2);
  EXPECT_TRUE(launcher_imgui_pad_nav_armed());
}

// Names without a PlayStation word, such as "start" and "dpup", stay as SDL has them. Numbers
// outside SDL's buttons, -1 and SDL_CONTROLLER_BUTTON_MAX, give the plain "button". No SDL
// start-up is needed, so this test does without the fixture.
TEST(PadButtonLabel, SdlNamesWithThePlayStationWords) {
  struct Row {
    int button;
    const char* label;
  } rows[] = {
      {SDL_CONTROLLER_BUTTON_A, "a"},
      {SDL_CONTROLLER_BUTTON_BACK, "select"},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, "l3"},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "r3"},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "l1"},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "r1"},
      {SDL_CONTROLLER_BUTTON_START, "start"},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, "dpup"},
      {SDL_CONTROLLER_BUTTON_MAX, "button"},
      {-1, "button"},
  };
  for (const Row& r : rows) EXPECT_STREQ(settings_pad_button_label(r.button), r.label) << r.button;
}

}  // namespace
