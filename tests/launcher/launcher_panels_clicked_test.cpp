// The settings page's panels clicked headless: the display panel's rules
// that follow a click within the same frame, and the system panel's BIOS
// row, read back from the text the frame drew.
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/imgui_context.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/startup_model.h"
#include "tests/support/fixtures.h"
namespace {

// Dear ImGui's disabled alpha (0.6) on a full-alpha text colour.
constexpr unsigned kDimAlpha = 153;

// The panels over start-up's PlayStation model in one 1000 x 1400 window
// (tall enough for every display row), with the default font.
class PanelsClicked : public testing::Test {
 protected:
  void SetUp() override {
    test_imgui_context(0.05f);
    ImGui::GetIO().DisplaySize = ImVec2(1000, 1400);
    launcher_theme_for_system("psx", &th_);
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame of the panel; returns the texts it drew.
  std::vector<DrawnText> frame(const std::function<void()>& panel) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    panel();
    ImGui::End();
    ImGui::Render();
    return imgui_drawn_texts();
  }
  // A left click at p: a frame to move there, one pressed, one released
  // (where a button acts); returns each frame's texts.
  std::vector<std::vector<DrawnText>> click(ImVec2 p, const std::function<void()>& panel) {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<std::vector<DrawnText>> frames;
    for (bool down : {false, true, false}) {
      io.MousePos = p;
      io.MouseDown[0] = down;
      frames.push_back(frame(panel));
    }
    return frames;
  }
  void video() { panel_video_draw(m_.get(), &th_); }
  void system() { panel_system_draw(m_.get(), &th_); }

  // The control right of a row label: the label's end, the theme's gap,
  // then offset into the control.
  ImVec2 control_of(const DrawnText& label, float offset) const {
    return ImVec2(label.max.x + th_.space_md + offset, label.centre_y());
  }

  LauncherTheme th_{};
  std::unique_ptr<LauncherModel> m_ = launcher_startup_model(1);
};

// The caption drawn right of a row's label in a frame's texts.
const DrawnText* caption(const std::vector<DrawnText>& texts, const char* label) {
  const DrawnText* l = imgui_find_drawn(texts, label);
  return l ? imgui_drawn_right_of(texts, *l) : nullptr;
}

TEST_F(PanelsClicked, UntickingRewindDisablesBothRewindRowsInThatFrame) {
  m_->settings.rewind_enabled = 1;
  const auto first = frame([&] { video(); });
  const DrawnText* rewind = imgui_find_drawn(first, "Rewind");
  ASSERT_NE(rewind, nullptr);
  for (const char* row : {"Rewind buffer", "Rewind interval"}) {
    ASSERT_NE(caption(first, row), nullptr) << row;
    EXPECT_EQ(caption(first, row)->alpha(), 255u) << row;
  }
  // The checkbox is a frame-height square after the label.
  const auto frames = click(control_of(*rewind, ImGui::GetFrameHeight() * 0.5f), [&] { video(); });
  EXPECT_EQ(m_->settings.rewind_enabled, 0);
  for (const char* row : {"Rewind buffer", "Rewind interval"}) {
    ASSERT_NE(caption(frames[1], row), nullptr) << row;
    EXPECT_EQ(caption(frames[1], row)->alpha(), 255u) << row << ": pressed, not yet released";
    ASSERT_NE(caption(frames[2], row), nullptr) << row;
    EXPECT_EQ(caption(frames[2], row)->alpha(), kDimAlpha) << row << ": disabled in the frame of the click";
  }
}

TEST_F(PanelsClicked, AntialiasingTurnedOffShowsADisabledNearestInThatFrame) {
  const struct {
    int stored;
    const char* shown;
  } filters[] = {{1, "Nearest"}, {2, "Bilinear"}, {3, "Sharp"}, {4, "Bicubic"}};
  ASSERT_TRUE(m_->antialiasing_offered);
  for (const auto& f : filters) {
    m_->settings.antialiasing = 8;  // the last step: the next one is off
    m_->settings.fmv_filter = f.stored;
    const auto before = frame([&] { video(); });
    const DrawnText* aa = imgui_find_drawn(before, "Antialiasing");
    ASSERT_NE(aa, nullptr);
    ASSERT_NE(caption(before, "FMV filtering"), nullptr);
    EXPECT_EQ(caption(before, "FMV filtering")->text, f.shown);
    EXPECT_EQ(caption(before, "FMV filtering")->alpha(), 255u);
    // The 90-px antialiasing button, clicked in its middle.
    const auto frames = click(control_of(*aa, 45.0f), [&] { video(); });
    EXPECT_EQ(m_->settings.antialiasing, 0) << f.stored;
    const DrawnText* fmv = caption(frames[2], "FMV filtering");
    ASSERT_NE(fmv, nullptr) << f.stored;
    EXPECT_EQ(fmv->text, "Nearest") << f.stored;
    EXPECT_EQ(fmv->alpha(), kDimAlpha) << f.stored;
    EXPECT_EQ(m_->settings.fmv_filter, f.stored);  // the stored choice stays
  }
}

TEST_F(PanelsClicked, NoBiosShowsOpenBiosAndBrowsingToAnImageEnablesUseOpenBios) {
  ASSERT_EQ(m_->settings.bios_path[0], '\0');
  auto texts = frame([&] { system(); });
  const DrawnText* value = caption(texts, "BIOS");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->text, "No OpenBIOS image found");  // none lies beside the test program
  EXPECT_EQ(value->col, theme_u32(th_.text_dim));
  EXPECT_NE(imgui_find_drawn(texts, m_->bios_status), nullptr) << m_->bios_status;  // the BIOS check's reason
  const DrawnText* use = imgui_find_drawn(texts, "Use OpenBIOS");
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->alpha(), kDimAlpha);
  const ImVec2 use_at(use->min.x + 4, use->centre_y());
  // Hovered while disabled, it says why; a click does nothing.
  auto frames = click(use_at, [&] { system(); });
  EXPECT_NE(imgui_find_drawn(frames[2], "OpenBIOS is already selected."), nullptr);
  EXPECT_EQ(m_->settings.bios_path[0], '\0');

  TempDir dir;
  const std::string image = dir.file("scph.bin");
  ASSERT_TRUE(kestrom_write_file(image, std::vector<uint8_t>(524288, 0)));
  ASSERT_TRUE(kestrom_write_file(dir.file("zenity"), "#!/bin/sh\necho \"$ZEN_ANSWER\"\n"));
  chmod(dir.file("zenity").c_str(), 0755);
  ScopedEnv path("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str());
  ScopedEnv answer("ZEN_ANSWER", image.c_str());
  ScopedEnv display("DISPLAY", ":99");  // the desktop dialog needs a display
  const DrawnText* browse = imgui_find_drawn(texts, "Browse");
  ASSERT_NE(browse, nullptr);
  click(ImVec2((browse->min.x + browse->max.x) * 0.5f, browse->centre_y()), [&] { system(); });
  EXPECT_STREQ(m_->settings.bios_path, image.c_str()) << m_->bios_status;

  // Hovered again (a tooltip shows from its second frame): enabled now.
  ImGui::GetIO().MousePos = use_at;
  frame([&] { system(); });
  texts = frame([&] { system(); });
  value = caption(texts, "BIOS");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->text, image);
  EXPECT_EQ(value->col, theme_u32(th_.text));
  use = imgui_find_drawn(texts, "Use OpenBIOS");
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->alpha(), 255u);
  EXPECT_NE(imgui_find_drawn(texts, "Switch to bundled OpenBIOS (no rebuild)."), nullptr);
}

}  // namespace
