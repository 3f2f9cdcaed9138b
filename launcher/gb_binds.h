#pragma once
// The Game Boy profile's keyboard bindings in runtime_prefs.ini: one player,
// 8 actions, each a line "keyboard.<action>.0=key:<scancode>" or "=none". A
// change rewrites only those 8 lines and keeps every other line. Without a
// path the store lives in memory only. Actions 0..7. Main thread only.
#include <cstdint>

extern const char* const kGbActionName[8];

void cvn_gb_binds_init(const char* path);
uint32_t cvn_gb_binds_get(const char* path, unsigned action);
void cvn_gb_binds_set(const char* path, unsigned action, uint32_t scancode);
void cvn_gb_binds_reset(const char* path);
