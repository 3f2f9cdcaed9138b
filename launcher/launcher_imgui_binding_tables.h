#pragma once
// The binding tables of the controller configuration view: for the selected
// player, every pad input with its current key or pad binding, as buttons
// that start a capture (the frame loop completes it with the next input, Esc
// cancels). The PlayStation profile has a gamepad table and a keyboard table
// with an alternate key per input; every other profile one generic table.
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// Draws the tables into the current window or child (the view's "cfg_binds"
// section), then the message of a binding that could not be saved.
void draw_binding_tables(LauncherModel* model, const LauncherTheme& theme);
// "not saved: <file>: <reason>" in the warning colour while the last write
// of a binding file failed; nothing otherwise.
void draw_bind_save_message(const LauncherTheme& theme);

// The input the PlayStation tables show in column 0..2, row 0..7: the
// map-all order read column by column; -1 outside the grid.
int psx_table_input(int column, int row);

// The generic table's shape for an available width (measures with the
// current font: call it inside a Dear ImGui frame).
struct GenericBindShape {
  bool model_rows;    // bindings from the settings' code rows (games with assist shortcuts)
  bool pad_column;
  int slots;          // key slots per input
  int count;          // inputs listed
  float label_width;
  float column_width;
  int columns;        // 1..4
};
GenericBindShape generic_bind_shape(const LauncherModel* model, float avail_width);
