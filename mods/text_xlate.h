#pragma once
// Text translation layer: replaces the game's Shift-JIS text with the rows of
// the translation tables (TOML files in the `translations` folder) while the
// game runs, in argument strings, at fixed RAM places and in video memory.
// Every entry runs on the main thread.
#include <cstdint>

struct CPUState;

// Called once by start-up after the game configuration was read, with the
// folder that holds `translations` and the default language (PSX_LANG wins);
// loads the tables.
void text_xlate_init(const char* base_dir, const char* default_language);
// Called once the launcher has closed: selects the language (PSX_LANG wins)
// and reloads the tables only when it changed.
void text_xlate_set_language(const char* language);
const char* text_xlate_language(void);

// Where a guest function is entered by a call: redirects argument strings
// that have a translation, records untranslated ones while capture is on, and
// every 512th call applies the in-place rows. Reached through the mods'
// call-entry listener, set while text_xlate_wants_calls is true.
void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc);
// True while tables are armed or capture is on.
bool text_xlate_wants_calls(void);

// Called by the GPU after every committed CPU-to-VRAM transfer with its
// rectangle in halfword pixels.
void text_xlate_vram_upload(int x, int y, int w, int h);

// The layer's state as one JSON text for the debug server: "stats" (also for
// null), "reload", "vpatch", "glyph", "todo" or anything else for every
// captured string. Entries that do not fit are left out whole; returns the
// length written (0 for a null buffer or size <= 0).
int text_xlate_debug_json(const char* section, char* buf, int size);
