// The launcher's platform layer: fitting the window to the screen, the UI
// scale, the window opened on Mesa under Xvfb (skipped without a display),
// image files and colour-keyed textures, keeping SDL alive, the text hook.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_platform_sdl2.h"
#include "tests/launcher/launcher_env.h"
#include "tests/support/fixtures.h"

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

// An uncompressed 32-bit TGA, top row first.
std::vector<uint8_t> tga(int w, int h, const std::vector<Rgba>& pixels) {
  // The 18-byte header starts at zero, which already means no image ID and no colour map, so the
  // pixel data follows directly after it.
  std::vector<uint8_t> out(18, 0);
  out[2] = 2;  // uncompressed true colour
  // Width and height are stored low byte first, as TGA asks: a width of 300 would become 44 and 1.
  out[12] = static_cast<uint8_t>(w);
  out[13] = static_cast<uint8_t>(w >> 8);
  out[14] = static_cast<uint8_t>(h);
  out[15] = static_cast<uint8_t>(h >> 8);
  out[16] = 32;
  out[17] = 0x28;  // 8 alpha bits, origin top-left
  // TGA keeps a pixel as blue, green, red, alpha. The caller must pass w * h pixels, row by row;
  // the count is not checked here.
  for (const Rgba& p : pixels) out.insert(out.end(), {p.b, p.g, p.r, p.a});
  return out;
}

// The expected sizes follow from a 64-pixel margin in each direction: 1280x720 leaves 1216x656,
// 656 / 880 gives 0.745, and 1100 shrinks to 820. After scaling, the width is raised to 820 and
// the height to 600, but not beyond the room left: 700x1000 leaves 636 pixels, so the width stays
// 636. A request that fits is not enlarged, and one with no room at all comes back unchanged.
TEST(LauncherWindowFit, UsableAreasMarginAndFloors) {
  const struct {
    int usable_w, usable_h, req_w, req_h, w, h;
  } rows[] = {
      {1280, 720, 1100, 880, 820, 656},   // scale 0.745: the width lands on the 820 floor
      {1024, 600, 1100, 880, 820, 536},   // width raised to 820; the height under its floor, as is the room
      {1366, 768, 1100, 880, 880, 704},   // scale 0.8
      {1920, 1080, 1100, 880, 1100, 880}, // fits
      {1164, 944, 1100, 880, 1100, 880},  // fits exactly after the margin
      {1, 1, 1100, 880, 1100, 880},       // nothing left after the margin
      {64, 900, 1100, 880, 1100, 880},
      {0, 720, 1100, 880, 1100, 880},     // no usable area
      {2000, 504, 1100, 880, 820, 440},   // scale 0.5: width floored, the height has no room for 600
      {700, 1000, 1272, 880, 636, 600},   // scale 0.5: no room for 820, the height floored to 600
      {5000, 5000, 1100, 880, 1100, 880},
  };
  for (const auto& r : rows) {
    // The request goes in and the fitted size comes out through the same two variables, so each
    // row needs fresh copies.
    int w = r.req_w;
    int h = r.req_h;
    launcher_platform_fit_request(r.usable_w, r.usable_h, &w, &h);
    EXPECT_EQ(w, r.w) << r.usable_w << "x" << r.usable_h;
    EXPECT_EQ(h, r.h) << r.usable_w << "x" << r.usable_h;
  }
}

TEST(LauncherUiScale, RatioFirstThenDisplayDpi) {
  // A drawable wider than the window decides the scale, whatever the DPI says: 2200 / 1100 is 2
  // even at 300 DPI. Otherwise the scale is DPI / 96, so 144 gives 1.5, but never under 1, as 72
  // shows. One stray pixel (1101 to 1100) does not count as a ratio, and a window width of 0 falls
  // through to the DPI too.
  const struct {
    int window_w, drawable_w;
    float hdpi, scale;
  } rows[] = {
      {1100, 2200, 0.0f, 2.0f},    {1100, 2200, 300.0f, 2.0f}, {1100, 1100, 144.0f, 1.5f},
      {1100, 1100, 72.0f, 1.0f},   {1100, 1100, 0.0f, 1.0f},   {0, 1100, 192.0f, 2.0f},
      {1100, 1101, 192.0f, 2.0f},  {1000, 1500, 192.0f, 1.5f},
  };
  for (const auto& r : rows)
    EXPECT_FLOAT_EQ(launcher_platform_scale_for(r.window_w, r.drawable_w, r.hdpi), r.scale)
        << r.window_w << " " << r.drawable_w << " " << r.hdpi;
}

TEST(LauncherImages, DecodeToRgbaOrNothing) {
  TempDir dir;
  // The channel values all differ, so a loader that swaps red and blue or reorders the pixels
  // fails the comparison below.
  ASSERT_TRUE(kestrom_write_file(dir.file("a.tga"), tga(2, 1, {{1, 2, 3, 4}, {250, 251, 252, 253}})));
  ASSERT_TRUE(kestrom_write_file(dir.file("junk.tga"), std::string("not a picture at all")));
  int w = -1;
  int h = -1;
  uint8_t* p = launcher_image_load_rgba(dir.file("a.tga").c_str(), &w, &h);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{1, 2, 3, 4, 250, 251, 252, 253}));
  launcher_image_free(p);
  launcher_image_free(nullptr);
  // Both size pointers may be null when the caller wants just the pixels.
  EXPECT_NE(p = launcher_image_load_rgba(dir.file("a.tga").c_str(), nullptr, nullptr), nullptr);
  launcher_image_free(p);

  // The sentinels are set again so that the checks at the end can tell that a failed load leaves
  // both outputs untouched.
  w = h = -1;
  for (const char* bad : {"", "missing.tga", "junk.tga"}) {
    // The empty path must reach the loader as it is; joined to the directory it would name the
    // directory instead.
    const std::string path = *bad ? dir.file(bad) : "";
    EXPECT_EQ(launcher_image_load_rgba(path.c_str(), &w, &h), nullptr) << bad;
  }
  EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
}

TEST(LauncherImages, ColourKeyTakesTheFirstPixelsColourWithinTheTolerance) {
  // Key (255, 0, 255): (240, 10, 250) differs by at most 15, (230, 0, 255) by 25.
  const std::vector<Rgba> in = {{255, 0, 255, 255}, {240, 10, 250, 255}, {230, 0, 255, 255},
                                {231, 24, 255, 128}, {255, 25, 255, 77},  {0, 0, 0, 9}};
  std::vector<uint8_t> px;
  for (const Rgba& p : in) px.insert(px.end(), {p.r, p.g, p.b, p.a});
  // The largest difference in a single channel decides, and a difference equal to the tolerance
  // still matches. At 24, (231, 24, 255) is off by 24 and turns transparent, while (255, 25, 255)
  // is off by 25 and keeps its 77. A negative tolerance acts like 0, and a pixel that does not
  // match keeps its own alpha.
  const struct {
    int tolerance;
    std::vector<uint8_t> alpha;
  } rows[] = {
      {24, {0, 0, 255, 0, 77, 9}},
      {0, {0, 255, 255, 128, 77, 9}},
      {-5, {0, 255, 255, 128, 77, 9}},
      {25, {0, 0, 0, 0, 0, 9}},
  };
  for (const auto& r : rows) {
    // Keying edits the buffer in place, so each tolerance works on a fresh copy; the untouched px
    // also serves as the reference for the colours.
    std::vector<uint8_t> copy = px;
    launcher_image_color_key(copy.data(), 3, 2, r.tolerance);
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(copy[i * 4 + 3], r.alpha[i]) << "tolerance " << r.tolerance << " pixel " << i;
      EXPECT_EQ(std::vector<uint8_t>(copy.begin() + i * 4, copy.begin() + i * 4 + 3),
                std::vector<uint8_t>(px.begin() + i * 4, px.begin() + i * 4 + 3));
    }
  }
}

TEST(LauncherText, IdentityHook) {
  const char* key = "Select file";
  // This compares pointers, not characters: the hook must hand back the very string it was given.
  EXPECT_EQ(launcher_i18n_text(key), key);
  EXPECT_STREQ(launcher_i18n_text(nullptr), "");
  EXPECT_STREQ(launcher_i18n_language(), "en");
}

// A launcher window on the X display; skipped when there is none.
class LauncherWindowTest : public testing::Test {
 protected:
  // The flag outlives a window, and one test below clears it, so it is set on both sides of each
  // test.
  void SetUp() override { launcher_platform_set_quit_sdl(1); }
  void TearDown() override {
    // The window goes before SDL_Quit, since it and its GL context depend on the video subsystem.
    // This also runs after a skip or after a test that closed the window itself, so closing has to
    // accept a window that is not open.
    launcher_platform_close(&win_);
    launcher_platform_set_quit_sdl(1);
    SDL_Quit();
  }
  bool open(int w = 1100, int h = 880) { return launcher_platform_open(&win_, "Launcher test", w, h); }

  LauncherPlatformWindow win_{};
};

// A macro rather than a helper, because GTEST_SKIP returns from the function it stands in and must
// therefore end the test body itself. Inside a loop it ends the whole test, not one round.
#define OPEN_OR_SKIP(...) \
  if (!open(__VA_ARGS__)) GTEST_SKIP() << "no OpenGL 3.3 window: " << SDL_GetError()

TEST_F(LauncherWindowTest, OpensAtTheFittedSize) {
  const struct {
    const char* bounds;
    int w, h;
  } rows[] = {{"1280x720", 820, 656}, {"1024x600", 820, 536}, {"1366x768", 880, 704}, {"1x1", 1100, 880}};
  for (const auto& r : rows) {
    ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", r.bounds);
    ScopedEnv scale("ZUR_FORCE_SCALE", nullptr);
    OPEN_OR_SKIP();
    EXPECT_EQ(win_.window_w, r.w) << r.bounds;
    EXPECT_EQ(win_.window_h, r.h) << r.bounds;
    EXPECT_EQ(win_.drawable_w, r.w) << r.bounds;
    EXPECT_NE(win_.gl_context, nullptr);
    EXPECT_EQ(win_.quit_requested, 0);
    launcher_platform_close(&win_);
    // Closing clears the handles, which lets the next round open the same struct again.
    EXPECT_EQ(win_.window, nullptr);
    EXPECT_EQ(win_.gl_context, nullptr);
  }
}

TEST_F(LauncherWindowTest, ForcedScaleDoublesTheUnfittedRequest) {
  ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1280x720");
  {
    // The forced scale applies before any fitting: 1100x880 becomes 2200x1760 although the bounds
    // are just 1280x720. The inner block ends the override before the loop below sets its own.
    ScopedEnv scale("ZUR_FORCE_SCALE", "2");
    OPEN_OR_SKIP();
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(win_.window, &w, &h);
    EXPECT_EQ(w, 2200);
    EXPECT_EQ(h, 1760);
    EXPECT_EQ(win_.drawable_w, 2200);
    EXPECT_EQ(win_.window_w, 1100);  // half the drawable
    EXPECT_EQ(win_.window_h, 880);
    EXPECT_FLOAT_EQ(win_.ui_scale, 2.0f);
    launcher_platform_close(&win_);
  }
  // None of these values counts as a forced scale, so the request is fitted to 1280x720 as usual
  // and gives 820x656.
  for (const char* ignored : {"1", "4.5", "", "abc"}) {
    ScopedEnv scale("ZUR_FORCE_SCALE", ignored);
    OPEN_OR_SKIP();
    EXPECT_EQ(win_.window_w, 820) << ignored;
    EXPECT_EQ(win_.window_h, 656) << ignored;
    launcher_platform_close(&win_);
  }
}

TEST_F(LauncherWindowTest, PreservedSdlOutlivesTheWindow) {
  ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1920x1080");
  // With the flag at 0, closing destroys the window but leaves SDL's subsystems running. The
  // second open then starts on a live SDL, and its close, with the flag back at 1, shuts video
  // down.
  launcher_platform_set_quit_sdl(0);
  OPEN_OR_SKIP();
  launcher_platform_close(&win_);
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0u);
  launcher_platform_set_quit_sdl(1);
  OPEN_OR_SKIP();
  launcher_platform_close(&win_);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  launcher_platform_close(nullptr);
}

TEST_F(LauncherWindowTest, ColourKeyedTextureAndFree) {
  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(
      dir.file("art.tga"), tga(3, 1, {{255, 0, 255, 255}, {240, 10, 250, 255}, {230, 0, 255, 255}})));
  ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1920x1080");
  // The window comes before the textures because loading them needs a current GL context.
  OPEN_OR_SKIP(200, 100);
  const struct {
    bool keyed;
    // Tolerance 24 covers the second pixel, 15 away from the key, but not the third, 25 away.
    std::vector<uint8_t> alpha;
  } rows[] = {{true, {0, 0, 255}}, {false, {255, 255, 255}}};
  for (const auto& r : rows) {
    LauncherTexture t = r.keyed ? launcher_texture_load_colorkey(dir.file("art.tga").c_str(), 24)
                                : launcher_texture_load(dir.file("art.tga").c_str());
    ASSERT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(t.height, 1);
    // The filler differs from every expected byte, so a read-back that writes nothing cannot pass.
    // Twelve bytes hold 3 pixels of 4 channels.
    std::vector<uint8_t> back(12, 0xEE);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(back, (std::vector<uint8_t>{255, 0, 255, r.alpha[0], 240, 10, 250, r.alpha[1], 230, 0, 255,
                                          r.alpha[2]}));
    // Freeing zeroes the id in the struct, so the name is saved first to ask GL whether the
    // texture is really gone.
    const GLuint name = t.id;
    launcher_texture_free(&t);
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
    // The id is 0 by now, so a second free has nothing to delete and must not fail.
    launcher_texture_free(&t);
    launcher_texture_free(nullptr);
  }
  const LauncherTexture none = launcher_texture_load_colorkey(dir.file("missing.tga").c_str(), 24);
  EXPECT_EQ(none.id, 0u);
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, 0);
}

TEST_F(LauncherWindowTest, IconAndPresentIgnoreWhatIsMissing) {
  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("icon.tga"), tga(1, 1, {{1, 2, 3, 255}})));
  ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1920x1080");
  OPEN_OR_SKIP(200, 100);
  // The icon calls report nothing to check; the test is that a missing file, an empty path and
  // null arguments are all survived.
  launcher_platform_set_icon(&win_, dir.file("icon.tga").c_str());
  launcher_platform_set_icon(&win_, dir.file("missing.tga").c_str());
  launcher_platform_set_icon(&win_, "");
  launcher_platform_set_icon(&win_, nullptr);
  launcher_platform_set_icon(nullptr, dir.file("icon.tga").c_str());
  launcher_platform_present(&win_);
  launcher_platform_present(nullptr);
  launcher_platform_refresh_metrics(nullptr);
  // A zeroed struct stands for a window that was never opened: presenting does nothing and
  // refreshing leaves its size at 0.
  LauncherPlatformWindow closed{};
  launcher_platform_present(&closed);
  launcher_platform_refresh_metrics(&closed);
  EXPECT_EQ(closed.window_w, 0);
  EXPECT_FALSE(launcher_platform_open(nullptr, "x", 10, 10));
}

}  // namespace
