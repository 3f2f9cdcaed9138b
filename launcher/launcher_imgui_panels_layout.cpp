/*
 * Resolves the profile's two panel id lists into plans of panel pointers that page code can draw
 * without further lookups. Both planners reset the caller's plan first, so a missing model,
 * profile or list leaves it empty. A null from find_composed leaves that panel's place unused.
 */
#include "launcher/launcher_imgui_panels_layout.h"

#include <cstring>

#include "launcher/launcher_model_players.h"

namespace {

bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

}  // namespace

bool launcher_display_options_offered(const LauncherModel* m) {
  return m->window_size_offered || m->renderer_offered || m->supersampling_offered || m->antialiasing_offered ||
         m->texture_filter_offered || m->fmv_filter_offered || m->screen_kind_offered || m->frame_interp_offered ||
         m->vsync_offered || m->skip_fmv_offered || m->rewind_offered || m->perspective_offered ||
         m->integer_scale_offered || m->hdpack_offered || m->sharp_scaling_offered || m->affine_smoothing_offered ||
         m->shader_offered || m->layout_count > 0;
}

bool launcher_audio_options_offered(const LauncherModel* m) {
  return m->spu_hq_offered || m->msu1_offered || m->audio_device_count > 0 || m->language_count > 0;
}

bool dashboard_plan(LauncherModel* m, int window_w, DashboardPlan* plan) {
  *plan = DashboardPlan{};
  const char* const* list = m && m->profile ? m->profile->panels_dashboard : nullptr;
  if (!list) return false;
  plan->game = find_composed(list, "game", m);
  plan->controller = find_composed(list, "controller", m);
  plan->identity = find_composed(list, "identity", m);
  plan->save = find_composed(list, "save", m);
  plan->tpak = find_composed(list, "tpak", m);
  // The order of tests matters: a window of 819 stacks whatever is offered, and from 820 on the
  // save panel wins over tpak. A plan with both therefore gets kDashWideSave, with tpak still set.
  if (window_w < kDashboardWideFrom)
    plan->arrangement = kDashStacked;
  else if (plan->save)
    plan->arrangement = kDashWideSave;
  else if (plan->tpak)
    plan->arrangement = kDashWideTpak;
  else
    plan->arrangement = kDashWideFill;
  plan->controller_child = plan->arrangement == kDashWideSave && launcher_model_visible_player_count(m) >= 3;
  return true;
}

void settings_plan(LauncherModel* m, SettingsPlan* plan) {
  *plan = SettingsPlan{};
  const char* const* list = m && m->profile ? m->profile->panels_settings : nullptr;
  if (!list) return;
  plan->video = find_composed(list, "video", m);
  plan->video_content_h = launcher_display_options_offered(m);
  plan->audio = find_composed(list, "audio", m);
  plan->audio_content_h = launcher_audio_options_offered(m);
  const bool psx = is_psx(m);
  bool hotkeys_placed = false;
  for (const char* const* entry = list; *entry; ++entry) {
    const char* id = *entry;
    // Video and audio have plan fields of their own and would otherwise be placed twice.
    if (!*id || !std::strcmp(id, "video") || !std::strcmp(id, "audio")) continue;
    const LauncherPanel* panel = find_composed(list, id, m);
    if (!panel) continue;
    const bool hotkeys = std::strcmp(id, "hotkeys") == 0;
    // The right column takes panels of column 1; for the psx profile, hotkeys joins it whatever
    // its column is.
    if (panel->column != 1 && !(psx && hotkeys)) continue;
    // The array is full at 16, so the rest of the list gets no place on the right.
    if (plan->right_count == static_cast<int>(sizeof plan->right / sizeof plan->right[0])) break;
    plan->right[plan->right_count++] = panel;
    hotkeys_placed = hotkeys_placed || hotkeys;
  }
  // Reached without a place when hotkeys belongs to another column or the right column filled up
  // before it.
  const LauncherPanel* hotkeys = find_composed(list, "hotkeys", m);
  if (hotkeys && !hotkeys_placed) plan->full_width = hotkeys;
}
