#include "host/input_map.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/file_replace.h"
#include "config/text_file.h"
#include "config/value_parsers.h"
#include "host/frontend_config.h"
#include "host/keybinds.h"
#include "host/pad_sampling.h"
#include "host/runtime_paths.h"
#include "launcher/input_ini_lines.h"

namespace fs = std::filesystem;

namespace {

struct RowDef {
  const char* key;
  uint16_t mask;
  uint16_t digital_mask;
  const char* source;
};

const RowDef kRows[kPadRows] = {
    {"up", 0x0010, 0, "dpup"},           {"down", 0x0040, 0, "dpdown"},        {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},     {"cross", 0x4000, 0, "a"},            {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},          {"triangle", 0x1000, 0, "y"},         {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},  {"l2", 0x0100, 0, "lefttrigger"},     {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},      {"r3", 0x0004, 0, "rightstick"},      {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},       {"ls_up", 0, 0x0010, "lefty-"},       {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},    {"ls_right", 0, 0x0020, "leftx+"},    {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},        {"rs_left", 0, 0, "rightx-"},         {"rs_right", 0, 0, "rightx+"},
};

ControllerRows empty_rows() {
  ControllerRows rows;
  for (const RowDef& d : kRows) rows.push_back({d.mask, d.key, {}, d.digital_mask});
  return rows;
}

int row_index(const std::string& key) {
  for (int i = 0; i < kPadRows; ++i)
    if (key == kRows[i].key) return i;
  return -1;
}

void reset_default_rows() {
  controller_map = empty_rows();
  for (const RowDef& d : kRows) apply_sources_to_map(d.key, d.source);
}

// "enabled" words; any other text leaves the flag as it was.
void read_enabled(const std::string& value, bool* enabled) {
  const std::string v = KestromV4::lower_ascii(value);
  if (v == "1" || v == "true" || v == "yes" || v == "on") *enabled = true;
  if (v == "0" || v == "false" || v == "no" || v == "off") *enabled = false;
}

}  // namespace

ControllerRows controller_map = empty_rows();
std::unordered_map<std::string, ControllerRows> controller_maps_by_guid;
std::unordered_map<std::string, int32_t> controller_deadzones_by_guid;

const char* const kDefaultInputIni =
    "; Kestrom input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

void apply_sources_to_map(const std::string& row_key, const std::string& text) {
  const int row = row_index(row_key);
  if (row >= 0) controller_map[row].sources = parse_source_list(text);
}

void load_input_config(const char* argv0) {
  const fs::path dir = exe_dir_from_argv(argv0);
  load_input_config_from(dir / "input.ini", dir / "keybinds.ini");
}

void load_input_config_from(const fs::path& path, const fs::path& keybinds_path) {
  reset_default_rows();
  controller_maps_by_guid.clear();
  controller_deadzones_by_guid.clear();
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    KestromV4::replace_file(path, kDefaultInputIni);  // whole or not at all; a failure is not reported
    psx_keybinds_init_path(keybinds_path.string().c_str());
    return;
  }
  std::string text, reason;
  if (!KestromV4::read_text_file(path, text, reason)) {
    psx_keybinds_init_path(keybinds_path.string().c_str());
    return;
  }
  ControllerRows* device = nullptr;
  std::string device_guid;
  bool enabled = true;
  input_ini_read(text, [&](const InputIniLine& line) {
    if (line.header) {
      device = nullptr;
      if (line.section.compare(0, 8, "mapping.") == 0 && line.section.size() > 8) {
        auto it = controller_maps_by_guid.find(line.section.substr(8));
        if (it == controller_maps_by_guid.end())
          it = controller_maps_by_guid.emplace(line.section.substr(8), controller_map).first;
        device = &it->second;
        device_guid = it->first;
      }
      return;
    }
    if (line.section == "controller") {
      if (line.key == "enabled") read_enabled(line.value, &enabled);
      if (line.key == "deadzone") {
        const long dz = std::atol(line.value.c_str());
        controller_deadzone = static_cast<int>(dz < 0 ? 0 : (dz > 32767 ? 32767 : dz));
      }
    } else if (line.section == "mapping") {
      apply_sources_to_map(line.key, line.value);
    } else if (device && line.key == "deadzone") {
      const long pct = std::atol(line.value.c_str());
      controller_deadzones_by_guid[device_guid] = static_cast<int32_t>((pct < 0 ? 0 : pct > 100 ? 100 : pct) * 32767 / 100);
    } else if (device) {
      const int row = row_index(line.key);
      if (row >= 0) (*device)[row].sources = parse_source_list(line.value);
    }
  });
  if (!enabled) {
    for (auto& row : controller_map) row.sources.clear();
    for (auto& entry : controller_maps_by_guid)
      for (auto& row : entry.second) row.sources.clear();
  }
  psx_keybinds_init_path(keybinds_path.string().c_str());
}

const ControllerRows& controller_map_for_guid(const std::string& guid) {
  if (!guid.empty()) {
    const auto it = controller_maps_by_guid.find(guid);
    if (it != controller_maps_by_guid.end()) return it->second;
  }
  return controller_map;
}

int32_t controller_deadzone_for(const PlayerInput& player) {
  int32_t dz = player.deadzone;
  if (player.device_guid[0]) {
    const auto it = controller_deadzones_by_guid.find(player.device_guid);
    if (it != controller_deadzones_by_guid.end()) dz = it->second;
  }
  return dz > 0 ? dz : controller_deadzone;
}

const ControllerRows& controller_map_for(const PlayerInput& player) { return controller_map_for_guid(player.device_guid); }
