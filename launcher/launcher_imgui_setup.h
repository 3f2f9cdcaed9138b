#pragma once
// What the launcher's frame loop sets up around Dear ImGui: its images, its
// fonts and the style made from the theme.
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"

// Glyph ranges: inclusive pairs of code points, zero-terminated.
extern const unsigned kRanges[];        // the main font
extern const unsigned kSymbolRanges[];  // the symbol font
extern const unsigned kEmojiRanges[];   // the emoji font (needs 32-bit characters)

// The four font files: main, Japanese, symbols, emoji.
struct LauncherFontPaths {
  std::string main;
  std::string japanese;
  std::string symbols;
  std::string emoji;
};

LauncherFontPaths launcher_imgui_font_paths();

// Fills the current context's font atlas: every font at `size` pixels, the
// main font (Dear ImGui's own when it is missing or fails) with the others
// merged into it; an optional font that does not open is left out. Returns
// the number of merged fonts.
int launcher_imgui_add_fonts(const LauncherFontPaths& paths, float size);
// Dear ImGui's dark style with the theme's metrics and colours.
void launcher_imgui_apply_style(const LauncherTheme& theme);

// Whether the pad image has to be colour-keyed: every file but a readable
// TGA whose header says 32 bits a pixel.
bool launcher_imgui_pad_needs_colorkey(const char* path);
// The pad image by that rule (colour key tolerance 24).
LauncherTexture launcher_imgui_load_pad_image(const char* path);
// Loads the launcher's images of this run into the g_ textures.
void launcher_imgui_load_images(const LauncherModel* model);
void launcher_imgui_free_images();
