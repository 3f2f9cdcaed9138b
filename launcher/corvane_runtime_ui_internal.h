#ifndef KESTROM_CORVANE_RUNTIME_UI_INTERNAL_H
#define KESTROM_CORVANE_RUNTIME_UI_INTERNAL_H
/* Helpers the menu's model and its two renderers share. */
#include "launcher/corvane_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The section an item belongs to ("Settings" for a null or empty name). */
const char* crui_item_section(const CorvaneRuntimeUiItem* item);
/* The item the current section and item index point at, or null. */
const CorvaneRuntimeUiItem* crui_current_item(const CorvaneRuntimeUi* menu);
/* Shows "Saved" or "Done" for the next CORVANE_RUNTIME_UI_TOAST_FRAMES renders. */
void crui_show_toast(CorvaneRuntimeUi* menu, const char* text);

#ifdef __cplusplus
}
#endif

#endif
