#pragma once
// A Dear ImGui context without a window or renderer for tests that press the
// launcher's buttons and read what it drew: one window filling a display of
// the chosen size (8-pixel padding), the default font, an injected clock
// (each frame advances it by delta seconds), the mouse placed per frame, and
// the texts a frame drew as Dear ImGui's log renders them (one line per
// screen row).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <string>

#include "tests/launcher/imgui_context.h"

class ProbeImgui : public testing::Test {
 protected:
  void SetUp() override { test_imgui_context(0.05f); }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame of body in the window; returns the texts it drew.
  std::string frame(const std::function<void()>& body, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false,
                    int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = size_;
    io.MousePos = mouse;
    for (bool& b : io.MouseDown) b = false;
    io.MouseDown[button] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size_);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    ImGui::LogToBuffer();
    body();
    std::string text = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    return text;
  }
  // A left (or other) click at (x, y): hover, press, release.
  void click(const std::function<void()>& body, ImVec2 at, int button = 0) {
    frame(body, at);
    frame(body, at, true, button);
    frame(body, at, false, button);
  }
  // The window's identifier of a label drawn at its top level.
  static ImGuiID window_id(const char* label) {
    ImGuiWindow* w = ImGui::FindWindowByName("w");
    return w ? w->GetID(label) : 0;
  }
  // The table a body drew at the window's top level under this name.
  static ImGuiTable* drawn_table(const char* name, ImGuiWindow* in = nullptr) {
    ImGuiWindow* w = in ? in : ImGui::FindWindowByName("w");
    return w ? ImGui::TableFindByID(w->GetID(name)) : nullptr;
  }
  // The first point on the column x between y0 and y1 where the item with
  // this identifier is hovered (a frame per 2 pixels); y = -1 when none.
  ImVec2 find_item(const std::function<void()>& body, float x, float y0, float y1, ImGuiID id) {
    for (float y = y0; y <= y1; y += 2.0f) {
      frame(body, ImVec2(x, y));
      frame(body, ImVec2(x, y));
      if (GImGui->HoveredId == id) return ImVec2(x, y);
    }
    return ImVec2(x, -1.0f);
  }

  ImVec2 size_ = ImVec2(1400, 900);
};
