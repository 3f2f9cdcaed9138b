#pragma once
// A child region that grows to its content (compat_begin_child_auto_y) and
// keeps laying out its items while scrolled out of view. A plain one that is
// fully clipped skips its items, measures as empty, shrinks to nothing and so
// never scrolls back into view; with this flag Dear ImGui keeps its items
// (the size stays the one it is given). Pair with compat_end_child_auto_y.
#include "launcher/imgui_compat.h"

inline bool begin_measured_child(const char* id, float width, bool border, ImGuiWindowFlags flags = 0) {
  return compat_begin_child_auto_y(id, width, border, flags | ImGuiWindowFlags_AlwaysAutoResize);
}
