#ifndef KESTROM_CORVANE_RUNTIME_UI_H
#define KESTROM_CORVANE_RUNTIME_UI_H
/* A small settings menu a running game shows over its picture: sections of
 * items (toggles, numbers, choices, actions, texts), driven by seven abstract
 * input events, drawn by its own software renderer into an ARGB8888 buffer
 * or with Dear ImGui (runtime_ui_imgui.h). The menu keeps no setting values:
 * it reads and writes them through its owner's callbacks. Every function
 * accepts a null menu and then does nothing (or returns 0 / null). Nothing is
 * allocated after creation. Single-threaded: call everything from the host's
 * render/input thread. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum CorvaneRuntimeUiItemKind {
  CORVANE_RUNTIME_UI_TOGGLE = 0, /* value 0 or 1 */
  CORVANE_RUNTIME_UI_NUMBER = 1, /* integer from min to max by step */
  CORVANE_RUNTIME_UI_CHOICE = 2, /* one of a list */
  CORVANE_RUNTIME_UI_ACTION = 3, /* runs something */
  CORVANE_RUNTIME_UI_TEXT = 4    /* a string the user types */
} CorvaneRuntimeUiItemKind;

typedef enum CorvaneRuntimeUiInput {
  CORVANE_RUNTIME_UI_INPUT_TOGGLE = 0, /* the menu button */
  CORVANE_RUNTIME_UI_INPUT_BACK = 1,
  CORVANE_RUNTIME_UI_INPUT_UP = 2,
  CORVANE_RUNTIME_UI_INPUT_DOWN = 3,
  CORVANE_RUNTIME_UI_INPUT_LEFT = 4,
  CORVANE_RUNTIME_UI_INPUT_RIGHT = 5,
  CORVANE_RUNTIME_UI_INPUT_ACCEPT = 6
} CorvaneRuntimeUiInput;

/* One menu entry; the menu keeps a pointer to the owner's array. */
typedef struct CorvaneRuntimeUiItem {
  const char* key;     /* stable identifier, e.g. "audio.volume" */
  const char* section; /* null or empty: the section "Settings" */
  const char* label;
  const char* help; /* footer text while selected; null or empty: the default hint */
  int32_t kind;     /* CorvaneRuntimeUiItemKind */
  int32_t min, max, step;
  const char* const* choices;   /* labels of a choice item (may be null) */
  uint64_t choice_count;        /* 0 = max - min + 1 */
  const int32_t* choice_values; /* null: the choices stand for min, min + 1, ... */
} CorvaneRuntimeUiItem;

struct CorvaneRuntimeUi;

/* Every callback may be null. */
typedef struct CorvaneRuntimeUiConfig {
  const char* title;    /* null = "Settings" */
  const char* subtitle; /* shown at the right of the title, may be null */
  const CorvaneRuntimeUiItem* items;
  uint64_t item_count;
  void* user_data; /* first argument of every callback */
  int (*get_value)(void* user_data, const CorvaneRuntimeUiItem* item, int* out); /* 0 = unavailable */
  int (*set_value)(void* user_data, const CorvaneRuntimeUiItem* item, int value); /* non-zero = accepted */
  int (*activate)(void* user_data, const CorvaneRuntimeUiItem* item);             /* non-zero = done */
  int (*is_enabled)(void* user_data, const CorvaneRuntimeUiItem* item);           /* 0 = disabled */
  void (*on_saved)(void* user_data);
  void (*on_open_changed)(void* user_data, int open);
  int (*get_text)(void* user_data, const CorvaneRuntimeUiItem* item, char* buf, size_t len); /* 0 = no text */
  int (*set_text)(void* user_data, const CorvaneRuntimeUiItem* item, const char* text,
                  struct CorvaneRuntimeUi* menu); /* non-zero = accepted */
  const char* system_tag;   /* short console tag choosing the colour palette */
  const char* select_label; /* the host's select button for the ImGui footer; null = "Select" */
  const char* back_label;   /* null = "Back" */
  uint64_t flags;           /* CORVANE_RUNTIME_UI_FLAG_TOUCH */
} CorvaneRuntimeUiConfig;

/* Touch layout for the ImGui renderer. */
#define CORVANE_RUNTIME_UI_FLAG_TOUCH 1u

#define CORVANE_RUNTIME_UI_TEXT_SIZE 128
#define CORVANE_RUNTIME_UI_TOAST_SIZE 16
/* Renders a confirmation toast stays up for. */
#define CORVANE_RUNTIME_UI_TOAST_FRAMES 90

/* The menu: one zero-filled heap block. The ImGui renderer reads and moves
 * the current section and item, in_section, text_editing and toast_frames. */
typedef struct CorvaneRuntimeUi {
  CorvaneRuntimeUiConfig config;
  const char** sections; /* distinct section names in order of first appearance */
  uint64_t section_count;
  uint64_t section; /* current section */
  uint64_t item;    /* current item within the section */
  int32_t open;
  int32_t in_section; /* the section's item list is shown (else the section list) */
  int32_t toast_frames;
  char toast[CORVANE_RUNTIME_UI_TOAST_SIZE];
  /* Arrays the standard builder allocated and handed over (null otherwise). */
  CorvaneRuntimeUiItem* owned_items;
  const char** owned_choice_labels;
  int32_t* owned_choice_values;
  int32_t text_editing;
  char text[CORVANE_RUNTIME_UI_TEXT_SIZE];
} CorvaneRuntimeUi;

/* Null when cfg is null, has no items, or memory runs out. Starts closed at
 * section 0, item 0. */
CorvaneRuntimeUi* corvane_runtime_ui_create(const CorvaneRuntimeUiConfig* cfg);
/* Tells on_open_changed(0) when open; frees the menu and what it owns. */
void corvane_runtime_ui_destroy(CorvaneRuntimeUi* menu);

int corvane_runtime_ui_is_open(const CorvaneRuntimeUi* menu);
void corvane_runtime_ui_open(CorvaneRuntimeUi* menu);
void corvane_runtime_ui_close(CorvaneRuntimeUi* menu);
void corvane_runtime_ui_enter_section(CorvaneRuntimeUi* menu, uint64_t index);
void corvane_runtime_ui_leave_section(CorvaneRuntimeUi* menu);

uint64_t corvane_runtime_ui_section_item_count(const CorvaneRuntimeUi* menu, uint64_t section);
const CorvaneRuntimeUiItem* corvane_runtime_ui_section_item(const CorvaneRuntimeUi* menu, uint64_t section,
                                                            uint64_t n);

int corvane_runtime_ui_item_enabled(const CorvaneRuntimeUi* menu, const CorvaneRuntimeUiItem* item);
int corvane_runtime_ui_current_value(const CorvaneRuntimeUi* menu, const CorvaneRuntimeUiItem* item, int* out);
void corvane_runtime_ui_current_text(const CorvaneRuntimeUi* menu, const CorvaneRuntimeUiItem* item, char* buf,
                                     size_t len);
int corvane_runtime_ui_commit_text(CorvaneRuntimeUi* menu, const CorvaneRuntimeUiItem* item, const char* text);
/* Open and editing a text item: the host gives ImGui the keyboard. */
int corvane_runtime_ui_wants_text_input(const CorvaneRuntimeUi* menu);

void corvane_runtime_ui_adjust_current(CorvaneRuntimeUi* menu, int direction, int activate, int repeat);
/* 1 when the menu took the event (a closed menu takes only the toggle). */
int corvane_runtime_ui_handle_input(CorvaneRuntimeUi* menu, CorvaneRuntimeUiInput type, int pressed, int repeat);

/* Draws the open menu over 0xAARRGGBB pixels, rows stride_bytes apart. */
void corvane_runtime_ui_render_argb8888(CorvaneRuntimeUi* menu, uint32_t* pixels, int width, int height,
                                        int stride_bytes);

#ifdef __cplusplus
}
#endif

#endif
