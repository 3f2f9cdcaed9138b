/*
 * Static arrays hold the current bindings: getters read them, and setters change them and then
 * write the affected entries to the file as key names. Apart from the Zapper setter, the accessors
 * load on first use through s_nes_binds_init, so the path of the first load decides what is in
 * memory, and a later call with another path still sees the same arrays. Loading lays down the
 * defaults first and the file's lines over them, which is why an absent line keeps its default.
 */
#include "launcher/nes_binds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/file_replace.h"
#include "config/value_parsers.h"
#include "launcher/ini_kv_write.h"
#include "launcher/psx_kb_format.h"
#include "launcher/replaceable_file.h"
#include "launcher/line_file.h"

// The index order is shared with s_nes_binds and kNesDefaults. The names are lower case because
// load lowers a key before it looks here.
const char* const kNesKbKeyName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const char* const kNesCameraKeyName[12] = {"look_up", "look_down",      "look_left",     "look_right",
                                           "roll_left", "roll_right",   "zoom_in",       "zoom_out",
                                           "sprite_smaller", "sprite_larger", "reset",   "toggle"};

namespace {

const uint32_t kNesDefaults[2][8] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
const uint32_t kNesCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

uint32_t s_nes_binds[2][8];
uint32_t s_nes_camera_binds[12];
// Marks the camera keys that a file line named, whatever its value: "reset = None" counts as seen,
// so init does not put the default back over an unbound key.
bool s_nes_camera_seen[12];
bool s_nes_zapper_mouse = true;
bool s_nes_zapper_crosshair = true;
int s_nes_binds_init = 0;

// The file gets names, not numbers. Code 0 goes out as "None", which load reads back as 0.
void write_key(const char* path, const char* section, const char* name, uint32_t code) {
  launcher_ini_kv_write(path, section, name, kb_scancode_name(code));
}

// Players count from 0 in memory and from 1 in the file, so player 0 goes to [player1].
void write_player(const char* path, unsigned player, unsigned input) {
  char section[16];
  std::snprintf(section, sizeof section, "player%u", player + 1);
  write_key(path, section, kNesKbKeyName[input], s_nes_binds[player][input]);
}

int find(const char* const* names, int count, const std::string& name) {
  for (int i = 0; i < count; i++)
    if (name == names[i]) return i;
  return -1;
}

// Applies the lines in order over what the arrays hold, so of two lines for one key the later
// wins. Keys before the first header or under an unknown one are skipped.
void load(const std::vector<std::string>& pieces) {
  enum { kNone, kPlayer1, kPlayer2, kZapper, kCamera } section = kNone;
  for (const std::string& piece : pieces) {
    const std::string line = KestromV4::trim_space(piece);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[player1]" the bracket is at 8, so 7 characters from position 1 give "player1";
      // without a closing bracket the rest of the line is the name. Case counts here, unlike in
      // key names.
      const std::string name = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
      section = name == "player1" ? kPlayer1 : name == "player2" ? kPlayer2 : name == "zapper" ? kZapper
                : name == "camera"  ? kCamera
                                    : kNone;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = KestromV4::lower_ascii(KestromV4::trim_space(line.substr(0, eq)));
    const std::string value = KestromV4::trim_space(line.substr(eq + 1));
    if (section == kPlayer1 || section == kPlayer2) {
      const int i = find(kNesKbKeyName, 8, name);
      // A name that stands for no key gives 0, so a misspelt value unbinds the input and does not
      // keep its default.
      if (i >= 0) s_nes_binds[section == kPlayer1 ? 0 : 1][i] = kb_scancode_from_name(value.c_str());
    } else if (section == kCamera) {
      const int i = find(kNesCameraKeyName, 12, name);
      if (i >= 0) {
        s_nes_camera_binds[i] = kb_scancode_from_name(value.c_str());
        s_nes_camera_seen[i] = true;
      }
    } else if (section == kZapper) {
      const std::string v = KestromV4::lower_ascii(value.substr(0, 15));
      // Any other text, an empty value included, turns the flag off.
      const bool on = v == "true" || v == "1" || v == "yes";
      if (name == "mouse") s_nes_zapper_mouse = on;
      if (name == "crosshair") s_nes_zapper_crosshair = on;
    }
  }
}

// The text of a new file: the players, the Zapper, the camera keys and the
// runtime's gamepad sections.
std::string created_text() {
  std::string t =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  static const int kOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};  // a, b, select, start, up, down, left, right
  for (int p = 0; p < 2; p++) {
    t += "[player" + std::to_string(p + 1) + "]\n";
    for (int i : kOrder) t += std::string(kNesKbKeyName[i]) + " = " + kb_scancode_name(s_nes_binds[p][i]) + "\n";
    t += "\n";
  }
  t += "[zapper]\n"
       "# Mouse as the Zapper light gun (default on for Zapper games):\n"
       "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  t += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
  t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  t += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
  t += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int i = 0; i < 12; i++)
    t += std::string(kNesCameraKeyName[i]) + " = " + kb_scancode_name(s_nes_camera_binds[i]) + "\n";
  t += "\n"
       "# Gamepad bindings (SDL game-controller button names).\n"
       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
       "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
       "\n";
  // Both sections are fixed text that this store does not read back: load files their headers
  // under kNone.
  for (int n = 1; n <= 2; n++)
    t += "[gamepad" + std::to_string(n) +
         "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
         "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  return t;
}

void load_if_needed(const char* path) {
  if (!s_nes_binds_init) cvn_nes_binds_init(path);
}

}  // namespace

// Also serves as a reload, since everything in memory returns to the defaults before the file is
// read. The flag is set even when reading failed, so the defaults then stay in use.
void cvn_nes_binds_init(const char* path) {
  s_nes_zapper_mouse = s_nes_zapper_crosshair = true;
  std::memcpy(s_nes_binds, kNesDefaults, sizeof s_nes_binds);
  std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
  std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
  std::vector<std::string> pieces;
  const LauncherTextRead read = launcher_read_pieces(path, 255, pieces);
  if (read == LauncherTextRead::kRead) {
    load(pieces);
    // The keys missing from the file already hold their defaults here, and only those are written;
    // a file with no [camera] section gains twelve entries.
    for (int i = 0; i < 12; i++)
      if (!s_nes_camera_seen[i]) write_key(path, "camera", kNesCameraKeyName[i], s_nes_camera_binds[i]);
  } else if (read == LauncherTextRead::kMissing && path && *path && launcher_file_replaceable(path)) {
    // Reached only when the file is missing, not when reading it failed, so an unreadable file is
    // not overwritten with defaults.
    KestromV4::replace_file(path, created_text());
  }
  s_nes_binds_init = 1;
}

uint32_t cvn_nes_binds_get(const char* path, unsigned player, unsigned input) {
  load_if_needed(path);
  // 0 also means unbound, so a caller cannot tell a bad index from an empty binding.
  return (player > 1 || input > 7) ? 0 : s_nes_binds[player][input];
}

void cvn_nes_binds_set(const char* path, unsigned player, unsigned input, uint32_t scancode) {
  if (player > 1 || input > 7) return;
  // Loading has to come before the assignment: a first load afterwards would replace the new code
  // with the file's.
  load_if_needed(path);
  s_nes_binds[player][input] = scancode;
  write_player(path, player, input);
}

void cvn_nes_binds_reset(const char* path, unsigned player) {
  if (player > 1) return;
  load_if_needed(path);
  std::memcpy(s_nes_binds[player], kNesDefaults[player], sizeof s_nes_binds[player]);
  for (unsigned i = 0; i < 8; i++) write_player(path, player, i);
}

void cvn_nes_zapper_get(const char* path, int* out_mouse, int* out_crosshair) {
  load_if_needed(path);
  if (out_mouse) *out_mouse = s_nes_zapper_mouse ? 1 : 0;
  if (out_crosshair) *out_crosshair = s_nes_zapper_crosshair ? 1 : 0;
}

// Does not load the store first: the flags are written as given.
void cvn_nes_zapper_set(const char* path, int mouse, int crosshair) {
  s_nes_zapper_mouse = mouse != 0;
  s_nes_zapper_crosshair = crosshair != 0;
  // Both values are written because a first load after this call sets the flags to true and then
  // takes what the file says.
  launcher_ini_kv_write(path, "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
  launcher_ini_kv_write(path, "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

uint32_t cvn_nes_camera_bind_get(const char* path, unsigned index) {
  load_if_needed(path);
  return index > 11 ? 0 : s_nes_camera_binds[index];
}

void cvn_nes_camera_bind_set(const char* path, unsigned index, uint32_t scancode) {
  if (index > 11) return;
  load_if_needed(path);
  s_nes_camera_binds[index] = scancode;
  write_key(path, "camera", kNesCameraKeyName[index], scancode);
}

void cvn_nes_camera_bind_reset(const char* path) {
  load_if_needed(path);
  std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
  for (int i = 0; i < 12; i++) write_key(path, "camera", kNesCameraKeyName[i], s_nes_camera_binds[i]);
}
