#pragma once
// A Dear ImGui context without a window or renderer for widget tests: an
// 800 x 600 display and frames drawn into one window at (0, 0) with 8-pixel
// padding.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "tests/launcher/imgui_context.h"

class HeadlessImgui : public testing::Test {
 protected:
  void SetUp() override {
    test_imgui_context(0.05f);
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  }
  void TearDown() override { ImGui::DestroyContext(); }

  void frame(const std::function<void()>& body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    body();
    ImGui::End();
    ImGui::Render();
  }
};
