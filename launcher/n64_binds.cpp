/*
 * Keeps the keyboard and controller bindings in one table in memory, backed by a text file. The
 * table starts from the defaults and the file's lines are laid over them, either by
 * cvn_n64_binds_init or on the first get, set or reset. A set or reset changes the table and then
 * rewrites the whole file. Labels are made from kind and value alone and do not touch the table.
 */
#include "launcher/n64_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/file_replace.h"
#include "launcher/replaceable_file.h"
#include "launcher/line_file.h"

// The position is the input number and the text is its name in the file, so the order has to match
// the rows of both default tables, and renaming an entry makes existing lines for it unreadable.
const char* const kN64InputKey[kN64Inputs] = {
    "A",     "B", "Z",    "START",  "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L",
    "R", "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};

namespace {

// What value means depends on kind: a scancode for keys, otherwise a button or axis number.
struct Slot {
  int kind, value;
};
constexpr Slot kEmpty = {kN64None, -1};

// [input][slot]
const Slot kN64DefaultsKb[kN64Inputs][2] = {
    {{kN64Key, 27}, kEmpty},  {{kN64Key, 29}, kEmpty},  {{kN64Key, 225}, {kN64Key, 44}},
    {{kN64Key, 40}, {kN64Key, 88}}, {{kN64Key, 82}, kEmpty}, {{kN64Key, 81}, kEmpty},
    {{kN64Key, 80}, kEmpty},  {{kN64Key, 79}, kEmpty},  {{kN64Key, 20}, kEmpty},
    {{kN64Key, 8}, kEmpty},   {{kN64Key, 12}, kEmpty},  {{kN64Key, 14}, kEmpty},
    {{kN64Key, 13}, kEmpty},  {{kN64Key, 15}, kEmpty},  {{kN64Key, 26}, kEmpty},
    {{kN64Key, 22}, kEmpty},  {{kN64Key, 4}, kEmpty},   {{kN64Key, 7}, kEmpty},
};
// In the terms of cvn_n64_binds_label, START's button 6 is "Start", C_UP's negative axis 3 is
// "R-Stick Up", and Z takes both triggers, positive axes 4 and 5.
const Slot kN64DefaultsPad[kN64Inputs][2] = {
    {{kN64Button, 0}, kEmpty},     {{kN64Button, 1}, kEmpty},     {{kN64AxisPos, 4}, {kN64AxisPos, 5}},
    {{kN64Button, 6}, kEmpty},     {{kN64Button, 11}, kEmpty},    {{kN64Button, 12}, kEmpty},
    {{kN64Button, 13}, kEmpty},    {{kN64Button, 14}, kEmpty},    {{kN64Button, 9}, kEmpty},
    {{kN64Button, 10}, kEmpty},    {{kN64AxisNeg, 3}, kEmpty},    {{kN64AxisPos, 3}, kEmpty},
    {{kN64AxisNeg, 2}, kEmpty},    {{kN64AxisPos, 2}, kEmpty},    {{kN64AxisNeg, 1}, kEmpty},
    {{kN64AxisPos, 1}, kEmpty},    {{kN64AxisNeg, 0}, kEmpty},    {{kN64AxisPos, 0}, kEmpty},
};

// Indexed [device][input][slot], with device 0 the keyboard and 1 the controller, slot 0 the
// primary and 1 the alternate. There is one table whatever path is passed.
Slot s_binds[2][kN64Inputs][2];
// Non-zero once the table has been filled; from then on only cvn_n64_binds_init reads the file
// again.
int s_init = 0;

const char* const kDevName[2] = {"kb", "pad"};
// Field prefixes by kind 1..7.
const char* const kKindName[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

const char* file_of(const char* path) { return (path && *path) ? path : "input.cfg"; }

void load_defaults(unsigned device) {
  std::memcpy(s_binds[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_binds[device]);
}

// "dev.input.idx=field"; false for a line that does not parse.
bool parse_line(const std::string& line) {
  // Example: "pad.C_UP.0=axis-:3" splits into device 1, input 10, slot 0, kind 4 and value 3.
  // Nothing is stored until every part has been recognised, so a bad line leaves the table as it
  // was.
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = line.substr(0, eq), field = line.substr(eq + 1);
  // The first and last dots have to differ, which guarantees three parts before the '='.
  const size_t first = name.find('.'), last = name.rfind('.');
  if (first == std::string::npos || first == last) return false;
  const std::string dev = name.substr(0, first), input = name.substr(first + 1, last - first - 1);
  const std::string idx = name.substr(last + 1);
  int d = -1, in = -1;
  for (int i = 0; i < 2; i++)
    if (dev == kDevName[i]) d = i;
  for (int i = 0; i < kN64Inputs; i++)
    if (input == kN64InputKey[i]) in = i;
  if (d < 0 || in < 0 || (idx != "0" && idx != "1")) return false;
  Slot slot = kEmpty;
  if (field != "none") {
    const size_t colon = field.find(':');
    if (colon == std::string::npos || colon + 1 >= field.size()) return false;
    const std::string prefix = field.substr(0, colon);
    // 0 stands for no match, since the search covers names 1 to 7 only; "none:5" is therefore
    // rejected.
    slot.kind = 0;
    for (int k = 1; k < 8; k++)
      if (prefix == kKindName[k]) slot.kind = k;
    if (slot.kind == 0) return false;
    slot.value = std::atoi(field.c_str() + colon + 1);
  }
  const int s = idx[0] - '0';
  s_binds[d][in][s] = slot;
  // This makes line order matter: the .1 line has to follow its .0 line, or the alternate it set
  // is wiped again. save writes them in that order.
  if (s == 0) s_binds[d][in][1] = kEmpty;  // a file naming only the primary leaves no default alternate
  return true;
}

void save(const char* path) {
  // When the file may not be replaced it is left alone, but the change stays in the table for this
  // run.
  if (!launcher_file_replaceable(path)) return;
  // The text is built from scratch, so comments added by hand and lines that did not parse are
  // gone after a save.
  std::string text =
      "# Brastelle input bindings - managed by the launcher's\n"
      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  // Ample: the longest line, "pad.STICK_RIGHT.1=joyaxis+:-2147483648" with its LF, is 39
  // characters.
  char line[96];
  for (int d = 0; d < 2; d++)
    for (int i = 0; i < kN64Inputs; i++)
      for (int s = 0; s < 2; s++) {
        const Slot& b = s_binds[d][i][s];
        if (b.kind == kN64None) continue;
        if (b.kind >= 1 && b.kind <= 7)
          std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevName[d], kN64InputKey[i], s, kKindName[b.kind], b.value);
        else
          std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevName[d], kN64InputKey[i], s);
        text += line;
      }
  KestromV4::replace_file(path, text);
}

void load_if_needed(const char* path) {
  if (!s_init) cvn_n64_binds_init(path);
}

}  // namespace

int cvn_n64_binds_init(const char* path) {
  load_defaults(0);
  load_defaults(1);
  // Set before the file is read, so a missing file still counts as loaded and the defaults stand.
  s_init = 1;
  std::vector<std::string> lines;
  // A line longer than 255 characters arrives as several pieces, each parsed as a line of its own.
  // The result 0 means the defaults alone are in use.
  if (launcher_read_pieces(file_of(path), 255, lines) != LauncherTextRead::kRead) return 0;
  for (std::string& line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // The result is ignored on purpose of tolerance: one bad line does not stop the ones after it.
    parse_line(line);
  }
  return 1;
}

void cvn_n64_binds_get(const char* path, unsigned device, unsigned input, unsigned slot, int* out_kind,
                       int* out_value) {
  load_if_needed(path);
  // The outputs are filled before the range check, so a bad index reads as an empty slot instead
  // of leaving them unset.
  if (out_kind) *out_kind = kN64None;
  if (out_value) *out_value = -1;
  if (device > 1 || slot > 1 || input >= kN64Inputs) return;
  if (out_kind) *out_kind = s_binds[device][input][slot].kind;
  if (out_value) *out_value = s_binds[device][input][slot].value;
}

void cvn_n64_binds_set(const char* path, unsigned device, unsigned input, unsigned slot, int kind, int value) {
  if (device > 1 || slot > 1 || input >= kN64Inputs) return;
  // Loading has to come before the change; otherwise the save below would write a table that lacks
  // the file's other bindings.
  load_if_needed(path);
  // Stored as given, without checking kind or value, and the input's other slot is not touched.
  s_binds[device][input][slot] = {kind, value};
  save(file_of(path));
}

void cvn_n64_binds_reset_device(const char* path, unsigned device) {
  if (device > 1) return;
  // Needed even though this device is about to be overwritten, because the save also writes the
  // other device's bindings.
  load_if_needed(path);
  load_defaults(device);
  save(file_of(path));
}

void cvn_n64_binds_label(int kind, int value, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  static const char* const kButtons[] = {"A",  "B",  "X",  "Y",  "Back", "Guide", "Start", "L3",
                                         "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  static const char* const kAxisPos[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char* const kAxisNeg[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  const bool in6 = value >= 0 && value < 6;
  switch (kind) {
    case kN64Key: {
      // The range check keeps the cast within SDL's scancodes; a value outside it, or one SDL has
      // no name for, is shown by number, such as "Key 600".
      const char* name = value > 0 && value < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(value)) : "";
      if (name && *name)
        std::snprintf(buffer, size, "%s", name);
      else
        std::snprintf(buffer, size, "Key %d", value);
      return;
    }
    case kN64Button:
      // The table has 15 names, so 0 to 14 are named and any other number becomes plain "Button".
      std::snprintf(buffer, size, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button");
      return;
    case kN64AxisPos:
      std::snprintf(buffer, size, "%s", in6 ? kAxisPos[value] : "Axis+");
      return;
    case kN64AxisNeg:
      std::snprintf(buffer, size, "%s", in6 ? kAxisNeg[value] : "Axis-");
      return;
    case kN64JoyButton:
      std::snprintf(buffer, size, "Btn %d", value);
      return;
    case kN64JoyAxisPos:
      std::snprintf(buffer, size, "Axis %d+", value);
      return;
    case kN64JoyAxisNeg:
      std::snprintf(buffer, size, "Axis %d-", value);
      return;
    default:
      // Empty slots land here together with unlisted kinds, so a usable buffer is written on every
      // path.
      std::snprintf(buffer, size, "\xE2\x80\x94");
  }
}
