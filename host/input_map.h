#pragma once
// The controller mapping file input.ini: which SDL game-controller inputs
// press each of the 24 inputs of an emulated pad, with one default map and
// per-device maps keyed by the controller's GUID.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/pad_source.h"


struct PsxButtonMap {
  uint16_t mask;          // pad bit the row presses (0 for stick directions)
  const char* name;       // key in input.ini
  std::vector<MapSource> sources;
  uint16_t digital_mask;  // further bit pressed while the pad is digital
};

inline constexpr int kPadRows = 24;
using ControllerRows = std::vector<PsxButtonMap>;

extern ControllerRows controller_map;
extern std::unordered_map<std::string, ControllerRows> controller_maps_by_guid;
// The dead zone (0..32767) of each device section that gives one: its
// "deadzone" in percent, 0..100, as the launcher writes it.
extern std::unordered_map<std::string, int32_t> controller_deadzones_by_guid;

// The default text written when input.ini does not exist.
extern const char* const kDefaultInputIni;

// Reads input.ini from the executable's folder (creating it with the default
// text when missing), then initialises the keyboard bindings.
void load_input_config(const char* argv0);
// The same with both files' paths given.
void load_input_config_from(const std::filesystem::path& path, const std::filesystem::path& keybinds_path);
void apply_sources_to_map(const std::string& row_key, const std::string& text);

struct PlayerInput;
// The player's device rows when its GUID names a device section, else the default rows.
const ControllerRows& controller_map_for(const PlayerInput& player);
// The player's dead zone: that of its device's section when the file gives
// one, else the player's own; 0 or less in either means controller_deadzone.
int32_t controller_deadzone_for(const PlayerInput& player);
// The rows for a device GUID text (the default rows when it has none).
const ControllerRows& controller_map_for_guid(const std::string& guid);
