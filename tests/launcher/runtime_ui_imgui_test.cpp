// The in-game settings menu drawn with Dear ImGui, in a headless context:
// window size and panes, value texts read back from the draw data, and
// clicks, hovers and keys acting on the menu.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "launcher/corvane_runtime_ui.h"
#include "launcher/runtime_ui_imgui.h"
#include "tests/launcher/imgui_context.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/imgui_windows.h"
#include "tests/launcher/runtime_ui_host.h"

namespace {

// These are free slots in io.KeysDown, tied to ImGui's Escape and Enter through io.KeyMap in
// SetUp. They must differ from each other and lie within that array.
constexpr int kEscapeKey = 300;
constexpr int kEnterKey = 301;
// ImGui takes this position as no mouse at all, so nothing is hovered.
const ImVec2 kAway(-FLT_MAX, -FLT_MAX);

// Runs the real menu against a RuntimeUiHost without a window or renderer. make opens a menu,
// frame draws it once with a given mouse and key state, and the other helpers are built on frame.
// Tests then check the drawn texts, the host's records and the menu's own fields. Since where and
// value_of each draw a frame, toasts and other per-frame state move on when they are called.
class RuntimeUiImgui : public testing::Test {
 protected:
  void SetUp() override {
    test_imgui_context(1.0f / 60.0f);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
  }
  void TearDown() override {
    // Tests that build several menus destroy the earlier ones themselves, so one is left here.
    // DestroyContext without an argument takes the current context, so a test that switches it off
    // must set it back.
    corvane_runtime_ui_destroy(ui_);
    ImGui::DestroyContext();
  }

  // An open menu over items (kept alive by the fixture).
  void make(std::vector<CorvaneRuntimeUiItem> items, uint64_t flags = 0) {
    // The configuration points into items_, so the vector is stored before its address is taken.
    // Replacing it while an older menu is still in use would leave that menu with dangling items,
    // which is why loops destroy the old one first.
    items_ = std::move(items);
    CorvaneRuntimeUiConfig cfg = host_.config(items_.data(), items_.size());
    cfg.system_tag = "PS";
    cfg.title = "Pause";
    cfg.select_label = "Cross";
    cfg.back_label = "Circle";
    cfg.flags = flags;
    ui_ = corvane_runtime_ui_create(&cfg);
    // Opening reports through on_open_changed, so open_seen already has an entry when a test
    // begins.
    corvane_runtime_ui_open(ui_);
  }

  // One frame of the menu; returns the texts it drew.
  std::vector<DrawnText> frame(ImVec2 mouse = kAway, bool down = false, int key = -1) {
    // ImGui takes its input from io in NewFrame, so everything is set before that call. Keys are
    // cleared each time, so a key is down only in the frame that names it.
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display_;
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    for (bool& k : io.KeysDown) k = false;
    if (key >= 0) io.KeysDown[key] = true;
    ImGui::NewFrame();
    corvane_runtime_ui_render_imgui(ui_);
    ImGui::Render();
    return imgui_drawn_texts();
  }
  void click(ImVec2 at) {
    // The first frame only hovers, the second presses and the third releases, because ImGui
    // buttons normally act when the mouse is released over them.
    frame(at);
    frame(at, true);
    frame(at, false);
  }
  void key(int k) {
    // The empty frame afterwards releases the key, so that a later press counts as a new one.
    frame(kAway, false, k);
    frame();
  }
  static ImVec2 centre(const DrawnText& t) { return ImVec2((t.min.x + t.max.x) * 0.5f, (t.min.y + t.max.y) * 0.5f); }
  static ImGuiWindow* menu_window() { return ImGui::FindWindowByName("##corvane_runtime_ui"); }
  // The text drawn in the last frame, which must exist.
  ImVec2 where(const std::string& text) {
    // The frame is drawn with the mouse away, so looking a text up doesn't hover anything. If the
    // text is missing the test fails but runs on, and a click at the returned position hits
    // nothing.
    const std::vector<DrawnText> texts = frame();
    const DrawnText* t = imgui_find_drawn(texts, text);
    EXPECT_NE(t, nullptr) << text;
    return t ? centre(*t) : kAway;
  }
  // The text drawn right of a label on its row, or "" when none.
  std::string value_of(const std::string& label) {
    // A fresh frame is drawn for each call, so a value just changed in the host is already
    // visible. A missing label also gives an empty string.
    const std::vector<DrawnText> texts = frame();
    const DrawnText* l = imgui_find_drawn(texts, label);
    if (!l) return "";
    const DrawnText* v = imgui_drawn_right_of(texts, *l);
    return v ? v->text : "";
  }

  ImVec2 display_ = ImVec2(1000, 600);
  RuntimeUiHost host_;
  std::vector<CorvaneRuntimeUiItem> items_;
  CorvaneRuntimeUi* ui_ = nullptr;
};

// Puts the item in the section Video; tests that need a second section overwrite that field.
CorvaneRuntimeUiItem labelled(const char* key, const char* label, int32_t kind, int32_t min = 0, int32_t max = 0,
                              int32_t step = 1) {
  CorvaneRuntimeUiItem item = runtime_ui_item(key, "Video", kind, min, max, step);
  item.label = label;
  return item;
}

TEST_F(RuntimeUiImgui, WindowSizePlaceAndPanes) {
  // Without touch the window is the display less 48 each way, at most 780 wide: 660 gives 612 and
  // 1000 gives 780. With touch, 40 is taken off at a height of 600 and 60 at 1200. Two panes
  // appear at 780 and one at 612 without touch; with touch, two at 960 and one at 760.
  struct Case {
    ImVec2 display;
    bool touch;
    ImVec2 size;
    bool two_panes;
  } cases[] = {
      {{1000, 600}, false, {780, 552}, true}, {{660, 500}, false, {612, 452}, false},
      {{1280, 720}, false, {780, 672}, true}, {{600, 400}, false, {552, 352}, false},
      {{1000, 600}, true, {960, 560}, true},  {{800, 600}, true, {760, 560}, false},
      {{2000, 1200}, true, {1940, 1140}, true},
  };
  for (const Case& c : cases) {
    // The first pass has no menu yet and passes null here.
    corvane_runtime_ui_destroy(ui_);
    ui_ = nullptr;
    make({labelled("a", "Alpha", CORVANE_RUNTIME_UI_TOGGLE, 0, 1)}, c.touch ? CORVANE_RUNTIME_UI_FLAG_TOUCH : 0);
    display_ = c.display;
    // The first frame creates the window and its panes, and the second is the one measured.
    frame();
    frame();
    ImGuiWindow* w = menu_window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, c.size.x) << c.display.x << "x" << c.display.y;
    EXPECT_EQ(w->Size.y, c.size.y) << c.display.x << "x" << c.display.y;
    EXPECT_EQ(w->Pos.x, (c.display.x - c.size.x) / 2);
    EXPECT_EQ(w->Pos.y, (c.display.y - c.size.y) / 2);
    EXPECT_EQ(launcher_drawn_child("##sections") != nullptr, c.two_panes);
    EXPECT_EQ(launcher_drawn_child("##items") != nullptr, c.two_panes);
    EXPECT_EQ(launcher_drawn_child("##content") != nullptr, !c.two_panes);
    if (c.two_panes) {
      // In the touch layout a 960 wide window would give 192, which is raised to 280, while 1940
      // gives 388. Otherwise the list has a fixed width.
      const float list_w = c.touch ? std::clamp(0.2f * c.size.x, 280.0f, 520.0f) : 190.0f;
      EXPECT_EQ(launcher_drawn_child("##sections")->Size.x, list_w);
    }
  }
}

TEST_F(RuntimeUiImgui, DrawsNothingWhenClosedWithoutContextOrDisplay) {
  make({labelled("a", "Alpha", CORVANE_RUNTIME_UI_TOGGLE, 0, 1)});
  corvane_runtime_ui_close(ui_);
  EXPECT_TRUE(frame().empty());
  // No earlier frame in this context drew the menu, so a null window shows that the closed menu
  // never began one.
  EXPECT_EQ(menu_window(), nullptr);
  corvane_runtime_ui_open(ui_);
  display_ = ImVec2(0, 600);
  EXPECT_TRUE(frame().empty());
  // This runs outside NewFrame and Render, so the call must return before it draws anything.
  corvane_runtime_ui_render_imgui(nullptr);
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(nullptr);
  corvane_runtime_ui_render_imgui(ui_);  // no context: nothing, no crash
  ImGui::SetCurrentContext(ctx);
}

TEST_F(RuntimeUiImgui, ValueTexts) {
  // The items keep pointers to these arrays, so they are static and outlive every copy of the
  // items.
  static const char* const kModes[] = {"Native", "Wide"};
  static const int32_t kModeValues[] = {0, 5};
  CorvaneRuntimeUiItem mode = labelled("mode", "Mode", CORVANE_RUNTIME_UI_CHOICE, 0, 5);
  mode.choices = kModes;
  mode.choice_count = 2;
  // With a value table the host's value is looked up in it: 5 is the second entry, so Wide shows.
  // The filter item has no table and counts from min instead, so 2 with min 1 is also the second
  // choice.
  mode.choice_values = kModeValues;
  CorvaneRuntimeUiItem filter = labelled("filter", "Filter", CORVANE_RUNTIME_UI_CHOICE, 1, 2);
  filter.choices = kModes;
  filter.choice_count = 2;
  std::vector<CorvaneRuntimeUiItem> items = {
      labelled("input.gyro_sensitivity", "Gyro", CORVANE_RUNTIME_UI_NUMBER, 0, 400, 5),
      labelled("vol", "Volume", CORVANE_RUNTIME_UI_NUMBER, 0, 100, 5),
      labelled("name", "Name", CORVANE_RUNTIME_UI_TEXT),
      labelled("nick", "Nick", CORVANE_RUNTIME_UI_TEXT),
      labelled("reset", "Reset", CORVANE_RUNTIME_UI_ACTION),
      labelled("hud", "Hud", CORVANE_RUNTIME_UI_TOGGLE, 0, 1),
      labelled("lost", "Lost", CORVANE_RUNTIME_UI_TOGGLE, 0, 1),
      mode,
      filter,
      labelled("steps", "Steps", CORVANE_RUNTIME_UI_CHOICE, 2, 5)};
  // Items from hud onwards go to a second section. Only the current section's rows are drawn, so
  // the test has to switch sections halfway.
  for (size_t i = 5; i < items.size(); ++i) items[i].section = "More";  // all rows fit in view
  make(items);
  // lost and name are left out on purpose: the host then refuses them, and for a text it also
  // fills the buffer with junk that must not be drawn.
  host_.values = {{"input.gyro_sensitivity", 250}, {"vol", 35}, {"hud", 1}, {"mode", 5}, {"filter", 0}, {"steps", 4}};
  host_.texts["nick"] = "Ada";
  // The gyro item is drawn as hundredths with two decimals, 250 as 2.50x, while Volume has the
  // same kind and shows its plain number.
  EXPECT_EQ(value_of("Gyro"), "2.50x");
  host_.values["input.gyro_sensitivity"] = 125;
  EXPECT_EQ(value_of("Gyro"), "1.25x");
  EXPECT_EQ(value_of("Volume"), "35");
  EXPECT_EQ(value_of("Name"), "(not set)");
  EXPECT_EQ(value_of("Nick"), "Ada");
  EXPECT_EQ(value_of("Reset"), "OPEN");
  // Written straight into the menu's state, which spares the test a hover or key press.
  ui_->section = 1;
  EXPECT_EQ(value_of("Hud"), "On");
  EXPECT_EQ(value_of("Lost"), "Unavailable");
  EXPECT_EQ(value_of("Mode"), "Wide");
  EXPECT_EQ(value_of("Filter"), "Unavailable");  // 0 is below min 1
  // A choice without a list of texts shows its number.
  EXPECT_EQ(value_of("Steps"), "4");
  host_.values["filter"] = 2;
  EXPECT_EQ(value_of("Filter"), "Wide");
}

TEST_F(RuntimeUiImgui, ClickingANumberRowSelectsItButChangesNothing) {
  make({labelled("vol", "Volume", CORVANE_RUNTIME_UI_NUMBER, 0, 100, 5),
        labelled("hud", "Hud", CORVANE_RUNTIME_UI_TOGGLE, 0, 1)});
  host_.values = {{"vol", 50}, {"hud", 0}};
  // The click lands on the label, away from the buttons at the row's right end.
  click(where("Volume"));
  EXPECT_EQ(ui_->in_section, 1);
  EXPECT_EQ(ui_->item, 0u);
  EXPECT_EQ(host_.set_calls, 0);
  EXPECT_EQ(host_.values["vol"], 50);
  // One step from 50 gives 55, with exactly one change and one save reported to the host.
  click(where("+"));
  EXPECT_EQ(host_.values["vol"], 55);
  EXPECT_EQ(host_.set_calls, 1);
  EXPECT_EQ(host_.saved, 1);
  click(where("-"));
  click(where("-"));
  // Two steps down from 55; a click that counted twice, or not at all, would give another number.
  EXPECT_EQ(host_.values["vol"], 45);
  // A toggle row flips on click.
  click(where("Hud"));
  EXPECT_EQ(host_.values["hud"], 1);
  EXPECT_EQ(ui_->item, 1u);
}

TEST_F(RuntimeUiImgui, DisabledRowsIgnoreClicksAndHaveNoButtons) {
  make({labelled("vol", "Volume", CORVANE_RUNTIME_UI_NUMBER, 0, 100, 5),
        labelled("hud", "Hud", CORVANE_RUNTIME_UI_TOGGLE, 0, 1)});
  host_.values = {{"vol", 50}, {"hud", 0}};
  host_.disabled = {"vol", "hud"};
  // Both values are readable here, so the missing buttons come from the disabled state and not
  // from a refused value.
  const std::vector<DrawnText> texts = frame();
  EXPECT_EQ(imgui_find_drawn(texts, "+"), nullptr);
  const DrawnText* hud = imgui_find_drawn(texts, "Hud");
  ASSERT_NE(hud, nullptr);
  // text_dim (0.494, 0.541, 0.639) at alpha 0.65.
  EXPECT_EQ(hud->col, ImGui::ColorConvertFloat4ToU32(ImVec4(0.494f, 0.541f, 0.639f, 0.65f)));
  click(centre(*hud));
  EXPECT_EQ(host_.set_calls, 0);
  // Hovering an enabled row selects it, so this also shows that the mouse passing over a disabled
  // row doesn't.
  EXPECT_EQ(ui_->in_section, 0);
}

TEST_F(RuntimeUiImgui, HoveringASectionShowsItsItemsWithoutEnteringIt) {
  CorvaneRuntimeUiItem audio = labelled("vol", "Volume", CORVANE_RUNTIME_UI_NUMBER, 0, 100, 5);
  audio.section = "Audio";
  make({labelled("hud", "Hud", CORVANE_RUNTIME_UI_TOGGLE, 0, 1), audio});
  host_.values = {{"vol", 50}, {"hud", 0}};
  std::vector<DrawnText> texts = frame();
  EXPECT_NE(imgui_find_drawn(texts, "Hud"), nullptr);
  EXPECT_EQ(imgui_find_drawn(texts, "Volume"), nullptr);
  const ImVec2 audio_at = where("Audio");
  // The first frame lets the hover change the current section, and the second is the one whose
  // texts are checked.
  frame(audio_at);
  texts = frame(audio_at);
  EXPECT_EQ(ui_->section, 1u);
  EXPECT_EQ(ui_->in_section, 0);
  EXPECT_NE(imgui_find_drawn(texts, "Volume"), nullptr);
  EXPECT_EQ(imgui_find_drawn(texts, "Hud"), nullptr);
  // Not selected yet: the value is drawn dim; hovering the row selects it.
  const uint32_t dim = ImGui::ColorConvertFloat4ToU32(ImVec4(0.494f, 0.541f, 0.639f, 1));
  const uint32_t highlight = ImGui::ColorConvertFloat4ToU32(ImVec4(0.180f, 0.490f, 1.000f, 1));
  const DrawnText* volume = imgui_find_drawn(texts, "Volume");
  EXPECT_EQ(imgui_drawn_right_of(texts, *volume)->col, dim);
  // Copied out now because volume points into texts, which the second frame below replaces; the
  // row is looked up again after that.
  const ImVec2 volume_at = centre(*volume);
  frame(volume_at);
  texts = frame(volume_at);
  EXPECT_EQ(ui_->in_section, 1);
  EXPECT_EQ(ui_->item, 0u);
  volume = imgui_find_drawn(texts, "Volume");
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(imgui_drawn_right_of(texts, *volume)->col, highlight);
}

TEST_F(RuntimeUiImgui, NarrowWindowEntersSectionsByClickAndLeavesByBack) {
  // A display 600 wide leaves a window of 552, which is too narrow for two panes, so the section
  // list and the items take turns.
  display_ = ImVec2(600, 400);
  CorvaneRuntimeUiItem audio = labelled("vol", "Volume", CORVANE_RUNTIME_UI_NUMBER, 0, 100, 5);
  audio.section = "Audio";
  make({labelled("hud", "Hud", CORVANE_RUNTIME_UI_TOGGLE, 0, 1), audio});
  host_.values = {{"vol", 50}, {"hud", 0}};
  std::vector<DrawnText> texts = frame();
  EXPECT_EQ(imgui_find_drawn(texts, "Hud"), nullptr);  // the section list first
  const ImVec2 audio_at = where("Audio");
  frame(audio_at);
  EXPECT_EQ(ui_->section, 1u);  // hover makes it current
  EXPECT_EQ(ui_->in_section, 0);
  // Hovering has already made Audio current, but only the click moves from the list to its items.
  click(audio_at);
  EXPECT_EQ(ui_->in_section, 1);
  texts = frame();
  EXPECT_NE(imgui_find_drawn(texts, "Volume"), nullptr);
  EXPECT_NE(imgui_find_drawn(texts, "< Back"), nullptr);
  // Going back returns to the list and doesn't close the menu.
  click(where("< Back"));
  EXPECT_EQ(ui_->in_section, 0);
}

TEST_F(RuntimeUiImgui, TextFieldEscapeKeepsTheStoredTextAndEnterCommits) {
  make({labelled("name", "Name", CORVANE_RUNTIME_UI_TEXT)});
  host_.texts["name"] = "Ada";
  click(where("Name"));
  EXPECT_EQ(ui_->text_editing, 1);
  EXPECT_EQ(corvane_runtime_ui_wants_text_input(ui_), 1);
  // The field takes the keyboard some frames after the click. Characters sent earlier would not
  // reach it, so the test waits and checks for an active item before typing.
  frame();
  frame();
  ASSERT_NE(GImGui->ActiveId, 0u);  // the field took the keyboard
  std::vector<DrawnText> texts = frame();
  const DrawnText* name = imgui_find_drawn(texts, "Name");
  ASSERT_NE(name, nullptr);
  // The character is queued in io and reaches the field in the next frame. Ada is selected when
  // editing starts, so the result is Z and not AdaZ.
  ImGui::GetIO().AddInputCharacter('Z');  // typed over the selected text
  frame();
  EXPECT_STREQ(ui_->text, "Z");
  key(kEscapeKey);
  EXPECT_EQ(ui_->text_editing, 0);
  // The typed Z lived only in the menu's own buffer, so after Escape the host keeps its text and
  // no save is reported.
  EXPECT_EQ(host_.texts["name"], "Ada");
  EXPECT_EQ(host_.saved, 0);
  EXPECT_EQ(value_of("Name"), "Ada");

  click(where("Name"));
  frame();
  frame();
  // Both characters are queued before a single frame, which must take them in order. The B
  // replaces the selected Ada and the o is added to it.
  ImGui::GetIO().AddInputCharacter('B');
  ImGui::GetIO().AddInputCharacter('o');
  frame();
  key(kEnterKey);
  EXPECT_EQ(ui_->text_editing, 0);
  EXPECT_EQ(host_.texts["name"], "Bo");
  EXPECT_EQ(host_.saved, 1);
  EXPECT_EQ(value_of("Name"), "Bo");
}

TEST_F(RuntimeUiImgui, FooterToastAndResume) {
  make({labelled("hud", "Hud", CORVANE_RUNTIME_UI_TOGGLE, 0, 1)});
  host_.values = {{"hud", 0}};
  std::vector<DrawnText> texts = frame();
  // The button names come from select_label and back_label in the configuration, and the rest is
  // the menu's own wording.
  EXPECT_NE(imgui_find_drawn(texts, "Cross  Select    Circle  Back    D-pad / Arrows  Navigate"), nullptr);
  EXPECT_NE(imgui_find_drawn(texts, "Pause"), nullptr);
  corvane_runtime_ui_enter_section(ui_, 0);
  // Right flips the toggle, and the change is saved at once, which starts the toast with 90 frames
  // to run.
  corvane_runtime_ui_handle_input(ui_, CORVANE_RUNTIME_UI_INPUT_RIGHT, 1, 0);
  ASSERT_EQ(ui_->toast_frames, 90);
  texts = frame();
  EXPECT_NE(imgui_find_drawn(texts, "Saved"), nullptr);
  EXPECT_EQ(ui_->toast_frames, 89);
  // Shortened to its last frame: the next one still draws the toast and uses it up, so the one
  // after has none.
  ui_->toast_frames = 1;
  frame();
  texts = frame();
  EXPECT_EQ(imgui_find_drawn(texts, "Saved"), nullptr);
  // "Resume" ends at the window's right padding (24).
  const DrawnText* resume = imgui_find_drawn(texts, "Resume");
  ASSERT_NE(resume, nullptr);
  ImGuiWindow* w = menu_window();
  // The button is the text's width with 24 of padding on either side, and its centre lies half of
  // that in from the window's padding.
  const float button_w = 2 * 24 + ImGui::CalcTextSize("Resume").x;
  EXPECT_NEAR(centre(*resume).x, w->Pos.x + w->Size.x - 24 - button_w / 2, 1.0f);
  // Drops the entry from opening the menu, so the single 0 expected below can only come from
  // Resume.
  host_.open_seen.clear();
  click(centre(*resume));
  EXPECT_FALSE(corvane_runtime_ui_is_open(ui_));
  EXPECT_EQ(host_.open_seen, (std::vector<int>{0}));
}

TEST_F(RuntimeUiImgui, TouchLayoutFooterAndStyleStackBalanced) {
  make({labelled("hud", "Hud", CORVANE_RUNTIME_UI_TOGGLE, 0, 1)}, CORVANE_RUNTIME_UI_FLAG_TOUCH);
  host_.values = {{"hud", 0}};
  const std::vector<DrawnText> texts = frame();
  EXPECT_NE(imgui_find_drawn(texts, "Tap a section or setting"), nullptr);
  // Every style the menu pushes must be popped within the frame, or it would leak into whatever is
  // drawn after it.
  EXPECT_EQ(GImGui->StyleVarStack.Size, 0);
  EXPECT_EQ(GImGui->ColorStack.Size, 0);
  // D = 600: font scale 34 / 13.
  EXPECT_NEAR(menu_window()->FontWindowScale, 34.0f / 13.0f, 1e-4f);
  const DrawnText* resume = imgui_find_drawn(texts, "Resume");
  ASSERT_NE(resume, nullptr);
  // u = clamp(0.085 * 600, 92, 124) / 44: the padding is 24u; the button
  // is at least 320 wide.
  const float u = 92.0f / 44.0f;
  ImGuiWindow* w = menu_window();
  EXPECT_NEAR(centre(*resume).x, w->Pos.x + w->Size.x - 24 * u - 160, 1.0f);
  EXPECT_NEAR(w->WindowPadding.x, 24 * u, 1e-3f);
  click(centre(*resume));
  EXPECT_FALSE(corvane_runtime_ui_is_open(ui_));
}

// "-" and "+" sit a button width and a gap apart: 38 + 6 normally, in the
// touch layout max(76, 0.9 * 44u) + 12.
TEST_F(RuntimeUiImgui, NumberButtonsWidthAndGap) {
  for (bool touch : {false, true}) {
    corvane_runtime_ui_destroy(ui_);
    make({labelled("vol", "Volume", CORVANE_RUNTIME_UI_NUMBER, 0, 100, 5)}, touch ? CORVANE_RUNTIME_UI_FLAG_TOUCH : 0);
    host_.values = {{"vol", 50}};
    // Entering the section directly makes the row current without a mouse, so no hover affects the
    // layout measured here.
    corvane_runtime_ui_enter_section(ui_, 0);
    const std::vector<DrawnText> texts = frame();
    const DrawnText* minus = imgui_find_drawn(texts, "-");
    const DrawnText* plus = imgui_find_drawn(texts, "+");
    ASSERT_NE(minus, nullptr);
    ASSERT_NE(plus, nullptr);
    // Both buttons are equally wide with centred signs, so the distance between the signs is one
    // width plus the gap. In the touch layout 0.9 * 92 is 82.8, which is above 76, so 94.8 is
    // expected.
    const float expected = touch ? std::max(76.0f, 0.9f * 44.0f * 92.0f / 44.0f) + 12.0f : 44.0f;
    EXPECT_NEAR(centre(*plus).x - centre(*minus).x, expected, 1.5f) << touch;
  }
}

}  // namespace
