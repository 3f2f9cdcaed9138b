// The in-game menu allocates nothing after creation: malloc, calloc and
// realloc are wrapped at link time (-Wl,--wrap) and counted while the menu
// is driven and rendered.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "launcher/corvane_runtime_settings.h"
#include "launcher/corvane_runtime_ui.h"
#include "tests/launcher/runtime_ui_host.h"

extern "C" {
// Counts C allocation calls around chosen stretches of menu work. With the linker's wrap option,
// calls to malloc land in __wrap_malloc, which adds to a shared counter and passes the call on
// through __real_malloc; calloc and realloc work alike. The tests compare the counter before and
// after. The first shows that menu creation moves the counter, without which the zero expected by
// the second would prove nothing.
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t size);
void* __real_realloc(void* p, size_t n);
// Atomic because allocations from any thread of the process land here. Its constant initializer
// lets it count before dynamic initialization runs.
std::atomic<int> g_menu_test_allocations{0};
void* __wrap_malloc(size_t n) {
  g_menu_test_allocations.fetch_add(1);
  return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t size) {
  g_menu_test_allocations.fetch_add(1);
  return __real_calloc(n, size);
}
void* __wrap_realloc(void* p, size_t n) {
  g_menu_test_allocations.fetch_add(1);
  return __real_realloc(p, n);
}
}

namespace {

TEST(RuntimeUiAllocations, WrapperSeesTheMenusOwnAllocations) {
  CorvaneRuntimeUiItem item = runtime_ui_item("t", "S", CORVANE_RUNTIME_UI_TOGGLE, 0, 1, 1);
  RuntimeUiHost host;
  CorvaneRuntimeUiConfig cfg = host.config(&item, 1);
  // Read after the host and its configuration are ready, so their own allocations stay out of the
  // difference.
  const int before = g_menu_test_allocations.load();
  CorvaneRuntimeUi* ui = corvane_runtime_ui_create(&cfg);
  EXPECT_GE(g_menu_test_allocations.load() - before, 2);  // the menu and its section list
  corvane_runtime_ui_destroy(ui);
}

TEST(RuntimeUiAllocations, NoneAcrossAThousandRendersAndInputs) {
  RuntimeUiHost host;
  host.values = {{"display.fullscreen", 0}, {"display.window_scale", 2}, {"display.view_mode", 0},
                 {"audio.volume", 50},      {"graphics.linear_filter", 1}};
  host.texts["user.name"] = "Ada";
  CorvaneRuntimeUiItem extra = runtime_ui_item("user.name", "Profile", CORVANE_RUNTIME_UI_TEXT);
  CorvaneRuntimeUiStandardConfig cfg{};
  cfg.base = host.config(nullptr, 0);
  cfg.base.system_tag = "PS";
  cfg.base.subtitle = "Quorvath";
  cfg.features = 0x1FFFF;
  cfg.view_modes = 6;
  cfg.extra_items = &extra;
  cfg.extra_item_count = 1;
  CorvaneRuntimeUi* ui = corvane_runtime_ui_create_standard(&cfg);
  ASSERT_NE(ui, nullptr);
  // Allocated before the baseline is read, so that the loop draws into existing memory.
  std::vector<uint32_t> pixels(640 * 480, 0xFF808080);
  const CorvaneRuntimeUiInput cycle[] = {
      CORVANE_RUNTIME_UI_INPUT_DOWN,  CORVANE_RUNTIME_UI_INPUT_ACCEPT, CORVANE_RUNTIME_UI_INPUT_RIGHT,
      CORVANE_RUNTIME_UI_INPUT_DOWN,  CORVANE_RUNTIME_UI_INPUT_LEFT,   CORVANE_RUNTIME_UI_INPUT_ACCEPT,
      CORVANE_RUNTIME_UI_INPUT_UP,    CORVANE_RUNTIME_UI_INPUT_BACK,   CORVANE_RUNTIME_UI_INPUT_DOWN,
      CORVANE_RUNTIME_UI_INPUT_TOGGLE};
  const int before = g_menu_test_allocations.load();
  corvane_runtime_ui_open(ui);
  for (int i = 0; i < 1000; ++i) {
    const CorvaneRuntimeUiInput type = cycle[i % 10];
    if (type == CORVANE_RUNTIME_UI_INPUT_TOGGLE && !corvane_runtime_ui_is_open(ui)) continue;
    corvane_runtime_ui_handle_input(ui, type, 1, i % 3 == 0);
    // Input can close the menu, and a closed menu draws nothing. Reopening it keeps the render
    // below doing real work.
    if (!corvane_runtime_ui_is_open(ui)) corvane_runtime_ui_handle_input(ui, CORVANE_RUNTIME_UI_INPUT_TOGGLE, 1, 0);
    corvane_runtime_ui_render_argb8888(ui, pixels.data(), 640, 480, 640 * 4);
  }
  // Stored before the check, so nothing the test macro allocates is counted.
  const int after = g_menu_test_allocations.load();
  EXPECT_EQ(after - before, 0);
  corvane_runtime_ui_destroy(ui);
}

}  // namespace
