#pragma once
// The sources of one input.ini mapping line, shared by the launcher's
// gamepad store and the running game's pads: a comma-separated list of SDL
// game-controller names ("a", "dpup", "lefttrigger", "leftx-", and a few
// common aliases such as "lb" or "view").
#include <cstdint>
#include <string>
#include <vector>

struct MapSource {
  int32_t kind;  // 1 button, 2 axis positive, 3 axis negative
  int32_t code;  // SDL button or axis number
  bool operator==(const MapSource& o) const { return kind == o.kind && code == o.code; }
};

// Every source of the list the names stand for, in order; "none",
// "disabled", empty and unknown entries give nothing.
std::vector<MapSource> parse_source_list(const std::string& text);

// The first entry of the list that is not empty, trimmed; empty when none.
std::string pad_source_first(const std::string& text);
