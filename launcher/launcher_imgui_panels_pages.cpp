// The dashboard (view 0) and the settings page (view 1): the panels their
// plans name, in columns of transparent children.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels_layout.h"

// Layout hints that are raised just before a panel is drawn and cleared right after it, since the
// draw call itself passes only the model and the theme.
bool g_game_fill_h = false;
bool g_save_fill_h = false;
float g_game_page_h = 0.0f;

namespace {

void draw_panel(const LauncherPanel* panel, LauncherModel* m, const LauncherTheme& th) { panel->draw(m, &th); }

void gap_spacer(float gap) { ImGui::Dummy(ImVec2(0.0f, gap)); }

// The game panel in the 400-px left column; fill lets it take the page height.
void draw_left_column(const DashboardPlan& plan, LauncherModel* m, const LauncherTheme& th, bool fill) {
  g_game_fill_h = fill;
  // Taken before the child opens, so it is the height left on the page and not the height inside
  // the column.
  g_game_page_h = ImGui::GetContentRegionAvail().y;
  if (fill) {
    ImGui::BeginChild("dash_l", ImVec2(kDashboardLeftW, 0.0f));
    draw_panel(plan.game, m, th);
    ImGui::EndChild();
  } else {
    compat_begin_child_auto_y("dash_l", kDashboardLeftW, false);
    draw_panel(plan.game, m, th);
    compat_end_child_auto_y();
  }
  // Cleared so that a game panel drawn later by another arrangement does not inherit this column's
  // height.
  g_game_fill_h = false;
  g_game_page_h = 0.0f;
}

void draw_controller_and_identity(const DashboardPlan& plan, LauncherModel* m, const LauncherTheme& th, float gap) {
  draw_panel(plan.controller, m, th);
  if (plan.identity) {
    gap_spacer(gap);
    draw_panel(plan.identity, m, th);
  }
}

void draw_stacked(const DashboardPlan& plan, LauncherModel* m, const LauncherTheme& th) {
  // Top to bottom order of the single column. Null entries are skipped, and spacing goes only
  // between panels that are drawn.
  const LauncherPanel* order[] = {plan.game, plan.controller, plan.identity, plan.save, plan.tpak};
  g_game_fill_h = false;
  bool first = true;
  for (const LauncherPanel* panel : order) {
    if (!panel) continue;
    if (!first) ImGui::Spacing();
    first = false;
    draw_panel(panel, m, th);
  }
}

void draw_wide_save(const DashboardPlan& plan, LauncherModel* m, const LauncherTheme& th, float gap) {
  if (plan.game) draw_left_column(plan, m, th, false);
  if (plan.controller) {
    // Puts the second column beside dash_l. Without a game panel there is nothing to stand beside,
    // and the column starts at the left edge.
    if (plan.game) ImGui::SameLine(0.0f, gap);
    if (plan.controller_child) {
      // The floor keeps the height positive: Dear ImGui reads a child height of 0 or less as
      // relative to the space left.
      const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y);
      ImGui::BeginChild("dash_r", ImVec2(0.0f, h), false, ImGuiWindowFlags_NoScrollbar);
      // Holds back 300 px and one gap for the panels under the controller. With 700 px available
      // and a gap of 12 the controller child gets 388; in a short window it keeps at least 100 and
      // scrolls.
      const float ctrl_h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap);
      ImGui::BeginChild("dash_ctrl", ImVec2(0.0f, ctrl_h));
      draw_panel(plan.controller, m, th);
      ImGui::EndChild();
      if (plan.identity) {
        gap_spacer(gap);
        draw_panel(plan.identity, m, th);
      }
      gap_spacer(gap);
      g_save_fill_h = true;
      // The save pointer is set here, because this arrangement is chosen only when the save panel
      // was found.
      draw_panel(plan.save, m, th);
      g_save_fill_h = false;
      ImGui::EndChild();
    } else {
      compat_begin_child_auto_y("dash_r", 0.0f, false);
      draw_controller_and_identity(plan, m, th, gap);
      gap_spacer(gap);
      draw_panel(plan.save, m, th);
      compat_end_child_auto_y();
    }
  }
  if (plan.tpak) {
    gap_spacer(gap);
    draw_panel(plan.tpak, m, th);
  }
}

void draw_wide_tpak(const DashboardPlan& plan, LauncherModel* m, const LauncherTheme& th, float gap) {
  if (plan.game) draw_left_column(plan, m, th, false);
  if (plan.controller) {
    if (plan.game) ImGui::SameLine(0.0f, gap);
    compat_begin_child_auto_y("dash_r", 0.0f, false);
    draw_controller_and_identity(plan, m, th, gap);
    compat_end_child_auto_y();
  }
  // Both columns have ended, so the spacer starts a new line below them and tpak gets the page
  // width. Its pointer is set whenever this arrangement is chosen.
  gap_spacer(gap);
  draw_panel(plan.tpak, m, th);
}

void draw_wide_fill(const DashboardPlan& plan, LauncherModel* m, const LauncherTheme& th, float gap) {
  if (plan.game) draw_left_column(plan, m, th, true);
  if (plan.controller) {
    if (plan.game) ImGui::SameLine(0.0f, gap);
    // Zero in both directions takes all the width and height left, matching the filled game
    // column.
    ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f));
    draw_controller_and_identity(plan, m, th, gap);
    ImGui::EndChild();
  }
}

// A settings column child: content height when the game offers optional
// settings there, else a fixed height.
void begin_settings_column(const char* id, float width, bool content_h) {
  if (content_h)
    compat_begin_child_auto_y(id, width, false);
  else
    ImGui::BeginChild(id, ImVec2(width, kSettingsFixedH));
}

// Needs the same content_h as the matching begin call, since each kind of child has its own
// closing call.
void end_settings_column(bool content_h) {
  if (content_h)
    compat_end_child_auto_y();
  else
    ImGui::EndChild();
}

}  // namespace

void draw_dashboard(LauncherModel* m, const LauncherTheme& th, int window_w) {
  DashboardPlan plan;
  // Leaves before the style push, so the push and pop below stay paired.
  if (!dashboard_plan(m, window_w, &plan)) return;
  const float gap = th.space_md;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  switch (plan.arrangement) {
    case kDashStacked:
      draw_stacked(plan, m, th);
      break;
    case kDashWideSave:
      draw_wide_save(plan, m, th, gap);
      break;
    case kDashWideTpak:
      draw_wide_tpak(plan, m, th, gap);
      break;
    case kDashWideFill:
      draw_wide_fill(plan, m, th, gap);
      break;
  }
  ImGui::PopStyleColor();
}

void draw_settings(LauncherModel* m, const LauncherTheme& th) {
  SettingsPlan plan;
  settings_plan(m, &plan);
  const float gap = th.space_md;
  // Two equal columns with one gap between them: 1012 px and a gap of 12 give 500 each, with the
  // right column 512 px from the left edge.
  const float half = (ImGui::GetContentRegionAvail().x - gap) * 0.5f;
  const float left_x = ImGui::GetCursorScreenPos().x;
  // Both bottoms start at the top of the page, so a column that is not drawn adds no height to the
  // later maximum.
  float left_bottom = ImGui::GetCursorScreenPos().y;
  float right_bottom = left_bottom;
  float right_x = left_x + half + gap;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (plan.video) {
    begin_settings_column("set_l", half, plan.video_content_h);
    draw_panel(plan.video, m, th);
    end_settings_column(plan.video_content_h);
    // After a child ends, the last item is the child itself, so its rectangle gives the column's
    // real bottom edge.
    left_bottom = ImGui::GetItemRectMax().y;
  }
  if (plan.audio) {
    if (plan.video) ImGui::SameLine(0.0f, gap);
    begin_settings_column("set_r", half, plan.audio_content_h);
    draw_panel(plan.audio, m, th);
    end_settings_column(plan.audio_content_h);
    // Read back from the drawn child because audio sits at the left edge when there is no video;
    // the panels below must line up with it there too.
    right_x = ImGui::GetItemRectMin().x;
    right_bottom = ImGui::GetItemRectMax().y;
  }
  for (int i = 0; i < plan.right_count; ++i) {
    const LauncherPanel* panel = plan.right[i];
    // With no audio column to hang under, these panels follow in the normal flow at page width.
    if (!plan.audio) {
      draw_panel(panel, m, th);
      continue;
    }
    // Ending a child moves the cursor back to the left edge, so each further panel is placed by
    // hand under the one before it.
    ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
    char name[48];
    // The panel id keeps the child names apart, for example "set_r_hotkeys".
    std::snprintf(name, sizeof name, "set_r_%s", panel->id);
    compat_begin_child_auto_y(name, half, false);
    draw_panel(panel, m, th);
    compat_end_child_auto_y();
    right_bottom = ImGui::GetItemRectMax().y;
  }
  // The hand-placed panels leave the cursor below the right column only. Bottoms of 600 and 720
  // with a gap of 12 put it at 732, clear of both columns, before a full-width panel is drawn.
  if (plan.right_count > 0 && plan.audio)
    ImGui::SetCursorScreenPos(ImVec2(left_x, gap + std::max(left_bottom, right_bottom)));
  if (plan.full_width) draw_panel(plan.full_width, m, th);
  ImGui::PopStyleColor();
}
