// The launcher's controller poll on SDL virtual game controllers: listing,
// the 8 open slots, button masks and the at-rest test.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "launcher/launcher_input.h"

namespace {

// Feeds raw axis and button values into SDL virtual controllers and compares them with what the
// launcher's poll, button mask and at-rest calls report. The poll lists controllers and also opens
// them, so the other two calls answer 0 and 1, as for an idle controller, until a poll has opened
// the one asked about. The joystick handles the tests hold are their own and serve only to move
// inputs and to read instance ids.
class LauncherInput : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  // The launcher lets go of its controllers first, then the test's own handles are closed, then
  // the devices are detached, and SDL quits last. Detaching index 0 repeatedly works because the
  // remaining devices move down.
  void TearDown() override {
    launcher_input_shutdown();
    for (SDL_Joystick* j : sticks_)
      if (j) SDL_JoystickClose(j);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_Quit();
  }
  // Attaches a virtual controller with every controller button and axis and
  // returns its joystick, opened so the test can move its inputs.
  SDL_Joystick* attach() {
    // Six axes, 21 buttons and no hats, so the D-pad is pressed through buttons.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr);
    sticks_.push_back(j);
    // Triggers rest at the bottom of their range.
    set_axis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    // A raw 0 is the middle of the range and would read as a half-pulled trigger, which does not
    // count as rest.
    set_axis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    return j;
  }
  // The id is read before the close, after which the handle is invalid. The entry in sticks_
  // becomes null so that TearDown does not close it again, and the device is looked up by id
  // because indices shift as devices come and go.
  void detach(SDL_Joystick* j) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_JoystickClose(j);
    for (SDL_Joystick*& s : sticks_)
      if (s == j) s = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
  // SDL takes over a virtual value only at an update, so updating here lets a query right after
  // the call see it.
  static void set_axis(SDL_Joystick* j, int axis, int16_t value) {
    SDL_JoystickSetVirtualAxis(j, axis, value);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
  }
  static void press(SDL_Joystick* j, int button, bool down) {
    SDL_JoystickSetVirtualButton(j, button, down ? 1 : 0);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
  }
  // Stores the count that listed() reads, so listed() speaks of the last poll made through this
  // helper.
  int poll(int capacity = 8) { return count_ = launcher_input_poll(pads_, capacity, 0); }
  bool listed(SDL_JoystickID id) const {
    for (int i = 0; i < count_; ++i)
      if (pads_[i].instance_id == id) return true;
    return false;
  }

  std::vector<SDL_Joystick*> sticks_;
  LauncherGamepadInfo pads_[8];
  int count_ = 0;
};

TEST_F(LauncherInput, ListsControllersWithNameAndGuid) {
  EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
  EXPECT_EQ(launcher_input_poll(pads_, 0, 0), 0);
  EXPECT_EQ(poll(), 0);
  std::vector<SDL_JoystickID> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(SDL_JoystickInstanceID(attach()));
  // The fill pattern makes entries the poll did not write recognisable: a four-byte id then reads
  // 0x7F7F7F7F.
  std::memset(pads_, 0x7F, sizeof pads_);
  EXPECT_EQ(poll(3), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pads_[i].instance_id, ids[static_cast<size_t>(i)]);
    EXPECT_GT(std::strlen(pads_[i].name), 0u);
    EXPECT_EQ(std::strlen(pads_[i].guid), 32u);
    EXPECT_EQ(std::strspn(pads_[i].guid, "0123456789abcdef"), 32u) << pads_[i].guid;
    EXPECT_EQ(pads_[i].gyro_valid, 0);  // a virtual controller has no gyro
  }
  EXPECT_EQ(pads_[3].instance_id, 0x7F7F7F7F);  // beyond the capacity: untouched
  LauncherGamepadInfo many[8];
  // The array has eight entries while 20 is passed, so the clamp is also what keeps the call
  // inside it.
  EXPECT_EQ(launcher_input_poll(many, 20, 1), 8);  // the capacity is clamped to 8
}

TEST_F(LauncherInput, ButtonMaskHasOneBitPerHeldButton) {
  SDL_Joystick* j = attach();
  const SDL_JoystickID id = SDL_JoystickInstanceID(j);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);  // not opened yet
  ASSERT_EQ(poll(), 1);
  // The bit number is SDL's button number: START is 6, and D-pad up and right, 11 and 14, together
  // give 0x4800.
  const struct {
    std::vector<int> held;
    uint32_t mask;
  } rows[] = {
      {{}, 0u},
      {{SDL_CONTROLLER_BUTTON_A}, 1u},
      {{SDL_CONTROLLER_BUTTON_START}, 1u << 6},
      {{SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}, (1u << 11) | (1u << 14)},
      // (SDL's virtual controllers have no touchpad button to press.)
      {{SDL_CONTROLLER_BUTTON_MISC1, SDL_CONTROLLER_BUTTON_PADDLE4}, (1u << 15) | (1u << 19)},
  };
  for (const auto& r : rows) {
    for (int b : r.held) press(j, b, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), r.mask);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), r.held.empty() ? 1 : 0);
    for (int b : r.held) press(j, b, false);
  }
  // An id that belongs to no controller gets the same answers as an idle one: no buttons, at rest.
  EXPECT_EQ(launcher_input_gamepad_button_mask(id + 1000), 0u);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id + 1000), 1);
}

TEST_F(LauncherInput, AtRestWithinPlusMinus7999) {
  SDL_Joystick* j = attach();
  const SDL_JoystickID id = SDL_JoystickInstanceID(j);
  ASSERT_EQ(poll(), 1);
  // SDL finds only opened controllers by instance id, so this has to follow the poll.
  SDL_GameController* gc = SDL_GameControllerFromInstanceID(id);
  ASSERT_NE(gc, nullptr);
  ASSERT_EQ(launcher_input_gamepad_at_rest(id), 1);
  for (int axis = SDL_CONTROLLER_AXIS_LEFTX; axis <= SDL_CONTROLLER_AXIS_RIGHTY; ++axis) {
    for (const int16_t v : {7999, -7999, 0}) {
      set_axis(j, axis, v);
      EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1) << "axis " << axis << " at " << v;
    }
    for (const int16_t v : {8000, -8000, 32767}) {
      set_axis(j, axis, v);
      EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0) << "axis " << axis << " at " << v;
    }
    // Back to the centre, so that the next axis is tested on its own.
    set_axis(j, axis, 0);
  }
  // A trigger reports 0..32767 from the whole raw range; find the raw values
  // that read 7999 and 8000.
  for (int axis : {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT}) {
    const auto gc_axis = static_cast<SDL_GameControllerAxis>(axis);
    int seen = 0;
    // A trigger reads about (raw + 32768) / 2, so the scan starts near 7500 and passes 7999 and
    // 8000 well before raw 0. The two bits of seen record which value was met, and 3 ends the
    // scan.
    for (int raw = -32768 + 15000; raw <= 0 && seen != 3; ++raw) {
      set_axis(j, axis, static_cast<int16_t>(raw));
      const int v = SDL_GameControllerGetAxis(gc, gc_axis);
      if (v == 7999) {
        EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1) << "trigger " << axis;
        seen |= 1;
      } else if (v == 8000) {
        EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0) << "trigger " << axis;
        seen |= 2;
      }
    }
    // Without this the test would pass even if neither value had ever been read and no comparison
    // made.
    EXPECT_EQ(seen, 3) << "trigger " << axis;
    set_axis(j, axis, -32768);
  }
}

TEST_F(LauncherInput, AReplacementWhileAllEightSlotsAreHeldOpensOnTheNextPoll) {
  std::vector<SDL_Joystick*> js;
  for (int i = 0; i < 8; ++i) js.push_back(attach());
  ASSERT_EQ(poll(), 8);
  for (SDL_Joystick* j : js) {
    press(j, SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(SDL_JoystickInstanceID(j)), 2u);
    press(j, SDL_CONTROLLER_BUTTON_B, false);
  }
  // One controller leaves and another arrives between two polls.
  const SDL_JoystickID gone = SDL_JoystickInstanceID(js[3]);
  detach(js[3]);
  SDL_Joystick* fresh = attach();
  const SDL_JoystickID id = SDL_JoystickInstanceID(fresh);
  press(fresh, SDL_CONTROLLER_BUTTON_Y, true);
  set_axis(fresh, SDL_CONTROLLER_AXIS_LEFTX, 30000);

  // The controller that left still holds its slot during this poll, so the new one is listed
  // without being opened. Its held button and the stick at 30000 therefore do not show in the two
  // answers below.
  ASSERT_EQ(poll(), 8);
  EXPECT_TRUE(listed(id));
  EXPECT_FALSE(listed(gone));
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);  // listed, not opened
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);

  // The slot is free by now, so this poll opens the newcomer and its Y button appears as bit 3.
  ASSERT_EQ(poll(), 8);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 1u << 3);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
  // The others stayed open throughout.
  press(js[0], SDL_CONTROLLER_BUTTON_X, true);
  EXPECT_EQ(launcher_input_gamepad_button_mask(SDL_JoystickInstanceID(js[0])), 1u << 2);

  // Both controllers are still attached with a button held, so the zero masks come from the
  // shutdown alone. TearDown calls it a second time, which it has to tolerate.
  launcher_input_shutdown();
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
  EXPECT_EQ(launcher_input_gamepad_button_mask(SDL_JoystickInstanceID(js[0])), 0u);
}

}  // namespace
