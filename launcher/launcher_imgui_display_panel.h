#pragma once
// The settings page's display panel: one row per display setting the game
// offers, and the shader presets found under assets/shaders.
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

enum DisplayRow {
  kRowWindowSize,
  kRowWindowScale,
  kRowIntegerScale,
  kRowRenderer,
  kRowSupersampling,
  kRowFullscreen,
  kRowScreenLayout,
  kRowScalingFilter,
  kRowTextureFilter,
  kRowLinearFilter,
  kRowAntialiasing,
  kRowFmvFilter,
  kRowAffine,
  kRowShader,
  kRowPerspective,
  kRowScreenModel,
  kRowFrameInterp,
  kRowInterpTarget,
  kRowVsync,
  kRowSkipFmv,
  kRowRewind,
  kRowRewindBuffer,
  kRowRewindInterval,
  kRowHdTextures,
  kRowCount,
};

// Whether the game offers none of the richer display options (the compact
// layout with an aligned label column).
bool display_compact(const LauncherModel* model);
// The rows the panel draws, in order; returns their number.
int display_rows(const LauncherModel* model, DisplayRow* out);
// A row's label, untranslated.
const char* display_row_label(DisplayRow row, bool compact);
// The FMV filter row shows a disabled "Nearest": antialiasing is offered and off.
bool display_fmv_filter_forced(const LauncherModel* model);

struct ShaderPresetEntry {
  std::string name;
  std::string path;
};
extern std::vector<ShaderPresetEntry> g_shader_presets;

// The name a preset file is listed under, from its path below the root.
std::string shader_preset_name(const std::string& relative);
// Rebuilds g_shader_presets from assets/shaders under the working folder.
void refresh_shader_presets();
// The shader row's preview: the preset the shader path names, "Custom" for
// another path, "None" without one (untranslated).
std::string shader_preview(const LauncherModel* model);
// Creates assets/shaders under the working folder and asks the desktop to
// open it when xdg-open is there; returns the folder.
std::string open_shader_folder();

void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme, float label_width);
