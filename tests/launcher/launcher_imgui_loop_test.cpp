// The launcher's frame loop on a real window (X display, Mesa): how many
// frames a smoke run draws, a quit during a capture, font rebuilds per UI
// scale, the pad image's alpha, and the test host's smoke screenshots.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/launcher_callbacks.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_imgui_loop.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_model_players.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/launcher_files.h"
#include "tests/launcher/launcher_png.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Fixture that gives a test a real window, a model and binding files in a temporary folder.
// start(), frame() and finish() pass the same window, model and run state, so a test reads as the
// loop's own sequence: one start, frames until frame() returns false, then finish for the result
// code.
class LauncherLoop : public testing::Test {
 protected:
  void SetUp() override {
    launcher_debug_rewind();
    launcher_platform_set_quit_sdl(1);
    // GTEST_SKIP returns from SetUp with opened_ still false, so the test body does not run and
    // TearDown leaves the unopened window alone.
    if (!launcher_platform_open(&window_, "Loop test", 1100, 880)) GTEST_SKIP() << "no launcher window";
    opened_ = true;
    CorvaneLauncherCGameInfo info{};
    qo_fill_psx_launcher_game_info(&info, "Test Game", "NTSC-U", 2, false, false, false, 0, nullptr, 0);
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, &info, nullptr);
    config_ = dir_.file("config.ini");
    keybinds_ = dir_.file("keybinds.ini");
    launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    launcher_theme_for_system("psx", &theme_);
  }
  void TearDown() override {
    if (opened_) launcher_platform_close(&window_);
    launcher_debug_rewind();
  }
  void start() { launcher_imgui_start(&window_, model_.get(), &theme_, &run_); }
  bool frame() { return launcher_imgui_frame(&window_, model_.get(), &theme_, &run_); }
  int finish() { return launcher_imgui_finish(&window_, model_.get(), &run_); }
  // Frames drawn until the loop ends, at most `limit`.
  int frames_until_end(int limit) {
    // A call that returns false is not counted. With a limit of 6 and a run of three frames, the
    // fourth call ends the loop and n is 3; a return value equal to the limit means the loop was
    // still willing to go on.
    int n = 0;
    while (n < limit && frame()) ++n;
    return n;
  }

  TempDir dir_;
  std::string config_, keybinds_;  // the binding glue keeps their pointers
  LauncherPlatformWindow window_{};
  bool opened_ = false;
  std::unique_ptr<LauncherModel> model_;
  LauncherTheme theme_{};
  LauncherImguiRun run_{};
};

TEST_F(LauncherLoop, SmokeFramesDrawExactlyThatManyFrames) {
  struct Row {
    const char* value;  // null: not set
    int drawn;          // -1: no limit
  } rows[] = {{"3", 3}, {"1", 1}, {"0", -1}, {"-2", -1}, {"", -1}, {nullptr, -1}};
  for (const Row& r : rows) {
    ScopedEnv smoke("ZUR_SMOKE_FRAMES", r.value);
    // The rows share one window and one model, so the result and the quit flag of the previous row
    // must be cleared or they would end this run early.
    model_->result = 0;
    window_.quit_requested = 0;
    start();
    // The limit of 6 lies above the largest expected count of 3, so a run that fails to stop shows
    // up as 6.
    const int drawn = frames_until_end(6);
    if (r.drawn < 0) {
      EXPECT_EQ(drawn, 6) << (r.value ? r.value : "unset");
      // A run without a frame limit has no result yet; the quit makes finish() return 2 here as
      // well, the same code a used-up frame limit gives.
      window_.quit_requested = 1;  // as the window's close button
    } else {
      EXPECT_EQ(drawn, r.drawn) << r.value;
      EXPECT_EQ(model_->result, 2) << r.value;
    }
    // run_ is reused from row to row, yet the expected count is 1 in each, so the count has to
    // begin anew with a run.
    EXPECT_EQ(run_.font_builds, 1) << "fonts are built once while the scale stays";
    EXPECT_EQ(finish(), 2) << (r.value ? r.value : "unset");
  }
}

TEST_F(LauncherLoop, AQuitDuringAKeyCaptureEndsTheRunAfterThatFrame) {
  ScopedEnv smoke("ZUR_SMOKE_FRAMES", nullptr);
  start();
  ASSERT_TRUE(frame());
  // The capture has to be active before the quit is queued, since the point is which of the two
  // gets the event.
  ASSERT_EQ(launcher_model_begin_capture(model_.get(), 1), 1);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // SDL copies the event into its queue, so the local variable need not outlive the call; the next
  // frame polls it.
  SDL_PushEvent(&quit);
  EXPECT_TRUE(frame());  // the frame with the quit is still drawn
  EXPECT_EQ(window_.quit_requested, 1);
  EXPECT_TRUE(model_->capturing);  // the capture did not take it
  EXPECT_FALSE(frame());
  EXPECT_EQ(finish(), 2);
}

TEST_F(LauncherLoop, FontsAreRebuiltOncePerUiScaleChange) {
  start();
  const float scales[] = {1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 1.5f, 1.0f, 1.0f};
  // Running totals that pair with scales by index. A repeated scale leaves the total alone, and
  // going back to 1.0 at index 6 counts as a fourth build, so fonts of an earlier scale are not
  // kept for reuse.
  const int builds[] = {1, 1, 2, 2, 2, 3, 4, 4};
  for (size_t i = 0; i < sizeof scales / sizeof scales[0]; ++i) {
    launcher_imgui_sync_fonts(&run_, scales[i], theme_);
    EXPECT_EQ(run_.font_builds, builds[i]) << i;
  }
  finish();
}

TEST_F(LauncherLoop, SwitchesAreReadAtStart) {
  struct Row {
    const char* scale;
    const char* nav;
    bool force_scale, nav_always;
  } rows[] = {{"1", "1", false, true},    {"2", "10", true, true},   {"1.5", "0", true, false},
              {"", nullptr, false, false}, {"abc", "", false, false}, {nullptr, "yes", false, false}};
  for (const Row& r : rows) {
    ScopedEnv scale("ZUR_FORCE_SCALE", r.scale);
    ScopedEnv nav("ZUR_NAV_ALWAYS", r.nav);
    start();
    EXPECT_EQ(run_.force_scale, r.force_scale) << (r.scale ? r.scale : "unset");
    EXPECT_EQ(run_.nav_always, r.nav_always) << (r.nav ? r.nav : "unset");
    // The ImGui values checked below are read after a drawn frame, because the loop fills in the
    // display size and scale while it runs.
    ASSERT_TRUE(frame());
    if (r.force_scale) {
      // With a forced scale, ImGui works in window units and the framebuffer scale carries the UI
      // scale.
      EXPECT_EQ(ImGui::GetIO().DisplaySize.x, static_cast<float>(window_.window_w));
      EXPECT_EQ(ImGui::GetIO().DisplayFramebufferScale.x, window_.ui_scale);
    }
    if (r.nav_always) {
      EXPECT_FALSE(GImGui->NavDisableHighlight);
    }
    // The run is ended by a quit, then both the flag and the result are cleared so that the next
    // row's first frame can draw.
    window_.quit_requested = 1;
    EXPECT_EQ(finish(), 2);
    window_.quit_requested = 0;
    model_->result = 0;
  }
}

TEST_F(LauncherLoop, PlayHandsThePlayersTheirControllersBeforeTheGame) {
  for (int result : {1, 2, 3}) {
    // A fresh folder per result keeps an input.ini stored in one pass from satisfying the check in
    // the next.
    TempDir dir;
    config_ = dir.file("config.ini");
    keybinds_ = dir.file("keybinds.ini");
    // Assigning new paths to the member strings can invalidate the pointers handed over before, so
    // the bindings are loaded again at once.
    launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    // A virtual game controller with 6 axes, 21 buttons and no hat stands in for hardware; the
    // call returns a device index, or a negative value on failure.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    launcher_model_set_source(model_.get(), 0, LAUNCHER_SOURCE_GAMEPAD, 0, nullptr, "");
    model_->result = 0;
    start();
    ASSERT_TRUE(frame());
    // Setting a result by hand ends the loop the way a choice in the launcher would: the next
    // frame() returns false and finish() passes the value on.
    model_->result = result;
    EXPECT_FALSE(frame());
    EXPECT_EQ(finish(), result);
    const std::string guid = model_->settings.pad_guid[0];  // the frames' controller sync gave player 1 the pad
    ASSERT_EQ(guid.size(), 32u);
    const std::string ini = launcher_read_text(dir.file("input.ini"));
    // Only PLAY stores the controller's profile.
    EXPECT_EQ(ini.find(guid) != std::string::npos, result != 2) << result << "\n"
                                                                                              << ini;
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  }
}

// A 2 x 2 TGA, top row first: R, G, B (and A with 32 bits) per pixel.
std::string write_tga(const TempDir& dir, const char* name, int bpp, const std::vector<uint8_t>& rgba) {
  // The TGA header is 18 bytes. Byte 2 selects uncompressed true colour, bytes 12 and 14 are the
  // low bytes of width and height, and byte 17 combines the top-left origin (0x20) with the number
  // of alpha bits: 0x28 for 32 bits per pixel, 0x20 for 24.
  std::vector<uint8_t> bytes(18, 0);
  bytes[2] = 2;
  bytes[12] = 2;
  bytes[14] = 2;
  bytes[16] = static_cast<uint8_t>(bpp);
  bytes[17] = static_cast<uint8_t>(0x20 | (bpp == 32 ? 8 : 0));
  for (size_t i = 0; i < 4; ++i) {
    // TGA stores blue, green, red, so the RGBA input is written in reverse; its alpha is dropped
    // at 24 bits.
    bytes.push_back(rgba[i * 4 + 2]);
    bytes.push_back(rgba[i * 4 + 1]);
    bytes.push_back(rgba[i * 4 + 0]);
    if (bpp == 32) bytes.push_back(rgba[i * 4 + 3]);
  }
  const std::string path = dir.file(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// Reads the texture back from OpenGL, so the fixture's context must be current. Alpha is the
// fourth byte of each pixel: a 2 x 2 image gives 16 bytes and the values at 3, 7, 11 and 15.
std::vector<uint8_t> alphas_of(const LauncherTexture& t) {
  std::vector<uint8_t> pixels(static_cast<size_t>(t.width * t.height * 4));
  glBindTexture(GL_TEXTURE_2D, t.id);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  std::vector<uint8_t> alphas;
  for (size_t i = 3; i < pixels.size(); i += 4) alphas.push_back(pixels[i]);
  return alphas;
}

TEST_F(LauncherLoop, APadImageKeepsItsAlphaOnlyWith32Bits) {
  // Key colour (255, 0, 255); (240, 10, 250) lies within 24 of it, (230, 0, 255) not.
  const std::vector<uint8_t> px = {255, 0, 255, 255, 240, 10, 250, 128, 0, 0, 0, 255, 230, 0, 255, 0};
  const std::string tga32 = write_tga(dir_, "pad32.tga", 32, px);
  const std::string tga24 = write_tga(dir_, "pad24.tga", 24, px);
  std::vector<uint8_t> short17(18, 0);
  {
    FILE* f = std::fopen(dir_.file("pad17.tga").c_str(), "wb");
    short17[16] = 32;
    // One byte short of a full header; the last byte written is the depth, so the file ends just
    // before the descriptor.
    std::fwrite(short17.data(), 1, 17, f);
    std::fclose(f);
  }
  LauncherTexture plain = launcher_imgui_load_pad_image(tga32.c_str());
  ASSERT_NE(plain.id, 0u);
  EXPECT_EQ(alphas_of(plain), (std::vector<uint8_t>{255, 128, 255, 0}));
  LauncherTexture keyed = launcher_imgui_load_pad_image(tga24.c_str());
  ASSERT_NE(keyed.id, 0u);
  EXPECT_EQ(alphas_of(keyed), (std::vector<uint8_t>{0, 0, 255, 255}));
  for (const char* name : {"pad17.tga", "missing.tga"}) {
    const LauncherTexture none = launcher_imgui_load_pad_image(dir_.file(name).c_str());
    EXPECT_EQ(none.id, 0u) << name;
  }
  // Textures belong to the window's context, so they are freed before TearDown closes it.
  launcher_texture_free(&plain);
  launcher_texture_free(&keyed);
}

TEST(LauncherTestHostSmoke, TwoSmokeFramesTakeTwoScreenshotsAndChangeNothing) {
  TempDir dir;
  CorvaneLauncherCSettings settings;
  auto* bytes = reinterpret_cast<uint8_t*>(&settings);
  // Gives neighbouring bytes different values (5, 18, 31, ...), padding included, so a changed or
  // shifted byte shows in the comparison at the end.
  for (size_t i = 0; i < sizeof settings; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  {
    FILE* f = std::fopen(dir.file("settings.bin").c_str(), "wb");
    std::fwrite(&settings, 1, sizeof settings, f);
    std::fclose(f);
  }
  // The child runs inside the temporary folder, so its relative file names land there. The empty
  // ZUR_FORCE_SCALE overrides a value inherited from the caller, and the script asks for three
  // shots although two frames are drawn, so c.png must not appear.
  const std::string cmd = "cd '" + dir.path().string() +
                          "' && ZUR_SMOKE_FRAMES=2 ZUR_FORCE_SCALE= ZUR_FORCE_USABLE_BOUNDS=1920x1080 "
                          "ZUR_SCRIPT='shot:a.png;shot:b.png;shot:c.png' '" LAUNCHER_TEST_HOST
                          "' --settings settings.bin --dump-settings after.bin --dump-out out.bin 2>/dev/null";
  std::string output;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) output += buf;
    // pclose waits for the child to exit, so the dumps and images are complete before they are
    // read.
    pclose(p);
  }
  // Result 2 is taken as a machine without a usable display, so the test is skipped rather than
  // failed.
  if (output.rfind("result 2", 0) == 0) GTEST_SKIP() << "no launcher window";
  EXPECT_EQ(output, "result 1\nout <unterminated>\n");
  std::vector<std::string> pngs;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".png") pngs.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(pngs.begin(), pngs.end());
  EXPECT_EQ(pngs, (std::vector<std::string>{"a.png", "b.png"}));
  for (const std::string& name : pngs) {
    const std::string probe = launcher_png_probe(dir.file(name));
    EXPECT_EQ(probe.rfind("1100 880 ", 0), 0u) << name << ": " << probe;
  }
  std::vector<uint8_t> after, out;
  ASSERT_TRUE(kestrom_read_file(dir.file("after.bin"), &after));
  ASSERT_TRUE(kestrom_read_file(dir.file("out.bin"), &out));
  EXPECT_EQ(after, std::vector<uint8_t>(bytes, bytes + sizeof settings));
  // The output buffer comes back as 1024 equal bytes with no zero among them, which agrees with
  // the "<unterminated>" line printed above.
  EXPECT_EQ(out, std::vector<uint8_t>(1024, 0x5A));
}

}  // namespace
