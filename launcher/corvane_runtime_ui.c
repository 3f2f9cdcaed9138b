/* The in-game settings menu's model: sections, the current item, the input
 * rules and the value changes made through the owner's callbacks. */
#include "launcher/corvane_runtime_ui.h"

#include <stdlib.h>
#include <string.h>

#include "launcher/corvane_runtime_ui_internal.h"

/* Input enters through corvane_runtime_ui_handle_input, which moves the section and item indices
   or hands the current item to corvane_runtime_ui_adjust_current. Creation reduces the item array
   to a list of distinct section names; items are later found by scanning the array for a name, so
   an item index counts matches within one section, not array positions. A value change reads
   through get_value, works out the next value and offers it to set_value; toast and on_saved
   follow only on acceptance. The item array and its strings are borrowed and must outlive the
   menu. */
static const char kDefaultSection[] = "Settings";

/* Null, empty and an explicit "Settings" all land in one section, because sections are compared by
   text and not by pointer. */
const char* crui_item_section(const CorvaneRuntimeUiItem* item) {
  return (item->section && item->section[0]) ? item->section : kDefaultSection;
}

/* A new toast replaces the current one and restarts its countdown. strncpy leaves no terminator
   when the text fills the 15 copied bytes, hence the explicit zero. */
void crui_show_toast(CorvaneRuntimeUi* menu, const char* text) {
  strncpy(menu->toast, text, sizeof menu->toast - 1);
  menu->toast[sizeof menu->toast - 1] = 0;
  menu->toast_frames = CORVANE_RUNTIME_UI_TOAST_FRAMES;
}

CorvaneRuntimeUi* corvane_runtime_ui_create(const CorvaneRuntimeUiConfig* cfg) {
  if (!cfg || !cfg->items || cfg->item_count == 0) return NULL;
  CorvaneRuntimeUi* menu = (CorvaneRuntimeUi*)calloc(1, sizeof *menu);
  if (!menu) return NULL;
  /* Sized for the worst case, a different section for each item, so the loop below cannot run past
     the end. */
  menu->sections = (const char**)calloc((size_t)cfg->item_count, sizeof *menu->sections);
  if (!menu->sections) {
    free(menu);
    return NULL;
  }
  /* A shallow copy: cfg itself may go away after this call, but the items and strings it points to
     may not. */
  menu->config = *cfg;
  /* Sections keep the order of first appearance: items in "Video", null, "Video", "Audio" give
     "Video", "Settings", "Audio". The stored names point into the items and are not copies. */
  for (uint64_t i = 0; i < cfg->item_count; ++i) {
    const char* name = crui_item_section(&cfg->items[i]);
    uint64_t s = 0;
    while (s < menu->section_count && strcmp(menu->sections[s], name) != 0) ++s;
    if (s == menu->section_count) menu->sections[menu->section_count++] = name;
  }
  return menu;
}

void corvane_runtime_ui_destroy(CorvaneRuntimeUi* menu) {
  if (!menu) return;
  /* The owner is told before anything is freed, so the callback still sees a whole menu. */
  if (menu->open && menu->config.on_open_changed) menu->config.on_open_changed(menu->config.user_data, 0);
  free((void*)menu->sections);
  /* The owned arrays are null from calloc unless a builder handed some over, and free ignores
     null. */
  free(menu->owned_items);
  free((void*)menu->owned_choice_labels);
  free(menu->owned_choice_values);
  free(menu);
}

int corvane_runtime_ui_is_open(const CorvaneRuntimeUi* menu) { return menu && menu->open; }

/* Opening an already open menu still returns it to the section list, but the owner hears only of a
   real change. The section index is kept, so the last section is selected again. */
static void set_open(CorvaneRuntimeUi* menu) {
  menu->item = 0;
  menu->in_section = 0;
  if (menu->open) return;
  menu->open = 1;
  if (menu->config.on_open_changed) menu->config.on_open_changed(menu->config.user_data, 1);
}

void corvane_runtime_ui_open(CorvaneRuntimeUi* menu) {
  if (menu) set_open(menu);
}

void corvane_runtime_ui_close(CorvaneRuntimeUi* menu) {
  if (!menu) return;
  /* Cleared even when the menu is closed: set_open does not reset it, so a leftover edit would
     claim the keyboard at the next opening. */
  menu->text_editing = 0;
  if (!menu->open) return;
  menu->open = 0;
  menu->in_section = 0;
  if (menu->config.on_open_changed) menu->config.on_open_changed(menu->config.user_data, 0);
}

void corvane_runtime_ui_enter_section(CorvaneRuntimeUi* menu, uint64_t index) {
  if (!menu || index >= menu->section_count) return;
  menu->section = index;
  /* The old item index counted within another section and may be out of range in this one. */
  menu->item = 0;
  menu->in_section = 1;
}

void corvane_runtime_ui_leave_section(CorvaneRuntimeUi* menu) {
  if (!menu) return;
  menu->in_section = 0;
  menu->item = 0;
}

uint64_t corvane_runtime_ui_section_item_count(const CorvaneRuntimeUi* menu, uint64_t section) {
  if (!menu || section >= menu->section_count) return 0;
  const char* name = menu->sections[section];
  uint64_t count = 0;
  for (uint64_t i = 0; i < menu->config.item_count; ++i)
    if (strcmp(crui_item_section(&menu->config.items[i]), name) == 0) ++count;
  return count;
}

/* Counts n down over the matches: with sections Video, Audio, Video, n = 1 in Video passes index
   0, skips index 1 and returns index 2. Null once the matches run out. */
const CorvaneRuntimeUiItem* corvane_runtime_ui_section_item(const CorvaneRuntimeUi* menu, uint64_t section,
                                                            uint64_t n) {
  if (!menu || section >= menu->section_count) return NULL;
  const char* name = menu->sections[section];
  for (uint64_t i = 0; i < menu->config.item_count; ++i) {
    const CorvaneRuntimeUiItem* item = &menu->config.items[i];
    if (strcmp(crui_item_section(item), name) != 0) continue;
    if (n == 0) return item;
    --n;
  }
  return NULL;
}

const CorvaneRuntimeUiItem* crui_current_item(const CorvaneRuntimeUi* menu) {
  return corvane_runtime_ui_section_item(menu, menu->section, menu->item);
}

int corvane_runtime_ui_item_enabled(const CorvaneRuntimeUi* menu, const CorvaneRuntimeUiItem* item) {
  if (!menu || !item) return 0;
  if (!menu->config.is_enabled) return 1;
  return menu->config.is_enabled(menu->config.user_data, item) != 0;
}

/* On 0 from a missing callback, out is left untouched, so callers set a default first. */
int corvane_runtime_ui_current_value(const CorvaneRuntimeUi* menu, const CorvaneRuntimeUiItem* item, int* out) {
  if (!menu || !item || !out || !menu->config.get_value) return 0;
  return menu->config.get_value(menu->config.user_data, item, out) != 0;
}

void corvane_runtime_ui_current_text(const CorvaneRuntimeUi* menu, const CorvaneRuntimeUiItem* item, char* buf,
                                     size_t len) {
  if (!buf || len == 0) return;
  /* Emptied here for the case without a callback, and again after a failing one, which may have
     written part of a text. */
  buf[0] = 0;
  if (menu && item && menu->config.get_text && !menu->config.get_text(menu->config.user_data, item, buf, len))
    buf[0] = 0;
  buf[len - 1] = 0;
}

/* Unlike a value change, the text is not compared with the old one, so an unchanged text is also
   saved. text_editing stays as it is. */
int corvane_runtime_ui_commit_text(CorvaneRuntimeUi* menu, const CorvaneRuntimeUiItem* item, const char* text) {
  if (!menu || !item || !text || !menu->config.set_text) return 0;
  if (!menu->config.set_text(menu->config.user_data, item, text, menu)) return 0;
  crui_show_toast(menu, "Saved");
  if (menu->config.on_saved) menu->config.on_saved(menu->config.user_data);
  return 1;
}

int corvane_runtime_ui_wants_text_input(const CorvaneRuntimeUi* menu) {
  return menu && menu->open && menu->text_editing;
}

/* x mod m in 0..m-1 for any sign of x (m > 0). */
static int64_t wrap(int64_t x, int64_t m) { return ((x % m) + m) % m; }

/* The value a choice moves to from v. Returns 0 when the choice has no entries. */
static int next_choice(const CorvaneRuntimeUiItem* item, int v, int forward, int* out) {
  /* Widened to 64 bits because max - min + 1 can exceed 32 bits. */
  const int64_t count = item->choice_count ? (int64_t)item->choice_count : (int64_t)item->max - item->min + 1;
  if (count < 1) return 0;
  if (item->choice_values) {
    /* A value not in the list counts as entry 0. With {1, 2, 4}, forward from 4 wraps to 1,
       forward from an unlisted 3 gives 2 and backward from it gives 4. */
    int64_t i = 0;
    for (int64_t n = 0; n < count; ++n)
      if (item->choice_values[n] == v) {
        i = n;
        break;
      }
    *out = item->choice_values[wrap(i + (forward ? 1 : -1), count)];
  } else {
    *out = (int)(item->min + wrap((int64_t)v - item->min + (forward ? 1 : -1), count));
  }
  return 1;
}

void corvane_runtime_ui_adjust_current(CorvaneRuntimeUi* menu, int direction, int activate, int repeat) {
  if (!menu) return;
  const CorvaneRuntimeUiItem* item = crui_current_item(menu);
  if (!item || !corvane_runtime_ui_item_enabled(menu, item)) return;
  const CorvaneRuntimeUiConfig* c = &menu->config;
  if (item->kind == CORVANE_RUNTIME_UI_ACTION) {
    /* Left and right arrive with activate 0, so only a fresh accept runs an action or starts a
       text edit. */
    if (activate && !repeat && c->activate && c->activate(c->user_data, item)) crui_show_toast(menu, "Done");
    return;
  }
  if (item->kind == CORVANE_RUNTIME_UI_TEXT) {
    if (!activate || repeat) return;
    memset(menu->text, 0, sizeof menu->text);
    if (c->get_text && !c->get_text(c->user_data, item, menu->text, sizeof menu->text)) menu->text[0] = 0;
    menu->text[sizeof menu->text - 1] = 0;
    menu->text_editing = 1;
    return;
  }
  int v = 0;
  if (!c->set_value || !c->get_value || !c->get_value(c->user_data, item, &v)) return;
  int n = v;
  /* Repeats are dropped so that a held key does not flip the value back and forth. Any non-zero
     value counts as on and becomes 0. */
  if (item->kind == CORVANE_RUNTIME_UI_TOGGLE) {
    if (repeat) return;
    n = v == 0 ? 1 : 0;
  } else if (item->kind == CORVANE_RUNTIME_UI_CHOICE) {
    if (!next_choice(item, v, direction >= 0, &n)) return;
  } else {
    /* Numbers stop at their limits instead of wrapping; 64-bit sums keep the step from overflowing
       before the clamp. With max 100 and step 15, 95 goes to 100, and left from there gives 85. */
    const int64_t step = item->step > 1 ? item->step : 1;
    int64_t next = direction >= 0 ? (int64_t)v + step : (int64_t)v - step;
    if (next > item->max) next = item->max;
    if (next < item->min) next = item->min;
    n = (int)next;
  }
  /* A number already at its limit ends here, without a write, a toast or a save. */
  if (n == v || !c->set_value(c->user_data, item, n)) return;
  crui_show_toast(menu, "Saved");
  if (c->on_saved) c->on_saved(c->user_data);
}

/* The next index up (-1) or down (+1) over count entries, wrapping around. */
static uint64_t step_wrapped(uint64_t index, uint64_t count, int down) {
  if (count == 0) return 0;
  /* Testing >= rather than == also brings an index past the end back into range: with 3 entries,
     down from 7 gives 0 and up from 7 gives 2. */
  if (down) return index + 1 >= count ? 0 : index + 1;
  return (index == 0 || index > count) ? count - 1 : index - 1;
}

int corvane_runtime_ui_handle_input(CorvaneRuntimeUi* menu, CorvaneRuntimeUiInput type, int pressed, int repeat) {
  if (!menu) return 0;
  if (!menu->open) {
    /* Returning 0 leaves the event to the host; a held button or a release never opens the menu. */
    if (type != CORVANE_RUNTIME_UI_INPUT_TOGGLE || !pressed || repeat) return 0;
    set_open(menu);
    return 1;
  }
  /* Releases are taken without effect, so the game does not see them while the menu is open. */
  if (!pressed) return 1;
  switch (type) {
    case CORVANE_RUNTIME_UI_INPUT_TOGGLE:
      /* Without the repeat test, holding the button that opened the menu would close it again. */
      if (!repeat) corvane_runtime_ui_close(menu);
      break;
    case CORVANE_RUNTIME_UI_INPUT_BACK:
      /* One press goes back one level: item list, section list, closed. */
      if (repeat) break;
      if (menu->in_section)
        corvane_runtime_ui_leave_section(menu);
      else
        corvane_runtime_ui_close(menu);
      break;
    case CORVANE_RUNTIME_UI_INPUT_UP:
    case CORVANE_RUNTIME_UI_INPUT_DOWN: {
      const int down = type == CORVANE_RUNTIME_UI_INPUT_DOWN;
      if (menu->in_section)
        menu->item = step_wrapped(menu->item, corvane_runtime_ui_section_item_count(menu, menu->section), down);
      else
        menu->section = step_wrapped(menu->section, menu->section_count, down);
      break;
    }
    case CORVANE_RUNTIME_UI_INPUT_LEFT:
    case CORVANE_RUNTIME_UI_INPUT_RIGHT:
      if (menu->in_section)
        corvane_runtime_ui_adjust_current(menu, type == CORVANE_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
      break;
    case CORVANE_RUNTIME_UI_INPUT_ACCEPT:
      /* Accept passes direction 1 as well as activate, so it also steps numbers and choices
         forward. */
      if (menu->in_section)
        corvane_runtime_ui_adjust_current(menu, 1, 1, repeat);
      else if (!repeat)
        corvane_runtime_ui_enter_section(menu, menu->section);
      break;
    default:
      break;
  }
  return 1;
}
