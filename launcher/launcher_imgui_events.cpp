/*
 * Decides for each SDL event whether the interface may have it or a running binding capture takes
 * it, and turns a captured input into a stored binding. launcher_imgui_route_event is the way in:
 * without a capture it returns true, and during one it returns false and passes the event to the
 * handler that the model's capture flags select. The handlers store through the launcher_binds and
 * launcher_model calls and then end the capture or move map-all on.
 * launcher_imgui_capture_held_dpad polls the pad instead of waiting for an event. The capture
 * target has to be set while a capture runs, since events outside one empty it.
 */
#include "launcher/launcher_imgui_events.h"

#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui_pad_labels.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model_players.h"

// Indexed by capture input 0 to 3: on the "psx" profile each of these accepts only its own d-pad
// button.
const int kExpect[4] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                        SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};

namespace {

// An event number beyond SDL's own that a host may post to close the launcher.
constexpr Uint32 kHostQuitEvent = 0x7FFFFFF0;
// A capture takes an axis beyond these deflections.
constexpr Sint16 kPadAxisDeadband = 19999;
// The raw-field path compares strictly against 20000, so its first accepted value is 20001, while
// the path above already accepts 20000.
constexpr Sint16 kFieldAxisDeadband = 20000;

bool s_pad_nav_armed = false;

// The running capture's button in window coordinates; empty when unknown.
struct {
  float x0, y0, x1, y1;
} s_capture_target = {0, 0, 0, 0};

// The right and bottom edges are outside. The all-zero rectangle therefore contains no point, and
// with an unknown target every click counts as a click elsewhere.
bool on_capture_target(int x, int y) {
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  return fx >= s_capture_target.x0 && fx < s_capture_target.x1 && fy >= s_capture_target.y0 &&
         fy < s_capture_target.y1;
}

// Clamped to 0..7 because the result indexes pad_instance. The launcher_binds calls count players
// from 1, hence the p + 1 at the callers.
int player_index(const LauncherModel* m) {
  return m->selected_player < 0 ? 0 : m->selected_player > 7 ? 7 : m->selected_player;
}

bool profile_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

void cancel_all(LauncherModel* m) {
  launcher_model_cancel_capture(m);
  launcher_model_cancel_hk_capture(m);
  launcher_model_cancel_camera_capture(m);
}

// A stored binding ends the capture or moves the map-all sequence on.
void finish(LauncherModel* m) {
  if (m->map_all_active)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_capture(m);
}

bool is_escape(const SDL_Event& e) { return e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE; }

void camera_key(LauncherModel* m, const SDL_Event& e) {
  if (e.type != SDL_KEYDOWN) return;
  launcher_binds_set_camera(m, static_cast<unsigned>(m->camera_index), static_cast<unsigned>(e.key.keysym.scancode));
  launcher_model_cancel_camera_capture(m);
}

// An assist shortcut from a controller: a button, a chord of held buttons or
// an axis direction, in the gamepad input code form.
void assist_pad(LauncherModel* m, const SDL_Event& e) {
  int32_t code = 0;
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    const int b = e.cbutton.button;
    uint32_t mask = launcher_input_gamepad_button_mask(e.cbutton.which);
    // Adds the button of this very event, so the chord test does not depend on the polled mask
    // having it already. The bound keeps the shift within 32 bits.
    if (b < 32) mask |= 1u << b;
    if (__builtin_popcount(mask) >= 2) {
      // A chord is 1000 plus the mask: buttons 0 and 4 held give 1000 + 17 = 1017. Single buttons
      // give b + 1 and axes start at 100, so the three forms do not overlap.
      code = 1000 + static_cast<int32_t>(mask);
    } else {
      // Select alone stays free: it is how the shortcuts are entered.
      if (std::strcmp(settings_pad_button_label(b), "select") == 0) return;
      code = b + 1;
    }
  } else if (e.type == SDL_CONTROLLERAXISMOTION) {
    const int v = e.caxis.value;
    if (v >= -kPadAxisDeadband && v <= kPadAxisDeadband) return;
    // Two codes per axis, the negative direction first: axis 2 gives 104 when negative and 105
    // when positive.
    code = 100 + 2 * e.caxis.axis + (v > 0 ? 1 : 0);
  } else {
    return;
  }
  launcher_model_set_captured_pad(m, code);
  launcher_model_cancel_capture(m);
}

void clear_wait_if_at_rest(LauncherModel* m, SDL_JoystickID which) {
  if (launcher_input_gamepad_at_rest(which)) m->capture_wait_release = 0;
}

// The selected player's pad binding.
void player_pad(LauncherModel* m, const SDL_Event& e) {
  const bool psx = profile_is(m, "psx");
  const int p = player_index(m);
  const int32_t inst = m->pad_instance[p];
  const int input = m->capture_index;
  SDL_JoystickID which;
  if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP)
    which = e.cbutton.which;
  else if (e.type == SDL_CONTROLLERAXISMOTION)
    which = e.caxis.which;
  else
    return;
  // On this profile only the player's own pad may bind, and without an assigned pad nothing does.
  // Other profiles accept any controller.
  if (psx && (inst == kLauncherNoPad || which != inst)) return;

  if (e.type == SDL_CONTROLLERBUTTONUP) {
    if (m->capture_wait_release) clear_wait_if_at_rest(m, which);
    return;
  }
  // Until the pad is at rest its input is dropped, including the event that finds it at rest.
  // Otherwise the press that started the capture, or the last one of map-all, could be taken as
  // the next binding.
  if (m->capture_wait_release) {
    clear_wait_if_at_rest(m, which);
    return;
  }
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    const int b = e.cbutton.button;
    if (psx) {
      // Inputs 0 to 3 take only their matching d-pad button, and the line below keeps the d-pad
      // away from the other inputs.
      if (input >= 0 && input <= 3 && b != kExpect[input]) return;
      if (input > 3 && b >= SDL_CONTROLLER_BUTTON_DPAD_UP && b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT) return;
    }
    launcher_binds_set_pad_button(m, p + 1, input, 1, b, 0);
    finish(m);
    return;
  }
  const int a = e.caxis.axis;
  const int v = e.caxis.value;
  if (v >= -kPadAxisDeadband && v <= kPadAxisDeadband) return;
  // The sticks bind only the stick directions (16..23); triggers bind anything.
  if (a <= SDL_CONTROLLER_AXIS_RIGHTY && (input < 16 || input > 23)) return;
  // Kind 2 is an axis with its direction as -1 or 1; the button call above uses kind 1 and
  // direction 0.
  launcher_binds_set_pad_button(m, p + 1, input, 2, a, v < 0 ? -1 : 1);
  finish(m);
}

// Whether the controller's mapping already turns raw button / axis r into a
// controller input (the controller event follows then).
bool mapping_binds(SDL_JoystickID which, SDL_GameControllerBindType type, int r) {
  SDL_GameController* pad = SDL_GameControllerFromInstanceID(which);
  if (!pad) return false;
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
    const SDL_GameControllerButtonBind bind =
        SDL_GameControllerGetBindForButton(pad, static_cast<SDL_GameControllerButton>(b));
    // The bind type is checked before the value, because the value is a union and only the member
    // for that type can be read.
    if (bind.bindType == type && (type == SDL_CONTROLLER_BINDTYPE_BUTTON ? bind.value.button : bind.value.axis) == r)
      return true;
  }
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
    const SDL_GameControllerButtonBind bind =
        SDL_GameControllerGetBindForAxis(pad, static_cast<SDL_GameControllerAxis>(a));
    if (bind.bindType == type && (type == SDL_CONTROLLER_BINDTYPE_BUTTON ? bind.value.button : bind.value.axis) == r)
      return true;
  }
  return false;
}

// A profile whose players store raw controller fields (kinds of
// launcher_binds_set_field).
void raw_field(LauncherModel* m, const SDL_Event& e) {
  // The kind says how to read the code: 2 is a controller button, 3 and 4 a controller axis in the
  // positive and negative direction, 5 a raw joystick button, 6 and 7 a raw axis. keyboard()
  // stores keys as kind 1.
  int kind = 0;
  int code = 0;
  switch (e.type) {
    case SDL_CONTROLLERBUTTONDOWN:
      kind = 2;
      code = e.cbutton.button;
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (e.caxis.value > kFieldAxisDeadband)
        kind = 3;
      else if (e.caxis.value < -kFieldAxisDeadband)
        kind = 4;
      else
        return;
      code = e.caxis.axis;
      break;
    case SDL_JOYBUTTONDOWN:
      // The same press also arrives as a controller event when the mapping knows it. Skipping the
      // raw one stores the controller form.
      if (mapping_binds(e.jbutton.which, SDL_CONTROLLER_BINDTYPE_BUTTON, e.jbutton.button)) return;
      kind = 5;
      code = e.jbutton.button;
      break;
    case SDL_JOYAXISMOTION:
      if (e.jaxis.value >= -kFieldAxisDeadband && e.jaxis.value <= kFieldAxisDeadband) return;
      if (mapping_binds(e.jaxis.which, SDL_CONTROLLER_BINDTYPE_AXIS, e.jaxis.axis)) return;
      kind = e.jaxis.value > 0 ? 6 : 7;
      code = e.jaxis.axis;
      break;
    default:
      return;
  }
  launcher_binds_set_field(m, player_index(m) + 1, m->capture_index, m->capture_slot, kind, code);
  launcher_model_cancel_capture(m);
}

void keyboard(LauncherModel* m, const SDL_Event& e) {
  const LauncherSystemProfile* prof = m->profile;
  const unsigned p = static_cast<unsigned>(player_index(m) + 1);
  const unsigned input = static_cast<unsigned>(m->capture_index);
  if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
    if (e.type == SDL_MOUSEBUTTONUP) return;
    // A click elsewhere is the user leaving the capture, not a binding.
    if (!on_capture_target(e.button.x, e.button.y)) return cancel_all(m);
    if (!prof || prof->key_slots <= 1) return;
    const int b = e.button.button;
    if (b < 1 || b > 5 || !m->capture_armed) return;
    // Mouse buttons follow SDL's 512 scancodes, so buttons 1 to 5 become 513 to 517 and cannot be
    // confused with a key.
    launcher_binds_set_button_slot(m, p, input, m->capture_slot, 512u + static_cast<unsigned>(b));
    finish(m);
    return;
  }
  if (e.type != SDL_KEYDOWN) return;
  // Map-all moves on after each key, so the repeats of one held key would fill several inputs in a
  // row.
  if (m->map_all_active && e.key.repeat) return;
  const int scancode = e.key.keysym.scancode;
  if (m->assist_offered && m->assist_capture)
    launcher_model_set_captured_key(m, scancode);
  else if (prof && prof->key_slots > 1 && profile_is(m, "psx"))
    launcher_binds_set_button_slot(m, p, input, m->capture_slot, static_cast<unsigned>(scancode));
  else if (prof && prof->key_slots > 1)
    launcher_binds_set_field(m, p, input, m->capture_slot, 1, scancode);
  else
    launcher_binds_set_button(m, p, input, static_cast<unsigned>(scancode));
  finish(m);
}

// The order matters: Escape comes first and so always cancels and can never be bound, and the
// assist shortcut has to be tested before the general pad capture, which would otherwise take it.
void key_or_pad_capture(LauncherModel* m, const SDL_Event& e) {
  if (is_escape(e)) return cancel_all(m);
  if (m->camera_capture) return camera_key(m, e);
  if (m->capture_from_pad && m->assist_offered && m->assist_capture) return assist_pad(m, e);
  if (m->capture_from_pad) return player_pad(m, e);
  if (launcher_binds_wants_pad_capture(m, static_cast<unsigned>(player_index(m) + 1))) return raw_field(m, e);
  keyboard(m, e);
}

void hotkey_capture(LauncherModel* m, const SDL_Event& e) {
  if (e.type != SDL_KEYDOWN) return;
  if (is_escape(e)) return cancel_all(m);
  if (m->camera_capture) return camera_key(m, e);
  const int scancode = e.key.keysym.scancode;
  // Modifiers alone (Ctrl, Shift, Alt, GUI) wait for the key they modify.
  if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) return;
  launcher_binds_set_hotkey(m, static_cast<unsigned>(m->hotkey_index), e.key.keysym.sym, e.key.keysym.mod);
  launcher_model_cancel_hk_capture(m);
}

}  // namespace

// Returns true when the caller may pass the event on to the interface. A quit request is recorded
// even during a capture.
bool launcher_imgui_route_event(LauncherPlatformWindow* window, LauncherModel* m, const SDL_Event& e) {
  if (e.type == SDL_QUIT || e.type == kHostQuitEvent) {
    if (window) window->quit_requested = 1;
    return !m->capturing && !m->hotkey_capture && !m->camera_capture;
  }
  if (!m->capturing && !m->hotkey_capture && !m->camera_capture) {
    // Forgets the last capture's button, so a later capture cannot accept a click on an old
    // rectangle.
    s_capture_target = {0, 0, 0, 0};
    if (e.type == SDL_JOYBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN) s_pad_nav_armed = true;
    return true;
  }
  if (m->capturing)
    key_or_pad_capture(m, e);
  else if (m->hotkey_capture)
    hotkey_capture(m, e);
  else if (is_escape(e))
    cancel_all(m);
  else
    camera_key(m, e);
  return false;
}

// Uses the same window coordinates as SDL's mouse events, against which on_capture_target compares
// it.
void launcher_imgui_set_capture_target(float x0, float y0, float x1, float y1) {
  s_capture_target = {x0, y0, x1, y1};
}

// A d-pad direction that is already held sends no new event, so this reads the button state
// directly. For input 0 it tests bit 11, SDL's d-pad up, and stores the same binding as player_pad
// would.
void launcher_imgui_capture_held_dpad(LauncherModel* m) {
  if (!m->capturing || !m->capture_from_pad) return;
  const int p = player_index(m);
  const int32_t inst = m->pad_instance[p];
  if (inst == kLauncherNoPad) return;
  // Ends the wait even if no further event arrives from the pad.
  if (m->capture_wait_release && launcher_input_gamepad_at_rest(inst)) m->capture_wait_release = 0;
  const int input = m->capture_index;
  if (!m->capturing || !m->capture_from_pad || m->capture_wait_release || input < 0 || input > 3 ||
      !profile_is(m, "psx"))
    return;
  const int button = kExpect[input];
  if (!(launcher_input_gamepad_button_mask(inst) & (1u << button))) return;
  launcher_binds_set_pad_button(m, p + 1, input, 1, button, 0);
  finish(m);
}

bool launcher_imgui_pad_nav_armed() { return s_pad_nav_armed; }
void launcher_imgui_reset_pad_nav() { s_pad_nav_armed = false; }
