#pragma once
// One timed launcher frame for the launcher benchmarks: pending events fed to
// Dear ImGui, then new frame, `draw`, render, clear to the theme's
// background and present; the event drain is outside the time.
#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <chrono>

#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"

template <typename Draw>
double launcher_bench_frame_ms(LauncherPlatformWindow* window, const LauncherTheme& theme, Draw&& draw) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) ImGui_ImplSDL2_ProcessEvent(&event);
  const auto start = std::chrono::steady_clock::now();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  draw();
  ImGui::Render();
  glViewport(0, 0, window->drawable_w, window->drawable_h);
  glClearColor(theme.bg.r, theme.bg.g, theme.bg.b, theme.bg.a);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  launcher_platform_present(window);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
