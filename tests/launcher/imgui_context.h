#pragma once
// A Dear ImGui context for tests without a window or renderer: no ini file,
// the default font (7 pixels a glyph) with its atlas built, frames delta
// seconds apart. The display size is left to the caller.
#include <imgui.h>

inline ImGuiContext* test_imgui_context(float delta) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DeltaTime = delta;
  io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  return ctx;
}
