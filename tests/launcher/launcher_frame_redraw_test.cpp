// The launcher's own frame loop on a real window (run under xvfb-run)
// renders and presents a frame only when its picture changes: an idle
// dashboard is drawn but not rendered again, while a key that a capture
// binds, a model or theme change, a resize, an exposed window and a fade
// that runs on its own each get a rendered frame (a scripted screenshot's
// frame: LauncherFrameShot).
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_model_players.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/live_launcher.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int kSettleFrames = 60;
// Dear ImGui may lay a new page out over a few frames, one of them the same
// as the one before: settled means this many frames in a row not rendered.
constexpr int kSettledRun = 5;

struct LauncherFrameRedraw : ::testing::Test {
  HostWindowEnv env{nullptr};
  TempDir dir;
  LiveLauncher live;

  void SetUp() override {
    if (!live.open()) GTEST_SKIP() << "no launcher window";
    // A capture saves the binding: into this test's own files.
    launcher_binds_load(live.model.get(), dir.file("config.ini").c_str(), dir.file("keybinds.ini").c_str());
  }
  void TearDown() override {
    if (live.window.window) live.finish();
  }
  // One frame of the loop after `event` is queued; whether it was rendered.
  bool frame_after(SDL_Event event) {
    SDL_PushEvent(&event);
    const int before = live.run.redraws;
    live.frame();
    return live.run.redraws != before;
  }
  bool idle_frame() {
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    return frame_after(event);
  }
  // Idle frames until kSettledRun in a row are not rendered.
  bool settled() {
    int run = 0;
    for (int i = 0; i < kSettleFrames && run < kSettledRun; ++i) run = idle_frame() ? 0 : run + 1;
    return run == kSettledRun;
  }
  SDL_Event window_event(Uint8 what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    event.window.windowID = SDL_GetWindowID(live.window.window);
    return event;
  }
  SDL_Event key(Uint32 type, SDL_Keycode code) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = code;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(code);
    event.key.windowID = SDL_GetWindowID(live.window.window);
    return event;
  }
};

TEST_F(LauncherFrameRedraw, AnIdleDashboardIsNotRenderedAgain) {
  EXPECT_TRUE(idle_frame());  // the first frame
  ASSERT_TRUE(settled());
  int rendered = 0;
  for (int i = 0; i < 30; ++i) rendered += idle_frame();
  EXPECT_EQ(rendered, 0);
}

TEST_F(LauncherFrameRedraw, EachChangeOfThePictureIsRendered) {
  struct Case {
    const char* what;
    std::function<bool()> change;  // one changed frame; whether it was rendered
  };
  const Case cases[] = {
      {"view changed in the model",
       [&] {
         launcher_model_set_view(live.model.get(), LAUNCHER_VIEW_SETTINGS);
         return idle_frame();
       }},
      {"back to the dashboard",
       [&] {
         launcher_model_set_view(live.model.get(), LAUNCHER_VIEW_DASHBOARD);
         return idle_frame();
       }},
      {"capture started in the model",
       [&] {
         launcher_model_set_view(live.model.get(), LAUNCHER_VIEW_CONTROLLER);
         settled();
         launcher_model_begin_capture(live.model.get(), 0);
         return idle_frame();
       }},
      {"key pressed in the capture",
       [&] {
         const bool rendered = frame_after(key(SDL_KEYDOWN, SDLK_k));
         EXPECT_FALSE(live.model->capturing);
         return rendered;
       }},
      {"theme background changed",
       [&] {
         frame_after(key(SDL_KEYUP, SDLK_k));
         settled();
         live.theme.bg.r += 0.25f;
         return idle_frame();
       }},
      {"window exposed", [&] { return frame_after(window_event(SDL_WINDOWEVENT_EXPOSED)); }},
  };
  ASSERT_TRUE(settled());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.change());
    EXPECT_TRUE(settled());
    EXPECT_FALSE(idle_frame());
  }
}

TEST_F(LauncherFrameRedraw, AResizedWindowIsRenderedAtItsNewSize) {
  ASSERT_TRUE(settled());
  SDL_SetWindowSize(live.window.window, 900, 700);
  // The X server applies the size some frames after the request.
  bool resized_frame_rendered = false;
  for (int i = 0; i < kSettleFrames && live.window.drawable_w != 900; ++i) {
    const bool rendered = idle_frame();
    if (live.window.drawable_w == 900) resized_frame_rendered = rendered;
  }
  ASSERT_EQ(live.window.drawable_w, 900);
  EXPECT_EQ(live.window.drawable_h, 700);
  EXPECT_TRUE(resized_frame_rendered);
  EXPECT_TRUE(settled());
}

// A modal's dimmed background fades in over the frames after it opens, with
// no input and no further model change: each frame that draws the dimming
// in another colour is rendered, and once the fade ends the frames are not.
TEST_F(LauncherFrameRedraw, AFadeRunningOnItsOwnIsRendered) {
  ASSERT_TRUE(settled());
  live.model->player_name_modal_open = 1;
  const auto dimming = [] { return ImGui::GetColorU32(ImGuiCol_ModalWindowDimBg, GImGui->DimBgRatio); };
  int fade_frames = 0;
  for (int i = 0; i < kSettleFrames * 4 && (fade_frames == 0 || GImGui->DimBgRatio < 1.0f); ++i) {
    const ImU32 before = dimming();
    const bool rendered = idle_frame();
    if (dimming() != before) {
      ++fade_frames;
      EXPECT_TRUE(rendered) << "fade frame " << fade_frames << " at " << GImGui->DimBgRatio;
    }
  }
  EXPECT_GT(fade_frames, 0);
  EXPECT_EQ(GImGui->DimBgRatio, 1.0f);
  EXPECT_TRUE(settled());
}

}  // namespace
