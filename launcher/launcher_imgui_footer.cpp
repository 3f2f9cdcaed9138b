// The strip under every view's body: a thin rule, the view's own control on
// the left and, except on the netplay page, the hand-drawn PLAY button.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_footer.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_model_players.h"

namespace {

constexpr float kRuleH = 1.5f;
constexpr float kBandH = 46.0f;
// Counted from the rule's lower edge: the controls start 1.5 + 22.25 = 23.75 pixels under the
// footer's top.
constexpr float kBaseOffset = 22.25f;  // the controls' line below the rule
constexpr float kPlayW = 210.0f;
constexpr float kNetplayW = 170.0f;
// Below this width the lobby buttons fold into one menu. At 708 Refresh ends at 500 and Join
// Direct starts at 708 - 190 = 518, so the row still has an 18 pixel gap.
constexpr float kActionsBreakW = 708.0f;
constexpr float kReasonLeftRoom = 200.0f;  // the left control (the skip checkbox) stays clear

// Takes x0 in screen coordinates, as the draw list needs, while the other helpers here take window
// positions. It adds no ImGui item and leaves the cursor alone.
void draw_rule(const LauncherTheme& th, float x0, float w) {
  const ImVec2 p(x0, ImGui::GetCursorScreenPos().y);
  const ImU32 left = theme_u32(th.border, 0.2f);
  const ImU32 right = theme_u32(th.highlight, 0.7f);
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + kRuleH), left, right, right, left);
}

void lobby_actions(LauncherModel* m, float x0, float w, float y) {
  if (w < kActionsBreakW) {
    ImGui::SetCursorPos(ImVec2(x0, y));
    if (ImGui::Button("Actions##np_footer", ImVec2(160, kBandH))) ImGui::OpenPopup("##netplay_footer_menu");
    // Asked on every frame, not only on the click, because the popup stays open between frames.
    // EndPopup belongs inside the branch, while EndChild must follow BeginChild whatever that
    // returned.
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
      if (ImGui::Selectable("Host Lobby")) footer_host_lobby(m);
      if (ImGui::Selectable("Network Settings")) footer_network_settings(m);
      if (ImGui::Selectable("Refresh")) footer_refresh_lobbies(m);
      // Only a flag on the model is raised here; no ImGui popup is opened from the footer.
      if (ImGui::Selectable("Join Direct")) m->join_direct_open = 1;
      ImGui::EndChild();
      ImGui::EndPopup();
    }
    return;
  }
  ImGui::SetCursorPos(ImVec2(x0, y));
  if (ImGui::Button("Host Lobby", ImVec2(190, kBandH))) footer_host_lobby(m);
  ImGui::SetCursorPos(ImVec2(x0 + 200, y));
  if (ImGui::Button("Network Settings", ImVec2(170, kBandH))) footer_network_settings(m);
  ImGui::SetCursorPos(ImVec2(x0 + 380, y));
  if (ImGui::Button("Refresh", ImVec2(120, kBandH))) footer_refresh_lobbies(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Reload server lobbies and rescan LAN/Direct IP");
  ImGui::SetCursorPos(ImVec2(x0 + w - 190, y));
  if (ImGui::Button("Join Direct", ImVec2(190, kBandH))) m->join_direct_open = 1;
}

void left_control(LauncherModel* m, float x0, float w, float y) {
  switch (m->view) {
    case LAUNCHER_VIEW_DASHBOARD: {
      ImGui::SetCursorPos(ImVec2(x0, y + (kBandH - ImGui::GetFrameHeight()) * 0.5f));
      // The checkbox flips this local copy alone. The setting can change only through the request,
      // and the next frame reads it afresh.
      bool skip = m->settings.skip_launcher != 0;
      if (ImGui::Checkbox("Skip launcher on boot", &skip)) launcher_model_request_skip_toggle(m);
      break;
    }
    case LAUNCHER_VIEW_SETTINGS:
      if (launcher_model_can_restore_defaults(m)) {
        // Centres the 34 pixel button in the 46 pixel band: (46 - 34) / 2 = 6.
        ImGui::SetCursorPos(ImVec2(x0, y + 6));
        if (ImGui::Button("Restore Defaults", ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
      }
      break;
    case LAUNCHER_VIEW_NETPLAY:
      lobby_actions(m, x0, w, y);
      break;
    default:
      break;
  }
}

// Theme colours through the style's alpha, so a disabled PLAY is dimmed.
ImU32 styled(const LauncherColor& c, float alpha_scale = 1.0f) {
  // GetColorU32 multiplies in the style's alpha, which BeginDisabled lowers; the calls must
  // therefore come before EndDisabled.
  return ImGui::GetColorU32(theme_vec4(c, alpha_scale));
}

// Paints over the rectangle of the button already submitted, back to front: glow, fill, gradient,
// border, focus ring, then icon and label. It adds no item, so the caller's last item stays the
// button.
void paint_play(const ImRect& bb, bool hovered, bool focused, const LauncherTheme& th) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float r = th.radius_sm;
  const float k = hovered ? 0.16f : 0.1f;
  // Six stacked rectangles make the glow, the widest and faintest first. Without hover, n = 6
  // grows by 12 pixels at alpha 0.1 / 6, and n = 1 grows by 2 pixels at alpha 0.1.
  for (int n = 6; n >= 1; --n) {
    const float grow = 2.0f * static_cast<float>(n);
    const float alpha = static_cast<float>(7 - n) * k / 6.0f;
    dl->AddRectFilled(ImVec2(bb.Min.x - grow, bb.Min.y - grow), ImVec2(bb.Max.x + grow, bb.Max.y + grow),
                      styled(th.accent, alpha), r + grow);
  }
  dl->AddRectFilled(bb.Min, bb.Max, styled(th.accent_dim), r);
  dl->PushClipRect(bb.Min, bb.Max, true);
  const ImU32 top = styled(th.accent);
  const ImU32 bottom = styled(th.accent_dim);
  dl->AddRectFilledMultiColor(bb.Min, bb.Max, top, top, bottom, bottom);
  dl->PopClipRect();
  dl->AddRect(bb.Min, bb.Max, styled(th.accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
  if (focused)
    dl->AddRect(ImVec2(bb.Min.x - 2, bb.Min.y - 2), ImVec2(bb.Max.x + 2, bb.Max.y + 2), styled(th.focus), r + 2,
                0, th.focus_ring_width);
  const ImU32 ink = styled(th.on_accent);
  const float text_w = ImGui::CalcTextSize("PLAY").x;
  // Centres icon and label as one block: 11 pixels of triangle, 10 of gap, then the text. A 40
  // pixel label gives (210 - 61) / 2 = 74.5 from the left edge. It relies on the button being
  // kPlayW wide.
  const float left = bb.Min.x + (kPlayW - (text_w + 21.0f)) * 0.5f;
  // Half of kBandH, so it must change with the band's height.
  const float mid = bb.Min.y + 23.0f;
  dl->AddTriangleFilled(ImVec2(left, mid - 6.05f), ImVec2(left, mid + 6.05f), ImVec2(left + 11.0f, mid), ink);
  dl->AddText(ImVec2(left + 21.0f, mid - ImGui::GetTextLineHeight() * 0.5f), ink, "PLAY");
}

// Why PLAY cannot start, right-aligned in the room left of PLAY; cut from
// the left when long, whole in a tooltip.
void draw_play_reason(const LauncherModel* m, const LauncherTheme& th, float x0, float right, float y) {
  char reason[256];
  if (!footer_play_reason(m, reason, sizeof reason)) return;
  // The text ends 16 pixels left of `right` and keeps off the first 200 pixels. With x0 = 0 and
  // right = 490 the room is 274.
  const float room = right - 16.0f - (x0 + kReasonLeftRoom);
  // In less than 40 pixels neither the text nor its tooltip appears.
  if (room < 40.0f) return;
  char shown[256];
  elide_left(reason, room, shown, sizeof shown);
  const float tw = ImGui::CalcTextSize(shown).x;
  ImGui::SetCursorPos(ImVec2(right - 16.0f - tw, y + (kBandH - ImGui::GetTextLineHeight()) * 0.5f));
  // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
  // is.
  ImGui::TextColored(theme_vec4(th.warn), "%s", shown);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", reason);
}

// Submits PLAY as an invisible button, then paints it by hand. The order matters: the ID,
// rectangle, focus and hover calls all refer to the item submitted last.
void play_area(LauncherModel* m, const LauncherTheme& th, float x0, float w, float y) {
  // These keys only move the focus to PLAY; they do not press it.
  const bool jump = compat_key_pressed(kCompatKeyGamepadFaceRight) || compat_key_pressed(kCompatKeyGamepadStart) ||
                    compat_key_pressed(kCompatKeyBackspace);
  const float px = x0 + w - kPlayW;
  // Relies on the order of the view constants: views up to LAUNCHER_VIEW_CONTROLLER show the
  // button.
  if (m->netplay_offered && m->view <= LAUNCHER_VIEW_CONTROLLER) {
    ImGui::SetCursorPos(ImVec2(px - kNetplayW - 12.0f, y));
    if (ImGui::Button("NETPLAY", ImVec2(kNetplayW, kBandH))) {
      m->netplay_page_flag = 0;
      std::snprintf(m->netplay_status, sizeof m->netplay_status, "%s", "Connecting to lobby server\xE2\x80\xA6");
      launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    }
  }
  // A BIOS that blocks play still leaves the button enabled, because the click then opens the BIOS
  // prompt.
  const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
  // `enabled` is fixed before the drawing, so this and EndDisabled below stay paired even if a
  // click changes the model.
  if (!enabled) ImGui::BeginDisabled();
  ImGui::SetCursorPos(ImVec2(px, y));
  const bool clicked = ImGui::InvisibleButton("##play", ImVec2(kPlayW, kBandH));
  const ImGuiID id = ImGui::GetItemID();
  const ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::SetItemDefaultFocus();
  ImGuiContext& g = *GImGui;
  if (jump) {
    // Called straight after the button, while it is still the last item, so that ImGui records its
    // rectangle for navigation. The two flags then show the focus ring and keep a resting mouse
    // from taking the highlight.
    ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
  }
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  const bool focused = g.NavId == id && !g.NavDisableHighlight;
  paint_play(bb, enabled && hovered, focused, th);
  if (!enabled) {
    if (hovered) {
      char tip[128];
      // The call also fills `tip`, which the terminal line below prints.
      ImGui::SetTooltip("%s", footer_play_tooltip(m, tip, sizeof tip));
      // A disabled button reports no click, so the mouse is asked directly.
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        std::fprintf(stderr, "launcher: PLAY cannot start the game: %s\n", tip);
        if (m->setup_wizard) m->wizard_open = 1;
      }
    }
    ImGui::EndDisabled();
  } else if (clicked) {
    footer_play_click(m);
  }
  // Tested again because the NETPLAY click above may have changed the view within this frame.
  const bool netplay_button = m->netplay_offered && m->view <= LAUNCHER_VIEW_CONTROLLER;
  draw_play_reason(m, th, x0, netplay_button ? px - kNetplayW - 12.0f : px, y);
}

}  // namespace

void draw_footer(LauncherModel* m, const LauncherTheme& th) {
  const float x0 = ImGui::GetCursorPosX();
  const float w = ImGui::GetContentRegionAvail().x;
  const float rule_top = ImGui::GetCursorPosY();
  draw_rule(th, ImGui::GetCursorScreenPos().x, w);
  const float y = rule_top + kRuleH + kBaseOffset;
  left_control(m, x0, w, y);
  if (m->view != LAUNCHER_VIEW_NETPLAY) play_area(m, th, x0, w, y);
  ImGui::SetCursorPos(ImVec2(x0, y + kBandH));
  // Moving the cursor alone does not extend the window's content; the empty item makes it reach
  // the band's lower edge.
  ImGui::Dummy(ImVec2(0, 0));
}
