#pragma once
// The launcher's colours and metrics, chosen by the game's system tag and
// read by every view. Colours are R, G, B, A in 0..1.
#include <cstdint>

struct LauncherColor {
  float r, g, b, a;
};

struct LauncherTheme {
  LauncherColor bg;            // window background and clear colour
  LauncherColor bg_mid;        // background gradient at 42 % height
  LauncherColor panel;         // child, popup and scrollbar background
  LauncherColor panel_raised;  // raised cards
  LauncherColor frame;         // frames and buttons
  LauncherColor frame_hover;   // hovered and active frames, headers
  LauncherColor border;
  LauncherColor accent;      // check marks, active buttons, PLAY
  LauncherColor accent_dim;  // PLAY body
  LauncherColor on_accent;   // text on accent surfaces
  LauncherColor highlight;   // section titles, links
  LauncherColor text;
  LauncherColor text_dim;
  LauncherColor ok;
  LauncherColor warn;
  LauncherColor focus;  // navigation cursor, PLAY focus ring
  LauncherColor scanline_color;
  float space_xs;
  float space_sm;
  float space_md;
  float space_lg;
  float radius_sm;
  float radius_lg;
  float row_height;
  float font_size;
  float button_height;
  float font_size_small;
  float focus_ring_width;
  int32_t scanlines;  // non-zero draws the scanline overlay
};

// The theme of a system tag ("PS…" the PlayStation palette; null or unknown
// the default palette).
void launcher_theme_for_system(const char* system_tag, LauncherTheme* theme);
