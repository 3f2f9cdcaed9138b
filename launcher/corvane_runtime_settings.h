#ifndef KESTROM_CORVANE_RUNTIME_SETTINGS_H
#define KESTROM_CORVANE_RUNTIME_SETTINGS_H
/* The standard in-game settings menu: one fixed item per feature bit, in a
 * fixed order, then the host's own items. The host's callbacks read and
 * write the values by item key. */
#include "launcher/corvane_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Feature bits of CorvaneRuntimeUiStandardConfig.features. */
#define CORVANE_RUNTIME_UI_FEATURE_FULLSCREEN 0x1u
#define CORVANE_RUNTIME_UI_FEATURE_WINDOW_SCALE 0x2u
#define CORVANE_RUNTIME_UI_FEATURE_VIEW_MODE 0x4u
#define CORVANE_RUNTIME_UI_FEATURE_WIDESCREEN_HUD 0x8u
#define CORVANE_RUNTIME_UI_FEATURE_INTEGER_SCALE 0x10u
#define CORVANE_RUNTIME_UI_FEATURE_LINEAR_FILTER 0x20u
#define CORVANE_RUNTIME_UI_FEATURE_TEXTURE_FILTER 0x40u
#define CORVANE_RUNTIME_UI_FEATURE_RESOLUTION_SCALE 0x80u
#define CORVANE_RUNTIME_UI_FEATURE_COLOR_CORRECTION 0x100u
#define CORVANE_RUNTIME_UI_FEATURE_LCD_GHOSTING 0x200u
#define CORVANE_RUNTIME_UI_FEATURE_AUDIO_ENABLED 0x400u
#define CORVANE_RUNTIME_UI_FEATURE_VOLUME 0x800u
#define CORVANE_RUNTIME_UI_FEATURE_RESUME 0x1000u
#define CORVANE_RUNTIME_UI_FEATURE_SAVE_STATE 0x2000u
#define CORVANE_RUNTIME_UI_FEATURE_LOAD_STATE 0x4000u
#define CORVANE_RUNTIME_UI_FEATURE_RESET 0x8000u
#define CORVANE_RUNTIME_UI_FEATURE_FMV_FILTER 0x10000u

/* view_modes bits: the native mode is always offered. */
#define CORVANE_RUNTIME_UI_VIEW_FIXED 0x2u
#define CORVANE_RUNTIME_UI_VIEW_ADAPTIVE 0x4u

typedef struct CorvaneRuntimeUiStandardConfig {
  CorvaneRuntimeUiConfig base; /* its items and item_count are ignored */
  uint64_t features;
  uint32_t view_modes;
  const char* native_label;   /* null = "Native" */
  const char* fixed_label;    /* null = "16:9 fixed" */
  const char* adaptive_label; /* null = "Adaptive" */
  int32_t max_window_scale;     /* <= 0: 8 */
  int32_t max_resolution_scale; /* <= 0: 8 */
  const CorvaneRuntimeUiItem* extra_items; /* appended after the standard ones (copied) */
  uint64_t extra_item_count;
} CorvaneRuntimeUiStandardConfig;

/* The menu of the set features and extra items, or null (no items, or
 * memory ran out). The menu owns the item and view-mode arrays it built. */
CorvaneRuntimeUi* corvane_runtime_ui_create_standard(const CorvaneRuntimeUiStandardConfig* cfg);

#ifdef __cplusplus
}
#endif

#endif
