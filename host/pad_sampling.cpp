/*
 * Turns keyboard and SDL controller state into pad words, stick bytes and a pad type, and writes
 * them to the emulated serial port. Button words are active low, so sources merge with AND and
 * 0xFFFF means nothing pressed; sticks are four bytes, left x, left y, right x, right y, centred
 * at 0x80. Each port first gathers its input, then settles analog or digital with the mod policy,
 * and only then samples buttons for that mode. A debug override can replace port 0 afterwards.
 * Player records and the input guard are shared global state.
 */
#include "host/pad_sampling.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/psx_selfcheck.h"
#include "debug_server/server.h"
#include "devices/sio.h"
#include "host/frontend_config.h"
#include "host/keybinds.h"
#include "host/runtime_paths.h"

// Both players begin with no source, analog mode and no open controller; the instance id is -1
// while the handle is null.
PlayerInput g_players[2] = {{0, "", 1, 3277, nullptr, -1, 0, 0, 0, 0}, {0, "", 1, 3277, nullptr, -1, 0, 0, 0, 0}};
uint32_t g_savestate_input_guard_min_until = 0;
uint32_t g_savestate_input_guard_max_until = 0;
bool g_savestate_input_guard_active = false;

namespace {

uint32_t (*s_clock)(void) = SDL_GetTicks;
// The debug server's pad word for the current frame, -1 for none.
int s_debug_word = -1;

// Signed difference: right across the 32-bit wrap of the tick count.
bool before(uint32_t now, uint32_t until) { return static_cast<int32_t>(now - until) < 0; }

// Indexes of the eight stick-direction rows in ControllerRows. They must match the order in which
// the map's rows are built, or a stick would read another row's sources.
constexpr int kRowLsUp = 16, kRowLsDown = 17, kRowLsLeft = 18, kRowLsRight = 19;
constexpr int kRowRsUp = 20, kRowRsDown = 21, kRowRsLeft = 22, kRowRsRight = 23;

int32_t player_deadzone(const PlayerInput& p) { return controller_deadzone_for(p); }

// Kind 1 is a button, kind 2 the positive half of an axis, and any other kind the negative half.
// The comparison is strict: with threshold 3277, a kind 2 source is off at 3277 and on at 3278.
// Without sticks_allowed, axes 0 to 3 (both sticks) are ignored, while the trigger axes still
// count.
bool source_active(SDL_GameController* c, const MapSource& s, int32_t threshold, bool sticks_allowed) {
  if (!c) return false;
  if (s.kind == 1) return SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(s.code)) != 0;
  if (!sticks_allowed && s.code >= 0 && s.code <= 3) return false;
  const int value = SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(s.code));
  return s.kind == 2 ? value > threshold : value < -threshold;
}

// One active source is enough; a row without sources is never active.
bool row_active(SDL_GameController* c, const PsxButtonMap& row, int32_t threshold, bool sticks_allowed) {
  for (const MapSource& s : row.sources)
    if (source_active(c, s, threshold, sticks_allowed)) return true;
  return false;
}

// True when each direction has exactly one source and it is the matching half of the expected
// axis. One extra or swapped binding makes it false, and stick_pair then treats the whole stick as
// four on/off directions.
bool standard_stick(const ControllerRows& rows, int up, int down, int left, int right, int axis_x, int axis_y) {
  auto single = [&](int row, int kind, int code) {
    return rows[row].sources.size() == 1 && rows[row].sources[0] == MapSource{kind, code};
  };
  return single(up, 3, axis_y) && single(down, 2, axis_y) && single(left, 3, axis_x) && single(right, 2, axis_x);
}

void stick_pair(SDL_GameController* c, const ControllerRows& rows, int32_t dz, int up, int down, int left, int right,
                int axis_x, int axis_y, uint8_t* out_x, uint8_t* out_y) {
  if (standard_stick(rows, up, down, left, right, axis_x, axis_y)) {
    psx_stick_to_dualshock(SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(axis_x)),
                           SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(axis_y)), dz,
                           controller_anti_deadzone, out_x, out_y);
    return;
  }
  *out_x = *out_y = 0x80;
  // Right is tested after left and down after up, so with opposite directions held, right and down
  // win.
  if (row_active(c, rows[left], dz, true)) *out_x = 0x00;
  if (row_active(c, rows[right], dz, true)) *out_x = 0xFF;
  if (row_active(c, rows[up], dz, true)) *out_y = 0x00;
  if (row_active(c, rows[down], dz, true)) *out_y = 0xFF;
}

// The sum is taken in double because two axes at -32768 give 2147483648, one more than a 32-bit
// signed integer holds.
double left_stick_magnitude(SDL_GameController* c) {
  const double x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  const double y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
  return std::sqrt(x * x + y * y);
}

std::string guid_text(int device_index) {
  char text[40] = "";
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device_index), text, sizeof text);
  return text;
}

// Every game controller SDL knows, opened when it is not open yet (it then
// stays open for the process), with the rows for its GUID.
template <typename F>
void for_each_controller(F f) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!SDL_IsGameController(i)) continue;
    // Looks for an open handle first: SDL counts each open of the same controller, so opening on
    // every pass would pile up references.
    SDL_GameController* c = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
    if (!c) c = SDL_GameControllerOpen(i);
    if (!c) continue;
    // The callback returns true to stop the walk and false to go on to the next controller.
    if (f(c, controller_map_for_guid(guid_text(i)))) return;
  }
}

bool multitap_without_analog(int port) { return sio_pad_on_multitap(port, 0) && !sio_get_multitap_analog(); }

const uint8_t* keyboard_state() { return SDL_GetKeyboardState(nullptr); }

uint16_t keyboard_word(int player) {
  const int w = psx_keybinds_pad_word(keyboard_state(), player);
  return static_cast<uint16_t>(w);
}

void print_invalid_mode(uint32_t value, int player) {
  std::fprintf(stderr, "kestrom: mod controller policy returned invalid mode %u (player %u)\n", value,
               static_cast<unsigned>(player));
}

// What one port gathers before its mode is settled; the policy may still change requested.
struct PortInput {
  int requested;
  uint8_t sticks[4];
  uint16_t buttons;
};

// Requested mode, the sticks the policy sees and its buttons (sampling step 3).
PortInput port_input(const PlayerInput& P, int port, int player) {
  // Neutral values, kept when the player has no source or a controller that is not open.
  PortInput in{1, {0x80, 0x80, 0x80, 0x80}, 0xFFFF};
  const bool has_policy = g_mod_controller_policy[port].callback != nullptr;
  const bool controller_open = P.source == 2 && P.controller;
  // This tap forces digital whatever the source. The sticks are then read only for a policy, which
  // sees them and may still answer analog.
  if (multitap_without_analog(port)) {
    in.requested = 2;
    if (has_policy) {
      if (P.source == 1) psx_keybinds_sticks(keyboard_state(), player, in.sticks);
      else if (controller_open) pad_sticks_for(P, in.sticks);
    }
  } else if (P.source == 1) {
    in.requested = 2;
    if (has_policy) psx_keybinds_sticks(keyboard_state(), player, in.sticks);
  } else {
    in.requested = static_cast<int>(P.pad_mode);
    // A digital request reads the sticks too when a policy exists: if it switches to analog, these
    // same bytes are sent to the port.
    if ((in.requested == 1 || has_policy) && controller_open) pad_sticks_for(P, in.sticks);
  }
  // A controller is read as analog here, so a tilted stick does not look like a d-pad press to the
  // policy. The buttons that reach the port are sampled again after the mode is known.
  if (P.source == 1) in.buttons = keyboard_word(player);
  else if (controller_open) in.buttons = static_cast<uint16_t>(controller_pad_buttons(controller_map_for(P), P.controller, true, player_deadzone(P)));
  return in;
}

// Also switches the guard off when its time is over. Armed at tick 1000, it holds unconditionally
// up to 1089, from 1090 to 1699 only while a watched key or button is down, and at 1700 it ends
// even if one still is.
bool guard_holds() {
  if (!g_savestate_input_guard_active) return false;
  const uint32_t now = pad_sampling_now_ms();
  if (!before(now, g_savestate_input_guard_max_until)) {
    savestate_input_guard_clear();
    return false;
  }
  if (before(now, g_savestate_input_guard_min_until)) return true;
  const uint8_t* keys = keyboard_state();
  bool held = keys[40] || keys[88] || keys[44] || keys[15] || keyboard_word(1) != 0xFFFF;
  // With a key already held, the button loop does not run and the walk stops at its first
  // controller.
  for_each_controller([&](SDL_GameController* c, const ControllerRows&) {
    for (int b = 0; b <= 20 && !held; ++b) held = SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b));
    return held;
  });
  if (!held) savestate_input_guard_clear();
  return held;
}

// Rumble is stopped while the handle is still valid. The device GUID is left alone, so
// open_controller can look for the same device next time.
void close_controller(PlayerInput& P) {
  if (P.controller) {
    if (P.rumble_small || P.rumble_large) SDL_GameControllerRumble(P.controller, 0, 0, 0);
    SDL_GameControllerClose(P.controller);
    P.controller = nullptr;
    P.instance_id = -1;
  }
  P.rumble_small = P.rumble_large = P.rumble_known = P.rumble_error_reported = 0;
}

// Prefers the saved GUID and otherwise takes the first controller the other player does not hold.
// With device 0 held by the other player and no GUID match, device 1 is chosen over device 2.
void open_controller(PlayerInput& P, const PlayerInput& other) {
  if (P.controller || SDL_NumJoysticks() <= 0) return;
  int chosen = -1;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!SDL_IsGameController(i)) continue;
    // Compared by instance id because two pads of the same model can share a GUID.
    if (other.controller && other.instance_id == SDL_JoystickGetDeviceInstanceID(i)) continue;
    if (P.device_guid[0] && guid_text(i) == P.device_guid) {
      chosen = i;
      break;
    }
    if (chosen < 0) chosen = i;
  }
  if (chosen < 0) return;
  SDL_GameController* c = SDL_GameControllerOpen(chosen);
  if (!c) return;
  P.controller = c;
  SDL_Joystick* j = SDL_GameControllerGetJoystick(c);
  P.instance_id = j ? SDL_JoystickInstanceID(j) : -1;
  // Stores the GUID of whatever was opened, a fallback included, so the next reopening prefers
  // this device.
  std::snprintf(P.device_guid, sizeof P.device_guid, "%s", guid_text(chosen).c_str());
  const char* name = SDL_GameControllerName(c);
  std::printf("kestrom runtime: opened controller for slot: %s\n", name ? name : "(unnamed)");
  std::fflush(stdout);
  P.rumble_known = 0;
}

}  // namespace

// The sums may wrap: armed at 0xFFFFFFF0, the first end is 0x0000004A, and before() still sees it
// 90 ms ahead.
void savestate_input_guard_arm(void) {
  const uint32_t now = pad_sampling_now_ms();
  g_savestate_input_guard_min_until = now + 90;
  g_savestate_input_guard_max_until = now + 700;
  g_savestate_input_guard_active = true;
}

void savestate_input_guard_clear(void) {
  g_savestate_input_guard_active = false;
  g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
}

void pad_sampling_set_clock(uint32_t (*clock_ms)(void)) { s_clock = clock_ms ? clock_ms : SDL_GetTicks; }

uint32_t pad_sampling_now_ms(void) { return s_clock(); }

void close_player_controller(PlayerInput& player) { close_controller(player); }

// Starts with all bits set and clears the mask of each active row: one active row with mask 0x4000
// gives 0xBFFF in the low 16 bits. A null controller also gives -1, so after the cast to 16 bits
// it reads as nothing pressed. A threshold of 0 or less falls back to controller_deadzone.
int controller_pad_buttons(const ControllerRows& rows, SDL_GameController* controller, bool analog, int32_t threshold) {
  if (!controller) return -1;
  const int32_t t = threshold > 0 ? threshold : controller_deadzone;
  int word = -1;
  for (const PsxButtonMap& row : rows) {
    // Analog mode shuts the stick axes out of the button word, as they are reported as stick
    // bytes; digital mode lets them press buttons.
    if (!row_active(controller, row, t, !analog)) continue;
    word &= ~static_cast<int>(row.mask);
    if (!analog) word &= ~static_cast<int>(row.digital_mask);
  }
  return word;
}

// Callers check that the controller is open first. Axes 0 and 1 are the left stick, 2 and 3 the
// right.
void pad_sticks_for(const PlayerInput& p, uint8_t out[4]) {
  const ControllerRows& rows = controller_map_for(p);
  const int32_t dz = player_deadzone(p);
  stick_pair(p.controller, rows, dz, kRowLsUp, kRowLsDown, kRowLsLeft, kRowLsRight, 0, 1, &out[0], &out[1]);
  stick_pair(p.controller, rows, dz, kRowRsUp, kRowRsDown, kRowRsLeft, kRowRsRight, 2, 3, &out[2], &out[3]);
}

// Works on the length of the stick vector, not on each axis, so the direction is kept. With x
// 20000, y 0, dead zone 3277 and no anti-dead-zone, t is 16723/29490, about 0.567, the scaled x is
// 18581, and the result is 0xC8 with y at 0x80.
void psx_stick_to_dualshock(int32_t x_in, int32_t y_in, int32_t dz_in, int32_t ad, uint8_t* out_x, uint8_t* out_y) {
  // A larger dead zone would make the divisor 32767 - dz zero or negative.
  if (dz_in > 32766) {
    *out_x = *out_y = 0x80;
    return;
  }
  const double dz = dz_in < 0 ? 0.0 : dz_in;
  const double x = static_cast<int16_t>(x_in);
  const double y = static_cast<int16_t>(y_in);
  const double m = std::sqrt(x * x + y * y);
  // Also catches a stick at exact rest, even with a dead zone of 0, so the division by m below
  // cannot be by zero.
  if (dz >= m) {
    *out_x = *out_y = 0x80;
    return;
  }
  // Diagonals can be longer than 32767, hence the cap: x and y both at 30000 have length 42426, t
  // becomes 1, and each axis comes out as 23170, or 0xDA.
  const double t = std::clamp((std::min(m, 32767.0) - dz) / (32767.0 - dz), 0.0, 1.0);
  const double a = std::clamp<double>(ad, 0.0, 32767.0);
  // Just outside the dead zone the output length starts at a, and it grows in a straight line to
  // 32767 at full tilt.
  const double scale = (a + (32767.0 - a) * t) / m;
  auto convert = [&](double v) {
    // Shifts the signed range up before dropping the low byte: -32768 becomes 0x00, 0 becomes 0x80
    // and 32767 becomes 0xFF.
    const double o = std::clamp(std::round(v * scale), -32768.0, 32767.0);
    return static_cast<uint8_t>((static_cast<int32_t>(o) + 32768) >> 8);
  };
  *out_x = convert(x);
  *out_y = convert(y);
}

// Without a callback the requested mode passes through. With one, the activity flags come from the
// player's own open controller, else from every controller when that source is on, else from the
// keyboard's d-pad. Only the answers 1 and 2 are accepted; another is logged and the request
// stands.
int controller_policy_resolve_mode(int slot, int player, int requested, const PadSources& sources,
                                   const PlayerInput& p, uint16_t buttons, const uint8_t sticks[4]) {
  const ModControllerPolicy& policy = g_mod_controller_policy[slot & 1];
  if (!policy.callback) return requested;
  const bool own = sources.own_device && p.source == 2 && p.controller;
  uint32_t stick_moved = 0;
  uint32_t dpad_active = 0;
  if (own) {
    stick_moved = left_stick_magnitude(p.controller) > player_deadzone(p);
    // Inverting the active-low word turns presses into ones: 0xFFEF becomes 0x10 under the d-pad
    // mask 0x00F0. Reading as analog keeps the stick out of this flag.
    dpad_active = (~controller_pad_buttons(controller_map_for(p), p.controller, true, player_deadzone(p)) & 0x00F0) != 0;
  } else {
    if (sources.all_controllers) {
      for_each_controller([&](SDL_GameController* c, const ControllerRows& rows) {
        stick_moved = stick_moved || left_stick_magnitude(c) > controller_deadzone;
        dpad_active = dpad_active || (~controller_pad_buttons(rows, c, true, controller_deadzone) & 0x00F0) != 0;
        return false;
      });
    }
    if (!dpad_active && !sources.all_controllers && sources.keyboard)
      dpad_active = psx_keybinds_dpad_active(keyboard_state(), player);
  }
  // The policy sees just 1 or 2: a request other than 2 is presented as analog.
  const uint32_t r = requested == 2 ? 2 : 1;
  const ControllerPolicyQuery q = {48, static_cast<uint32_t>(player), static_cast<uint32_t>(slot), r, r,
                                   stick_moved, dpad_active, buttons,
                                   {sticks[0], sticks[1], sticks[2], sticks[3]}};
  const uint32_t mode = policy.callback(&q);
  if (mode == 1 || mode == 2) return static_cast<int>(mode);
  print_invalid_mode(mode, player);
  return requested;
}

void sample_pad_into_sio(void) {
  // Port 0 is sampled even with a count of 0, and port 1 only when the count is 2 or more.
  const int n = std::clamp(g_offline_pad_count, 1, 2);
  const uint32_t frame = psx_start_consumer_enabled() ? psx_start_consumer_offline_frame() : 0;
  for (int port = 0; port < n; ++port) {
    PlayerInput& P = g_players[port];
    const int player = port + 1;
    const bool dev = port == 0 && dev_any_input_enabled();
    // A port without a source is skipped, so what the serial port already holds for it stays as it
    // was.
    if (P.source == 0 && !dev) continue;
    const PadSources sources = {static_cast<uint8_t>(P.source != 0), 1, static_cast<uint8_t>(dev)};
    PortInput in = port_input(P, port, player);
    // Settled before the guard is asked, so a held guard blanks buttons and sticks but the pad
    // type is still requested.
    const int mode = controller_policy_resolve_mode(port, player, in.requested, sources, P, in.buttons, in.sticks);
    const bool analog = mode == 1;
    uint16_t buttons = 0xFFFF;
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    if (!guard_holds()) {
      uint16_t own = 0xFFFF;
      if (P.source == 1) own = keyboard_word(player);
      else if (P.source == 2 && P.controller)
        own = static_cast<uint16_t>(controller_pad_buttons(controller_map_for(P), P.controller, analog, player_deadzone(P)));
      // The keyboard is merged in for controller players as well. AND joins active-low words:
      // 0xFFEF and 0xBFFF give 0xBFEF, both buttons pressed.
      buttons = own & keyboard_word(player);
      if (dev) {
        for_each_controller([&](SDL_GameController* c, const ControllerRows& rows) {
          buttons &= static_cast<uint16_t>(controller_pad_buttons(rows, c, analog, controller_deadzone));
          return false;
        });
      }
      if (analog) {
        // The copy has to come first, since it would overwrite whatever the key bindings write
        // into the same array.
        std::memcpy(sticks, in.sticks, 4);
        psx_keybinds_sticks(keyboard_state(), player, sticks);
        if (dev) {
          for_each_controller([&](SDL_GameController* c, const ControllerRows&) {
            uint8_t l[2], r[2];
            psx_stick_to_dualshock(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                                   SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY), controller_deadzone,
                                   controller_anti_deadzone, &l[0], &l[1]);
            psx_stick_to_dualshock(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX),
                                   SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY), controller_deadzone,
                                   controller_anti_deadzone, &r[0], &r[1]);
            // A centred stick leaves the earlier value standing, so an idle controller cannot
            // cancel a tilted one. When several are tilted, the last in SDL's order wins,
            // separately for left and right.
            if (l[0] != 0x80 || l[1] != 0x80) std::memcpy(&sticks[0], l, 2);
            if (r[0] != 0x80 || r[1] != 0x80) std::memcpy(&sticks[2], r, 2);
            return false;
          });
        }
      }
    }
    // Only takes the capability away; refresh_player_devices is where it can be given back.
    if (multitap_without_analog(port)) sio_set_pad_config_capable(port, 0);
    sio_set_pad_state_slot(port, buttons);
    sio_set_pad_sticks(port, sticks[0], sticks[1], sticks[2], sticks[3]);
    sio_request_pad_type(port, analog ? 1 : 0);
    psx_selfcheck_note_pad(port, buttons, sticks[0], sticks[1], sticks[2], sticks[3], analog ? 1 : 0);
    if (psx_start_consumer_enabled()) psx_start_consumer_note(port, frame, buttons);
    if (psx_start_bisect_enabled() && port == 0) {
      // Records Start (bit 0x0008, clear when pressed) at three stages: the raw device, the word
      // sampled here and the word read back from the serial port. The raw reading bypasses the
      // guard, so the stages can differ while it holds.
      const bool kb_start = P.source == 1 && !(keyboard_word(1) & 0x0008);
      const bool pad_start = P.source == 2 && P.controller &&
                             SDL_GameControllerGetButton(P.controller, SDL_CONTROLLER_BUTTON_START);
      const int cap = (buttons & 0x0008) == 0;
      const int sio = (sio_get_pad_buttons_slot(0) & 0x0008) == 0;
      psx_start_bisect_log("offline", frame, kb_start || pad_start, cap, cap, sio, 1, 0, 0);
    }
  }
}

int override_pad_presentation(uint16_t buttons, uint8_t* left_x, uint8_t* left_y) {
  const PlayerInput& P = g_players[0];
  int requested = static_cast<int>(P.pad_mode);
  // The keyboard presents as digital; with no source, development input presents as analog.
  if (P.source == 1) requested = 2;
  else if (P.source == 0 && dev_any_input_enabled()) requested = 1;
  bool analog = requested == 1;
  const ModControllerPolicy& policy = g_mod_controller_policy[0];
  if (policy.callback) {
    const uint32_t r = requested == 2 ? 2 : 1;
    // An injected word carries no stick, so the moved flag is 0 and the stick bytes are centred;
    // d-pad activity comes from the word itself.
    const ControllerPolicyQuery q = {48, 1, 0, r, r, 0, (~buttons & 0x00F0u) != 0 ? 1u : 0u, buttons,
                                     {0x80, 0x80, 0x80, 0x80}};
    const uint32_t mode = policy.callback(&q);
    if (mode == 1 || mode == 2) {
      analog = mode == 1;
    } else {
      print_invalid_mode(mode, 1);
    }
  }
  uint8_t lx = 0x80, ly = 0x80;
  if (analog) {
    // A clear bit is a press: 0xFFDF has bit 0x0020 clear and gives x 0xFF. Right beats left and
    // down beats up, the same order as in stick_pair.
    lx = !(buttons & 0x0020) ? 0xFF : (!(buttons & 0x0080) ? 0x00 : 0x80);
    ly = !(buttons & 0x0040) ? 0xFF : (!(buttons & 0x0010) ? 0x00 : 0x80);
  }
  if (left_x) *left_x = lx;
  if (left_y) *left_y = ly;
  return analog ? 1 : 0;
}

// Replaces buttons, sticks and pad type of port 0 together, so nothing from the live sampling of
// that port is mixed in. The right stick is centred.
void apply_input_override_to_sio(uint16_t buttons) {
  sio_set_pad_state_slot(0, buttons);
  uint8_t lx = 0x80, ly = 0x80;
  const int analog = override_pad_presentation(buttons, &lx, &ly);
  sio_set_pad_sticks(0, lx, ly, 0x80, 0x80);
  sio_request_pad_type(0, analog);
  psx_selfcheck_note_pad(0, buttons, lx, ly, 0x80, 0x80, analog);
}

void apply_debug_input_override(bool frame_start) {
  // Fetched once per frame, because fetching uses up one frame of the override; a resample reuses
  // the stored word.
  if (frame_start) s_debug_word = debug_server_get_input_override();
  if (s_debug_word < 0) return;
  apply_input_override_to_sio(static_cast<uint16_t>(s_debug_word));
  uint32_t axes = 0;
  // Must follow the call above, which sets the sticks itself. The bytes go from low to high:
  // 0x8080FF00 means left x 0x00, left y 0xFF and the right stick centred. Axes are looked at only
  // while a pad word is in force.
  if (debug_server_get_axis_override(&axes))
    sio_set_pad_sticks(0, static_cast<uint8_t>(axes), static_cast<uint8_t>(axes >> 8),
                       static_cast<uint8_t>(axes >> 16), static_cast<uint8_t>(axes >> 24));
}

// Controllers are opened and closed during netplay too, but the serial port's settings are then
// left alone. Port 0 chooses first, and a controller already held by the other player is passed
// over.
void refresh_player_devices(void) {
  const bool active = psx_netplay_active() != 0;
  for (int port = 0; port < 2; ++port) {
    PlayerInput& P = g_players[port];
    if (P.source != 2) close_controller(P);
    else open_controller(P, g_players[port ^ 1]);
    if (active) continue;
    const int base = multitap_without_analog(port) ? 2 : (P.source == 1 ? 2 : static_cast<int>(P.pad_mode));
    const ModControllerPolicy& policy = g_mod_controller_policy[port];
    sio_set_pad_connected(port, P.source != 0 || (port == 0 && dev_any_input_enabled()));
    // Uses the mode stored in the policy and does not call it, since no input has been sampled
    // here. Without a policy, digital pads are also marked as not config capable.
    const int shown = policy.callback ? static_cast<int>(policy.mode) : base;
    sio_set_pad_analog(port, shown == 1, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(port, policy.callback ? static_cast<int>(policy.config_capable) : base != 2);
  }
}

// Applies the same precedence as the base mode in refresh_player_devices; the mod policy is not
// consulted.
int effective_player_mode_for_sio(const PlayerInput& player, int port) {
  if (multitap_without_analog(port) || player.source == 1) return 2;
  return static_cast<int>(player.pad_mode);
}

// The environment is read on the first call and the answer kept, so later changes have no effect.
// Case and surrounding blanks do not matter: " On " counts as on.
bool dev_any_input_enabled(void) {
  static int cache = -1;
  if (cache < 0) {
    const char* v = std::getenv("PSX_DEV_INPUT");
    std::string text = v ? trim_copy(v) : "";
    // The cast is needed because tolower is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    cache = text == "1" || text == "true" || text == "yes" || text == "on";
  }
  return cache != 0;
}

// Fills a netplay pad without touching the serial port. Unlike live sampling, it neither merges
// the keyboard into a controller player's buttons nor asks the guard. It returns 0 for a null pad
// or a player without a source, leaving a non-null pad neutral; a controller player with nothing
// open still returns 1 with neutral input.
int capture_pad_slot_exclusive(int slot, PsxNetPad* pad, int port) {
  if (!pad) return 0;
  *pad = PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 0};
  const PlayerInput& P = g_players[slot & 1];
  if (P.source == 0) return 0;
  const PadSources sources = {1, 1, 0};
  // slot selects the player, while port selects the multitap check and the policy that decides
  // whether sticks are gathered; port is used there as an index without masking.
  PortInput in = port_input(P, port, slot + 1);
  const int mode = controller_policy_resolve_mode(slot, slot + 1, in.requested, sources, P, in.buttons, in.sticks);
  uint16_t buttons = 0xFFFF;
  if (P.source == 1) buttons = keyboard_word(slot + 1);
  else if (P.source == 2 && P.controller)
    buttons = static_cast<uint16_t>(controller_pad_buttons(controller_map_for(P), P.controller, mode == 1, player_deadzone(P)));
  pad->buttons = buttons;
  // In digital mode the sticks keep the centred values set at the top.
  if (mode == 1) std::memcpy(pad->sticks, in.sticks, 4);
  pad->analog = mode == 1;
  pad->normalized = 1;
  return 1;
}

namespace KestromV4 {
// Text that is neither empty, "none" nor "keyboard" counts as a controller, so a misspelt word
// gives 2 as well; " Keyboard " still gives 1 after trimming and lowering.
int launcher_source_from_device(const std::string& text) {
  std::string t = trim_copy(text);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t.empty() || t == "none") return 0;
  return t == "keyboard" ? 1 : 2;
}
}  // namespace KestromV4
