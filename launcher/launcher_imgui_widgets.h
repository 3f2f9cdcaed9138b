#pragma once
// Small pieces every launcher page shares: where an asset file lives, and
// the drawing widgets. They draw into the current Dear ImGui window.
#include <cstddef>
#include <string>

#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"

// The file path of a launcher asset: an absolute name ("/x", "\x", "C:/x",
// "C:\x") unchanged with '\' turned into '/', anything else under the
// program's folder. The folder is asked for on every call.
std::string asset(const char* name);
// The same rule with the program's folder given (null = none).
std::string asset_in(const char* base, const char* name);

// A check mark (ok colour) or a cross (warn colour), one text line square.
void state_mark(bool ok, const LauncherTheme& theme);
// A small section title in the highlight colour with spaced letters.
void eyebrow_tracked(const char* text);
// "-" value "+" buttons; a click writes -5 or +5 into *delta, nothing else
// touches it. suffix follows the value ("%").
void stepper(const char* id, int value, const char* suffix, int* delta);
// The text, or its tail behind "…" (or "…" alone), fitting width pixels of
// the current font.
void elide_left(const char* text, float width, char* out, size_t out_size);
// The texture scaled to fit box_w x box_h, centred in avail_w; an unloaded
// texture takes the same room.
void image_fit_centered(const LauncherTexture& texture, float box_w, float box_h, float avail_w);
// Text in one theme colour; the second wraps at the window's right edge.
void text_colored(const LauncherColor& c, const char* s);
void text_wrapped_colored(const LauncherColor& c, const char* s);
