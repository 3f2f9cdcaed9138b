/* Builds the standard in-game settings menu from a feature mask. */
#include "launcher/corvane_runtime_settings.h"

#include <stdlib.h>
#include <string.h>

static const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
static const char* const kTextureFilterChoices[] = {"Nearest", "Linear"};
static const char* const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

enum { kMaxFromWindowScale = -1, kMaxFromResolutionScale = -2 };

typedef struct StandardItem {
  uint64_t bit;
  CorvaneRuntimeUiItem item; /* max < 0: taken from the configuration */
} StandardItem;

#define TOGGLE CORVANE_RUNTIME_UI_TOGGLE, 0, 1, 1, NULL, 0, NULL
#define ACTION CORVANE_RUNTIME_UI_ACTION, 0, 0, 0, NULL, 0, NULL

/* In creation order. FMV filtering came last and has the highest bit, but
 * its row sits with the other filters, after texture filtering. */
static const StandardItem kStandardItems[] = {
    {0x1,
     {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.",
      CORVANE_RUNTIME_UI_CHOICE, 0, 2, 1, kFullscreenChoices, 3, NULL}},
    {0x2,
     {"display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.",
      CORVANE_RUNTIME_UI_NUMBER, 1, kMaxFromWindowScale, 1, NULL, 0, NULL}},
    {0x4,
     {"display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.",
      CORVANE_RUNTIME_UI_CHOICE, 0, 2, 1, NULL, 0, NULL}},
    {0x8, {"display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", TOGGLE}},
    {0x10,
     {"graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.",
      TOGGLE}},
    {0x20, {"graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", TOGGLE}},
    {0x40,
     {"graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.",
      CORVANE_RUNTIME_UI_CHOICE, 0, 1, 1, kTextureFilterChoices, 2, NULL}},
    {0x10000,
     {"graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.",
      CORVANE_RUNTIME_UI_CHOICE, 0, 3, 1, kFmvFilterChoices, 4, NULL}},
    {0x80,
     {"graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.",
      CORVANE_RUNTIME_UI_NUMBER, 1, kMaxFromResolutionScale, 1, NULL, 0, NULL}},
    {0x100,
     {"graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
      TOGGLE}},
    {0x200, {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", TOGGLE}},
    {0x400, {"audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", TOGGLE}},
    {0x800,
     {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", CORVANE_RUNTIME_UI_NUMBER, 0, 100, 5, NULL,
      0, NULL}},
    {0x1000, {"system.resume", "System", "Resume game", "Close settings and return to the game.", ACTION}},
    {0x2000, {"system.save_state", "System", "Save state", "Save the current state.", ACTION}},
    {0x4000, {"system.load_state", "System", "Load state", "Load the current state slot.", ACTION}},
    {0x8000, {"system.reset", "System", "Reset game", "Reset the emulated machine.", ACTION}},
};

static int bits_set(uint64_t mask) { return __builtin_popcountll(mask); }

CorvaneRuntimeUi* corvane_runtime_ui_create_standard(const CorvaneRuntimeUiStandardConfig* cfg) {
  if (!cfg) return NULL;
  const uint64_t extra = cfg->extra_items ? cfg->extra_item_count : 0;
  const uint64_t total = (uint64_t)bits_set(cfg->features) + extra;
  if (total == 0 || total < extra || total > SIZE_MAX / sizeof(CorvaneRuntimeUiItem)) return NULL;
  CorvaneRuntimeUiItem* items = (CorvaneRuntimeUiItem*)calloc((size_t)total, sizeof *items);
  if (!items) return NULL;

  const char** view_labels = NULL;
  int32_t* view_values = NULL;
  uint64_t view_count = 0;
  if (cfg->features & CORVANE_RUNTIME_UI_FEATURE_VIEW_MODE) {
    const size_t modes = 1u + ((cfg->view_modes & CORVANE_RUNTIME_UI_VIEW_FIXED) ? 1u : 0u) +
                         ((cfg->view_modes & CORVANE_RUNTIME_UI_VIEW_ADAPTIVE) ? 1u : 0u);
    view_labels = (const char**)calloc(modes, sizeof *view_labels);
    view_values = (int32_t*)calloc(modes, sizeof *view_values);
    if (!view_labels || !view_values) {
      free(items);
      free((void*)view_labels);
      free(view_values);
      return NULL;
    }
    view_labels[view_count] = cfg->native_label ? cfg->native_label : "Native";
    view_values[view_count++] = 0;
    if (cfg->view_modes & CORVANE_RUNTIME_UI_VIEW_FIXED) {
      view_labels[view_count] = cfg->fixed_label ? cfg->fixed_label : "16:9 fixed";
      view_values[view_count++] = 1;
    }
    if (cfg->view_modes & CORVANE_RUNTIME_UI_VIEW_ADAPTIVE) {
      view_labels[view_count] = cfg->adaptive_label ? cfg->adaptive_label : "Adaptive";
      view_values[view_count++] = 2;
    }
  }

  uint64_t filled = 0;
  for (size_t i = 0; i < sizeof kStandardItems / sizeof kStandardItems[0]; ++i) {
    if (!(cfg->features & kStandardItems[i].bit)) continue;
    CorvaneRuntimeUiItem* item = &items[filled++];
    *item = kStandardItems[i].item;
    if (item->max == kMaxFromWindowScale) item->max = cfg->max_window_scale > 0 ? cfg->max_window_scale : 8;
    if (item->max == kMaxFromResolutionScale)
      item->max = cfg->max_resolution_scale > 0 ? cfg->max_resolution_scale : 8;
    if (kStandardItems[i].bit == CORVANE_RUNTIME_UI_FEATURE_VIEW_MODE) {
      item->choices = view_labels;
      item->choice_values = view_values;
      item->choice_count = view_count;
    }
  }
  if (extra) memcpy(&items[filled], cfg->extra_items, (size_t)extra * sizeof *items);
  filled += extra;

  CorvaneRuntimeUiConfig base = cfg->base;
  base.items = items;
  base.item_count = filled;
  CorvaneRuntimeUi* menu = filled ? corvane_runtime_ui_create(&base) : NULL;
  if (!menu) {
    free(items);
    free((void*)view_labels);
    free(view_values);
    return NULL;
  }
  menu->owned_items = items;
  menu->owned_choice_labels = view_labels;
  menu->owned_choice_values = view_values;
  return menu;
}
