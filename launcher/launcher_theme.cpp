/*
 * Turns a game's system tag into a complete LauncherTheme. The start of the tag picks one constant
 * Palette, and launcher_theme_for_system joins its thirteen colours and scanline switch with
 * status colours, spacing, radii and font sizes that are the same for every system. Nothing is
 * kept between calls, so a theme can be rebuilt at any time into a struct the caller owns.
 * Palettes and theme are both filled by position, which ties the tables here to the field order in
 * the header.
 */
#include "launcher/launcher_theme.h"

#include <cctype>

namespace {

// The colours that change with the system, in the theme's order.
struct Palette {
  // The tables below are filled by position and these fields share one type, so swapping two of
  // them still compiles and silently swaps colours in every palette. A new colour needs a value at
  // the same place in each table, and a line in launcher_theme_for_system.
  LauncherColor bg, bg_mid, panel, panel_raised, frame, frame_hover, border, accent, accent_dim, on_accent,
      highlight, text, text_dim;
  // Ends up in the theme's last field; 1 in kDefault and 0 in the console palettes.
  int32_t scanlines;
};

// Read the rows in field order: the first holds bg, bg_mid and panel, the last text_dim and
// scanlines. Highlight repeats the accent here, but the two are independent: kGenesis pairs a blue
// accent with a red highlight.
constexpr Palette kPlayStation = {
    {0.039f, 0.047f, 0.078f, 1}, {0.063f, 0.078f, 0.122f, 1}, {0.071f, 0.094f, 0.149f, 1},
    {0.110f, 0.153f, 0.251f, 1}, {0.086f, 0.114f, 0.180f, 1}, {0.129f, 0.176f, 0.271f, 1},
    {0.157f, 0.196f, 0.282f, 1}, {0.180f, 0.490f, 1.000f, 1}, {0.102f, 0.353f, 0.839f, 1},
    {1, 1, 1, 1},                {0.180f, 0.490f, 1.000f, 1}, {0.910f, 0.925f, 0.961f, 1},
    {0.494f, 0.541f, 0.639f, 1}, 0};

// Warm greys with an amber accent, scanlines on.
constexpr Palette kDefault = {
    {0.071f, 0.063f, 0.055f, 1}, {0.110f, 0.094f, 0.078f, 1}, {0.122f, 0.106f, 0.090f, 1},
    {0.173f, 0.149f, 0.122f, 1}, {0.145f, 0.125f, 0.106f, 1}, {0.208f, 0.180f, 0.149f, 1},
    {0.259f, 0.224f, 0.184f, 1}, {0.961f, 0.604f, 0.188f, 1}, {0.780f, 0.451f, 0.118f, 1},
    {0.063f, 0.047f, 0.031f, 1}, {0.961f, 0.604f, 0.188f, 1}, {0.949f, 0.925f, 0.894f, 1},
    {0.600f, 0.561f, 0.514f, 1}, 1};

// Olive greens of the original handheld's screen.
constexpr Palette kGameBoy = {
    {0.059f, 0.082f, 0.051f, 1}, {0.082f, 0.114f, 0.067f, 1}, {0.094f, 0.129f, 0.075f, 1},
    {0.141f, 0.192f, 0.110f, 1}, {0.114f, 0.157f, 0.090f, 1}, {0.169f, 0.227f, 0.129f, 1},
    {0.204f, 0.275f, 0.153f, 1}, {0.545f, 0.675f, 0.059f, 1}, {0.188f, 0.384f, 0.188f, 1},
    {0.059f, 0.082f, 0.051f, 1}, {0.608f, 0.737f, 0.059f, 1}, {0.878f, 0.922f, 0.827f, 1},
    {0.490f, 0.553f, 0.443f, 1}, 0};

// Berry purple.
constexpr Palette kGameBoyColor = {
    {0.071f, 0.043f, 0.082f, 1}, {0.098f, 0.059f, 0.114f, 1}, {0.110f, 0.067f, 0.129f, 1},
    {0.165f, 0.102f, 0.200f, 1}, {0.133f, 0.082f, 0.157f, 1}, {0.196f, 0.122f, 0.235f, 1},
    {0.235f, 0.149f, 0.275f, 1}, {0.769f, 0.275f, 0.694f, 1}, {0.580f, 0.188f, 0.525f, 1},
    {1, 1, 1, 1},                {0.769f, 0.275f, 0.694f, 1}, {0.937f, 0.910f, 0.945f, 1},
    {0.565f, 0.506f, 0.592f, 1}, 0};

// Indigo.
constexpr Palette kGameBoyAdvance = {
    {0.047f, 0.043f, 0.090f, 1}, {0.067f, 0.063f, 0.133f, 1}, {0.078f, 0.071f, 0.153f, 1},
    {0.125f, 0.114f, 0.247f, 1}, {0.098f, 0.090f, 0.188f, 1}, {0.149f, 0.137f, 0.282f, 1},
    {0.184f, 0.169f, 0.322f, 1}, {0.420f, 0.357f, 0.949f, 1}, {0.306f, 0.247f, 0.780f, 1},
    {1, 1, 1, 1},                {0.420f, 0.357f, 0.949f, 1}, {0.925f, 0.918f, 0.961f, 1},
    {0.529f, 0.518f, 0.639f, 1}, 0};

// Black with a deep blue accent.
constexpr Palette kGenesis = {
    {0.035f, 0.035f, 0.043f, 1}, {0.059f, 0.059f, 0.075f, 1}, {0.071f, 0.071f, 0.090f, 1},
    {0.110f, 0.110f, 0.141f, 1}, {0.086f, 0.086f, 0.110f, 1}, {0.133f, 0.133f, 0.169f, 1},
    {0.169f, 0.169f, 0.212f, 1}, {0.118f, 0.376f, 0.863f, 1}, {0.082f, 0.271f, 0.659f, 1},
    {1, 1, 1, 1},                {0.875f, 0.204f, 0.204f, 1}, {0.929f, 0.929f, 0.945f, 1},
    {0.522f, 0.522f, 0.580f, 1}, 0};

// Charcoal with a green accent.
constexpr Palette kNintendo64 = {
    {0.039f, 0.055f, 0.047f, 1}, {0.059f, 0.086f, 0.071f, 1}, {0.071f, 0.102f, 0.086f, 1},
    {0.110f, 0.157f, 0.129f, 1}, {0.086f, 0.125f, 0.102f, 1}, {0.129f, 0.188f, 0.153f, 1},
    {0.157f, 0.224f, 0.184f, 1}, {0.102f, 0.690f, 0.349f, 1}, {0.071f, 0.518f, 0.259f, 1},
    {1, 1, 1, 1},                {0.969f, 0.769f, 0.102f, 1}, {0.910f, 0.945f, 0.925f, 1},
    {0.502f, 0.569f, 0.533f, 1}, 0};

// Grey with the red of the console's logo.
constexpr Palette kNes = {
    {0.067f, 0.067f, 0.071f, 1}, {0.098f, 0.098f, 0.106f, 1}, {0.114f, 0.114f, 0.122f, 1},
    {0.169f, 0.169f, 0.180f, 1}, {0.137f, 0.137f, 0.149f, 1}, {0.200f, 0.200f, 0.216f, 1},
    {0.243f, 0.243f, 0.259f, 1}, {0.847f, 0.137f, 0.153f, 1}, {0.639f, 0.094f, 0.110f, 1},
    {1, 1, 1, 1},                {0.847f, 0.137f, 0.153f, 1}, {0.929f, 0.929f, 0.933f, 1},
    {0.557f, 0.557f, 0.573f, 1}, 0};

// Slate with a teal accent.
constexpr Palette kNintendoDs = {
    {0.043f, 0.055f, 0.063f, 1}, {0.063f, 0.082f, 0.094f, 1}, {0.075f, 0.098f, 0.110f, 1},
    {0.118f, 0.153f, 0.173f, 1}, {0.094f, 0.122f, 0.137f, 1}, {0.141f, 0.184f, 0.208f, 1},
    {0.173f, 0.220f, 0.247f, 1}, {0.149f, 0.651f, 0.749f, 1}, {0.102f, 0.482f, 0.561f, 1},
    {1, 1, 1, 1},                {0.149f, 0.651f, 0.749f, 1}, {0.918f, 0.941f, 0.949f, 1},
    {0.506f, 0.561f, 0.588f, 1}, 0};

// Case is folded on the tag only, so the prefix has to be in capitals: the tag "gba" matches
// "GBA", but a prefix written "gba" would match nothing.
bool starts_with(const char* tag, const char* prefix) {
  // A tag shorter than the prefix fails at its terminating NUL, before the pointer can move past
  // it: "G" against "GB" stops at the second character. The cast is needed because toupper is
  // undefined for negative char values.
  for (; *prefix; ++prefix, ++tag)
    if (std::toupper(static_cast<unsigned char>(*tag)) != *prefix) return false;
  return true;
}

// The first match wins and the rest of the tag is ignored. The returned reference stays valid
// because every palette is a constant with static lifetime.
const Palette& palette_for(const char* tag) {
  if (!tag) return kDefault;
  if (starts_with(tag, "PS")) return kPlayStation;
  // GBA and GBC have to be tested before GB, which is a prefix of both; with GB first, "GBC" would
  // get kGameBoy.
  if (starts_with(tag, "GBA")) return kGameBoyAdvance;
  if (starts_with(tag, "GBC")) return kGameBoyColor;
  if (starts_with(tag, "GB")) return kGameBoy;
  if (starts_with(tag, "GE")) return kGenesis;
  if (starts_with(tag, "N64")) return kNintendo64;
  // Only the start of the tag counts, so "SNES" does not match here and falls through to kDefault.
  if (starts_with(tag, "NES")) return kNes;
  if (starts_with(tag, "NDS")) return kNintendoDs;
  return kDefault;
}

}  // namespace

void launcher_theme_for_system(const char* system_tag, LauncherTheme* theme) {
  // A null theme makes the call a no-op, while a null tag is fine and gives kDefault.
  if (!theme) return;
  // The initialiser follows LauncherTheme's field order: after text_dim come ok, warn, focus and
  // scanline_color, then the metrics from space_xs = 4 to focus_ring_width = 2.5. The metrics are
  // all plain floats, so a field added or moved in the header needs the same change here, or the
  // later values land in the wrong fields.
  const Palette& p = palette_for(system_tag);
  *theme = LauncherTheme{p.bg,
                         p.bg_mid,
                         p.panel,
                         p.panel_raised,
                         p.frame,
                         p.frame_hover,
                         p.border,
                         p.accent,
                         p.accent_dim,
                         p.on_accent,
                         p.highlight,
                         p.text,
                         p.text_dim,
                         {0.275f, 0.890f, 0.608f, 1},
                         {0.961f, 0.698f, 0.235f, 1},
                         {0.220f, 0.882f, 0.902f, 1},
                         {0, 0, 0, 0.18f},
                         4,
                         8,
                         16,
                         24,
                         6,
                         14,
                         44,
                         18,
                         34,
                         13,
                         2.5f,
                         p.scanlines};
}
