// The standard in-game settings menu built from a feature mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/corvane_runtime_settings.h"
#include "tests/launcher/runtime_ui_host.h"

namespace {

// Builds the standard menu from a feature bit mask and checks which items, sections, ranges and
// choices come out, and how input changes the host's values. A test fills cfg on a Standard, calls
// build(), then reads ui directly or drives it by opening it, entering a section and sending
// input. The host holds the values by item key, so a test can set a starting value there and read
// the result back. The mask picks the items, while a fixed table sets their order.
struct Standard {
  RuntimeUiHost host;
  CorvaneRuntimeUiStandardConfig cfg{};
  CorvaneRuntimeUi* ui = nullptr;
  Standard() { cfg.base = host.config(nullptr, 0); }
  // The body runs before the host member is destroyed, so the menu is gone before the object its
  // user_data points to. When build() returned null, as some tests expect, destroy receives null
  // here.
  ~Standard() { corvane_runtime_ui_destroy(ui); }
  CorvaneRuntimeUi* build() {
    ui = corvane_runtime_ui_create_standard(&cfg);
    return ui;
  }
  // Dereferences ui, as sections() and find() do, so build() must have succeeded first. That is
  // why the tests use ASSERT_NE on its result, which leaves the test on failure, and not
  // EXPECT_NE.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < ui->config.item_count; ++i) out.push_back(ui->config.items[i].key);
    return out;
  }
  std::vector<std::string> sections() const { return {ui->sections, ui->sections + ui->section_count}; }
  // Compares the key text, not the pointer. The result points into the menu's own item array and
  // is valid until this Standard is destroyed; an absent key gives null.
  const CorvaneRuntimeUiItem* find(const std::string& key) const {
    for (uint64_t i = 0; i < ui->config.item_count; ++i)
      if (key == ui->config.items[i].key) return &ui->config.items[i];
    return nullptr;
  }
};

TEST(RuntimeUiStandard, AllItemsInTableOrder) {
  Standard s;
  // Bits 0 to 16 set: 17 bits for the 17 keys expected below.
  s.cfg.features = 0x1FFFF;
  ASSERT_NE(s.build(), nullptr);
  EXPECT_EQ(s.keys(), (std::vector<std::string>{
                          "display.fullscreen", "display.window_scale", "display.view_mode",
                          "display.widescreen_hud", "graphics.integer_scale", "graphics.linear_filter",
                          "graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale",
                          "graphics.color_correction", "graphics.lcd_ghosting", "audio.enabled", "audio.volume",
                          "system.resume", "system.save_state", "system.load_state", "system.reset"}));
  EXPECT_EQ(s.sections(), (std::vector<std::string>{"Display", "Graphics", "Audio", "System"}));
}

TEST(RuntimeUiStandard, FeatureSubsetGivesItsItemsAndSections) {
  Standard s;
  // Bit order is not item order: 0x10000 is the highest bit here, yet its item,
  // graphics.fmv_filter, comes second, ahead of audio.volume (0x800) and system.resume (0x1000).
  // With no Display item chosen, that section is missing from the list and does not appear empty.
  s.cfg.features = 0x10000 | 0x20 | 0x800 | 0x1000;
  ASSERT_NE(s.build(), nullptr);
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"graphics.linear_filter", "graphics.fmv_filter", "audio.volume",
                                                "system.resume"}));
  EXPECT_EQ(s.sections(), (std::vector<std::string>{"Graphics", "Audio", "System"}));
}

TEST(RuntimeUiStandard, TextureFilteringComesBeforeFmvFiltering) {
  Standard s;
  // 0x40 gives the texture filter and 0x10000 the FMV filter; the two stay neighbours although
  // their bits are far apart.
  s.cfg.features = 0x10040;
  ASSERT_NE(s.build(), nullptr);
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"graphics.texture_filter", "graphics.fmv_filter"}));
}

// Every field of the standard items as the table gives them.
TEST(RuntimeUiStandard, ItemFields) {
  // Rows with choices run from 0 to the number of labels minus one, so the four FMV labels give 0
  // to 3. display.view_mode has no row: its items carry choice_values, which the loop below
  // requires to be null, and ViewModeChoices checks it instead.
  struct Row {
    const char* key;
    const char* section;
    const char* label;
    const char* help;
    int32_t kind, min, max, step;
    std::vector<std::string> choices;
  } rows[] = {
      {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", 2, 0, 2, 1,
       {"Windowed", "Borderless", "Exclusive"}},
      {"display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", 1, 1, 8, 1, {}},
      {"display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", 0, 0, 1, 1, {}},
      {"graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.", 0, 0,
       1, 1, {}},
      {"graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", 0, 0, 1, 1, {}},
      {"graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", 2, 0, 1, 1,
       {"Nearest", "Linear"}},
      {"graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", 2, 0, 3, 1,
       {"Nearest", "Bilinear", "Sharp", "Bicubic"}},
      {"graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", 1, 1, 8,
       1, {}},
      {"graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.", 0,
       0, 1, 1, {}},
      {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", 0, 0, 1, 1, {}},
      {"audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", 0, 0, 1, 1, {}},
      {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", 1, 0, 100, 5, {}},
      {"system.resume", "System", "Resume game", "Close settings and return to the game.", 3, 0, 0, 0, {}},
      {"system.save_state", "System", "Save state", "Save the current state.", 3, 0, 0, 0, {}},
      {"system.load_state", "System", "Load state", "Load the current state slot.", 3, 0, 0, 0, {}},
      {"system.reset", "System", "Reset game", "Reset the emulated machine.", 3, 0, 0, 0, {}},
  };
  Standard s;
  s.cfg.features = 0x1FFFF;
  ASSERT_NE(s.build(), nullptr);
  for (const Row& r : rows) {
    const CorvaneRuntimeUiItem* item = s.find(r.key);
    // Has to stop the test, because the lines below dereference item.
    ASSERT_NE(item, nullptr) << r.key;
    EXPECT_STREQ(item->section, r.section) << r.key;
    EXPECT_STREQ(item->label, r.label) << r.key;
    EXPECT_STREQ(item->help, r.help) << r.key;
    EXPECT_EQ(item->kind, r.kind) << r.key;
    EXPECT_EQ(item->min, r.min) << r.key;
    EXPECT_EQ(item->max, r.max) << r.key;
    EXPECT_EQ(item->step, r.step) << r.key;
    // Without choice_values the stored value is itself the index into the labels, so 1 means the
    // second label.
    EXPECT_EQ(item->choice_values, nullptr) << r.key;
    // Guards the indexing below: a shorter list in the menu would otherwise be read past its end.
    ASSERT_EQ(item->choice_count, r.choices.size()) << r.key;
    for (size_t i = 0; i < r.choices.size(); ++i) EXPECT_EQ(item->choices[i], r.choices[i]) << r.key;
    // An item without choices must have a null pointer as well as a count of 0.
    if (r.choices.empty()) {
      EXPECT_EQ(item->choices, nullptr) << r.key;
    }
  }
}

TEST(RuntimeUiStandard, ViewModeChoices) {
  // Native is offered whatever the mask says; bit 2 adds the fixed mode with value 1 and bit 4 the
  // adaptive mode with value 2. Mask 4 therefore gives two labels whose values are 0 and 2, so a
  // label's index and its value can differ. Mask 1 adds nothing to Native. A null fixed_label
  // falls back to "16:9 fixed".
  struct Case {
    uint32_t view_modes;
    const char* fixed_label;
    std::vector<std::string> labels;
    std::vector<int32_t> values;
  } cases[] = {
      {0, nullptr, {"Native"}, {0}},
      {2, nullptr, {"Native", "16:9 fixed"}, {0, 1}},
      {4, nullptr, {"Native", "Adaptive"}, {0, 2}},
      {6, nullptr, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}},
      {6, "Wide", {"Native", "Wide", "Adaptive"}, {0, 1, 2}},
      {1, nullptr, {"Native"}, {0}},
  };
  for (const Case& c : cases) {
    Standard s;
    s.cfg.features = 0x1 | 0x2 | 0x4;
    s.cfg.view_modes = c.view_modes;
    s.cfg.fixed_label = c.fixed_label;
    ASSERT_NE(s.build(), nullptr);
    EXPECT_EQ(s.keys().size(), 3u);
    const CorvaneRuntimeUiItem* view = s.find("display.view_mode");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->kind, CORVANE_RUNTIME_UI_CHOICE);
    EXPECT_EQ(view->min, 0);
    // The range covers the mode values, not the label indices, so it stays 0 to 2 even when Native
    // is the sole choice.
    EXPECT_EQ(view->max, 2);
    ASSERT_EQ(view->choice_count, c.labels.size()) << c.view_modes;
    for (size_t i = 0; i < c.labels.size(); ++i) {
      EXPECT_EQ(view->choices[i], c.labels[i]);
      EXPECT_EQ(view->choice_values[i], c.values[i]);
    }
  }
  // The other two labels can be replaced as well. Mask 6 offers all three modes, which puts the
  // adaptive label at index 2.
  Standard labelled;
  labelled.cfg.features = 0x4;
  labelled.cfg.view_modes = 6;
  labelled.cfg.native_label = "Original";
  labelled.cfg.adaptive_label = "Fit";
  ASSERT_NE(labelled.build(), nullptr);
  EXPECT_STREQ(labelled.find("display.view_mode")->choices[0], "Original");
  EXPECT_STREQ(labelled.find("display.view_mode")->choices[2], "Fit");
}

TEST(RuntimeUiStandard, ViewModeSkipsTheUnofferedMode) {
  Standard s;
  s.cfg.features = 0x4;
  s.cfg.view_modes = 4;
  // Starts at Native, from where the first step must jump over value 1.
  s.host.values["display.view_mode"] = 0;
  ASSERT_NE(s.build(), nullptr);
  corvane_runtime_ui_open(s.ui);
  // The view mode is the one item built, so section 0 is its section and the item is selected on
  // entry.
  corvane_runtime_ui_enter_section(s.ui, 0);
  corvane_runtime_ui_handle_input(s.ui, CORVANE_RUNTIME_UI_INPUT_RIGHT, 1, 0);
  EXPECT_EQ(s.host.values["display.view_mode"], 2);
  // The offered values are 0 and 2, so a step to the right from 2 wraps round to 0.
  corvane_runtime_ui_handle_input(s.ui, CORVANE_RUNTIME_UI_INPUT_RIGHT, 1, 0);
  EXPECT_EQ(s.host.values["display.view_mode"], 0);
}

TEST(RuntimeUiStandard, ScaleBounds) {
  struct Case {
    // A limit of 0 or below means the default maximum of 8. A positive limit is taken as it
    // stands: 16 is not cut down to 8, and a window limit of 1 leaves the single value 1, equal to
    // the minimum.
    int32_t window, resolution;
    int32_t window_max, resolution_max;
  } cases[] = {{0, 0, 8, 8}, {-1, -1, 8, 8}, {3, 16, 3, 16}, {1, 2, 1, 2}};
  for (const Case& c : cases) {
    Standard s;
    s.cfg.features = 0x2 | 0x80;
    s.cfg.max_window_scale = c.window;
    s.cfg.max_resolution_scale = c.resolution;
    ASSERT_NE(s.build(), nullptr);
    EXPECT_EQ(s.find("display.window_scale")->min, 1);
    EXPECT_EQ(s.find("display.window_scale")->max, c.window_max);
    EXPECT_EQ(s.find("graphics.resolution_scale")->min, 1);
    EXPECT_EQ(s.find("graphics.resolution_scale")->max, c.resolution_max);
  }
}

TEST(RuntimeUiStandard, VolumeStepsByFiveBetweenZeroAndHundred) {
  Standard s;
  s.cfg.features = 0x800;
  // One step below the top: the first press reaches 100 exactly and the second has nowhere to go.
  s.host.values["audio.volume"] = 95;
  ASSERT_NE(s.build(), nullptr);
  corvane_runtime_ui_open(s.ui);
  corvane_runtime_ui_enter_section(s.ui, 0);
  corvane_runtime_ui_handle_input(s.ui, CORVANE_RUNTIME_UI_INPUT_RIGHT, 1, 0);
  EXPECT_EQ(s.host.values["audio.volume"], 100);
  corvane_runtime_ui_handle_input(s.ui, CORVANE_RUNTIME_UI_INPUT_RIGHT, 1, 1);
  EXPECT_EQ(s.host.values["audio.volume"], 100);
  // Still 1 after two presses: at the upper bound the menu stops instead of wrapping as a choice
  // does, and writes nothing to the host.
  EXPECT_EQ(s.host.set_calls, 1);
  corvane_runtime_ui_handle_input(s.ui, CORVANE_RUNTIME_UI_INPUT_LEFT, 1, 0);
  EXPECT_EQ(s.host.values["audio.volume"], 95);
}

TEST(RuntimeUiStandard, ExtraItemsAreCopiedAfterTheStandardOnes) {
  // The second extra names a section that a standard item already uses. It keeps its place among
  // the extras, after host.a, and adds no second "Audio" entry, since sections are listed once, in
  // order of first appearance.
  CorvaneRuntimeUiItem extras[] = {runtime_ui_item("host.a", "Host", CORVANE_RUNTIME_UI_TOGGLE, 0, 1, 1),
                                   runtime_ui_item("host.b", "Audio", CORVANE_RUNTIME_UI_ACTION),
                                   runtime_ui_item("host.c", "More", CORVANE_RUNTIME_UI_TEXT)};
  Standard s;
  s.cfg.features = 0x1000 | 0x800;
  s.cfg.extra_items = extras;
  s.cfg.extra_item_count = 3;
  ASSERT_NE(s.build(), nullptr);
  extras[0].key = "changed";  // copied, not referenced
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"audio.volume", "system.resume", "host.a", "host.b", "host.c"}));
  EXPECT_EQ(s.sections(), (std::vector<std::string>{"Audio", "System", "Host", "More"}));
}

TEST(RuntimeUiStandard, OnlyExtraItemsOrNothing) {
  // The null section of the second item is listed as "Settings".
  CorvaneRuntimeUiItem extras[] = {runtime_ui_item("host.a", "Host", CORVANE_RUNTIME_UI_TOGGLE, 0, 1, 1),
                                   runtime_ui_item("host.b", nullptr, CORVANE_RUNTIME_UI_ACTION)};
  Standard two;
  two.cfg.extra_items = extras;
  two.cfg.extra_item_count = 2;
  ASSERT_NE(two.build(), nullptr);
  EXPECT_EQ(two.keys(), (std::vector<std::string>{"host.a", "host.b"}));
  EXPECT_EQ(two.sections(), (std::vector<std::string>{"Host", "Settings"}));

  // No features and no extra items: there is nothing to show, so no menu is created.
  Standard none;
  EXPECT_EQ(none.build(), nullptr);
  Standard unknown_bit;  // a bit outside the table only enlarges the allocation
  // The shift needs a 64-bit operand, as a plain int 1 cannot be shifted by 40. The mask is not
  // zero, but it selects no item, so the result is null again.
  unknown_bit.cfg.features = uint64_t{1} << 40;
  EXPECT_EQ(unknown_bit.build(), nullptr);
  Standard mixed;
  // The unknown top bit is skipped and does not spoil the known one beside it: 0x8 still gives its
  // item.
  mixed.cfg.features = (uint64_t{1} << 63) | 0x8;
  ASSERT_NE(mixed.build(), nullptr);
  EXPECT_EQ(mixed.keys(), (std::vector<std::string>{"display.widescreen_hud"}));
  EXPECT_EQ(corvane_runtime_ui_create_standard(nullptr), nullptr);
}

TEST(RuntimeUiStandard, BaseConfigurationIsKept) {
  Standard s;
  s.cfg.features = 0x1000;
  s.cfg.base.title = "Pause";
  s.cfg.base.system_tag = "PS";
  s.cfg.base.select_label = "Cross";
  s.cfg.base.flags = CORVANE_RUNTIME_UI_FLAG_TOUCH;
  // Items placed in the base configuration are replaced by the ones the builder makes, so this key
  // must not turn up in the menu. The other base fields pass through.
  CorvaneRuntimeUiItem ignored = runtime_ui_item("ignored", "X", 0);
  s.cfg.base.items = &ignored;
  s.cfg.base.item_count = 1;
  ASSERT_NE(s.build(), nullptr);
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"system.resume"}));
  EXPECT_STREQ(s.ui->config.title, "Pause");
  EXPECT_STREQ(s.ui->config.system_tag, "PS");
  EXPECT_STREQ(s.ui->config.select_label, "Cross");
  EXPECT_EQ(s.ui->config.flags, CORVANE_RUNTIME_UI_FLAG_TOUCH);
  EXPECT_EQ(s.ui->config.user_data, &s.host);
  // The menu owns what the builder allocated.
  EXPECT_EQ(s.ui->owned_items, s.ui->config.items);
  // The single action built here has no choices, so there is no label array to own.
  EXPECT_EQ(s.ui->owned_choice_labels, nullptr);
  corvane_runtime_ui_open(s.ui);
  corvane_runtime_ui_enter_section(s.ui, 0);
  // Accepting an action reports its key to the host, which shows that the host's callbacks also
  // survived the copy of the base configuration.
  corvane_runtime_ui_handle_input(s.ui, CORVANE_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
  EXPECT_EQ(s.host.activated, (std::vector<std::string>{"system.resume"}));
}

}  // namespace
