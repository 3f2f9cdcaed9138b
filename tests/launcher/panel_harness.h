#pragma once
// Launcher panels drawn headless (ProbeImgui) with the PlayStation theme set
// as the running launcher's, buttons inside PushID scopes pressed by
// activating their id, and counts of the child windows a frame drew.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <initializer_list>
#include <string>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/imgui_probe.h"
#include "tests/launcher/imgui_windows.h"

class PanelHarness : public ProbeImgui {
 protected:
  void SetUp() override {
    ProbeImgui::SetUp();
    size_ = ImVec2(1200, 2000);
    launcher_theme_for_system("psx", &theme_);
    g_th = &theme_;
  }
  void TearDown() override {
    g_th = nullptr;
    ProbeImgui::TearDown();
  }

  // The id of label inside the given PushID(int) scopes of a window.
  static ImGuiID item_id(ImGuiWindow* window, std::initializer_list<int> scopes, const char* label) {
    ImGuiID seed = window->ID;
    for (int s : scopes) seed = ImHashData(&s, sizeof s, seed);
    return ImHashStr(label, 0, seed);
  }
  // Activates the item in the next frame, as a click does.
  static void press(ImGuiID id) { ImGui::ActivateItem(id); }

  LauncherTheme theme_{};
};

// How many children named "<name>_<id>" were drawn in the last frame.
inline int harness_child_count(const char* name) {
  const std::string key = std::string("/") + name + "_";
  int n = 0;
  for (ImGuiWindow* w : GImGui->Windows) {
    const std::string s = w->Name;
    const size_t at = s.rfind('/');
    if (w->Active && at != std::string::npos && s.compare(at, key.size(), key) == 0) ++n;
  }
  return n;
}

// Vertices of exactly this colour in a window's draw list (-1 without a window).
inline int harness_vertices(ImGuiWindow* w, ImU32 colour) {
  if (!w) return -1;
  int n = 0;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer)
    if (v.col == colour) ++n;
  return n;
}
