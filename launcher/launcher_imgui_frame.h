#pragma once
// The launcher frame's parts that the pages and tests share: theme colours as
// Dear ImGui values, the dashboard and settings pages, and the frame's fixed
// sizes.
#include <imgui.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

inline ImVec4 theme_vec4(const LauncherColor& c, float alpha_scale = 1.0f) {
  return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}
inline ImU32 theme_u32(const LauncherColor& c, float alpha_scale = 1.0f) {
  return ImGui::ColorConvertFloat4ToU32(theme_vec4(c, alpha_scale));
}

// Header view buttons.
inline constexpr float kViewButtonW = 110.0f;
inline constexpr float kViewButtonH = 34.0f;
inline constexpr float kViewButtonGap = 6.0f;
inline constexpr float kPlayerNameButtonW = 170.0f;
// Room the body leaves for the footer, and the body's least height.
inline constexpr float kFooterReserve = 92.0f;
inline constexpr float kBodyMinH = 80.0f;
inline constexpr float kDashboardLeftW = 400.0f;
// Settings columns without optional settings keep this height.
inline constexpr float kSettingsFixedH = 240.0f;

// Set by the dashboard while the game panel may fill its column's height and
// while the save panel may fill the height left.
extern bool g_game_fill_h;
extern bool g_save_fill_h;
// Set by the dashboard while the game panel sits in its column: the page
// height left there, which the cover sizes itself by (the column's own height
// follows its content, so measuring inside it would feed back frame to frame).
extern float g_game_page_h;

// The full-window background: the vertical gradient, the accent band at the
// top and, when the theme asks, scanlines.
void draw_frame_background(const LauncherTheme& theme);

// Views 0 and 1, drawn inside the frame's body.
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, int window_w);
void draw_settings(LauncherModel* model, const LauncherTheme& theme);

// Views 4, 5 and 6, drawn inside the frame's body.
void draw_mods_view(LauncherModel* model, const LauncherTheme& theme);
void draw_assist_tools_view(LauncherModel* model, const LauncherTheme& theme);
void draw_credits_view(LauncherModel* model, const LauncherTheme& theme);

// The texts under the title: the game's subtitle line, or null.
const char* launcher_frame_subtitle(const LauncherModel* model);
// The failed-package title for n packages ("%d mod package(s) could not be loaded").
void mods_failed_title(int n, char* out, size_t out_size);
// Whether the mod provider offers the feature page (all of its five slots).
bool mods_feature_page_offered(const CorvaneLauncherCModProvider* provider);
