// The stand-ins for newer Dear ImGui calls, in a context without a window.
#include "launcher/imgui_compat.h"

#include <gtest/gtest.h>

#include "tests/launcher/imgui_headless.h"

namespace {

// Adds a Backspace mapping to the headless context, so that tests can press the key through the io
// arrays as a window backend would.
class ImguiCompat : public HeadlessImgui {
 protected:
  void SetUp() override {
    // The base creates the ImGui context, so it must run before GetIO is used.
    HeadlessImgui::SetUp();
    // BackspaceCountsOnceWhileHeld sets KeysDown[42]; the two numbers must stay equal.
    ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = 42;
  }
};

// Uses no fixture, so the version check has to work without an ImGui context.
TEST(ImguiCompatVersion, HeadersMatchTheLinkedLibrary) { EXPECT_TRUE(compat_imgui_version_ok()); }

TEST_F(ImguiCompat, GamepadButtonsCountOnlyInTheFrameTheyGoDown) {
  const uint32_t b = 1u << SDL_CONTROLLER_BUTTON_B;
  const uint32_t start = 1u << SDL_CONTROLLER_BUTTON_START;
  // In the fourth row B is still held while Start goes down, so only Start counts. The last row
  // presses B again after a release, and it counts again.
  struct Row {
    uint32_t held;
    bool face_right, start;
  } rows[] = {{0, false, false}, {b, true, false}, {b, false, false},  // held on: no repeat
              {b | start, false, true}, {0, false, false}, {b, true, false}};
  // An empty frame first makes sure no button counts as already held when the rows begin.
  compat_gamepad_new_frame(0);
  int i = 0;
  for (const Row& r : rows) {
    compat_gamepad_new_frame(r.held);
    EXPECT_EQ(compat_key_pressed(kCompatKeyGamepadFaceRight), r.face_right) << i;
    EXPECT_EQ(compat_key_pressed(kCompatKeyGamepadStart), r.start) << i;
    ++i;
  }
}

TEST_F(ImguiCompat, BackspaceCountsOnceWhileHeld) {
  ImGuiIO& io = ImGui::GetIO();
  const bool downs[] = {false, true, true, false, true};
  const bool want[] = {false, true, false, false, true};
  for (int i = 0; i < 5; ++i) {
    // Set before the frame starts, because NewFrame is what takes in the key state.
    io.KeysDown[42] = downs[i];
    bool pressed = false;
    frame([&] { pressed = compat_key_pressed(kCompatKeyBackspace); });
    EXPECT_EQ(pressed, want[i]) << i;
  }
}

TEST_F(ImguiCompat, TooltipsWaitForTheirDelay) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(20, 15);
  // 0.05 s a frame; the window exists (and is hovered) from the second
  // frame; shown once 0.15 s have passed since.
  const bool want[] = {false, false, false, false, true, true};
  for (int i = 0; i < 6; ++i) {
    bool shown = false;
    frame([&] {
      ImGui::Button("b", ImVec2(60, 30));
      shown = compat_item_hovered_for(kCompatHoverDelayShort);
    });
    EXPECT_EQ(shown, want[i]) << i;
  }
  io.MousePos = ImVec2(500, 500);  // leaving restarts the wait
  frame([] {
    ImGui::Button("b", ImVec2(60, 30));
    EXPECT_FALSE(compat_item_hovered_for(kCompatHoverDelayShort));
  });
  io.MousePos = ImVec2(20, 15);
  // Starts as true, so the check passes only if the call itself reports false on the first frame
  // back over the button.
  bool shown = true;
  frame([&] {
    ImGui::Button("b", ImVec2(60, 30));
    shown = compat_item_hovered_for(kCompatHoverDelayShort);
  });
  EXPECT_FALSE(shown);
}

TEST_F(ImguiCompat, AnAutoChildTakesItsContentHeightFromTheNextFrame) {
  float heights[3] = {};
  for (float& h : heights) {
    frame([&] {
      compat_begin_child_auto_y("c", 200, true);
      ImGui::Dummy(ImVec2(50, 100));
      compat_end_child_auto_y();
      // Once the child has ended, it is the last item of the outer window, so this is the child's
      // own outer height.
      h = ImGui::GetItemRectSize().y;
    });
  }
  const float padding = ImGui::GetStyle().WindowPadding.y;
  EXPECT_GT(heights[0], 300.0f);  // the first frame fills the window
  // The content is 100 high, with the child's padding above and below it: 116 with a padding of 8.
  EXPECT_FLOAT_EQ(heights[1], 100 + 2 * padding);
  EXPECT_FLOAT_EQ(heights[2], 100 + 2 * padding);
}

// Scrolled out of view, an auto child keeps its height: the scrolling page
// around it keeps its length and does not jump.
TEST_F(ImguiCompat, AnAutoChildScrolledOutOfViewKeepsItsHeight) {
  float scroll_max[4] = {};
  float child_h[4] = {};
  for (int i = 0; i < 4; ++i) {
    frame([&] {
      ImGui::BeginChild("page", ImVec2(300, 200));
      // The first frame has no measured content to scroll through. 900 is beyond the end, so ImGui
      // limits it to the page's length, and the scroll takes effect in the frame after the call.
      if (i > 0) ImGui::SetScrollY(900.0f);
      ImGui::Dummy(ImVec2(50, 20));
      compat_begin_child_auto_y("c", 200, true);
      ImGui::Dummy(ImVec2(50, 400));
      compat_end_child_auto_y();
      child_h[i] = ImGui::GetItemRectSize().y;
      ImGui::Dummy(ImVec2(50, 600));
      scroll_max[i] = ImGui::GetScrollMaxY();
      ImGui::EndChild();
    });
  }
  const float padding = ImGui::GetStyle().WindowPadding.y;
  // From the third frame on the page is scrolled past the child.
  for (int i = 2; i < 4; ++i) {
    EXPECT_FLOAT_EQ(child_h[i], 400 + 2 * padding) << i;
    EXPECT_FLOAT_EQ(scroll_max[i], scroll_max[2]) << i;
  }
  // The items add up to 20 + 416 + 600 = 1036 with a padding of 8, which leaves at least 836 to
  // scroll in a page 200 high. If the child lost its height, only about 420 would remain.
  EXPECT_GT(scroll_max[3], 800.0f);
}

TEST_F(ImguiCompat, TextLinksClickLikeButtons) {
  ImGuiIO& io = ImGui::GetIO();
  // The link is the first item in the window, so a point 3 pixels in from the padding lies on its
  // text.
  const ImVec2 inside(ImGui::GetStyle().WindowPadding.x + 3, ImGui::GetStyle().WindowPadding.y + 3);
  // A click counts on release and only if the press began on the link. The last two steps press
  // elsewhere and release over it, which must not count.
  struct Step {
    ImVec2 mouse;
    bool down;
    bool clicked;
  } steps[] = {{inside, false, false}, {inside, true, false}, {inside, false, true}, {ImVec2(400, 400), true, false},
               {inside, false, false}};
  int i = 0;
  for (const Step& s : steps) {
    io.MousePos = s.mouse;
    io.MouseDown[0] = s.down;
    bool clicked = false;
    frame([&] { clicked = compat_text_link("Open the folder"); });
    EXPECT_EQ(clicked, s.clicked) << i++;
  }
}

}  // namespace
