// The launcher's frame loop: Dear ImGui on the launcher window, events routed
// to it or to the binding capture in progress, up to eight controllers
// polled, one frame of the views drawn and presented per iteration.
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model_jobs.h"

#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_binds_psx_pads.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_imgui_events.h"
#include "launcher/launcher_imgui_loop.h"

int (*g_launcher_close_check)(void) = nullptr;

namespace {

void read_switches(LauncherImguiRun* run) {
  const char* smoke = std::getenv("ZUR_SMOKE_FRAMES");
  run->smoke_frames = smoke ? std::atoi(smoke) : 0;
  const char* scale = std::getenv("ZUR_FORCE_SCALE");
  run->force_scale = scale && *scale && std::strtod(scale, nullptr) > 1.0;
  const char* nav = std::getenv("ZUR_NAV_ALWAYS");
  run->nav_always = nav && nav[0] == '1';
}

uint32_t held_pad_buttons() {
  uint32_t held = 0;
  for (int i = 0; i < g_pad_count; ++i) held |= launcher_input_gamepad_button_mask(g_pads[i].instance_id);
  return held;
}

void new_frame(const LauncherPlatformWindow* window, const LauncherModel* model, const LauncherImguiRun& run) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  const bool capturing = model->capturing || model->hotkey_capture || model->camera_capture;
  if (!capturing && launcher_imgui_pad_nav_armed())
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  else
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
  ImGui_ImplSDL2_NewFrame();
  launcher_debug_pointer_frame();
  if (run.force_scale) {
    io.DisplaySize = ImVec2(static_cast<float>(window->window_w), static_cast<float>(window->window_h));
    io.DisplayFramebufferScale = ImVec2(window->ui_scale, window->ui_scale);
  }
  ImGui::NewFrame();
  if (run.nav_always) compat_nav_cursor_visible_always();
}

// Whether the frame just built has to be rendered: it differs from the last
// presented one (in its drawing, size, clear colour or textures), or the
// window or a screenshot needs a fresh back buffer.
bool frame_needs_render(const LauncherPlatformWindow* window, const LauncherTheme& theme, LauncherImguiRun* run,
                        bool repaint) {
  if (repaint || launcher_debug_shot_due()) launcher_frame_record_invalidate(&run->shown);
  struct {
    LauncherColor clear;
    int32_t drawable_w, drawable_h;
    uint32_t textures;
    int font_builds;
  } extra{theme.bg, window->drawable_w, window->drawable_h, launcher_texture_changes(), run->font_builds};
  return launcher_frame_record_changed(&run->shown, ImGui::GetDrawData(), &extra, sizeof extra);
}

void render(const LauncherPlatformWindow* window, const LauncherTheme& theme) {
  glViewport(0, 0, window->drawable_w, window->drawable_h);
  glClearColor(theme.bg.r, theme.bg.g, theme.bg.b, theme.bg.a);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

void launcher_imgui_start(LauncherPlatformWindow* window, LauncherModel* model, const LauncherTheme* theme,
                          LauncherImguiRun* run) {
  launcher_boot_timing_mark("cvn:backend_run:begin");
  if (!compat_imgui_version_ok()) std::fprintf(stderr, "[launcher] Dear ImGui headers and library differ\n");
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  *run = LauncherImguiRun{};
  read_switches(run);
  launcher_imgui_reset_pad_nav();
  g_th = theme;
  g_pad_count = 0;

  ImGui_ImplSDL2_InitForOpenGL(window->window, window->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  // The renderer's objects now rather than lazily in the first frame, which
  // would make a second font texture over the one the font build makes.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  launcher_boot_timing_mark("cvn:imgui_gl_ready");
  launcher_imgui_load_images(model);
  launcher_boot_timing_mark("cvn:textures_loaded");
  run->fonts = launcher_imgui_font_paths();
  launcher_debug_init();
}

void launcher_imgui_sync_fonts(LauncherImguiRun* run, float ui_scale, const LauncherTheme& theme) {
  if (run->built && ui_scale == run->built_scale) return;
  launcher_imgui_add_fonts(run->fonts, theme.font_size);
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  launcher_imgui_apply_style(theme);
  ++run->font_builds;
  run->built_scale = ui_scale;
  if (!run->built) launcher_boot_timing_mark("cvn:fonts_built");
  run->built = true;
}

bool launcher_imgui_frame(LauncherPlatformWindow* window, LauncherModel* model, const LauncherTheme* theme,
                          LauncherImguiRun* run) {
  if (g_launcher_close_check && g_launcher_close_check()) window->quit_requested = 1;
  if (model->result != 0 || window->quit_requested) return false;
  if (run->smoke_frames > 0 && ++run->frames > run->smoke_frames) {
    model->result = 2;
    return false;
  }
  SDL_Event event;
  bool repaint = !run->presented;
  if (SDL_WaitEventTimeout(&event, 16)) {
    do {
      // Exposed, resized, shown, moved: the window system may have lost the picture.
      if (event.type == SDL_WINDOWEVENT) repaint = true;
      if (launcher_imgui_route_event(window, model, event)) ImGui_ImplSDL2_ProcessEvent(&event);
    } while (SDL_PollEvent(&event));
  }
  launcher_platform_refresh_metrics(window);
  launcher_imgui_sync_fonts(run, window->ui_scale, *theme);
  g_pad_count = launcher_input_poll(g_pads, 8, model->gyro_offered);
  launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
  // A job reports through the per-frame poll; the setup wizard, when the game
  // has one, polls the jobs it shows itself.
  if (!model->setup_wizard) launcher_model_poll_prepare_disc(model);
  launcher_imgui_capture_held_dpad(model);
  compat_gamepad_new_frame(held_pad_buttons());

  new_frame(window, model, *run);
  draw_ui(model, *theme, window->window_w);
  ImGui::Render();
  const bool shown = frame_needs_render(window, *theme, run, repaint);
  if (shown) render(window, *theme);
  launcher_debug_step(window, model);
  if (!shown) return true;
  launcher_platform_present(window);
  if (!run->presented) launcher_boot_timing_mark("cvn:first_swap");
  run->presented = true;
  ++run->redraws;
  return true;
}

int launcher_imgui_finish(LauncherPlatformWindow* window, LauncherModel* model, LauncherImguiRun*) {
  launcher_input_shutdown();
  launcher_imgui_free_images();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  g_th = nullptr;
  if (window->quit_requested && model->result == 0) {
    model->result = 2;
  } else if (model->result == 1 || model->result == 3) {
    launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
  }
  return model->result;
}

int launcher_backend_run(LauncherPlatformWindow* window, LauncherModel* model, const LauncherTheme* theme) {
  LauncherImguiRun run;
  launcher_imgui_start(window, model, theme, &run);
  while (launcher_imgui_frame(window, model, theme, &run)) {
  }
  return launcher_imgui_finish(window, model, &run);
}
