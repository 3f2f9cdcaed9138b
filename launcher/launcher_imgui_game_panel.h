#pragma once
// The dashboard's game panel: cover art (or a drawn case), the image's state
// or, for media the host verifies, the disc verdict with its checklist, the
// browse button, the MSU-1 offer and the save row.
#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// The cover's height for avail_h pixels of panel height: what the rows below
// it need is taken off, and the result kept within 248..368.
float game_cover_height(const LauncherModel* model, float avail_h);
// The browse button's label and the picker's title ("Browse For Disc 2",
// "Select Disc 2"; without a number for a single disc or a disc number < 1).
void game_browse_texts(LauncherModel* model, char* label, size_t label_size, char* title, size_t title_size);

// The verdict line of the disc verdict block.
enum GameVerdictIcon { kVerdictIconNone, kVerdictIconOk, kVerdictIconWarn, kVerdictIconBad };
struct GameVerdictLine {
  const char* text;  // untranslated
  GameVerdictIcon icon;
  LauncherColor colour;
};
GameVerdictLine game_verdict_line(const LauncherModel* model, const LauncherTheme& theme);

void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill);
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);
// The battery save and password row at the panel's foot.
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
