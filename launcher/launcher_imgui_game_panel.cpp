// The game panel, redrawn every frame from the model; it keeps no state.
#include "launcher/launcher_imgui_game_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_picker.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_platform_sdl2.h"

namespace {

// Stacks the cover, the image's state, the file row, the browse button and the optional MSU-1 and
// save blocks in one child window. The cover comes first but is sized last in priority:
// game_cover_height subtracts what the rows below need from the page height. verdict_style decides
// in several places whether the image gets a one-line status or the disc verdict with its
// checklist, and those places must agree. Clicks go to the model or file a picker request, and
// later frames show the outcome.
const char* const kMsu1OfferText =
    "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is never modified)?";

// Only a disc_media of exactly 1 gives the disc verdict; any other value, or no profile, gives the
// plain status line.
bool verdict_style(const LauncherModel* m) { return m->profile && m->profile->disc_media == 1; }

// Never returns null or an empty text, so callers can format it directly.
const char* noun(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// Both sizes must be positive because draw_cover divides by them to keep the aspect ratio.
bool texture_present(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// The id is widened to pointer size before it is reinterpreted, so the cast does not mix integer
// and pointer widths.
ImTextureID tex_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

// Moves the cursor before the item is drawn. An item of 200 in a width of 300 shifts by 50; one
// wider than the space stays at the left edge instead of starting outside it.
void centre_in(float width, float item_w) {
  const float dx = (width - item_w) * 0.5f;
  if (dx > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + dx);
}

// Art is fitted to the height first and to the width if that is too wide. With h 300, w_avail 360
// and art of 512 by 256, the width would be 600, so it becomes 360 and the height 180. Without art
// a case is drawn instead, filling the whole height.
void draw_cover(const LauncherTheme& th, float w_avail, float h) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (texture_present(g_boxart)) {
    const float aw = static_cast<float>(g_boxart.width), ah = static_cast<float>(g_boxart.height);
    float w = h * aw / ah, ih = h;
    if (w > w_avail) {
      w = w_avail;
      ih = w_avail * ah / aw;
    }
    centre_in(w_avail, w);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + w, p.y + ih);
    dl->AddImageRounded(tex_id(g_boxart), p, q, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    dl->AddRect(p, q, theme_u32(th.border), 4.0f, 0, 1.0f);
    // Draw list calls do not advance the layout, so this reserves the room. It uses the fitted
    // height, and rows below move up under wide art.
    ImGui::Dummy(ImVec2(w, ih));
    return;
  }
  // The case is 0.72 times as wide as it is high unless the panel is narrower: h 300 gives 216.
  const float c = std::min(w_avail, 0.72f * h);
  centre_in(w_avail, c);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  dl->AddRectFilled(p, ImVec2(p.x + c, p.y + h), theme_u32(th.panel_raised), 6.0f);
  dl->AddRect(p, ImVec2(p.x + c, p.y + h), theme_u32(th.border), 6.0f);
  const float I = 0.52f * c, J = 1.04f * I;
  const float left = p.x + (c - I) * 0.5f, top = p.y + (h - J) * 0.5f;
  const float right = left + I, bottom = top + J;
  dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), theme_u32(th.accent_dim), 0.1f * I);
  for (int k = 0; k < 3; ++k) {
    const float x = left + (0.2f + 0.24f * static_cast<float>(k)) * I;
    dl->AddRectFilled(ImVec2(x, top - 0.05f * J), ImVec2(x + 0.12f * I, top + 0.1f * J), theme_u32(th.accent),
                      0.03f * I);
  }
  dl->AddRectFilled(ImVec2(left + 0.16f * I, top + 0.3f * J), ImVec2(right - 0.16f * I, bottom - 0.16f * J),
                    theme_u32(th.panel), 0.04f * I);
  ImGui::Dummy(ImVec2(c, h));
}

// Must be called inside an open table of at least two columns. The key is translated and the value
// is shown as it is; a null value leaves the cell blank.
void meta_row(const LauncherTheme& th, const char* key, const char* value) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", launcher_i18n_text(key));
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(value ? value : "");
}

// Without an image ok stays false, so the line has the same mark and colour as an unrecognised
// image and only the words differ.
void draw_status_line(LauncherModel* m, const LauncherTheme& th, float w) {
  char text[64];
  bool ok = false;
  if (m->image_set) {
    ok = launcher_model_rom_verified(m) != 0;
    std::snprintf(text, sizeof text, ok ? "%s verified" : "%s not recognized", noun(m));
  } else {
    std::snprintf(text, sizeof text, "No %s loaded", noun(m));
  }
  const float tw = ImGui::CalcTextSize(text).x;
  // The whole row is measured before its first item, as one line height for the mark, the gap of 6
  // and the text.
  centre_in(w, ImGui::GetTextLineHeight() + 6.0f + tw);
  state_mark(ok, th);
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::TextColored(theme_vec4(ok ? th.ok : th.warn), "%s", text);
}

void draw_msu1_offer(LauncherModel* m, const LauncherTheme& th, float w) {
  ImGui::Dummy(ImVec2(0, 10));
  // These colours must be set before the child begins, since its background and border are drawn
  // then, and both are popped after it ends.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_vec4(th.panel_raised));
  ImGui::PushStyleColor(ImGuiCol_Border, theme_vec4(th.warn));
  compat_begin_child_auto_y("msu1_patch_block", w, true, ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::TextColored(theme_vec4(th.warn), "MSU-1 patch available");
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(th.text_dim));
  ImGui::TextWrapped("%s", kMsu1OfferText);
  // The dimmed text colour ends here so that the button captions keep the normal one.
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 8));
  const float inner = ImGui::GetContentRegionAvail().x;
  if (ImGui::Button(launcher_i18n_text("Patch ROM"), ImVec2(inner, 32))) launcher_model_apply_msu1_patch(m);
  ImGui::Dummy(ImVec2(0, th.space_xs));
  if (ImGui::Button(launcher_i18n_text("Skip (Play Unpatched)"), ImVec2(inner, 32))) launcher_model_skip_msu1_patch(m);
  compat_end_child_auto_y();
  ImGui::PopStyleColor(2);
}

}  // namespace

// For example, a disc game with two discs and a battery save reserves 318 + 62 + 96 = 476, so 700
// pixels leave a cover of 224. A plain cartridge reserves 198, and the 502 left are capped at 368.
// A block that changes height in the panel needs its figure changed here too.
float game_cover_height(const LauncherModel* m, float avail_h) {
  float reserved = verdict_style(m) ? 318.0f : 198.0f;
  if (launcher_model_disc_count(m) > 1) reserved += 62.0f;
  if (m->battery_save_offered) reserved += 96.0f;
  if (m->password_text_path) reserved += 96.0f;
  if (m->msu1_offer) reserved += 198.0f;
  // As low as 120 px, so that the disc chooser under it shows without
  // scrolling in the window a laptop screen leaves the launcher.
  return std::clamp(avail_h - reserved, 120.0f, 368.0f);
}

void game_browse_texts(LauncherModel* m, char* label, size_t label_size, char* title, size_t title_size) {
  const char* browse = launcher_i18n_text("Browse For");
  const char* shown_noun = launcher_i18n_text(noun(m));
  // The number stays 0 for a single disc, which selects the texts without a number.
  const int number =
      launcher_model_disc_count(m) >= 2 ? launcher_model_disc_number(m, launcher_model_disc_selected(m)) : 0;
  if (number < 1) {
    // The limits include the terminator, so the label holds at most 47 bytes and the title 63,
    // even in a larger buffer. The label uses the translated noun, the title the untranslated one.
    std::snprintf(label, std::min<size_t>(label_size, 48), "%s %s", browse, shown_noun);
    std::snprintf(title, std::min<size_t>(title_size, 64), "Select %s", noun(m));
  } else {
    std::snprintf(label, std::min<size_t>(label_size, 48), "%s %s %d", browse, shown_noun, number);
    std::snprintf(title, std::min<size_t>(title_size, 64), "Select %s %d", noun(m), number);
  }
}

GameVerdictLine game_verdict_line(const LauncherModel* m, const LauncherTheme& th) {
  // Tested before the verdict, so a result left from an earlier image cannot show when none is
  // set.
  if (!m->image_set) return {"No disc selected", kVerdictIconNone, th.text_dim};
  switch (m->disc_verify.verdict) {
    case 1:
      return {"Disc verified", kVerdictIconOk, th.ok};
    case 2:
      return {"Disc verified (warnings)", kVerdictIconWarn, th.warn};
    case 3:
      return {"Disc verification failed", kVerdictIconBad, LauncherColor{0.945f, 0.322f, 0.322f, 1.0f}};
    case 4:
      return {"Disc readable; no game configuration to verify against", kVerdictIconNone, th.text};
    // Takes 0 and any value without a case of its own.
    default:
      return {"Disc not recognized", kVerdictIconNone, th.warn};
  }
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme& th, float width) {
  const GameVerdictLine line = game_verdict_line(m, th);
  // Indexed by GameVerdictIcon, so the order must match the enum: none, ok, warn, bad.
  const LauncherTexture* icons[] = {&g_verdict_none, &g_verdict_ok, &g_verdict_warn, &g_verdict_bad};
  const LauncherTexture& icon = *icons[line.icon];
  const bool icon_present = icon.id != 0 && icon.height > 0;
  const float ih = 1.35f * ImGui::GetTextLineHeight();
  // The icon is scaled to 1.35 text lines and keeps its shape: with a line height of 20, a 64 by
  // 32 icon becomes 54 by 27. A missing icon counts as a square, so the text is still centred.
  const float iw = icon_present ? static_cast<float>(icon.width) / static_cast<float>(icon.height) * ih : ih;
  const char* text = launcher_i18n_text(line.text);
  centre_in(width, iw + 6.0f + ImGui::CalcTextSize(text).x);
  // The drawn mark replaces a missing icon only when an image is set, and only verdict 1 counts as
  // good there. Without an image an empty space keeps the text in place.
  if (icon_present)
    ImGui::Image(tex_id(icon), ImVec2(iw, ih));
  else if (m->image_set)
    state_mark(m->disc_verify.verdict == 1, th);
  else
    ImGui::Dummy(ImVec2(iw, ih));
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::TextColored(theme_vec4(line.colour), "%s", text);
  ImGui::Dummy(ImVec2(0, 8));

  const int discs = launcher_model_disc_count(m);
  if (discs > 1) {
    ImGui::TextColored(theme_vec4(th.text_dim), "%s", launcher_i18n_text("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    const int sel = launcher_model_disc_selected(m);
    ImGui::SetNextItemWidth(width);
    // A negative selection means no disc is chosen and shows an empty preview.
    if (ImGui::BeginCombo("##disc_selection", sel >= 0 ? launcher_model_disc_label(m, sel) : "")) {
      for (int i = 0; i < discs; ++i) {
        // Ids come from the index, so discs with equal labels remain separate entries.
        ImGui::PushID(i);
        if (ImGui::Selectable(launcher_model_disc_label(m, i), i == sel)) launcher_model_select_disc(m, i);
        if (i == sel) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 10));
  }

  const CorvaneLauncherCDiscVerify& v = m->disc_verify;
  const bool loaded = m->image_set != 0;
  if (ImGui::BeginTable("verdict_checklist", 3)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
    // The mark column stays empty until an image is loaded, so callers may pass marks without
    // checking that themselves.
    auto row = [&](const char* key, const char* value, bool mark) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextColored(theme_vec4(th.text_dim), "%s", launcher_i18n_text(key));
      ImGui::TableSetColumnIndex(1);
      ImGui::TextWrapped("%s", value);
      ImGui::TableSetColumnIndex(2);
      if (loaded) state_mark(mark, th);
    };
    const char* dash = "\xE2\x80\x94";
    row("Serial", loaded && v.serial[0] ? v.serial : dash, v.serial[0] != 0);
    row("Region", loaded && v.region[0] ? v.region : dash, v.region[0] != 0);
    // An image that could not be read says why (a missing track file by name).
    row("ISO header", loaded ? (v.accepted ? "OK" : v.detail[0] ? v.detail : "Mismatch") : dash, v.accepted != 0);
    // The tracks row has three outcomes: a positive count is shown, a count of zero with a detail
    // text shows a dash, and without either the row is left out.
    if (m->netplay_offered && loaded) {
      char count[16];
      std::snprintf(count, sizeof count, "%d", v.toc_info);
      if (v.toc_info > 0)
        row("Tracks", count, v.netplay_ok != 0);
      else if (v.detail[0])
        row("Tracks", dash, v.netplay_ok != 0);
    }
    ImGui::EndTable();
  }
  if (m->netplay_offered && loaded && v.detail[0] && !v.netplay_ok) {
    ImGui::Dummy(ImVec2(0, 4));
    // The wrap position is measured in window coordinates, so the cursor's own offset has to be
    // added to the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(theme_vec4(th.warn), "%s", v.detail);
    ImGui::PopTextWrapPos();
  }
}

void draw_game_panel(LauncherModel* m, const LauncherTheme& th, bool fill) {
  // Read before the child begins, because afterwards the available height would be the child's
  // own. A page height of 0 means the dashboard gave none.
  const float avail_h = g_game_page_h > 0.0f ? g_game_page_h : ImGui::GetContentRegionAvail().y;
  // fill picks one of two begin calls, and the end at the bottom must take the same branch. It
  // runs even when the child is not visible.
  const bool visible =
      fill ? ImGui::BeginChild("game", ImVec2(0, 0), true) : compat_begin_child_auto_y("game", 0, true);
  if (visible) {
    const float inner_w = ImGui::GetContentRegionAvail().x;
    draw_cover(th, inner_w, game_cover_height(m, avail_h));
    ImGui::Dummy(ImVec2(0, 10));
    if (verdict_style(m)) {
      draw_verdict_block(m, th, inner_w);
      ImGui::Dummy(ImVec2(0, 10));
    } else {
      draw_status_line(m, th, inner_w);
      ImGui::Dummy(ImVec2(0, 10));
    }
    if (ImGui::BeginTable("meta", 2)) {
      ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
      ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
      // The verdict checklist has its own region row, so this one appears only with the plain
      // status line.
      if (!verdict_style(m) && m->region && *m->region) meta_row(th, "Region", m->region);
      meta_row(th, "File", m->image_name);
      ImGui::EndTable();
    }

    ImGui::Dummy(ImVec2(0, 12));
    // The buffer sizes equal the caps in game_browse_texts, so nothing is cut beyond those limits.
    char label[48], title[64];
    game_browse_texts(m, label, sizeof label, title, sizeof title);
    if (ImGui::Button(label, ImVec2(inner_w, 34))) {
      const LauncherSystemProfile* p = m->profile;
      // Patterns count only with both a pointer and a positive number; otherwise the picker
      // request carries no filter at all.
      const bool has = p && p->file_patterns && p->file_pattern_count > 0;
      request_file_picker(m, kPickGameImage, title, has ? p->file_patterns : nullptr, has ? p->file_pattern_count : 0,
                          has ? p->file_filter_name : nullptr, false);
    }
    if (m->msu1_offer) draw_msu1_offer(m, th, inner_w);
    if (m->battery_save_offered || m->password_text_path || m->password_save_path) {
      ImGui::Dummy(ImVec2(0, 8));
      // The line is drawn in screen coordinates and takes no room, hence the spacing added after
      // it.
      const ImVec2 p = ImGui::GetCursorScreenPos();
      ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + inner_w, p.y), theme_u32(th.border));
      ImGui::Dummy(ImVec2(0, 6));
      draw_save_row(m, th);
    }
  }
  if (fill)
    ImGui::EndChild();
  else
    compat_end_child_auto_y();
}

// Reads the fill flag at draw time, so the dashboard has to set it before this call. The theme
// must not be null.
void panel_game_draw(LauncherModel* m, const LauncherTheme* th) { draw_game_panel(m, *th, g_game_fill_h); }
