// The launcher's own frame loop on a real window (run under xvfb-run): the
// dashboard's screenshot, read back with an independent PNG decoder, shows
// the frame's background where nothing else is drawn, and the scripted
// driver's window sizes switch the dashboard's columns, and at the size a
// laptop screen leaves the launcher the disc chooser shows without scrolling.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/imgui_windows.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/launcher_png.h"
#include "tests/launcher/live_launcher.h"
#include "tests/support/fixtures.h"

namespace {

struct Rgb {
  int r, g, b;
};

// The theme colour in 8 bits.
Rgb to8(const LauncherColor& c) {
  return {static_cast<int>(c.r * 255.0f + 0.5f), static_cast<int>(c.g * 255.0f + 0.5f),
          static_cast<int>(c.b * 255.0f + 0.5f)};
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string text(const Rgb& c) {
  return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
}

// Shot after 2 frames, and after 60 (most of them idle, not rendered: the
// shot's frame is rendered all the same).
TEST(LauncherFrameShot, DashboardPaddingShowsTheBackgroundGradient) {
  for (const int wait : {2, 60}) {
    SCOPED_TRACE(wait);
    TempDir dir;
    const std::string shot = dir.file("dashboard.png");
    const std::string script = "wait:" + std::to_string(wait) + ";shot:" + shot + ";quit";
    HostWindowEnv env(script.c_str());
    LiveLauncher live;
    if (!live.open()) GTEST_SKIP() << "no launcher window";
    int frames = 0;
    while (live.frame()) ++frames;
    const int redraws = live.run.redraws;
    EXPECT_EQ(live.finish(), 2);
    EXPECT_GT(frames, wait);
    if (wait == 60) {
      EXPECT_LT(redraws, frames - 30);
    }

    // Rows 369 and 879 of 880: the gradient's middle (42 % of the height) and
    // its bottom; x = 1090 lies in the right-hand window padding.
    std::istringstream probe(launcher_png_probe(shot, {"1090,369", "1090,879"}));
    int w = 0, h = 0, colours = 0;
    Rgb mid{}, bottom{};
    probe >> w >> h >> colours >> mid.r >> mid.g >> mid.b >> bottom.r >> bottom.g >> bottom.b;
    ASSERT_TRUE(probe) << probe.str();
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
    EXPECT_GT(colours, 1);
    const Rgb want_mid{16, 20, 31};   // bg_mid 0.063, 0.078, 0.122
    const Rgb want_bottom{10, 12, 20};  // bg 0.039, 0.047, 0.078
    EXPECT_TRUE(near(to8(live.theme.bg_mid), want_mid, 0));
    EXPECT_TRUE(near(to8(live.theme.bg), want_bottom, 0));
    EXPECT_TRUE(near(mid, want_mid, 1)) << text(mid);
    EXPECT_TRUE(near(bottom, want_bottom, 1)) << text(bottom);
  }
}

TEST(LauncherFrameShot, SizeCommandsSwitchTheDashboardColumns) {
  // The X server applies a new size some frames after the request: each size
  // gets 60 frames.
  HostWindowEnv env("size:819x880;wait:60;size:820x880;wait:60;quit");
  LiveLauncher live;
  if (!live.open()) GTEST_SKIP() << "no launcher window";
  // Each frame drawn 819 or 820 pixels wide: the two columns' left child.
  std::string seen;
  int w819 = 0, w820 = 0;
  while (live.frame()) {
    // The width the frame was drawn at (the driver resizes after drawing).
    const int drawn_w = static_cast<int>(ImGui::GetIO().DisplaySize.x);
    ImGuiWindow* left = launcher_drawn_child("dash_l");
    seen += std::to_string(drawn_w) + "/" + std::to_string(live.window.window_w) + " ";
    if (drawn_w == 819) {
      ++w819;
      EXPECT_EQ(left, nullptr);
    } else if (drawn_w == 820) {
      ++w820;
      ASSERT_NE(left, nullptr);
      EXPECT_EQ(left->Size.x, 400.0f);
    }
  }
  live.finish();
  EXPECT_GE(w819, 1) << seen;
  EXPECT_GE(w820, 1) << seen;
}

// 920 x 736 is what a 1280 x 800 screen leaves the launcher: "Browse For
// Disc", the only way to choose a disc, lies inside the page body with the
// page at its top, in the same place in every frame (a script clicks it a few
// frames in). The button is 34 px tall with its label centred in it.
TEST(LauncherFrameShot, DiscChooserShowsWithoutScrollingAtTheLaptopSize) {
  HostWindowEnv env("size:920x736;wait:60;quit");
  LiveLauncher live;
  if (!live.open()) GTEST_SKIP() << "no launcher window";
  // The last frame drawn at that size, once the X server has applied it.
  bool drawn = false, found = false;
  std::set<float> rows;  // where the label sat in each frame at that size
  float scroll = -1.0f;
  ImRect seen;
  DrawnText browse;
  while (live.frame()) {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGuiWindow* body = launcher_drawn_child("body");
    if (size.x != 920.0f || size.y != 736.0f || !body) continue;
    drawn = true;
    scroll = body->Scroll.y;
    seen = body->InnerClipRect;
    const std::vector<DrawnText> texts = imgui_drawn_texts();
    const DrawnText* text = imgui_find_drawn(texts, "Browse For Disc");
    found = text != nullptr;
    if (found) browse = *text;
    if (found) rows.insert(text->centre_y());
  }
  live.finish();
  ASSERT_TRUE(drawn) << "no frame at 920 x 736";
  EXPECT_EQ(scroll, 0.0f);
  ASSERT_TRUE(found) << "not drawn: outside the page body";
  EXPECT_EQ(rows.size(), 1u) << "the button moved from " << *rows.begin() << " to " << *rows.rbegin();
  const float top = browse.centre_y() - 17.0f;
  const float bottom = browse.centre_y() + 17.0f;
  EXPECT_GE(top, seen.Min.y);
  EXPECT_LE(bottom, seen.Max.y) << "below the fold by " << bottom - seen.Max.y << " px";
  EXPECT_GE(browse.min.x, seen.Min.x);
  EXPECT_LE(browse.max.x, seen.Max.x);
}

}  // namespace
