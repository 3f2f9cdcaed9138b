/*
 * Routes binding requests from the launcher to the store of the active console and copies the
 * stored bindings back into the model as display text. The profile id selects the branch in each
 * operation; profiles without a branch of their own, such as snes and gba, end in the generic
 * two-player table. Loading has to come first, because it records the file paths that later calls
 * use and initialises the store. A key setter writes to the store and then shows what the store
 * reports, so the screen follows the stored state rather than the request. Hotkeys and the SNES
 * controller maps live in config.ini instead.
 */
#include "launcher/launcher_binds.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/bind_item_text.h"
#include "launcher/config_ini_lines.h"
#include "launcher/gb_binds.h"
#include "launcher/genesis_binds.h"
#include "launcher/ini_kv_write.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_binds_psx_pads.h"
#include "launcher/launcher_model_players.h"
#include "launcher/line_file.h"
#include "launcher/n64_binds.h"
#include "launcher/nes_binds.h"
#include "launcher/psx_binds.h"
#include "launcher/psx_pad_binds.h"

// Both globals keep the caller's pointer, not a copy, so the strings given to launcher_binds_load
// must stay alive as long as bindings are used.
const char* g_launcher_config_path = nullptr;
const char* g_launcher_keybinds_path = nullptr;

const char* const kHotkeyKey[16] = {"Fullscreen",    "Reset",         "Pause",        "PauseDimmed",
                                    "Turbo",         "WindowBigger",  "WindowSmaller", "VolumeUp",
                                    "VolumeDown",    "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
                                    "SolarDimmer",   "SolarLive",     "Rewind",        "SaveStateMenu"};
// Runs parallel to kHotkeyKey. These texts are only shown for keys that config.ini lacks; loading
// does not write them to the file.
const char* const kHotkeyDef[16] = {"Alt+Return", "Ctrl+R", "Shift+P",  "P", "Tab", "",   "",   "Keypad +",
                                    "Keypad -",   "F",      "R",        "",  "",    "",   "F8", "F7"};

namespace {

// Launcher input index to the generic store's button index.
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The launcher lists the directions first, so input 0 is button 8 (up). GBA skips x and y: its
// input 6 is button 4 (l), where the SNES table gives button 2 (x).
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
// SNES controller map tokens by position, and the position of each SNES input.
const char* const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                     "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// Example: input 4 is button a and sits at position 6, whose default token is "B". The last two
// are crossed, because the launcher lists start before select while the map has "Back" before
// "Start".
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// Null for a missing model or profile, which makes every is() test false, so such a model takes
// the generic branch wherever no null check stops it first.
const char* id_of(const LauncherModel* m) { return (m && m->profile) ? m->profile->id : nullptr; }
bool is(const LauncherModel* m, const char* id) {
  const char* own = id_of(m);
  return own && std::strcmp(own, id) == 0;
}
bool is_gb(const LauncherModel* m) { return is(m, "gb") || is(m, "gbc"); }
const char* or_default(const char* path, const char* fallback) { return (path && *path) ? path : fallback; }
const char* config_file() { return or_default(g_launcher_config_path, "config.ini"); }
// The fallback differs by console, so all calls for one store have to name the same one, or they
// would work on different files.
const char* keys_file(const char* fallback) { return or_default(g_launcher_keybinds_path, fallback); }

// Taking the array by reference fixes its size at 32 at compile time; longer text is cut to 31
// characters and null becomes empty.
void put(char (&out)[32], const char* text) { std::snprintf(out, sizeof out, "%s", text ? text : ""); }

bool gamepad(const LauncherModel* m, int index) { return m->settings.source[index] == LAUNCHER_SOURCE_GAMEPAD; }

// Every key line of one section of config.ini, in file order.
void config_section(const char* section, const std::function<bool(const std::string&, const std::string&)>& on_key) {
  std::string text;
  // If the file cannot be read the callback does not run, so callers set their defaults
  // beforehand.
  if (launcher_read_whole(config_file(), text) == LauncherTextRead::kRead) config_ini_read_section(text, section, on_key);
}

// The SNES controller map of player 0 or 1: the defaults, then the tokens of
// its [GamepadMap] line.
void snes_map_read(int player, std::string (&tokens)[12]) {
  for (int i = 0; i < 12; i++) tokens[i] = kSnesGamepadDefaultControls[i];
  const char* key = player == 0 ? "Controls" : "ControlsP2";
  config_section("GamepadMap", [&](const std::string& k, const std::string& value) {
    if (strcasecmp(k.c_str(), key) != 0) return true;
    size_t at = 0;
    // The value "A, B" fills positions 0 and 1; the next start is then 5, past the size of 4, and
    // the loop ends with the defaults still in positions 2 to 11. An empty value still gives one
    // empty token, which clears position 0.
    for (int i = 0; i < 12 && at <= value.size(); i++) {
      size_t comma = value.find(',', at);
      if (comma == std::string::npos) comma = value.size();
      std::string token = value.substr(at, comma - at);
      // On an all-blank token the search returns npos and the erase empties it; in the next line
      // npos + 1 wraps to 0, with nothing left to erase.
      token.erase(0, token.find_first_not_of(" \t"));
      token.erase(token.find_last_not_of(" \t") + 1);
      tokens[i] = token.substr(0, 47);
      at = comma + 1;
    }
    return false;
  });
}

// The map is a single line, so all 12 tokens are written even when one changed. Tokens read by
// snes_map_read have at most 47 characters, which makes 586 with the separators, below the cut at
// 767.
void snes_map_write(int player, const std::string (&tokens)[12]) {
  std::string joined;
  for (int i = 0; i < 12; i++) joined += (i ? ", " : "") + tokens[i];
  launcher_ini_kv_write(config_file(), "GamepadMap", player == 0 ? "Controls" : "ControlsP2",
                        joined.substr(0, 767).c_str());
}

// Tokens are compared without regard to case, and "Lb" and "L1" share a label. A token outside the
// table, such as "A", is shown as it stands.
void snes_label(char (&out)[32], const std::string& token) {
  static const struct {
    const char* token;
    const char* label;
  } kLabels[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                 {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                 {"L3", "L3"}, {"R3", "R3"}};
  const char* label = token.empty() ? "(unbound)" : token.c_str();
  for (const auto& l : kLabels)
    if (strcasecmp(token.c_str(), l.token) == 0) label = l.label;
  put(out, label);
}

// Kind 1 is a button, kind 2 an axis, anything else unbound. An axis gets its direction appended,
// for example "leftx-" for a negative sign; a sign of 0 counts as plus.
void genesis_label(char (&out)[32], int kind, int code, int sign) {
  if (kind == 1) {
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code));
    put(out, name ? name : "(unbound)");
  } else if (kind == 2) {
    const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code));
    std::snprintf(out, sizeof out, "%s%c", name ? name : "axis", sign < 0 ? '-' : '+');
  } else {
    put(out, "(unbound)");
  }
}

void genesis_pad_text(LauncherModel* m, int index, unsigned input) {
  int kind = 0, code = 0, sign = 0;
  cvn_genesis_binds_get_pad(keys_file("settings.ini"), static_cast<unsigned>(index), input, &kind, &code, &sign);
  genesis_label(m->pad_input_name[index][input], kind, code, sign);
}

// The generic store's button of a launcher input; -1 outside the profile's inputs.
int generic_button(const LauncherModel* m, unsigned input) {
  // Any profile other than gba gets the 12-input layout; callers must check for -1 or stay below
  // the count.
  if (is(m, "gba")) return input < 10 ? kGbaKbIndex[input] : -1;
  return input < 12 ? kKbIndexSnes[input] : -1;
}

// A [KeyMap] value as the hotkey page shows it: one key without the quotes
// of its written form, a list as it stands.
std::string hotkey_shown(const std::string& value) {
  const std::vector<std::string> names = bind_item_names(value);
  return names.size() == 1 ? names[0] : value;
}

void key_text(LauncherModel* m, int index, unsigned input, uint32_t code) {
  put(m->key_name[index][input], launcher_binds_key_display_name(code));
}

}  // namespace

const char* psx_input_ini_path() {
  static char s_buffer[1024];
  const char* path = g_launcher_keybinds_path;
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  const char* back = path ? std::strrchr(path, '\\') : nullptr;
  const char* sep = slash > back ? slash : back;
  // The length sep - path + 1 keeps the separator: for "cfg/keybinds.ini" it is at 3, so 4
  // characters are copied and the result is "cfg/input.ini".
  if (!sep)
    std::snprintf(s_buffer, sizeof s_buffer, "input.ini");
  else
    std::snprintf(s_buffer, sizeof s_buffer, "%.*sinput.ini", static_cast<int>(sep - path + 1), path);
  return s_buffer;
}

const char* launcher_binds_key_display_name(uint32_t code) {
  // One buffer serves all calls, so the text has to be copied before the next call; the callers
  // here do that at once through put.
  static char s_name[32];
  const char* name = psx_kb_code_name(code);
  std::snprintf(s_name, sizeof s_name, "%s", std::strcmp(name, "None") == 0 ? "(unbound)" : name);
  return s_name;
}

// Rebuilds one player's texts from the stores and changes no binding. A player the profile has no
// branch for keeps the old texts.
void reload_player_display(LauncherModel* m, int player) {
  if (!m || player < 1 || player > 8) return;
  const int index = player - 1;
  const unsigned p = static_cast<unsigned>(index);
  if (is(m, "psx")) {
    const char* path = keys_file("keybinds.ini");
    for (unsigned i = 0; i < 24; i++) {
      put(m->key_name[index][i], launcher_binds_key_display_name(cvn_psx_binds_get_slot(path, p, i, 0)));
      put(m->key_alt_name[index][i], launcher_binds_key_display_name(cvn_psx_binds_get_slot(path, p, i, 1)));
      // Controller bindings are looked up by the controller's GUID, not by player, so two players
      // with the same GUID show the same labels.
      cvn_psx_pad_binds_label(psx_input_ini_path(), m->settings.pad_guid[index], i, m->pad_input_name[index][i], 32);
    }
  } else if (is(m, "nes")) {
    for (unsigned i = 0; i < 8; i++) key_text(m, index, i, cvn_nes_binds_get(keys_file("keybinds.ini"), p, i));
  } else if (is(m, "genesis")) {
    for (unsigned i = 0; i < 12; i++) {
      key_text(m, index, i, cvn_genesis_binds_get_key(keys_file("settings.ini"), p, i));
      genesis_pad_text(m, index, i);
    }
  } else if (is_gb(m)) {
    if (player == 1)
      for (unsigned i = 0; i < 8; i++) key_text(m, 0, i, cvn_gb_binds_get(keys_file("runtime_prefs.ini"), i));
  } else if (is(m, "n64")) {
    for (unsigned i = 0; i < kN64Inputs; i++) {
      // Slot 0 goes to the main texts and slot 1 to the alternative ones; the pointers let one
      // loop fill both.
      char (*texts[2])[24][32] = {m->key_name, m->key_alt_name};
      for (unsigned slot = 0; slot < 2; slot++) {
        int kind = 0, value = -1;
        // The store is asked by device, keyboard or gamepad, not by player: all players with the
        // same source share one set of bindings.
        cvn_n64_binds_get(keys_file("input.cfg"), gamepad(m, index) ? 1 : 0, i, slot, &kind, &value);
        cvn_n64_binds_label(kind, value, texts[slot][index][i], 32);
      }
    }
  } else if (player <= 2) {
    const unsigned count = is(m, "gba") ? 10 : 12;
    for (unsigned i = 0; i < count; i++)
      key_text(m, index, i, corvane_keybinds_get_button(player, generic_button(m, i)));
    // The tokens come in the order of the config line and are rearranged into launcher order here.
    if (is(m, "snes")) {
      std::string tokens[12];
      snes_map_read(index, tokens);
      for (int i = 0; i < 12; i++) snes_label(m->pad_input_name[index][i], tokens[kSnesUiToGamepadConfig[i]]);
    }
  }
}

void launcher_binds_refresh(LauncherModel* m) {
  for (int p = 1; p <= 8; p++) reload_player_display(m, p);
}

// The order matters: paths first, since the stores are found through them, then the store's
// initialisation, then the refresh that reads from it. The paths are recorded even for a null
// model.
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path) {
  g_launcher_config_path = config_path;
  g_launcher_keybinds_path = keybinds_path;
  if (!m) return;
  if (is(m, "psx")) {
    cvn_psx_binds_init(keys_file("keybinds.ini"));
    cvn_psx_pad_binds_init(psx_input_ini_path());
    launcher_binds_hydrate_psx_pad_names(m);
  } else if (is(m, "n64")) {
    cvn_n64_binds_init(keys_file("input.cfg"));
  } else if (is(m, "nes")) {
    cvn_nes_binds_init(keys_file("keybinds.ini"));
    int mouse = 1, crosshair = 0;
    cvn_nes_zapper_get(keys_file("keybinds.ini"), &mouse, &crosshair);
    m->zapper_mouse = mouse ? 1 : 0;
    m->zapper_crosshair = crosshair ? 1 : 0;
  } else if (is(m, "genesis")) {
    cvn_genesis_binds_init(keys_file("settings.ini"));
  } else if (is_gb(m)) {
    cvn_gb_binds_init(keys_file("runtime_prefs.ini"));
  } else {
    // The generic store gets no path, so its keybinds.ini is in the current folder whatever
    // keybinds_path says.
    corvane_keybinds_init(nullptr);
  }
  launcher_binds_refresh(m);
  if (is(m, "nes")) launcher_binds_refresh_camera(m);
  // All defaults go in first and the file's lines replace them, so a hotkey missing from [KeyMap]
  // shows its default. With a repeated key the last line wins.
  for (int i = 0; i < 16; i++) put(m->hotkey_key_name[i], kHotkeyDef[i]);
  config_section("KeyMap", [&](const std::string& key, const std::string& value) {
    for (int i = 0; i < 16; i++)
      if (strcasecmp(key.c_str(), kHotkeyKey[i]) == 0) put(m->hotkey_key_name[i], hotkey_shown(value).c_str());
    return true;
  });
}

void launcher_binds_refresh_camera(LauncherModel* m) {
  if (!is(m, "nes")) return;
  for (unsigned i = 0; i < 12; i++)
    put(m->camera_bind_name[i], launcher_binds_key_display_name(cvn_nes_camera_bind_get(keys_file("keybinds.ini"), i)));
}

void launcher_binds_reset_camera(LauncherModel* m) {
  if (!is(m, "nes")) return;
  cvn_nes_camera_bind_reset(keys_file("keybinds.ini"));
  launcher_binds_refresh_camera(m);
}

void launcher_binds_set_camera(LauncherModel* m, unsigned index, unsigned code) {
  if (!is(m, "nes") || index > 11) return;
  cvn_nes_camera_bind_set(keys_file("keybinds.ini"), index, code);
  put(m->camera_bind_name[index], launcher_binds_key_display_name(cvn_nes_camera_bind_get(keys_file("keybinds.ini"), index)));
}

// Takes no model, so it neither checks the profile nor updates zapper_mouse and zapper_crosshair;
// both are left to the caller.
void launcher_binds_set_zapper(int mouse, int crosshair) { cvn_nes_zapper_set(keys_file("keybinds.ini"), mouse, crosshair); }

// Only an N64 player whose source is a gamepad answers 1, because that choice decides which
// device's bindings an edit changes.
int launcher_binds_wants_pad_capture(LauncherModel* m, unsigned player) {
  return (is(m, "n64") && player >= 1 && player <= 8 && gamepad(m, static_cast<int>(player) - 1)) ? 1 : 0;
}

// The text shows what the store now holds, so a player the store has no
// keys for (PS1 players 6..8) keeps showing "(unbound)".
void launcher_binds_set_button_slot(LauncherModel* m, unsigned player, unsigned input, int slot, unsigned code) {
  if (!is(m, "psx") || player < 1 || player > 8 || input > 23) return;
  const char* path = keys_file("keybinds.ini");
  cvn_psx_binds_set_slot(path, player - 1, input, slot, static_cast<int>(code));
  // Slot 1 updates the alternative text, any other value the main one; the slot itself is not
  // range-checked here.
  put((slot == 1 ? m->key_alt_name : m->key_name)[player - 1][input],
      launcher_binds_key_display_name(cvn_psx_binds_get_slot(path, player - 1, input, slot)));
}

// N64 and PS1 are passed on before the player check because they accept players 1 to 8; the
// branches below stop at 2, and Game Boy at 1.
void launcher_binds_set_button(LauncherModel* m, unsigned player, unsigned input, unsigned code) {
  if (is(m, "n64")) return launcher_binds_set_field(m, player, input, 0, kN64Key, static_cast<int>(code));
  if (is(m, "psx")) return launcher_binds_set_button_slot(m, player, input, 0, code);
  if (player < 1 || player > 2) return;
  const int index = static_cast<int>(player) - 1;
  if (is(m, "nes")) {
    if (input > 7) return;
    cvn_nes_binds_set(keys_file("keybinds.ini"), player - 1, input, code);
    key_text(m, index, input, cvn_nes_binds_get(keys_file("keybinds.ini"), player - 1, input));
  } else if (is(m, "genesis")) {
    if (input > 11) return;
    cvn_genesis_binds_set_key(keys_file("settings.ini"), player - 1, input, code);
    key_text(m, index, input, cvn_genesis_binds_get_key(keys_file("settings.ini"), player - 1, input));
  } else if (is_gb(m)) {
    if (player != 1 || input > 7) return;
    cvn_gb_binds_set(keys_file("runtime_prefs.ini"), input, code);
    key_text(m, 0, input, cvn_gb_binds_get(keys_file("runtime_prefs.ini"), input));
  } else {
    const int button = generic_button(m, input);
    if (button < 0) return;
    // The generic setter changes memory only, so the save has to follow at once for the binding to
    // last.
    corvane_keybinds_set_button(static_cast<int>(player), button, code);
    corvane_keybinds_save();
    key_text(m, index, input, corvane_keybinds_get_button(static_cast<int>(player), button));
  }
}

void launcher_binds_set_field(LauncherModel* m, unsigned player, unsigned input, int slot, int kind, int code) {
  if (!is(m, "n64") || player < 1 || player > 8 || input >= kN64Inputs || slot < 0 || slot > 1) return;
  cvn_n64_binds_set(keys_file("input.cfg"), gamepad(m, static_cast<int>(player) - 1) ? 1 : 0, input,
                    static_cast<unsigned>(slot), kind, code);
  // The changed bindings belong to a device that several players may share, so every player's
  // texts are rebuilt, not just this one's.
  launcher_binds_refresh(m);
}

void launcher_binds_set_pad_button(LauncherModel* m, unsigned player, unsigned input, int kind, int code, int sign) {
  if (player < 1 || player > 8) return;
  const int index = static_cast<int>(player) - 1;
  if (is(m, "psx")) {
    const char* guid = m->settings.pad_guid[index];
    // Without a GUID there is no controller to file the binding under, so the input is dropped.
    if (input > 23 || !guid[0]) return;
    cvn_psx_pad_binds_set(psx_input_ini_path(), guid, input, kind, code, sign);
    cvn_psx_pad_binds_remember(psx_input_ini_path(), guid, m->pad_name[index], -1);
    cvn_psx_pad_binds_label(psx_input_ini_path(), guid, input, m->pad_input_name[index][input], 32);
  } else if (is(m, "snes")) {
    // Indexed by SDL's controller button number: code 9, the left shoulder, gives "Lb".
    static const char* const kButtonTokens[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",
                                                  "L3", "R3", "Lb",     "Rb",       "DpadUp",   "DpadDown", "DpadLeft",
                                                  "DpadRight"};
    if (player > 2 || input > 11) return;
    // Of the axes only the triggers, 4 and 5, have a token, and only when the sign is not
    // negative. Any other input gives null and the old binding stays.
    const char* token = (kind == 1 && code >= 0 && code <= 14) ? kButtonTokens[code]
                        : (kind == 2 && sign >= 0 && code == 4) ? "L2"
                        : (kind == 2 && sign >= 0 && code == 5) ? "R2"
                                                                : nullptr;
    if (!token) return;
    std::string tokens[12];
    // Reads the whole map, replaces one token and writes all of it back, so the other 11 inputs
    // keep their bindings. Input 4 (a) changes position 6.
    snes_map_read(index, tokens);
    tokens[kSnesUiToGamepadConfig[input]] = token;
    snes_map_write(index, tokens);
    snes_label(m->pad_input_name[index][input], token);
  } else if (is(m, "genesis")) {
    if (player > 2 || input > 11) return;
    cvn_genesis_binds_set_pad(keys_file("settings.ini"), player - 1, input, kind, code, sign);
    genesis_pad_text(m, index, input);
  }
}

// Restores the defaults in the store first and reloads the texts last, so the model shows the
// result of the reset.
void launcher_binds_reset_player(LauncherModel* m, unsigned player) {
  if (!m || player < 1 || player > 8) return;
  const int index = static_cast<int>(player) - 1;
  if (is(m, "n64")) {
    // Resets the device's bindings for all players who use it, which is why the full refresh
    // follows instead of a reload of one player.
    cvn_n64_binds_reset_device(keys_file("input.cfg"), gamepad(m, index) ? 1 : 0);
    return launcher_binds_refresh(m);
  }
  if (is(m, "psx")) {
    // A PS1 player with a controller GUID has only that controller's bindings reset; the keyboard
    // is reset only when there is none.
    if (m->settings.pad_guid[index][0])
      cvn_psx_pad_binds_reset(psx_input_ini_path(), m->settings.pad_guid[index]);
    else
      cvn_psx_binds_reset(keys_file("keybinds.ini"), player - 1);
  } else if (player > 2) {
    return;
  } else if (is(m, "nes")) {
    cvn_nes_binds_reset(keys_file("keybinds.ini"), player - 1);
  } else if (is(m, "genesis")) {
    cvn_genesis_binds_reset(keys_file("settings.ini"), player - 1);
  } else if (is_gb(m)) {
    if (player == 1) cvn_gb_binds_reset(keys_file("runtime_prefs.ini"));
  } else {
    corvane_keybinds_reset_player(static_cast<int>(player));
    corvane_keybinds_save();
    // SNES also has a controller map in config.ini, which the generic table does not cover. The
    // defaults are already in file order, so no rearranging is needed.
    if (is(m, "snes")) {
      std::string tokens[12];
      for (int i = 0; i < 12; i++) tokens[i] = kSnesGamepadDefaultControls[i];
      snes_map_write(index, tokens);
    }
  }
  reload_player_display(m, static_cast<int>(player));
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, unsigned player) {
  if (!is(m, "psx") || player < 1 || player > 8) return;
  cvn_psx_binds_save(keys_file("keybinds.ini"));
  reload_player_display(m, static_cast<int>(player));
}

// Keycode 0 and a key without a name both leave the text empty, which stores an empty binding and
// shows "(unbound)".
void launcher_binds_set_hotkey(LauncherModel* m, unsigned index, int keycode, int mods) {
  if (!m || index > 15) return;
  std::string text;
  if (keycode != 0) {
    const char* name = kb_keycode_name(keycode);
    if (name && *name) {
      // Each mask covers the left and right key of a modifier, and the order is fixed: mods 0x41
      // with the key R gives "Ctrl+Shift+R".
      if (mods & 0xC0) text += "Ctrl+";
      if (mods & 0x300) text += "Alt+";
      if (mods & 0x3) text += "Shift+";
      text = (text + name).substr(0, 63);
    }
  }
  // The file gets the written form from bind_item_text, the model the plain text; hotkey_shown
  // turns the one into the other on loading. The text is limited to 63 characters in the file but
  // 31 in the model.
  launcher_ini_kv_write(config_file(), "KeyMap", kHotkeyKey[index], bind_item_text(text).c_str());
  put(m->hotkey_key_name[index], text.empty() ? "(unbound)" : text.c_str());
}
