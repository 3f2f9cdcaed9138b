/*
 * Turns a comma-separated source list into button and half-axis codes. Each entry is trimmed,
 * lowered and matched first against a table of aliases, then against SDL's own button and axis
 * names, and gives at most one source. Duplicates are kept: "lb,l1" yields button 9 twice.
 * pad_source_first works on the raw text and recognises no names.
 */
#include "launcher/pad_source.h"

#include <SDL.h>

#include <cctype>

#include "config/value_parsers.h"

namespace {

void append_source(std::vector<MapSource>& out, std::string item) {
  item = KestromV4::lower_ascii(KestromV4::trim_space(item));
  if (item.empty() || item == "none" || item == "disabled") return;
  int dir = 0;
  // A trailing sign picks the half of an axis and is cut off before the lookup: "leftx-" becomes
  // "leftx" with dir -1. It counts only after a letter, digit or underscore, so a lone "+" stays
  // as it is.
  if (item.size() >= 2 && (item.back() == '+' || item.back() == '-')) {
    const unsigned char before = static_cast<unsigned char>(item[item.size() - 2]);
    if (std::isalnum(before) || before == '_') {
      dir = item.back() == '+' ? 1 : -1;
      item.pop_back();
    }
  }
  struct Named {
    const char* name;
    int32_t kind;  // 1 button, 4 axis following the sign (+ by default), 5 axis needing a sign, 2/3 fixed
    int32_t code;
  };
  static const Named kNames[] = {
      {"a", 1, 0},           {"b", 1, 1},           {"x", 1, 2},         {"y", 1, 3},
      {"back", 1, 4},        {"view", 1, 4},        {"select", 1, 4},    {"guide", 1, 5},
      {"start", 1, 6},       {"menu", 1, 6},        {"leftstick", 1, 7}, {"rightstick", 1, 8},
      {"leftshoulder", 1, 9}, {"lb", 1, 9},         {"l1", 1, 9},        {"rightshoulder", 1, 10},
      {"rb", 1, 10},         {"r1", 1, 10},         {"dpup", 1, 11},     {"dpadup", 1, 11},
      {"dpdown", 1, 12},     {"dpaddown", 1, 12},   {"dpleft", 1, 13},   {"dpadleft", 1, 13},
      {"dpright", 1, 14},    {"dpadright", 1, 14},  {"lefttrigger", 4, 4}, {"lt", 4, 4},
      {"l2", 4, 4},          {"righttrigger", 4, 5}, {"rt", 4, 5},       {"r2", 4, 5},
      {"leftx", 5, 0},       {"lefty", 5, 1},       {"rightx", 5, 2},    {"righty", 5, 3},
      {"lsleft", 3, 0},      {"lsright", 2, 0},     {"lsup", 3, 1},      {"lsdown", 2, 1},
      {"rsleft", 3, 2},      {"rsright", 2, 2},     {"rsup", 3, 3},      {"rsdown", 2, 3},
  };
  for (const Named& n : kNames) {
    if (item != n.name) continue;
    switch (n.kind) {
      case 1:
      case 2:
      case 3:
        out.push_back({n.kind, n.code});
        return;
      case 4:
        // A trigger without a sign means its positive half: "lt" gives {2, 4}, "lt-" gives {3, 4}.
        out.push_back({dir == -1 ? 3 : 2, n.code});
        return;
      default:
        // A bare "leftx" adds nothing, and the return keeps it from reaching the SDL lookup below,
        // which would take it as the positive half.
        if (dir != 0) out.push_back({dir > 0 ? 2 : 3, n.code});
        return;
    }
  }
  const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(item.c_str());
  if (button != SDL_CONTROLLER_BUTTON_INVALID) {
    out.push_back({1, static_cast<int32_t>(button)});
    return;
  }
  const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(item.c_str());
  if (axis != SDL_CONTROLLER_AXIS_INVALID) out.push_back({dir == -1 ? 3 : 2, static_cast<int32_t>(axis)});
}

}  // namespace

std::vector<MapSource> parse_source_list(const std::string& text) {
  std::vector<MapSource> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    append_source(out, text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string pad_source_first(const std::string& text) {
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string one = KestromV4::trim_space(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // Blank entries are passed over, so ", A" gives "A" with its case kept; "none" is returned
    // like any other entry.
    if (!one.empty() || comma == std::string::npos) return one;
    start = comma + 1;
  }
}
