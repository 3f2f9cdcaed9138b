#pragma once
// Finds the child windows the launcher drew in the last Dear ImGui frame.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

// The child window drawn in the last frame whose name ends in "/<name>_<id>"
// (Dear ImGui names a child "<parent>/<name>_<8 hex digits>"); null when none.
inline ImGuiWindow* launcher_drawn_child(const char* name) {
  const std::string key = std::string("/") + name + "_";
  for (ImGuiWindow* w : GImGui->Windows) {
    const std::string n = w->Name;
    const size_t at = n.rfind('/');
    if (w->Active && at != std::string::npos && n.compare(at, key.size(), key) == 0 &&
        n.size() == at + key.size() + 8)
      return w;
  }
  return nullptr;
}
