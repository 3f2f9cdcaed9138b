// The in-game settings menu's model: sections, opening and closing, the
// input rules and value changes through the host's callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/corvane_runtime_ui.h"
#include "tests/launcher/runtime_ui_host.h"

namespace {

constexpr CorvaneRuntimeUiInput kToggle = CORVANE_RUNTIME_UI_INPUT_TOGGLE;
constexpr CorvaneRuntimeUiInput kBack = CORVANE_RUNTIME_UI_INPUT_BACK;
constexpr CorvaneRuntimeUiInput kUp = CORVANE_RUNTIME_UI_INPUT_UP;
constexpr CorvaneRuntimeUiInput kDown = CORVANE_RUNTIME_UI_INPUT_DOWN;
constexpr CorvaneRuntimeUiInput kLeft = CORVANE_RUNTIME_UI_INPUT_LEFT;
constexpr CorvaneRuntimeUiInput kRight = CORVANE_RUNTIME_UI_INPUT_RIGHT;
constexpr CorvaneRuntimeUiInput kAccept = CORVANE_RUNTIME_UI_INPUT_ACCEPT;

// A menu over the given items with every callback of host.
struct Menu {
  // The destructor body runs before the members are destroyed, so host is still alive when
  // destroying an open menu reports it closed.
  RuntimeUiHost host;
  // The menu hands out pointers into this vector's storage, so the list must not grow or move once
  // ui exists.
  std::vector<CorvaneRuntimeUiItem> items;
  CorvaneRuntimeUi* ui = nullptr;

  // list is moved in before the body runs, so items.data() already points at the storage that
  // stays for the menu's lifetime.
  explicit Menu(std::vector<CorvaneRuntimeUiItem> list) : items(std::move(list)) {
    CorvaneRuntimeUiConfig cfg = host.config(items.data(), items.size());
    ui = corvane_runtime_ui_create(&cfg);
  }
  ~Menu() { corvane_runtime_ui_destroy(ui); }
  // Opens the menu and enters the section of the first item.
  void enter() {
    // Opening sets in_section to 0, so the section has to be entered afterwards; in the other
    // order presses would go to the section list.
    corvane_runtime_ui_open(ui);
    corvane_runtime_ui_enter_section(ui, 0);
  }
  int press(CorvaneRuntimeUiInput type, int repeat = 0) { return corvane_runtime_ui_handle_input(ui, type, 1, repeat); }
};

// Five items make three sections. Display holds a and c, Audio holds b, and the null and empty
// section names of d and e both fall into Settings, which comes third because d is the first item
// to need it.
TEST(RuntimeUiModel, SectionsInOrderOfFirstAppearanceWithDefaultName) {
  Menu m({runtime_ui_item("a", "Display", 0), runtime_ui_item("b", "Audio", 0), runtime_ui_item("c", "Display", 0),
          runtime_ui_item("d", nullptr, 0), runtime_ui_item("e", "", 0)});
  ASSERT_NE(m.ui, nullptr);
  ASSERT_EQ(m.ui->section_count, 3u);
  EXPECT_STREQ(m.ui->sections[0], "Display");
  EXPECT_STREQ(m.ui->sections[1], "Audio");
  EXPECT_STREQ(m.ui->sections[2], "Settings");
  EXPECT_EQ(corvane_runtime_ui_section_item_count(m.ui, 0), 2u);
  EXPECT_EQ(corvane_runtime_ui_section_item_count(m.ui, 2), 2u);
  EXPECT_EQ(corvane_runtime_ui_section_item_count(m.ui, 3), 0u);
  // Positions count within a section, not within the item list: item 1 of Display is list entry 2.
  // The address comparison also shows that the menu returns the caller's own records and not
  // copies.
  EXPECT_EQ(corvane_runtime_ui_section_item(m.ui, 0, 1), &m.items[2]);
  EXPECT_EQ(corvane_runtime_ui_section_item(m.ui, 2, 1), &m.items[4]);
  // Display has items 0 and 1, so 2 is one past its end; section 5 does not exist at all. Either
  // bad index gives null.
  EXPECT_EQ(corvane_runtime_ui_section_item(m.ui, 0, 2), nullptr);
  EXPECT_EQ(corvane_runtime_ui_section_item(m.ui, 5, 0), nullptr);
  EXPECT_FALSE(corvane_runtime_ui_is_open(m.ui));
  EXPECT_EQ(m.ui->section, 0u);
  EXPECT_EQ(m.ui->item, 0u);
}

TEST(RuntimeUiModel, CreationRefusesMissingItems) {
  RuntimeUiHost host;
  CorvaneRuntimeUiItem item = runtime_ui_item("a", "S", 0);
  EXPECT_EQ(corvane_runtime_ui_create(nullptr), nullptr);
  CorvaneRuntimeUiConfig no_items = host.config(nullptr, 1);
  EXPECT_EQ(corvane_runtime_ui_create(&no_items), nullptr);
  CorvaneRuntimeUiConfig zero = host.config(&item, 0);
  EXPECT_EQ(corvane_runtime_ui_create(&zero), nullptr);
}

TEST(RuntimeUiModel, EveryFunctionAcceptsNull) {
  // The buffer starts non-empty, so the empty string checked below proves that the call wrote to
  // it even without a menu.
  char buf[4] = "xyz";
  corvane_runtime_ui_destroy(nullptr);
  EXPECT_EQ(corvane_runtime_ui_is_open(nullptr), 0);
  corvane_runtime_ui_open(nullptr);
  corvane_runtime_ui_close(nullptr);
  corvane_runtime_ui_enter_section(nullptr, 0);
  corvane_runtime_ui_leave_section(nullptr);
  EXPECT_EQ(corvane_runtime_ui_section_item_count(nullptr, 0), 0u);
  EXPECT_EQ(corvane_runtime_ui_section_item(nullptr, 0, 0), nullptr);
  EXPECT_EQ(corvane_runtime_ui_item_enabled(nullptr, nullptr), 0);
  int v = 0;
  EXPECT_EQ(corvane_runtime_ui_current_value(nullptr, nullptr, &v), 0);
  corvane_runtime_ui_current_text(nullptr, nullptr, buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  corvane_runtime_ui_current_text(nullptr, nullptr, nullptr, 4);
  EXPECT_EQ(corvane_runtime_ui_commit_text(nullptr, nullptr, "x"), 0);
  EXPECT_EQ(corvane_runtime_ui_wants_text_input(nullptr), 0);
  corvane_runtime_ui_adjust_current(nullptr, 1, 1, 0);
  EXPECT_EQ(corvane_runtime_ui_handle_input(nullptr, kToggle, 1, 0), 0);
  uint32_t px = 0;
  corvane_runtime_ui_render_argb8888(nullptr, &px, 1, 1, 4);
  EXPECT_EQ(px, 0u);
}

TEST(RuntimeUiModel, OpenCloseAndDestroyTellTheHost) {
  Menu m({runtime_ui_item("a", "A", 0), runtime_ui_item("b", "B", 0)});
  // A closed menu accepts a section change, and the host hears nothing of it: open_seen starts
  // with the first open.
  corvane_runtime_ui_enter_section(m.ui, 1);
  EXPECT_EQ(m.ui->section, 1u);
  // Item 3 is out of range for a section of one item, so the 0 checked after opening can only come
  // from a reset.
  m.ui->item = 3;
  corvane_runtime_ui_open(m.ui);
  corvane_runtime_ui_open(m.ui);  // already open: told once
  EXPECT_TRUE(corvane_runtime_ui_is_open(m.ui));
  EXPECT_EQ(m.ui->section, 1u);  // opening keeps the section
  EXPECT_EQ(m.ui->item, 0u);
  EXPECT_EQ(m.ui->in_section, 0);
  corvane_runtime_ui_enter_section(m.ui, 7);  // out of range: nothing
  EXPECT_EQ(m.ui->in_section, 0);
  corvane_runtime_ui_close(m.ui);
  // The second close is not reported, so five open and close calls give the host three entries: 1,
  // 0, 1.
  corvane_runtime_ui_close(m.ui);
  corvane_runtime_ui_open(m.ui);
  EXPECT_EQ(m.host.open_seen, (std::vector<int>{1, 0, 1}));
  corvane_runtime_ui_destroy(m.ui);  // open: told closed
  // The menu is already gone; null keeps ~Menu from destroying it a second time.
  m.ui = nullptr;
  EXPECT_EQ(m.host.open_seen, (std::vector<int>{1, 0, 1, 0}));
}

// A closed menu takes only a pressed, non-repeat toggle.
TEST(RuntimeUiModel, ClosedMenuTakesOnlyTheTogglePress) {
  // Eight codes, two pressed states and two repeat states make 32 cases, and just one of them
  // opens the menu. Each case builds its own Menu, so an opening cannot carry over into the next.
  for (int type = 0; type <= 7; ++type)
    for (int pressed = 0; pressed <= 1; ++pressed)
      for (int repeat = 0; repeat <= 1; ++repeat) {
        Menu m({runtime_ui_item("a", "A", 0)});
        const int taken = corvane_runtime_ui_handle_input(m.ui, (CorvaneRuntimeUiInput)type, pressed, repeat);
        const bool opens = type == kToggle && pressed && !repeat;
        EXPECT_EQ(taken, opens ? 1 : 0) << type << pressed << repeat;
        EXPECT_EQ(corvane_runtime_ui_is_open(m.ui), opens ? 1 : 0);
        EXPECT_EQ(m.host.open_seen.size(), opens ? 1u : 0u);
      }
}

TEST(RuntimeUiModel, OpenMenuTakesEveryEventAndIgnoresReleases) {
  Menu m({runtime_ui_item("a", "A", 0), runtime_ui_item("b", "B", 0)});
  m.host.values["a"] = 0;
  corvane_runtime_ui_open(m.ui);
  // pressed is 0 throughout, so ten codes, the toggle and unknown ones included, return 1 while
  // the menu stays open on section 0.
  for (int type = 0; type <= 9; ++type) EXPECT_EQ(corvane_runtime_ui_handle_input(m.ui, (CorvaneRuntimeUiInput)type, 0, 0), 1);
  EXPECT_TRUE(corvane_runtime_ui_is_open(m.ui));
  EXPECT_EQ(m.ui->section, 0u);
  EXPECT_EQ(m.press((CorvaneRuntimeUiInput)8), 1);  // unknown type: taken, nothing done
  EXPECT_TRUE(corvane_runtime_ui_is_open(m.ui));
  EXPECT_EQ(m.press(kToggle, 1), 1);  // a held toggle does not close
  EXPECT_TRUE(corvane_runtime_ui_is_open(m.ui));
  EXPECT_EQ(m.press(kBack, 1), 1);
  EXPECT_TRUE(corvane_runtime_ui_is_open(m.ui));
  EXPECT_EQ(m.press(kToggle), 1);
  EXPECT_FALSE(corvane_runtime_ui_is_open(m.ui));
}

// Sections A and B hold one item each and C holds three, so wrapping is tried on the section list
// first and then on the items of C.
TEST(RuntimeUiModel, SectionListAndItemsWrapAround) {
  Menu m({runtime_ui_item("a", "A", 0), runtime_ui_item("b", "B", 0), runtime_ui_item("c", "C", 0),
          runtime_ui_item("c2", "C", 0), runtime_ui_item("c3", "C", 0)});
  corvane_runtime_ui_open(m.ui);
  m.press(kUp);
  EXPECT_EQ(m.ui->section, 2u);  // up on the first selects the last
  m.press(kDown);
  EXPECT_EQ(m.ui->section, 0u);
  m.press(kUp, 1);  // repeats move too
  EXPECT_EQ(m.ui->section, 2u);
  m.press(kLeft);  // nothing on the section list
  // A held accept does not enter the section; the fresh press below does.
  m.press(kAccept, 1);
  EXPECT_EQ(m.ui->in_section, 0);
  m.press(kAccept);
  EXPECT_EQ(m.ui->in_section, 1);
  m.press(kDown);
  m.press(kDown);
  EXPECT_EQ(m.ui->item, 2u);
  m.press(kDown);  // down on the last item selects the first
  EXPECT_EQ(m.ui->item, 0u);
  m.press(kUp);
  EXPECT_EQ(m.ui->item, 2u);
  // item is 2 at this point, so the 0 below shows that leaving a section resets it.
  m.press(kBack);  // leaves the section
  EXPECT_EQ(m.ui->in_section, 0);
  EXPECT_EQ(m.ui->item, 0u);
  EXPECT_TRUE(corvane_runtime_ui_is_open(m.ui));
  m.press(kBack);  // on the section list: closes
  EXPECT_FALSE(corvane_runtime_ui_is_open(m.ui));
  EXPECT_EQ(m.host.open_seen, (std::vector<int>{1, 0}));
}

// One adjustment: the item, its value before, the event, and the value after
// (the same value: no set_value call, no toast, no on_saved).
struct AdjustCase {
  const char* name;
  CorvaneRuntimeUiItem item;
  // Kept beside the item because choice_values is a plain pointer; the test loop points it at this
  // vector.
  std::vector<int32_t> values;  // choice_values, empty = none
  int before;
  CorvaneRuntimeUiInput event;
  int repeat;
  int after;
};

// Without a count or values the range min to max is stepped through. With a count alone the count
// sets the end: 3 makes 2 the last value even though max is 9.
CorvaneRuntimeUiItem choice(int32_t min, int32_t max, uint64_t count = 0) {
  CorvaneRuntimeUiItem item = runtime_ui_item("x", "S", CORVANE_RUNTIME_UI_CHOICE, min, max, 1);
  item.choice_count = count;
  return item;
}
CorvaneRuntimeUiItem number(int32_t min, int32_t max, int32_t step) {
  return runtime_ui_item("x", "S", CORVANE_RUNTIME_UI_NUMBER, min, max, step);
}
CorvaneRuntimeUiItem toggle() { return runtime_ui_item("x", "S", CORVANE_RUNTIME_UI_TOGGLE, 0, 1, 1); }

TEST(RuntimeUiModel, AdjustmentRules) {
  // A value missing from the list is treated as if it were the first entry. In 1, 4, 9 a stored 7
  // counts as position 0, so right gives 4 and left wraps to 9. Numbers clamp instead of wrapping:
  // 98 plus 5 would be 103 and becomes 100. Held keys move choices and numbers but not toggles.
  const AdjustCase cases[] = {
      {"listed value right", choice(0, 9, 3), {1, 4, 9}, 4, kRight, 0, 9},
      {"listed value left", choice(0, 9, 3), {1, 4, 9}, 4, kLeft, 0, 1},
      {"unlisted value right", choice(0, 9, 3), {1, 4, 9}, 7, kRight, 0, 4},
      {"unlisted value left", choice(0, 9, 3), {1, 4, 9}, 7, kLeft, 0, 9},
      {"values 0 2 5 at 3 right", choice(0, 5, 3), {0, 2, 5}, 3, kRight, 0, 2},
      {"values 0 2 5 at 3 left", choice(0, 5, 3), {0, 2, 5}, 3, kLeft, 0, 5},
      {"last listed wraps to first", choice(0, 9, 3), {1, 4, 9}, 9, kAccept, 0, 1},
      {"plain choice wraps right", choice(2, 5), {}, 5, kRight, 0, 2},
      {"plain choice wraps left", choice(2, 5), {}, 2, kLeft, 0, 5},
      {"plain choice steps", choice(2, 5), {}, 3, kRight, 0, 4},
      {"choice_count bounds the list", choice(0, 9, 3), {}, 2, kRight, 0, 0},
      {"choice repeats move", choice(2, 5), {}, 3, kRight, 1, 4},
      {"number steps", number(0, 100, 5), {}, 50, kRight, 0, 55},
      {"number held right steps", number(0, 100, 5), {}, 50, kRight, 1, 55},
      {"number left", number(0, 100, 5), {}, 50, kLeft, 0, 45},
      {"number accept steps up", number(0, 100, 5), {}, 50, kAccept, 0, 55},
      {"number clamps at max", number(0, 100, 5), {}, 98, kRight, 0, 100},
      {"number at max stays", number(0, 100, 5), {}, 100, kRight, 0, 100},
      {"number at min stays", number(0, 100, 5), {}, 0, kLeft, 0, 0},
      {"step 0 counts as 1", number(1, 8, 0), {}, 3, kRight, 0, 4},
      {"toggle right flips", toggle(), {}, 0, kRight, 0, 1},
      {"toggle left flips", toggle(), {}, 1, kLeft, 0, 0},
      {"toggle accept flips", toggle(), {}, 0, kAccept, 0, 1},
      {"non-zero toggle reads as on", toggle(), {}, 7, kRight, 0, 0},
      {"held toggle never flips", toggle(), {}, 0, kRight, 1, 0},
  };
  for (const AdjustCase& c : cases) {
    CorvaneRuntimeUiItem item = c.item;
    // An empty vector becomes null, which selects the min, max and choice_count rules. The pointer
    // stays valid because the case outlives the menu built in this iteration.
    item.choice_values = c.values.empty() ? nullptr : c.values.data();
    Menu m({item});
    m.host.values["x"] = c.before;
    m.enter();
    EXPECT_EQ(m.press(c.event, c.repeat), 1) << c.name;
    EXPECT_EQ(m.host.values["x"], c.after) << c.name;
    const bool changed = c.after != c.before;
    EXPECT_EQ(m.host.set_calls, changed ? 1 : 0) << c.name;
    EXPECT_EQ(m.host.saved, changed ? 1 : 0) << c.name;
    EXPECT_EQ(m.ui->toast_frames, changed ? 90 : 0) << c.name;
    if (changed) {
      EXPECT_STREQ(m.ui->toast, "Saved") << c.name;
    }
  }
}

TEST(RuntimeUiModel, RefusedOrUnreadableValuesChangeNothing) {
  Menu m({number(0, 10, 1)});
  m.enter();
  m.press(kRight);  // get_value fails: no key stored
  EXPECT_EQ(m.host.set_calls, 0);
  m.host.values["x"] = 3;
  m.host.refuse = true;
  // The refused call is still counted by the host, but nothing is reported as saved and no toast
  // starts.
  m.press(kRight);
  EXPECT_EQ(m.host.set_calls, 1);
  EXPECT_EQ(m.host.saved, 0);
  EXPECT_EQ(m.ui->toast_frames, 0);
}

TEST(RuntimeUiModel, DisabledItemIgnoresLeftRightAndAccept) {
  CorvaneRuntimeUiItem items[] = {number(0, 10, 1), runtime_ui_item("act", "S", CORVANE_RUNTIME_UI_ACTION),
                                  runtime_ui_item("txt", "S", CORVANE_RUNTIME_UI_TEXT)};
  Menu m({items[0], items[1], items[2]});
  m.host.values["x"] = 5;
  m.host.disabled = {"x", "act", "txt"};
  m.enter();
  for (int n = 0; n < 3; ++n) {
    m.ui->item = n;
    EXPECT_EQ(corvane_runtime_ui_item_enabled(m.ui, &m.items[n]), 0);
    for (CorvaneRuntimeUiInput e : {kLeft, kRight, kAccept}) EXPECT_EQ(m.press(e), 1);
  }
  EXPECT_EQ(m.host.set_calls, 0);
  EXPECT_TRUE(m.host.activated.empty());
  EXPECT_EQ(m.ui->text_editing, 0);
  EXPECT_EQ(m.ui->toast_frames, 0);
}

TEST(RuntimeUiModel, ActionsRunOnAcceptOnly) {
  Menu m({runtime_ui_item("act", "S", CORVANE_RUNTIME_UI_ACTION)});
  m.enter();
  // Right does not run an action, and a held accept is kept out so that one long press cannot run
  // it repeatedly.
  m.press(kRight);
  m.press(kAccept, 1);
  EXPECT_TRUE(m.host.activated.empty());
  m.press(kAccept);
  EXPECT_EQ(m.host.activated, (std::vector<std::string>{"act"}));
  EXPECT_STREQ(m.ui->toast, "Done");
  EXPECT_EQ(m.ui->toast_frames, 90);
  EXPECT_EQ(m.host.saved, 0);
  // The first run left the toast at 90; it is cleared so that the 0 below speaks for the refused
  // run alone.
  m.ui->toast_frames = 0;
  m.host.refuse = true;  // not done: no toast
  m.press(kAccept);
  EXPECT_EQ(m.host.activated.size(), 2u);
  EXPECT_EQ(m.ui->toast_frames, 0);
}

TEST(RuntimeUiModel, TextItemsEditAndCommit) {
  Menu m({runtime_ui_item("name", "S", CORVANE_RUNTIME_UI_TEXT), runtime_ui_item("other", "S", CORVANE_RUNTIME_UI_TEXT)});
  m.host.texts["name"] = "Ada";
  m.enter();
  m.press(kRight);
  m.press(kAccept, 1);
  EXPECT_EQ(m.ui->text_editing, 0);
  m.press(kAccept);
  EXPECT_EQ(m.ui->text_editing, 1);
  EXPECT_EQ(corvane_runtime_ui_wants_text_input(m.ui), 1);
  EXPECT_STREQ(m.ui->text, "Ada");
  EXPECT_EQ(corvane_runtime_ui_commit_text(m.ui, &m.items[0], "Bea"), 1);
  EXPECT_EQ(m.host.texts["name"], "Bea");
  EXPECT_EQ(m.host.text_menu, m.ui);
  EXPECT_EQ(m.host.saved, 1);
  EXPECT_STREQ(m.ui->toast, "Saved");
  // An item without a stored text edits an empty buffer.
  m.ui->item = 1;
  // The first edit put Ada in the buffer, so an empty string here shows that old text does not
  // leak into the next edit.
  m.press(kAccept);
  EXPECT_STREQ(m.ui->text, "");
  corvane_runtime_ui_close(m.ui);  // closing ends the edit
  EXPECT_EQ(m.ui->text_editing, 0);
  EXPECT_EQ(corvane_runtime_ui_wants_text_input(m.ui), 0);
  m.host.refuse = true;
  // The toast from the earlier commit is still set, so it is cleared before the refused commit.
  m.ui->toast_frames = 0;
  EXPECT_EQ(corvane_runtime_ui_commit_text(m.ui, &m.items[0], "Cy"), 0);
  EXPECT_EQ(m.host.saved, 1);
  EXPECT_EQ(m.ui->toast_frames, 0);
  EXPECT_EQ(corvane_runtime_ui_commit_text(m.ui, &m.items[0], nullptr), 0);
}

TEST(RuntimeUiModel, CurrentTextAndValueReadThroughTheHost) {
  Menu m({runtime_ui_item("name", "S", CORVANE_RUNTIME_UI_TEXT)});
  m.host.texts["name"] = "Longer than four";
  // Five bytes hold four characters and the terminator, so "Longer than four" is cut to "Long".
  // The z's show that the buffer is overwritten.
  char buf[5] = "zzzz";
  corvane_runtime_ui_current_text(m.ui, &m.items[0], buf, sizeof buf);
  EXPECT_STREQ(buf, "Long");  // the last byte is always a terminator
  m.host.texts.clear();       // get_text refuses: emptied again
  corvane_runtime_ui_current_text(m.ui, &m.items[0], buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  int v = -1;
  EXPECT_EQ(corvane_runtime_ui_current_value(m.ui, &m.items[0], &v), 0);
  m.host.values["name"] = 12;
  EXPECT_EQ(corvane_runtime_ui_current_value(m.ui, &m.items[0], &v), 1);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(corvane_runtime_ui_current_value(m.ui, &m.items[0], nullptr), 0);
}

TEST(RuntimeUiModel, AbsentCallbacksAreSafe) {
  CorvaneRuntimeUiItem items[] = {toggle(), runtime_ui_item("act", "S", CORVANE_RUNTIME_UI_ACTION),
                                  runtime_ui_item("txt", "S", CORVANE_RUNTIME_UI_TEXT)};
  // Value-initialised, so every callback in it is null and only the items are given.
  CorvaneRuntimeUiConfig cfg{};
  cfg.items = items;
  cfg.item_count = 3;
  CorvaneRuntimeUi* ui = corvane_runtime_ui_create(&cfg);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(corvane_runtime_ui_handle_input(ui, kToggle, 1, 0), 1);
  corvane_runtime_ui_handle_input(ui, kAccept, 1, 0);
  // Without a callback to ask, an item counts as enabled; the accepts below would otherwise be
  // ignored.
  EXPECT_EQ(corvane_runtime_ui_item_enabled(ui, &items[0]), 1);
  // The toggle cannot be read, the action has nothing to call and the text has no source. Only the
  // edit begins, with an empty buffer, and no toast claims success.
  for (int n = 0; n < 3; ++n) {
    ui->item = n;
    corvane_runtime_ui_handle_input(ui, kAccept, 1, 0);
  }
  EXPECT_EQ(ui->text_editing, 1);
  EXPECT_STREQ(ui->text, "");
  EXPECT_EQ(ui->toast_frames, 0);
  corvane_runtime_ui_destroy(ui);
}

}  // namespace
