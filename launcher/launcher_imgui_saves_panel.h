#pragma once
// The dashboard's saves panel: one tile per memory-card slot (card art, the
// enable switch, the card's name, its used blocks as a strip of 15 squares,
// "Browse" and "New"), or on profiles that keep a battery save the save row
// (draw_save_row, declared with the game panel, which draws it too).
#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// The block-use mask a slot's strip shows: the inspected mask, none for a
// card the launcher just created, else a fixed sample (blocks 0, 2 and 5 on
// slot 0; 0 and 3 on slot 1).
uint16_t memcard_shown_mask(const LauncherModel* model, int slot);
// Set bits among bits 0..14.
int memcard_used_count(uint16_t mask);
// True when the slot's file exists as a regular file but the host's check
// found no formatted card in it: the run would leave the slot empty.
bool memcard_not_a_card(const LauncherModel* model, int slot);

// The tiles' width and how many share a row, for avail_w pixels, n slots and
// the gap between tiles.
struct MemcardTileLayout {
  float tile_w;
  int per_row;
};
MemcardTileLayout memcard_tile_layout(float avail_w, int slots, float gap);

// The card's name: the file-name part of its path, or "Memory Card N".
void memcard_display_name(const LauncherModel* model, int slot, char* out, size_t out_size);

// Whether the battery save file is there: a regular file that opens for reading.
bool save_row_battery_present(const LauncherModel* model);
// The save file's name cut to room pixels of the current font: the longest
// prefix that fits with "…" after it ("…" alone when none does); unchanged
// when it fits or room is not positive.
void save_row_fit_name(const char* name, float room, char* out, size_t out_size);

void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot);
