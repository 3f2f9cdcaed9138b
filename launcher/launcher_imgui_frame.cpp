// One whole launcher frame: background, header with the view buttons,
// divider, the current view's body, the footer and every modal.
#include <GL/gl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_system_panel.h"
#include "launcher/launcher_panel_registry.h"

namespace {

constexpr float kBackgroundMid = 0.42f;  // the gradient's middle, as a share of the height
constexpr float kAccentBandH = 90.0f;
constexpr float kAccentBandAlpha = 0.1f;
constexpr float kScanlineStep = 3.0f;
constexpr float kTitleScale = 1.55f;

const char* text(const char* key) { return launcher_i18n_text(key); }

// Runs while the draw list is rendered, not while it is built, so the GL call takes effect at its
// place among the queued draws.
void blend_off(const ImDrawList*, const ImDrawCmd*) { glDisable(GL_BLEND); }

}  // namespace

// The gradient and accent band go to the list behind every window, the scanlines to the one in
// front, so they also cross the modals.
void draw_frame_background(const LauncherTheme& th) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 p = vp->Pos;
  const float w = vp->Size.x;
  const float h = vp->Size.y;
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  const ImU32 edge = theme_u32(th.bg);
  const ImU32 mid = theme_u32(th.bg_mid);
  // In a window 800 pixels high the middle colour lies 336 pixels down.
  const float mid_y = p.y + h * kBackgroundMid;
  // The gradient covers the window with opaque colours: drawn from a white
  // texel without filtering and without blending (the same pixels), it costs
  // a software rasterizer much less. The renderer's state is restored after.
  const bool flat = g_white.id != 0;
  if (flat) {
    bg->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_white.id)));
    bg->AddCallback(blend_off, nullptr);
  }
  bg->AddRectFilledMultiColor(p, ImVec2(p.x + w, mid_y), edge, edge, mid, mid);
  bg->AddRectFilledMultiColor(ImVec2(p.x, mid_y), ImVec2(p.x + w, p.y + h), mid, mid, edge, edge);
  if (flat) {
    // Must come before the accent band: the band is translucent and needs blending again. The
    // callbacks and the texture push are tied to the same `flat` test, so they stay balanced.
    bg->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    bg->PopTextureID();
  }
  const ImU32 band_top = theme_u32(th.accent, kAccentBandAlpha);
  const ImU32 band_bottom = theme_u32(th.accent, 0.0f);
  // Fades from alpha 0.1 at the top edge to nothing 90 pixels below.
  bg->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + kAccentBandH), band_top, band_top, band_bottom, band_bottom);
  if (th.scanlines) {
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ImU32 line = theme_u32(th.scanline_color);
    // One line every 3 pixels: a height of 720 gives 240 lines, the last at 717.
    for (float y = 0.0f; y < h; y += kScanlineStep) fg->AddLine(ImVec2(p.x, p.y + y), ImVec2(p.x + w, p.y + y), line);
  }
}

namespace {

// The brand mark left of the title, centred in the header block's height.
void draw_brand(const LauncherModel* m, float header_top, float block_h) {
  // Without a mark the cursor is not moved, so the title starts at the left edge.
  if (!g_brand.id || g_brand.width <= 0) return;
  const float w = static_cast<float>(g_brand.width);
  const float h = static_cast<float>(g_brand.height);
  const char* own = m->profile ? m->profile->brand_art : nullptr;
  ImVec2 box(44.0f, 33.0f);
  // The profile's own art gets a box 32 high and at most 130 wide. Art of 400 x 100 gives 128 x
  // 32; art of 600 x 100 is held to 130 wide and scales to about 130 x 21.7. Other marks fit into
  // 44 x 33.
  if (own && *own && h > 0.0f) box = ImVec2(std::min(130.0f, w * 32.0f / h), 32.0f);
  if (h > 0.0f) {
    const float scale = std::min(box.x / w, box.y / h);
    const ImVec2 size(w * scale, h * scale);
    ImGui::SetCursorPosY(header_top + (block_h - size.y) * 0.5f);
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_brand.id)), size);
  } else {
    // A texture without height would divide by zero above, so only its box is kept free.
    ImGui::SetCursorPosY(header_top + (block_h - box.y) * 0.5f);
    ImGui::Dummy(box);
  }
  ImGui::SameLine(0.0f, 12.0f);
  // The mark was centred lower down; this brings the title back to the header's top line.
  ImGui::SetCursorPosY(header_top);
}

// The group keeps the lines under the title at the title's left edge, beside the brand mark,
// instead of at the window's margin.
void draw_title_group(const LauncherModel* m, const LauncherTheme& th) {
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(kTitleScale);
  ImGui::TextUnformatted(m->title ? m->title : "(null)");
  // The scale belongs to the window, so all later text would stay enlarged without this.
  ImGui::SetWindowFontScale(1.0f);
  if (g_wordmark.id) {
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    if (g_wordmark.height > 0 && g_wordmark.width > 0) {
      const float w = static_cast<float>(g_wordmark.width);
      const float h = static_cast<float>(g_wordmark.height);
      // The smaller ratio keeps the shape within 240 x 20: a 480 x 60 wordmark scales by 1/3 to
      // 160 x 20.
      const float scale = std::min(240.0f / w, 20.0f / h);
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_wordmark.id)), ImVec2(w * scale, h * scale));
    } else {
      ImGui::Dummy(ImVec2(240.0f, 20.0f));
    }
  } else if (const char* sub = launcher_frame_subtitle(m)) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_dim));
    ImGui::TextUnformatted(sub);
    ImGui::PopStyleColor();
  }
  ImGui::EndGroup();
}

// The translated text is also the button's ImGui ID, so two buttons of this window must not share
// a translation.
bool view_button(const char* label, float width = kViewButtonW) {
  return ImGui::Button(text(label), ImVec2(width, kViewButtonH));
}

// The view buttons, right-aligned on the header's top line + 6.
void draw_view_buttons(LauncherModel* m, float header_top_screen) {
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float y = header_top_screen + 6.0f;
  if (m->view == LAUNCHER_VIEW_DASHBOARD) {
    struct Entry {
      const char* label;
      int view;
      bool shown;
    };
    const Entry entries[] = {
        {"Settings", LAUNCHER_VIEW_SETTINGS, true},
        {"Mods", LAUNCHER_VIEW_MODS, m->mod_provider != nullptr},
        {"Assist Tools", LAUNCHER_VIEW_ASSIST_TOOLS, m->assist_tools_offered != 0},
        {"Credits", LAUNCHER_VIEW_CREDITS, m->credits_text && *m->credits_text},
    };
    int n = 0;
    for (const Entry& e : entries) n += e.shown ? 1 : 0;
    // Steps left by n widths and n - 1 gaps, so the last button ends at the content's right edge.
    // n is at least 1, as Settings is shown in every case.
    ImGui::SetCursorScreenPos(ImVec2(right - (n - 1) * kViewButtonGap - n * kViewButtonW, y));
    bool first = true;
    for (const Entry& e : entries) {
      if (!e.shown) continue;
      if (!first) ImGui::SameLine(0.0f, kViewButtonGap);
      first = false;
      // The loop goes on after a click, so the whole row is still drawn in this frame while the
      // body below already shows the new view.
      if (view_button(e.label)) launcher_model_set_view(m, e.view);
    }
    return;
  }
  if (m->view == LAUNCHER_VIEW_NETPLAY && m->netplay_offered) {
    ImGui::SetCursorScreenPos(ImVec2(right - kViewButtonW - kViewButtonGap - kPlayerNameButtonW, y));
    const char* name = m->settings.player_name;
    char label[96];
    // The part after ## is not shown but keeps part of the ID fixed, and the fallback text asks
    // for a name while none is set.
    std::snprintf(label, sizeof label, "%s##np_player_name", name[0] ? name : text("Set player name"));
    if (ImGui::Button(label, ImVec2(kPlayerNameButtonW, kViewButtonH))) {
      // The dialog gets a copy, so the saved name is not touched by opening it.
      std::snprintf(m->player_name_copy, sizeof m->player_name_copy, "%s", name);
      m->player_name_modal_open = 1;
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(right - kViewButtonW, y));
  if (view_button("< Back")) launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
}

// A 2-px rule in the highlight colour fading to the right, with a soft glow
// around its left half.
void draw_divider(const LauncherTheme& th) {
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float glow_alpha[3] = {0.05f, 0.0333f, 0.0167f};
  // The layers reach 2, 4 and 6 pixels past the rule, the widest one faintest, and overlap to a
  // glow that is strongest at the rule. They are drawn first so that the rule lies on top.
  for (int i = 0; i < 3; ++i) {
    const float k = 2.0f * static_cast<float>(i + 1);
    dl->AddRectFilled(ImVec2(p.x - k, p.y - k), ImVec2(p.x + w * 0.5f + k, p.y + 2.0f + k),
                      theme_u32(th.highlight, glow_alpha[i]), k);
  }
  const ImU32 left = theme_u32(th.highlight, 0.9f);
  const ImU32 right = theme_u32(th.highlight, 0.15f);
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), left, right, right, left);
  ImGui::Dummy(ImVec2(w, 2.0f));
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

void draw_body(LauncherModel* m, const LauncherTheme& th, int window_w) {
  // Leaves kFooterReserve for the footer. In a low window the body keeps kBodyMinH and the footer
  // moves down instead.
  const float h = std::max(kBodyMinH, ImGui::GetContentRegionAvail().y - kFooterReserve);
  // The child window would otherwise paint the panel colour over the gradient.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // Every page opens at its top, not at the scroll position of the page before.
  static int s_drawn_view = -1;
  // Applies to the next window begun, so it must stand directly before BeginChild. The start value
  // -1 makes the first frame reset the scroll too.
  if (s_drawn_view != m->view) ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
  s_drawn_view = m->view;
  ImGui::BeginChild("body", ImVec2(0.0f, h));
  switch (m->view) {
    case LAUNCHER_VIEW_DASHBOARD:
      draw_dashboard(m, th, window_w);
      break;
    case LAUNCHER_VIEW_SETTINGS:
      draw_settings(m, th);
      break;
    case LAUNCHER_VIEW_CONTROLLER: {
      const char* const* list = m->profile ? m->profile->panels_controller : nullptr;
      // Without a matching panel in the profile's list the body stays empty.
      if (const LauncherPanel* panel = find_composed(list, "controller_config", m)) panel->draw(m, &th);
      break;
    }
    case LAUNCHER_VIEW_NETPLAY:
      draw_netplay(m, th);
      break;
    case LAUNCHER_VIEW_MODS:
      draw_mods_view(m, th);
      break;
    case LAUNCHER_VIEW_ASSIST_TOOLS:
      draw_assist_tools_view(m, th);
      break;
    case LAUNCHER_VIEW_CREDITS:
      draw_credits_view(m, th);
      break;
    default:
      break;
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

// Called on every frame after the body and footer, so a dialog flag raised by a button there is
// already set when the modals run.
void draw_modals(LauncherModel* m, const LauncherTheme& th) {
  draw_setup_wizard_modal(m, th);
  // A job started outside the wizard (the profile-guided rebuild) shows its
  // progress too; inside it the wizard draws the modal itself.
  if (m->job_running && !m->wizard_open) draw_setup_progress_modal(m, th);
  draw_bios_confirm_modal(m, th);
  draw_bios_play_prompt_modal(m, th);
  draw_pgo_confirm_modal(m, th);
  draw_fmv_timing_confirm_modal(m, th);
  draw_builtin_rom_picker_modal(m, th);
  draw_skip_confirm_modal(m, th);
  draw_player_name_modal(m, th);
  draw_network_settings_modal(m, th);
  draw_netplay_host_modal(m, th);
  draw_join_lobby_modal(m, th);
  draw_join_direct_modal(m, th);
  draw_netplay_room_modal(m, th);
  draw_restore_defaults_modal(m, th);
  if (m->tpak_count > 0) draw_tpak_modal(m, th);
}

}  // namespace

// Null stands for no subtitle: for a null model as well as a null or empty console name.
const char* launcher_frame_subtitle(const LauncherModel* m) {
  return m && m->console_name && *m->console_name ? m->console_name : nullptr;
}

// Belongs between ImGui's NewFrame and Render. The header comes before the body and the body
// before the footer, so a view button takes effect in the same frame, while a view change from the
// footer reaches the body in the next one.
void draw_ui(LauncherModel* model, const LauncherTheme& theme, int window_w) {
  if (!model) return;
  draw_frame_background(theme);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Position and size apply to the next Begin, which makes the window cover the whole viewport on
  // each frame, also after a resize.
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoBackground;
  ImGui::Begin("##launcher", nullptr, flags);

  // Taken before anything is drawn, because the brand mark and the view buttons both return to
  // this line.
  const float header_top = ImGui::GetCursorPosY();
  const float header_top_screen = ImGui::GetCursorScreenPos().y;
  const float line_h = ImGui::GetTextLineHeight();
  // The height of the title, one normal line and the spacing between them. With a 20 pixel line
  // and 8 of spacing it is 8 + 31 + 20 = 59, in which the brand mark is centred.
  const float block_h = ImGui::GetStyle().ItemSpacing.y + kTitleScale * line_h + line_h;
  draw_brand(model, header_top, block_h);
  draw_title_group(model, theme);
  const ImVec2 under_title = ImGui::GetCursorScreenPos();
  draw_view_buttons(model, header_top_screen);
  // Puts the divider under the title group again, not under the view buttons.
  ImGui::SetCursorScreenPos(under_title);

  draw_divider(theme);
  draw_body(model, theme, window_w);
  draw_footer(model, theme);
  draw_modals(model, theme);
  ImGui::End();
}
