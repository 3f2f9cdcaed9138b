// The scripted driver (ZUR_SCRIPT) over a real launcher model, frame by
// frame, and its screenshots read back with an independent PNG decoder.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_model_init.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/launcher_png.h"
#include "tests/support/fixtures.h"

namespace {

// Runs scripted driver commands against a launcher model, one command per simulated frame, and
// checks what each leaves behind. A test passes its script to start, which sets ZUR_SCRIPT just
// long enough for the driver to read it, then calls step once per frame and looks at the model, at
// the text printed on stderr or at the queued SDL events. The driver's position in the script is
// held outside the fixture, so SetUp and TearDown both rewind it. The second fixture adds a real
// window for the commands that resize, click, press keys or save a picture.
class LauncherDriver : public testing::Test {
 protected:
  void SetUp() override {
    launcher_debug_rewind();
    info_.system_tag = "psx";
    info_.player_count = 2;
    launcher_model_init(&model_, nullptr, &info_, nullptr);
  }
  void TearDown() override { launcher_debug_rewind(); }
  // Prepares the script and returns what the driver announced.
  std::string start(const char* script) {
    // The variable is restored when start returns, so the script has to be taken in by
    // launcher_debug_init; the later steps run without it.
    ScopedEnv env("ZUR_SCRIPT", script);
    testing::internal::CaptureStderr();
    launcher_debug_init();
    return testing::internal::GetCapturedStderr();
  }
  // The window may stay null for scripts whose commands only touch the model; size, click and shot
  // tests pass a real one.
  std::string step(LauncherPlatformWindow* window = nullptr) {
    testing::internal::CaptureStderr();
    launcher_debug_step(window, &model_);
    return testing::internal::GetCapturedStderr();
  }
  // The frame (1-based) in which the result became 2, or 0 within max frames.
  int quit_frame(int max) {
    // Steps the driver itself, so frames run before the call are not counted, and the script stays
    // where the quit left it.
    for (int frame = 1; frame <= max; ++frame) {
      step();
      if (model_.result == 2) return frame;
    }
    return 0;
  }

  CorvaneLauncherCGameInfo info_{};
  LauncherModel model_{};
};

TEST_F(LauncherDriver, EmptyPiecesAndLeadingBlanksAreDropped) {
  // Split at the semicolons, the text gives view:settings, two empty pieces around player:3 and
  // its blanks, and nothing after the last semicolon, which leaves two commands.
  EXPECT_EQ(start("view:settings;;  player:3;"), "[dbg] script: 2 commands\n");
  EXPECT_EQ(launcher_debug_active(), 1);
  step();
  EXPECT_EQ(model_.view, LAUNCHER_VIEW_SETTINGS);
  step();
  EXPECT_EQ(model_.selected_player, 3);
  EXPECT_EQ(model_.result, 0);
  step();  // one frame after the last command
  EXPECT_EQ(model_.result, 2);
}

TEST_F(LauncherDriver, AtMost64Commands) {
  std::string script;
  for (int i = 0; i < 70; ++i) script += "player:1;";
  EXPECT_EQ(start(script.c_str()), "[dbg] script: 64 commands\n");
  // The 64 kept commands take frames 1 to 64, and the quit that follows the last command comes in
  // frame 65; with all 70 kept it would be 71.
  EXPECT_EQ(quit_frame(100), 65);
}

TEST_F(LauncherDriver, NothingToRunWithoutAScript) {
  // The cast gives the list one element type. A null script removes the variable, while the other
  // three set it to text that holds no command.
  for (const char* script : {static_cast<const char*>(nullptr), "", ";;", " ; "}) {
    launcher_debug_rewind();
    EXPECT_EQ(start(script), "");
    EXPECT_EQ(launcher_debug_active(), 0);
    // An inactive driver must not end the launcher, so the quit that follows a finished script
    // does not happen here.
    EXPECT_EQ(quit_frame(5), 0);
  }
}

TEST_F(LauncherDriver, ViewNamesAreExact) {
  const struct {
    const char* cmd;
    int view;
  } rows[] = {
      {"view:settings", LAUNCHER_VIEW_SETTINGS},     {"view:controller", LAUNCHER_VIEW_CONTROLLER},
      {"view:assist_tools", LAUNCHER_VIEW_ASSIST_TOOLS}, {"view:credits", LAUNCHER_VIEW_CREDITS},
      {"view:settings ", LAUNCHER_VIEW_DASHBOARD},   {"view:Settings", LAUNCHER_VIEW_DASHBOARD},
      {"view:netplay", LAUNCHER_VIEW_DASHBOARD},     {"view:mods", LAUNCHER_VIEW_DASHBOARD},
      {"VIEW:settings", LAUNCHER_VIEW_DASHBOARD},
  };
  for (const auto& r : rows) {
    // gtest calls SetUp once per test, so each row calls it again to rewind the driver and
    // initialise the model afresh.
    SetUp();
    // Going to credits and back first shows that both names work and puts the view on the
    // dashboard, so a rejected third command is seen as no change.
    const std::string script = std::string("view:credits;view:dashboard;") + r.cmd;
    start(script.c_str());
    step();
    step();
    step();
    EXPECT_EQ(model_.view, r.view) << "'" << r.cmd << "'";
  }
}

TEST_F(LauncherDriver, PlayerNumbersAreClamped) {
  const struct {
    const char* cmd;
    int player;
  } rows[] = {{"player:12", 7}, {"player:-3", 0}, {"player:5", 5}, {"player:x", 0}, {"player: 2", 2}};
  for (const auto& r : rows) {
    SetUp();
    // Starting from 4, which no row expects, tells a command that was ignored from one that gave
    // 0, as player:x does.
    model_.selected_player = 4;
    start(r.cmd);
    step();
    EXPECT_EQ(model_.selected_player, r.player) << r.cmd;
  }
}

TEST_F(LauncherDriver, WaitThenQuitQuitsInTheFourthFrameAfter) {
  start("wait:3;quit");
  // Frame 1 runs the wait, frames 2 to 4 pass, and frame 5 runs quit.
  EXPECT_EQ(quit_frame(10), 5);  // wait's frame, three skipped, then quit
  SetUp();
  start("view:settings");
  // One command fills frame 1, and the quit at the end of the script follows in frame 2.
  EXPECT_EQ(quit_frame(10), 2);
  SetUp();
  start("quit;view:settings");
  EXPECT_EQ(quit_frame(10), 1);
  step();
  EXPECT_EQ(model_.view, LAUNCHER_VIEW_DASHBOARD);  // nothing runs once the result is set
}

TEST_F(LauncherDriver, CapturesAndUnknownCommands) {
  start("capbtn:3;caphk:5;bogus;quit ");
  step();
  EXPECT_EQ(model_.capturing, 1);
  EXPECT_EQ(model_.capture_index, 3);
  step();
  EXPECT_EQ(model_.hotkey_capture, 1);
  EXPECT_EQ(model_.hotkey_index, 5);
  EXPECT_EQ(step(), "[dbg] unknown command: bogus\n");
  EXPECT_EQ(step(), "[dbg] unknown command: quit \n");  // "quit" is exact
  // Four commands have used four frames. The quit at the end of the script would come in a fifth,
  // so a result of 0 shows that the misspelt quit did nothing.
  EXPECT_EQ(model_.result, 0);
}

// The window commands and screenshots on a launcher window; skipped without
// a display.
class LauncherDriverWindow : public LauncherDriver {
 protected:
  void SetUp() override {
    LauncherDriver::SetUp();
    launcher_platform_set_quit_sdl(1);
    // Both overrides last until SetUp returns, so they apply while the window opens; they keep the
    // host's screen size and any forced scale out of the expected 320 x 200.
    ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1920x1080");
    ScopedEnv scale("ZUR_FORCE_SCALE", nullptr);
    if (!launcher_platform_open(&win_, "Driver test", 320, 200)) GTEST_SKIP() << "no OpenGL 3.3 window";
  }
  // Runs after a skipped SetUp too, so the close must also cope with a window that did not open.
  void TearDown() override {
    launcher_platform_close(&win_);
    LauncherDriver::TearDown();
  }
  LauncherPlatformWindow win_{};
};

TEST_F(LauncherDriverWindow, SizeNeedsTwoPositiveNumbers) {
  // The first three sizes have a zero width, no height and a negative width. Each must leave the
  // window alone, and the fourth shows that the command still works after them.
  start("size:0x300;size:400;size:-5x200;size:400x300");
  for (int i = 0; i < 3; ++i) {
    step(&win_);
    EXPECT_EQ(win_.window_w, 320);
    EXPECT_EQ(win_.window_h, 200);
  }
  step(&win_);
  EXPECT_EQ(win_.window_w, 400);
  EXPECT_EQ(win_.window_h, 300);
}

TEST_F(LauncherDriverWindow, ClickPushesMotionPressAndRelease) {
  // Opening the window queues events of its own; they are dropped so that the first mouse events
  // read below are the driver's.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // Fractions are cut off, so 10.7,20.2 arrives as 10 and 20.
  start("click:10.7,20.2;click:5");
  step(&win_);
  step(&win_);  // one number: nothing
  const Uint32 id = SDL_GetWindowID(win_.window);
  // The pushed events come first; the server's own motion after the warp may follow.
  std::vector<SDL_Event> mouse;
  SDL_Event e;
  while (SDL_PollEvent(&e))
    if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) mouse.push_back(e);
  // Stops the test before mouse[0] to mouse[2] are read from a shorter list.
  ASSERT_GE(mouse.size(), 3u);
  EXPECT_EQ(mouse[0].type, static_cast<Uint32>(SDL_MOUSEMOTION));
  EXPECT_EQ(mouse[0].motion.windowID, id);
  EXPECT_EQ(mouse[0].motion.x, 10);
  EXPECT_EQ(mouse[0].motion.y, 20);
  const SDL_Event& down = mouse[1];
  const SDL_Event& up = mouse[2];
  EXPECT_EQ(down.type, static_cast<Uint32>(SDL_MOUSEBUTTONDOWN));
  EXPECT_EQ(up.type, static_cast<Uint32>(SDL_MOUSEBUTTONUP));
  for (const SDL_Event* b : {&down, &up}) {
    EXPECT_EQ(b->button.windowID, id);
    EXPECT_EQ(b->button.button, SDL_BUTTON_LEFT);
    EXPECT_EQ(b->button.clicks, 1);
    EXPECT_EQ(b->button.x, 10);
    EXPECT_EQ(b->button.y, 20);
  }
  for (size_t i = 3; i < mouse.size(); ++i) EXPECT_EQ(mouse[i].type, static_cast<Uint32>(SDL_MOUSEMOTION));
  EXPECT_EQ(down.button.state, SDL_PRESSED);
  EXPECT_EQ(up.button.state, SDL_RELEASED);
}

TEST_F(LauncherDriverWindow, ShotIsTheDrawnFrameTopRowFirst) {
  TempDir dir;
  // Top half red, bottom half blue, drawn as the frame loop would before presenting.
  glViewport(0, 0, win_.drawable_w, win_.drawable_h);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // OpenGL counts rows from the bottom, so a scissor box starting at half the height covers the
  // upper half: rows 100 to 199 from below are rows 0 to 99 of the picture.
  glScissor(0, win_.drawable_h / 2, win_.drawable_w, win_.drawable_h / 2);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  const std::string path = dir.file("shot.png");
  const std::string script = "shot:" + path;
  start(script.c_str());
  EXPECT_EQ(step(&win_), "[dbg] shot -> " + path + " (320x200)\n");
  // The points lie on both sides of the colour border, row 99 being the last red one and row 100
  // the first blue one. A picture saved bottom row first would swap the colours.
  EXPECT_EQ(launcher_png_probe(path, {"0,0", "319,99", "0,100", "319,199"}),
            "320 200 2\n255 0 0\n255 0 0\n0 0 255\n0 0 255");

  const std::string bad = dir.file("no/such/folder/shot.png");
  // A file that cannot be created and a size that is not positive both give 0.
  EXPECT_EQ(launcher_capture_png(bad.c_str(), 4, 4), 0);
  EXPECT_EQ(launcher_capture_png(path.c_str(), 0, 4), 0);
  EXPECT_EQ(launcher_capture_png(path.c_str(), 4, -1), 0);
}

TEST_F(LauncherDriverWindow, KeysArePushedAsPressAndRelease) {
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // The names are matched without regard to case, as the lower-case escape shows.
  start("key:escape;key:Return;key:nosuchkey");
  step(&win_);
  step(&win_);
  EXPECT_EQ(step(&win_), "[dbg] unknown key: nosuchkey\n");
  const struct {
    Uint32 type;
    SDL_Keycode sym;
    SDL_Scancode code;
  } want[] = {{SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},
              {SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},
              {SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN},
              {SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN}};
  for (const auto& w : want) {
    SDL_Event e;
    // Skips events that are not keys, and fails when the queue runs empty instead of looping on.
    do ASSERT_EQ(SDL_PollEvent(&e), 1);
    while (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP);
    EXPECT_EQ(e.type, w.type);
    EXPECT_EQ(e.key.keysym.sym, w.sym);
    EXPECT_EQ(e.key.keysym.scancode, w.code);
    EXPECT_EQ(e.key.state, w.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED);
    EXPECT_EQ(e.key.windowID, 0u);
    EXPECT_EQ(e.key.keysym.mod, 0);
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) EXPECT_NE(e.type, static_cast<Uint32>(SDL_KEYDOWN));
}

}  // namespace
