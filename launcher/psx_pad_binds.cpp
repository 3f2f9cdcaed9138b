/*
 * Keeps one shared pad mapping and up to 16 controller profiles in static tables, loaded from the
 * mapping file and written back by the setters. Every public call goes through ensure_init, which
 * loads the file when the path differs from the one in s_path; setters then change a profile and
 * call write_ini, while getters read the tables. write_ini reads the file again and carries over
 * the sections that are not the store's own, so other settings in it survive. Sources are kept as
 * text lists and are not parsed into codes here.
 */
#include "launcher/psx_pad_binds.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/value_parsers.h"
#include "launcher/input_ini_lines.h"
#include "launcher/pad_source.h"
#include "launcher/psx_binds.h"
#include "launcher/line_file.h"

// The index order follows kPsxKbKeyName. The four d-pad directions must stay at 0 to 3, where
// heal_dpad_cardinal_collisions looks for them.
const char* const kPsxPadDefaults[24] = {
    "dpup",   "dpdown", "dpleft", "dpright", "y",         "b",          "a",         "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-", "lefty+", "leftx-", "leftx+", "righty-", "righty+", "rightx-", "rightx+",
};

namespace {

constexpr int kSlots = 16;

// A source list is kept whole as written (any length), so a rewrite gives the
// game the same sources it read before.
using Mapping = std::string[kPsxKbInputs];

// One controller's [mapping.<guid>] section. A slot with in_use 0 is free; an empty name leaves
// the controller out of [gamepads], and deadzone is kept within 0 to 100.
struct PsxPadProfile {
  char guid[40];
  char name[64];
  int name_custom;
  int deadzone;
  Mapping mapping;
  int in_use;
};

PsxPadProfile s_maps[kSlots];
// The [mapping] section, used to fill new profiles and as a fallback for labels. An empty string
// means unbound.
Mapping s_global;
// The path of the loaded file, where write_ini puts changes; empty forces the next ensure_init to
// load.
char s_path[1024];
int s_init = 0;
// [mapping.<guid>] sections the full table could not take: a rewrite keeps
// them as they stand, and their [gamepads] names with them. Looked up by GUID
// (files may hold thousands of them).
struct Overflow {
  std::string guid, name;
};
std::vector<Overflow> s_overflow;
std::unordered_map<std::string, size_t> s_overflow_at;

const char* const kDefaultText[] = {
    "; Kestrom input mapping. PSX buttons are active when any listed",
    "; source is pressed. Per-device overrides live in [mapping.<guid>].",
    "; [gamepads] lists previously used pads (guid = display name).",
    "",
    "[controller]",
    "enabled = true",
    "device = 0",
    "deadzone = 3277",
    "",
};

// Copies at most cap - 1 characters of text and terminates.
void copy_cut(char* out, size_t cap, const char* text) {
  const size_t n = strnlen(text, cap - 1);
  std::memmove(out, text, n);
  out[n] = 0;
}
void copy_cut(char* out, size_t cap, const std::string& text) { copy_cut(out, cap, text.c_str()); }

bool own_section(const std::string& name) {
  return name == "mapping" || name == "gamepads" || name.rfind("mapping.", 0) == 0;
}

bool is_overflow(const std::string& guid) { return s_overflow_at.count(guid) != 0; }

// Records an overflow controller once; a name given later replaces the first.
void note_overflow(const std::string& guid, const std::string* name) {
  // size() is the position the push_back below will fill; for a GUID already present emplace
  // changes nothing and returns its old position.
  const auto [at, added] = s_overflow_at.emplace(guid, s_overflow.size());
  if (added) s_overflow.push_back({guid, ""});
  if (name) s_overflow[at->second].name = *name;
}

PsxPadProfile* find_map(const char* guid) {
  if (!guid || !*guid) return nullptr;
  for (PsxPadProfile& m : s_maps)
    if (m.in_use && std::strcmp(m.guid, guid) == 0) return &m;
  return nullptr;
}

PsxPadProfile* alloc_map(const char* guid) {
  for (PsxPadProfile& m : s_maps) {
    if (m.in_use) continue;
    m = PsxPadProfile{};
    copy_cut(m.guid, sizeof m.guid, guid);
    m.deadzone = 10;
    m.in_use = 1;
    // An input unbound in the shared mapping starts with its built-in default in the new profile.
    for (int i = 0; i < kPsxKbInputs; i++) m.mapping[i] = s_global[i].empty() ? kPsxPadDefaults[i] : s_global[i];
    return &m;
  }
  return nullptr;
}

// Null for a null or empty GUID and when a new controller finds all 16 slots taken; the setters
// then return without writing.
PsxPadProfile* find_or_create(const char* guid) {
  if (!guid || !*guid) return nullptr;
  PsxPadProfile* m = find_map(guid);
  return m ? m : alloc_map(guid);
}

// A source list where every entry is "none", "disabled" or empty is unbound.
bool unbound_list(const std::string& value) {
  size_t at = 0;
  while (at <= value.size()) {
    size_t comma = value.find(',', at);
    if (comma == std::string::npos) comma = value.size();
    const std::string one = KestromV4::trim_space(value.substr(at, comma - at));
    if (!one.empty() && one != "none" && one != "disabled") return false;
    at = comma + 1;
  }
  return true;
}

// key as the reader gives it, lowered.
void parse_mapping_line(Mapping& mapping, const std::string& key, const std::string& value) {
  for (int i = 0; i < kPsxKbInputs; i++) {
    if (key != kPsxKbKeyName[i]) continue;
    const std::string v = KestromV4::lower_ascii(KestromV4::trim_space(value));
    mapping[i] = unbound_list(v) ? "" : v;
    return;
  }
}

// Resets a d-pad direction that holds another direction's default while that direction holds it
// too. With up and down both "dpdown", up returns to "dpup"; a swap, up "dpdown" and down "dpup",
// is left alone because neither source is doubled.
bool heal_dpad_cardinal_collisions(Mapping& mapping) {
  bool changed = false;
  for (int i = 0; i < 4; i++) {
    const std::string& v = mapping[i];
    if (v.empty() || v == kPsxPadDefaults[i]) continue;
    for (int j = 0; j < 4; j++) {
      if (j == i || v != kPsxPadDefaults[j] || mapping[j] != v) continue;
      mapping[i] = kPsxPadDefaults[i];
      changed = true;
      // v refers to mapping[i], which has just changed, so the search must stop here.
      break;
    }
  }
  return changed;
}

// Loads the file; tells whether a key line names a stick-direction input.
bool load_ini(const std::string& text) {
  for (int i = 0; i < kPsxKbInputs; i++) s_global[i] = kPsxPadDefaults[i];
  for (PsxPadProfile& m : s_maps) m = PsxPadProfile{};
  s_overflow.clear();
  s_overflow_at.clear();
  bool sticks = false;
  // Set by a [mapping.<guid>] header and used by the key lines after it; null under other sections
  // and for a controller without a slot.
  PsxPadProfile* profile = nullptr;
  input_ini_read(text, [&](const InputIniLine& line) {
    const std::string& section = line.section;
    if (line.header) {
      profile = nullptr;
      if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
        // "mapping." is 8 characters long; 39 more are the most that fit guid with its terminator.
        const std::string guid = section.substr(8, 39);
        profile = find_map(guid.c_str());
        if (!profile) profile = alloc_map(guid.c_str());
        if (!profile) note_overflow(guid, nullptr);
      }
      return;
    }
    if (line.key.rfind("ls_", 0) == 0 || line.key.rfind("rs_", 0) == 0) sticks = true;
    if (section == "mapping") {
      parse_mapping_line(s_global, line.key, line.value);
    } else if (section.rfind("mapping.", 0) == 0 && profile) {
      if (line.key == "deadzone") {
        profile->deadzone = std::min(100, std::max(0, std::atoi(line.value.c_str())));
      } else if (line.key == "name_custom") {
        profile->name_custom = std::atoi(line.value.c_str()) != 0;
      } else if (line.key == "name") {
        // Taken only while the name is empty, whereas a [gamepads] line overwrites it, so
        // [gamepads] wins in either order.
        if (!profile->name[0]) copy_cut(profile->name, sizeof profile->name, line.raw_value);
      } else {
        parse_mapping_line(profile->mapping, line.key, line.value);
      }
    } else if (section == "gamepads") {
      // Display names may hold "#" or ";": the whole value is the name.
      const std::string guid = line.key.substr(0, 39);
      PsxPadProfile* m = nullptr;
      for (PsxPadProfile& slot : s_maps)
        if (slot.in_use && guid == slot.guid) m = &slot;
      // A controller listed by name alone gets a profile too, filled from the shared mapping read
      // so far.
      if (!m) m = alloc_map(guid.c_str());
      if (m) {
        copy_cut(m->name, sizeof m->name, line.raw_value);
      } else {
        note_overflow(guid, &line.raw_value);
      }
    }
  });
  return sticks;
}

void append_mapping(std::string& out, const Mapping& mapping) {
  char key[16];
  for (int i = 0; i < kPsxKbInputs; i++) {
    std::snprintf(key, sizeof key, "%-9s = ", kPsxKbKeyName[i]);
    out += key;
    // Written as "none" so that the line is read back as unbound; without a line the input would
    // keep the default filled in before reading.
    out += mapping[i].empty() ? "none" : mapping[i];
    out += '\n';
  }
}

// The lines of the current file that are not the store's own sections; the
// [mapping.<guid>] sections of controllers the table could not take stay.
std::string surviving_lines(const std::string& text) {
  std::string out;
  bool dropping = false;
  for (const std::string& line : launcher_split_lines(text, true)) {
    if (line.empty()) continue;
    std::string name;
    // An overflow section is kept because no slot holds its contents, and dropping it would lose
    // them.
    if (input_ini_header(line, &name))
      dropping = own_section(name) && !(name.rfind("mapping.", 0) == 0 && is_overflow(name.substr(8, 39)));
    if (!dropping) out += line + "\n";
  }
  return out;
}

// Rewrites the file through a temporary file and a rename. A file that
// exists but cannot be read is left alone; the change stays in memory.
void write_ini(const char* path) {
  std::string old;
  if (!launcher_read_for_rewrite(path, old)) return;
  std::string text = surviving_lines(old);
  // Nothing of the old file was kept, as with a new file, so the introductory lines and the
  // [controller] section are put in.
  if (text.empty())
    for (const char* line : kDefaultText) text += std::string(line) + "\n";
  std::string gamepads;
  for (const PsxPadProfile& m : s_maps)
    if (m.in_use && m.name[0]) gamepads += std::string(m.guid) + " = " + m.name + "\n";
  for (const Overflow& o : s_overflow)
    if (!o.name.empty()) gamepads += o.guid + " = " + o.name + "\n";
  if (!gamepads.empty()) text += "[gamepads]\n" + gamepads + "\n";
  text += "[mapping]\n";
  append_mapping(text, s_global);
  text += "\n";
  char line[96];
  for (const PsxPadProfile& m : s_maps) {
    if (!m.in_use) continue;
    text += "[mapping." + std::string(m.guid) + "]\n";
    std::snprintf(line, sizeof line, "%-9s = %d\n%-9s = %d\n", "deadzone", std::min(100, std::max(0, m.deadzone)),
                  "name_custom", m.name_custom ? 1 : 0);
    text += line;
    append_mapping(text, m.mapping);
    text += "\n";
  }
  launcher_replace_file(path, text);
}

void ensure_init(const char* path_in) {
  const char* path = path_in ? path_in : "input.ini";
  // A given path that is already loaded is not read again, so mapping edits made to the file
  // meanwhile are not seen. A null path reloads "input.ini" on each call.
  if (path_in && s_init && s_path[0] && std::strcmp(s_path, path) == 0) return;
  copy_cut(s_path, sizeof s_path, path);
  std::string text;
  const LauncherTextRead read = launcher_read_whole(s_path, text);
  const bool sticks = load_ini(text);
  bool healed = heal_dpad_cardinal_collisions(s_global);
  for (PsxPadProfile& m : s_maps)
    if (m.in_use && heal_dpad_cardinal_collisions(m.mapping)) healed = true;
  // Besides a missing file and a healed mapping, a file without any ls_ or rs_ key is rewritten,
  // which completes it with all 24 inputs.
  if (read == LauncherTextRead::kMissing || healed || (read == LauncherTextRead::kRead && !sticks))
    write_ini(s_path);
  s_init = 1;
}

void copy_out(char* out, int cap, const char* text) {
  if (out && cap > 0) copy_cut(out, static_cast<size_t>(cap), text);
}

}  // namespace

void cvn_psx_pad_binds_init(const char* path) {
  // Clearing both makes ensure_init read the file even when the path is the same.
  s_init = 0;
  s_path[0] = 0;
  ensure_init(path);
}

void cvn_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {
  ensure_init(path);
  PsxPadProfile* m = find_or_create(guid);
  if (!m) return;
  // The generic name "Gamepad" is not stored, and a name marked as custom is replaced only if it
  // is empty.
  if (name && *name && std::strcmp(name, "Gamepad") != 0 && (!m->name_custom || !m->name[0]))
    copy_cut(m->name, sizeof m->name, name);
  // A negative deadzone keeps the stored one, whereas cvn_psx_pad_binds_save_profile turns it into
  // 10.
  if (deadzone >= 0) m->deadzone = std::min(deadzone, 100);
  write_ini(s_path);
}

void cvn_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom,
                                    int deadzone) {
  ensure_init(path);
  PsxPadProfile* m = find_or_create(guid);
  if (!m) return;
  if (name && *name) copy_cut(m->name, sizeof m->name, name);
  m->name_custom = custom != 0;
  m->deadzone = deadzone < 0 ? 10 : std::min(deadzone, 100);
  write_ini(s_path);
}

void cvn_psx_pad_binds_rename(const char* path, const char* guid, const char* name) {
  ensure_init(path);
  if (!name || !*name) return;
  PsxPadProfile* m = find_or_create(guid);
  if (!m) return;
  copy_cut(m->name, sizeof m->name, name);
  m->name_custom = 1;
  write_ini(s_path);
}

void cvn_psx_pad_binds_delete(const char* path, const char* guid) {
  ensure_init(path);
  PsxPadProfile* m = find_map(guid);
  if (!m) return;
  *m = PsxPadProfile{};
  // With the slot free, the rewrite leaves out both the section and the [gamepads] line of this
  // controller.
  write_ini(s_path);
}

void cvn_psx_pad_binds_set(const char* path, const char* guid, unsigned input, int kind, int code, int sign) {
  ensure_init(path);
  if (input >= kPsxKbInputs) return;
  PsxPadProfile* m = find_or_create(guid);
  if (!m) return;
  // Stays empty, and so unbinds the input, for a kind other than 1 (button) or 2 (axis). The new
  // source replaces the whole list the input had.
  std::string source;
  if (kind == 1) {
    const char* b = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code));
    source = b ? b : "";
  } else if (kind == 2) {
    const char* a = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code));
    // Axis 0 with sign -1 becomes "leftx-", the form parse_source_list reads; a sign of 0 counts
    // as positive.
    source = std::string(a ? a : "axis") + (sign < 0 ? "-" : "+");
  }
  m->mapping[input] = source;
  write_ini(s_path);
}

void cvn_psx_pad_binds_reset(const char* path, const char* guid) {
  ensure_init(path);
  PsxPadProfile* m = find_or_create(guid);
  if (!m) return;
  // Takes the built-in defaults, not the shared [mapping]; name and deadzone stay.
  for (int i = 0; i < kPsxKbInputs; i++) m->mapping[i] = kPsxPadDefaults[i];
  write_ini(s_path);
}

void cvn_psx_pad_binds_label(const char* path, const char* guid, unsigned input, char* out, int cap) {
  ensure_init(path);
  if (!out || cap < 1) return;
  if (input >= kPsxKbInputs) return copy_out(out, cap, "(unbound)");
  const PsxPadProfile* m = find_map(guid);
  const std::string& source = (m && !m->mapping[input].empty()) ? m->mapping[input]
                              : !s_global[input].empty()           ? s_global[input]
                                                                   : std::string(kPsxPadDefaults[input]);
  copy_out(out, cap, pad_source_first(source).c_str());
}

int cvn_psx_pad_binds_known_count(const char* path) {
  ensure_init(path);
  int n = 0;
  for (const PsxPadProfile& m : s_maps) n += m.in_use ? 1 : 0;
  return n;
}

int cvn_psx_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_cap, char* name_out,
                               int name_cap) {
  ensure_init(path);
  if (index < 0) return 0;
  for (const PsxPadProfile& m : s_maps) {
    // Free slots do not use up the index: with slots 0 and 2 in use, index 1 gives slot 2.
    // Positions therefore shift when a controller is deleted.
    if (!m.in_use || index-- > 0) continue;
    copy_out(guid_out, guid_cap, m.guid);
    if (m.name[0] && std::strcmp(m.name, "Gamepad") != 0) {
      copy_out(name_out, name_cap, m.name);
    } else {
      const size_t len = std::strlen(m.guid);
      // Tells unnamed controllers apart by the last 8 characters of the GUID, after a UTF-8
      // ellipsis; a shorter GUID gives plain "Controller".
      const std::string fallback =
          len < 8 ? std::string("Controller") : "Controller \xE2\x80\xA6" + std::string(m.guid + len - 8);
      copy_out(name_out, name_cap, fallback.c_str());
    }
    return 1;
  }
  return 0;
}

void cvn_psx_pad_binds_name(const char* path, const char* guid, char* out, int cap) {
  ensure_init(path);
  if (!out || cap < 1) return;
  out[0] = 0;
  if (const PsxPadProfile* m = find_map(guid)) copy_out(out, cap, m->name);
}

int cvn_psx_pad_binds_name_is_custom(const char* path, const char* guid) {
  ensure_init(path);
  const PsxPadProfile* m = find_map(guid);
  return m ? m->name_custom : 0;
}

int cvn_psx_pad_binds_deadzone(const char* path, const char* guid) {
  ensure_init(path);
  const PsxPadProfile* m = find_map(guid);
  return m ? std::min(100, std::max(0, m->deadzone)) : 10;
}
