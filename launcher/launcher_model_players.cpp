/*
 * Applies player operations to the LauncherModel it is given: input sources, pad modes, mouse and
 * gyro options, the skip-launcher choice and the captures that bind keys and pad inputs. It keeps
 * no state of its own. A begin function records in the model which input is awaited and from which
 * device; the set_captured functions then send a delivered code through captured_entry into the
 * settings. Delivery does not end a capture, so the caller must advance the map-all run or cancel.
 * Index checks go through button_limit, so a change of pad mode also changes which inputs can be
 * bound.
 */
#include "launcher/launcher_model_players.h"

#include <cstdio>
#include <cstring>

namespace {

// Matches the 24 entries per player in key_codes and pad_codes, so an index below a limit clamped
// to this stays inside a player's row.
constexpr int kMaxInputs = 24;

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
int clamp_player(int player) { return clamp_int(player, 0, 7); }

bool has_listed_modes(const LauncherModel* m) {
  return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

const LauncherPadMode* listed_mode(const LauncherModel* m, int mode) {
  if (!has_listed_modes(m)) return nullptr;
  for (int i = 0; i < m->profile->pad_mode_count; ++i)
    if (m->profile->pad_modes[i].mode == mode) return &m->profile->pad_modes[i];
  return nullptr;
}

// Inputs a capture may address for a player: the profile's buttons (12
// without a profile), or the button count of the player's listed pad mode.
int button_limit(const LauncherModel* m, int player) {
  if (!m->profile) return 12;
  int limit = m->profile->button_count;
  if (const LauncherPadMode* mode = listed_mode(m, m->settings.pad_mode[player])) limit = mode->button_count;
  // The clamp covers listed modes too: a count of 30 becomes 24, and a negative one becomes 0,
  // which refuses every index.
  return clamp_int(limit, 0, kMaxInputs);
}

// With per-player pad modes and no listed modes a keyboard player plays
// digital and a gamepad player analog.
void apply_source_pad_mode(LauncherModel* m, int player) {
  // A profile that lists its modes defines its own mode numbers, so the 1 and 2 below are not
  // forced on it.
  if (!m->pad_mode_selectable || !m->pad_mode_per_player || has_listed_modes(m)) return;
  const int32_t source = m->settings.source[player];
  if (source == LAUNCHER_SOURCE_KEYBOARD) m->settings.pad_mode[player] = 2;
  if (source == LAUNCHER_SOURCE_GAMEPAD) m->settings.pad_mode[player] = 1;
}

// Clears the live pad and the saved GUID together. A GUID left behind would still name the old pad
// in the source label and make maps_from_pad choose it when the source returns to gamepad.
void clear_pad(LauncherModel* m, int player) {
  m->pad_instance[player] = kLauncherNoPad;
  m->pad_name[player][0] = '\0';
  m->settings.pad_guid[player][0] = '\0';
}

// Resets the other capture kinds, so at most one of pad, assist, camera and hotkey capture is
// active. The map-all fields are left alone because launcher_model_map_all_advance calls this in
// the middle of a run.
void start_capture(LauncherModel* m, int i, bool from_pad) {
  m->capturing = 1;
  m->capture_index = i;
  m->capture_slot = 0;
  m->capture_armed = 1;
  m->capture_from_pad = from_pad ? 1 : 0;
  m->camera_capture = 0;
  m->assist_capture = 0;
  m->hotkey_capture = 0;
}

// Camera and hotkey flags are not touched here; the functions that start those captures set both
// themselves.
void end_capture(LauncherModel* m) {
  m->capturing = 0;
  m->capture_from_pad = 0;
  m->capture_armed = 0;
  m->assist_capture = 0;
}

// A gamepad source with an empty GUID counts as no pad, so map-all then asks for keys instead.
bool maps_from_pad(const LauncherModel* m, int player) {
  return m->settings.source[player] == LAUNCHER_SOURCE_GAMEPAD && m->settings.pad_guid[player][0];
}

// The store entry a delivered code goes to, or null when none applies.
int32_t* captured_entry(LauncherModel* m, bool from_pad) {
  // A code from the other device is dropped: a key pressed while a pad input is awaited changes
  // nothing.
  if (!m->capturing || (m->capture_from_pad != 0) != from_pad) return nullptr;
  const int i = m->capture_index;
  if (m->assist_capture) {
    if (i < 0 || i >= 8) return nullptr;
    return from_pad ? &m->settings.assist_pad[i] : &m->settings.assist_key[i];
  }
  const int player = clamp_player(m->selected_player);
  // The index is checked again on delivery because the selected player or pad mode may have
  // changed since the capture began.
  if (i < 0 || i >= button_limit(m, player)) return nullptr;
  return from_pad ? &m->settings.pad_codes[player][i] : &m->settings.key_codes[player][i];
}

}  // namespace

void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
  if (!m || !m->pad_mode_selectable || !m->pad_mode_per_player) return;
  // Modes are kept for the two native ports only (start-up takes back those
  // two); a higher player must not change player 2's mode.
  if (player > 1) return;
  const int p = clamp_int(player, 0, 1);
  int32_t& slot = m->settings.pad_mode[p];
  if (has_listed_modes(m)) {
    // An unlisted number is ignored and the previous mode stays.
    if (listed_mode(m, mode)) slot = mode;
  } else if (m->settings.source[p] == LAUNCHER_SOURCE_KEYBOARD) {
    if (mode == 2) slot = 2;
  } else {
    // Without a keyboard source the result is always 1 or 2: -3 and 0 give 1, 7 gives 2.
    slot = mode < 0 ? 1 : clamp_int(mode, 1, 2);
  }
}

int launcher_model_visible_player_count(const LauncherModel* m) {
  if (!m) return 0;
  const int count = clamp_int(m->player_count, 1, 8);
  const bool psx = m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
  // For example, a count of 5 on this profile shows 2 players without the multitap and 5 with it.
  return (psx && count > 2 && !m->settings.multitap) ? 2 : count;
}

int launcher_model_active_button_count(const LauncherModel* m, int player) {
  if (!m) return 0;
  // Players above 1 get the limit of player 1.
  return button_limit(m, clamp_int(player, 0, 1));
}

int launcher_model_cycle_player_src(LauncherModel* m, int player) {
  if (!m) return 0;
  const int p = clamp_player(player);
  int32_t& source = m->settings.source[p];
  // Steps None, Keyboard, Gamepad and back to None; an unknown value also goes to None. The stored
  // pad name and GUID are kept, unlike in launcher_model_set_source, so cycling back to Gamepad
  // finds the same pad.
  source = source == LAUNCHER_SOURCE_NONE       ? LAUNCHER_SOURCE_KEYBOARD
           : source == LAUNCHER_SOURCE_KEYBOARD ? LAUNCHER_SOURCE_GAMEPAD
                                                : LAUNCHER_SOURCE_NONE;
  apply_source_pad_mode(m, p);
  return source;
}

void launcher_model_deadzone_delta(LauncherModel* m, int player, int delta) {
  if (!m) return;
  int32_t& v = m->settings.deadzone_pct[clamp_player(player)];
  v = clamp_int(v + delta, 0, 100);
}

void launcher_model_set_source(LauncherModel* m, int player, int kind, int32_t instance, const char* name,
                               const char* guid) {
  if (!m) return;
  const int p = clamp_player(player);
  // Runs before the kind is looked at, so switching to None or Keyboard leaves no pad identity
  // behind.
  clear_pad(m, p);
  if (kind < 0) {
    m->settings.source[p] = LAUNCHER_SOURCE_NONE;
    return;
  }
  m->settings.source[p] = kind > LAUNCHER_SOURCE_GAMEPAD ? LAUNCHER_SOURCE_GAMEPAD : kind;
  if (m->settings.source[p] == LAUNCHER_SOURCE_GAMEPAD) {
    m->pad_instance[p] = instance;
    // The placeholder "Gamepad" is recognised by launcher_model_player_src_label, which then
    // prefers the GUID. snprintf cuts longer texts to fit and keeps them terminated.
    std::snprintf(m->pad_name[p], sizeof m->pad_name[p], "%s", name ? name : "Gamepad");
    std::snprintf(m->settings.pad_guid[p], sizeof m->settings.pad_guid[p], "%s", guid ? guid : "");
  }
  apply_source_pad_mode(m, p);
}

void launcher_model_set_mouse_source(LauncherModel* m, int on) {
  if (!m || !m->mouse_offered) return;
  // Player 0 becomes a keyboard player even when the mouse is being switched off; only kbm_enabled
  // tells the two cases apart.
  m->settings.source[0] = LAUNCHER_SOURCE_KEYBOARD;
  clear_pad(m, 0);
  apply_source_pad_mode(m, 0);
  m->settings.kbm_enabled = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float sensitivity) {
  if (!m) return;
  // The comparisons are ordered so that a NaN fails both and ends at 0.01 instead of being stored.
  m->settings.mouse_sensitivity = sensitivity > 0.5f ? 0.5f : sensitivity >= 0.01f ? sensitivity : 0.01f;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
  if (m) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
  if (m) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int button, int input) {
  if (!m || button < 0 || button > 2) return;
  m->settings.mouse_bind[button] = input < 0 ? -1 : input;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float sensitivity) {
  if (!m || !m->gyro_offered) return;
  m->settings.gyro_sensitivity = sensitivity > 4.0f ? 4.0f : sensitivity >= 0.25f ? sensitivity : 0.25f;
}

// Switching the skip off takes effect at once. Switching it on only opens the confirmation; the
// setting changes in launcher_model_skip_confirm.
void launcher_model_request_skip_toggle(LauncherModel* m) {
  if (!m) return;
  if (m->settings.skip_launcher)
    m->settings.skip_launcher = 0;
  else
    m->skip_confirm_open = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
  if (!m) return;
  m->settings.skip_launcher = 1;
  m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
  if (m) m->skip_confirm_open = 0;
}

int launcher_model_begin_capture(LauncherModel* m, int i) {
  if (!m) return 0;
  const int limit = button_limit(m, clamp_player(m->selected_player));
  if (i < 0 || i >= limit) return limit;
  start_capture(m, i, false);
  return 1;
}

int launcher_model_begin_capture_slot(LauncherModel* m, int i, int slot) {
  const int started = launcher_model_begin_capture(m, i);
  // A refused capture returns the button limit, which may itself be 1, so the result alone does
  // not prove a start; the running index is compared as well. Any slot other than 1 is stored as
  // 0.
  if (m && m->capturing && m->capture_index == i && started == 1) m->capture_slot = slot == 1 ? 1 : 0;
  return started;
}

int launcher_model_begin_pad_capture(LauncherModel* m, int i) {
  if (!m) return 0;
  const int limit = button_limit(m, clamp_player(m->selected_player));
  if (i < 0 || i >= limit) {
    if (m->capturing) m->capture_from_pad = 1;
    return limit;
  }
  start_capture(m, i, true);
  return 1;
}

// Starts a run that asks for the inputs one after another. The first is always input 0; the bind
// order table is read only from position 1 onwards, by launcher_model_map_all_advance.
void launcher_model_begin_map_all(LauncherModel* m) {
  if (!m || !m->profile || std::strcmp(m->profile->id, "psx") != 0) return;
  m->map_all_active = 1;
  m->map_all_from_pad = 0;
  m->map_all_pos = 0;
  const int p = clamp_player(m->selected_player);
  if (maps_from_pad(m, p)) {
    if (launcher_model_begin_pad_capture(m, 0) == 1) m->map_all_from_pad = 1;
  } else {
    launcher_model_begin_capture(m, 0);
  }
}

void launcher_model_map_all_advance(LauncherModel* m) {
  if (!m || !m->map_all_active) return;
  const int p = clamp_player(m->selected_player);
  const int limit = button_limit(m, p);
  // The position moves before the table is read, and the table needs at least kMaxInputs entries.
  for (++m->map_all_pos; m->map_all_pos < kMaxInputs; ++m->map_all_pos) {
    const int input = kPsxGamepadBindOrder[m->map_all_pos];
    // Inputs the current pad mode lacks are passed over: with a limit of 12, an entry of 14 is
    // skipped and the next one tried.
    if (input >= limit) continue;
    // Decided anew at each step, so a source changed during the run applies from the next input.
    const bool from_pad = maps_from_pad(m, p);
    start_capture(m, input, from_pad);
    m->map_all_from_pad = from_pad ? 1 : 0;
    return;
  }
  m->map_all_active = 0;
  m->map_all_from_pad = 0;
  m->map_all_pos = 0;
  end_capture(m);
}

void launcher_model_begin_assist_capture(LauncherModel* m, int i, int from_pad) {
  if (!m || m->assist_offered != 1 || i < 0 || i >= m->assist_count) return;
  start_capture(m, i, from_pad != 0);
  // Must follow start_capture, which clears this flag.
  m->assist_capture = 1;
}

void launcher_model_set_captured_key(LauncherModel* m, int32_t code) {
  if (!m) return;
  if (int32_t* entry = captured_entry(m, false)) *entry = code;
}

void launcher_model_set_captured_pad(LauncherModel* m, int32_t code) {
  if (!m) return;
  if (int32_t* entry = captured_entry(m, true)) *entry = code;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
  if (!m || !m->assist_offered || !m->has_defaults) return;
  const int p = clamp_player(player);
  // Copies the whole row, including entries above the current button limit, so other pad modes
  // return to their defaults too.
  std::memcpy(m->settings.key_codes[p], m->settings_defaults.key_codes[p], sizeof m->settings.key_codes[p]);
  std::memcpy(m->settings.pad_codes[p], m->settings_defaults.pad_codes[p], sizeof m->settings.pad_codes[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
  if (!m || !m->assist_offered) return;
  std::memcpy(m->settings.assist_key, m->assist_key_defaults, sizeof m->settings.assist_key);
  std::memcpy(m->settings.assist_pad, m->assist_pad_defaults, sizeof m->settings.assist_pad);
}

// Also stops a map-all run; otherwise a later advance would pick it up again.
void launcher_model_cancel_capture(LauncherModel* m) {
  if (!m) return;
  end_capture(m);
  m->map_all_active = 0;
  m->map_all_from_pad = 0;
  m->map_all_pos = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int i) {
  if (!m || i < 0 || i > 15) return;
  // Ends a pad or assist capture first, so the same press is not stored as a binding as well.
  end_capture(m);
  m->camera_capture = 0;
  m->hotkey_capture = 1;
  m->hotkey_index = i;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
  if (m) m->hotkey_capture = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int i) {
  if (!m || i < 0 || i > 11) return;
  end_capture(m);
  m->hotkey_capture = 0;
  m->camera_capture = 1;
  m->camera_index = i;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
  if (m) m->camera_capture = 0;
}

// The result may point into the model's own pad name or GUID, so it must not be kept across a
// change of source.
const char* launcher_model_player_src_label(const LauncherModel* m, int player) {
  if (!m) return "";
  const int p = clamp_player(player);
  const int32_t source = m->settings.source[p];
  if (source <= LAUNCHER_SOURCE_NONE) return "None";
  if (source == LAUNCHER_SOURCE_KEYBOARD)
    return p == 0 && m->mouse_offered && m->settings.kbm_enabled ? "Keyboard + Mouse" : "Keyboard";
  if (m->pad_name[p][0] && std::strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
  if (m->settings.pad_guid[p][0]) return m->settings.pad_guid[p];
  return "Gamepad";
}
