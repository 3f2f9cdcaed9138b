#pragma once
// A host for the in-game settings menu in tests: values and texts kept by
// item key, every callback counted, and switches to refuse changes or
// disable items.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/corvane_runtime_ui.h"

struct RuntimeUiHost {
  std::map<std::string, int> values;
  std::map<std::string, std::string> texts;
  std::set<std::string> disabled;
  bool refuse = false;         // set_value, set_text and activate refuse
  int set_calls = 0;           // set_value calls
  int saved = 0;               // on_saved calls
  std::vector<int> open_seen;  // on_open_changed arguments
  std::vector<std::string> activated;
  const CorvaneRuntimeUi* text_menu = nullptr;  // the menu set_text was handed

  static RuntimeUiHost& of(void* user) { return *static_cast<RuntimeUiHost*>(user); }

  static int get_value(void* user, const CorvaneRuntimeUiItem* item, int* out) {
    auto& values = of(user).values;
    auto it = values.find(item->key);
    if (it == values.end()) return 0;
    *out = it->second;
    return 1;
  }
  static int set_value(void* user, const CorvaneRuntimeUiItem* item, int value) {
    RuntimeUiHost& h = of(user);
    ++h.set_calls;
    if (h.refuse) return 0;
    h.values[item->key] = value;
    return 1;
  }
  static int activate(void* user, const CorvaneRuntimeUiItem* item) {
    RuntimeUiHost& h = of(user);
    h.activated.push_back(item->key);
    return h.refuse ? 0 : 1;
  }
  static int is_enabled(void* user, const CorvaneRuntimeUiItem* item) {
    return of(user).disabled.count(item->key) ? 0 : 1;
  }
  static void on_saved(void* user) { ++of(user).saved; }
  static void on_open_changed(void* user, int open) { of(user).open_seen.push_back(open); }
  static int get_text(void* user, const CorvaneRuntimeUiItem* item, char* buf, size_t len) {
    auto& texts = of(user).texts;
    auto it = texts.find(item->key);
    if (it == texts.end()) {
      std::strncpy(buf, "junk", len);  // a refusal's buffer content must not show
      return 0;
    }
    std::strncpy(buf, it->second.c_str(), len);
    return 1;
  }
  static int set_text(void* user, const CorvaneRuntimeUiItem* item, const char* text, CorvaneRuntimeUi* menu) {
    RuntimeUiHost& h = of(user);
    h.text_menu = menu;
    if (h.refuse) return 0;
    h.texts[item->key] = text;
    return 1;
  }

  // A configuration with every callback of this host.
  CorvaneRuntimeUiConfig config(const CorvaneRuntimeUiItem* items, size_t count) {
    CorvaneRuntimeUiConfig c{};
    c.items = items;
    c.item_count = count;
    c.user_data = this;
    c.get_value = get_value;
    c.set_value = set_value;
    c.activate = activate;
    c.is_enabled = is_enabled;
    c.on_saved = on_saved;
    c.on_open_changed = on_open_changed;
    c.get_text = get_text;
    c.set_text = set_text;
    return c;
  }
};

// An item of the given kind; the rest of the fields zero.
inline CorvaneRuntimeUiItem runtime_ui_item(const char* key, const char* section, int32_t kind, int32_t min = 0,
                                            int32_t max = 0, int32_t step = 0) {
  CorvaneRuntimeUiItem item{};
  item.key = key;
  item.section = section;
  item.label = key;
  item.kind = kind;
  item.min = min;
  item.max = max;
  item.step = step;
  return item;
}
