// The saves panel and the save row, redrawn every frame from the model; only
// the password editor keeps state between frames.
#include "launcher/launcher_imgui_saves_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_game_panel.h"
#include "launcher/launcher_imgui_measured_child.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/lm_common.h"

namespace {

// The profile's save_panel value that selects the card tiles; with any other value the panel shows
// the save row.
constexpr int kSaveMemoryCards = 2;
constexpr float kTileW = 300.0f;
constexpr float kArtGap = 14.0f;
constexpr float kRowButtonW = 84.0f;
constexpr float kRowButtonH = 30.0f;
constexpr float kSaveValueX = 76.0f;
constexpr const char kEllipsis[] = "\xE2\x80\xA6";  // U+2026

// The pickers get the lengths of these two lists as literal 3 and 2, so a pattern added here needs
// the count changed at the calls too.
const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
const char* const kSramPatterns[] = {"*.srm", "*.sav"};

// Working copy of the password: "Edit" fills it from the model and only "Save" hands it back.
// There is one copy and one editing flag, shared by every place that draws the save row.
char s_pw_buf[128];
bool s_pw_editing = false;

const char* text(const char* key) { return launcher_i18n_text(key); }

// A height of at least 1 also protects the division in draw_card_art.
bool texture_present(const LauncherTexture& t) { return t.id != 0 && t.width >= 1 && t.height >= 1; }

// Only a PlayStation-style profile has two slots; nothing else offers cards.
int memcard_slot_count() { return 2; }

// The image keeps its own proportions at height box_h, so its width can differ from box_w. The
// caller places the text by box_w either way, and without an image an empty item holds the same
// room.
void draw_card_art(float box_w, float box_h) {
  if (!texture_present(g_memcard)) {
    ImGui::Dummy(ImVec2(box_w, box_h));
    return;
  }
  const float w = box_h * static_cast<float>(g_memcard.width) / static_cast<float>(g_memcard.height);
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_memcard.id)), ImVec2(w, box_h));
}

// 15 squares, used ones in the accent colour; drawn through the style's
// alpha so a disabled slot fades with the rest of its controls.
void draw_block_strip(const LauncherTheme& th, uint16_t mask) {
  // Fifteen squares have 14 gaps of 4 pixels, which is the 56. With 300 pixels available a side is
  // (300 - 56) / 15, about 16.3; from 326 pixels on it stays at 18.
  const float w = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 border = ImGui::GetColorU32(theme_vec4(th.border));
  for (int b = 0; b < 15; ++b) {
    const ImVec2 a(p.x + static_cast<float>(b) * (w + 4.0f), p.y);
    const ImVec2 z(a.x + w, a.y + w);
    const bool used = (mask >> b) & 1u;
    dl->AddRectFilled(a, z, ImGui::GetColorU32(theme_vec4(used ? th.accent : th.frame)), 3.0f);
    dl->AddRect(a, z, border, 3.0f, 0, 1.0f);
  }
  // Draw-list shapes do not move the layout cursor, so this item reserves their room. The lower
  // bound of 1 covers widths under 56 pixels, where w turns negative.
  ImGui::Dummy(ImVec2(std::max(1.0f, 15.0f * w + 56.0f), std::max(1.0f, w)));
}

void draw_card_buttons(LauncherModel* m, const LauncherTheme& th, int slot) {
  const float bw = (ImGui::GetContentRegionAvail().x - th.space_sm) * 0.5f;
  char path[512];
  // path is filled by the picker and read only after it reports success, so a cancelled dialog
  // leaves the slot as it was.
  if (ImGui::Button(text("Browse"), ImVec2(bw, 32.0f)) &&
      launcher_pick_file("Select memory card image", kCardPatterns, 3, "PS1 memory card (.mcd .mcr .mc)", path,
                         sizeof path))
    launcher_model_set_memcard_path(m, slot, path);
  ImGui::SameLine(0.0f, th.space_sm);
  // The save dialog asks before it names an existing file; the new card then
  // replaces it whole through a temporary file.
  if (ImGui::Button(text("New"), ImVec2(bw, 32.0f)) &&
      launcher_pick_save_file("Create new memory card", kCardPatterns, 3, "PS1 memory card (.mcd)", path,
                              sizeof path) == 1)
    launcher_model_new_memcard(m, slot, path);
}

// Two nested children make a tile: a transparent outer one that sets the width and a bordered
// inner one with the contents. With fill they take the height that is left, otherwise they are
// measured to fit. The slot number in their names keeps the tiles' windows apart.
void draw_tile(LauncherModel* m, const LauncherTheme& th, int slot, float tile_w, bool fill) {
  char outer[16], inner[16];
  std::snprintf(outer, sizeof outer, "mcc%d", slot);
  std::snprintf(inner, sizeof inner, "mcp%d", slot);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (fill) {
    ImGui::BeginChild(outer, ImVec2(tile_w, 0.0f), false, ImGuiWindowFlags_NoScrollbar);
    // Popped as soon as the outer child has begun, so that only it is transparent and the inner
    // one gets the normal background.
    ImGui::PopStyleColor();
    ImGui::BeginChild(inner, ImVec2(0.0f, 0.0f), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_memcard_slot(m, th, slot);
    ImGui::EndChild();
    ImGui::EndChild();
    return;
  }
  begin_measured_child(outer, tile_w, false);
  ImGui::PopStyleColor();
  begin_measured_child(inner, 0.0f, true);
  draw_memcard_slot(m, th, slot);
  compat_end_child_auto_y();
  compat_end_child_auto_y();
}

void draw_password_row(LauncherModel* m, const LauncherTheme& th) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", text("Password"));
  ImGui::SameLine(0.0f, th.space_lg);
  const float right = ImGui::GetWindowContentRegionMax().x;
  if (s_pw_editing) {
    // The 168 is the width of the two buttons, 84 each, and the two gaps are the ones before them.
    // In a narrow panel the field still keeps 80 pixels.
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * th.space_sm));
    ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
    ImGui::SameLine(0.0f, th.space_sm);
    if (ImGui::Button(text("Save"), ImVec2(kRowButtonW, kRowButtonH))) {
      launcher_model_password_commit(m, s_pw_buf);
      s_pw_editing = false;
    }
    ImGui::SameLine(0.0f, th.space_sm);
    // Cancelling needs no undo: the model was not touched, and the next "Edit" overwrites the
    // buffer.
    if (ImGui::Button(text("Cancel"), ImVec2(kRowButtonW, kRowButtonH))) s_pw_editing = false;
    return;
  }
  if (m->password_text[0])
    ImGui::TextUnformatted(m->password_text);
  else
    ImGui::TextColored(theme_vec4(th.text_dim), "%s", text("(Not set)"));
  // The offset counts from the window's left edge, so the button ends at the right edge of the
  // content however long the password is.
  ImGui::SameLine(right - kRowButtonW);
  if (ImGui::Button(text("Edit"), ImVec2(kRowButtonW, kRowButtonH))) {
    lm_set_text(s_pw_buf, m->password_text);
    s_pw_editing = true;
  }
}

void draw_battery_row(LauncherModel* m, const LauncherTheme& th) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", text("Save"));
  ImGui::SameLine(kSaveValueX);
  // Looked up on disk each time the row is drawn, so an import or a clear shows without any state
  // kept here. The value is taken before the buttons and holds for this whole row.
  const bool present = save_row_battery_present(m);
  if (!present) {
    ImGui::TextColored(theme_vec4(th.text_dim), "%s", text("no save yet"));
  } else {
    char shown[512];
    // What is left for the name after the two buttons (168), the gap between them and a wider gap
    // in front of them.
    const float room = ImGui::GetContentRegionAvail().x - th.space_sm - 168.0f - th.space_md;
    save_row_fit_name(lm_file_name_part(m->battery_save_path), room, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
  }
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 2.0f * kRowButtonW - th.space_sm);
  char path[512];
  if (ImGui::Button(text("Import"), ImVec2(kRowButtonW, kRowButtonH)) &&
      launcher_pick_file("Import SRAM save", kSramPatterns, 2, "Battery save (.srm .sav)", path, sizeof path))
    launcher_model_import_sram(m, path);
  ImGui::SameLine(0.0f, th.space_sm);
  // Only "Clear" depends on an existing file; "Import" stays usable because it can supply the
  // first save.
  ImGui::BeginDisabled(!present);
  if (ImGui::Button(text("Clear"), ImVec2(kRowButtonW, kRowButtonH))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
}

}  // namespace

// The order of the tests matters: an inspection result outranks the created flag, and the sample
// is reached only when neither is set. A null model or a slot other than 0 and 1 gives an empty
// mask.
uint16_t memcard_shown_mask(const LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return 0;
  if (m->card_inspected[slot]) return m->card_blocks[slot];
  if (m->card_created[slot]) return 0;
  return slot == 0 ? 37 : 9;
}

// A slot not yet inspected, or whose file does not open, is not reported here, so its tile shows a
// block count instead of the warning.
bool memcard_not_a_card(const LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1 || !m->card_inspected[slot] || m->card_formatted[slot]) return false;
  return lm_opens_for_reading(m->settings.memcard_path[slot]);
}

// Bit 15 is ignored because a card has 15 blocks. The mask 37 (binary 100101) gives 3, shown as "3
// / 15".
int memcard_used_count(uint16_t mask) {
  int n = 0;
  for (int b = 0; b < 15; ++b) n += (mask >> b) & 1;
  return n;
}

MemcardTileLayout memcard_tile_layout(float avail_w, int slots, float gap) {
  // n tiles need n widths but only n - 1 gaps, so one gap is added to the available width before
  // dividing. With a gap of 8, 620 pixels give 628 / 308, so two tiles of 300.
  MemcardTileLayout out{kTileW, static_cast<int>((avail_w + gap) / (gap + kTileW))};
  if (out.per_row <= 1 || slots == 1) {
    // With room for one tile at most, the tile shrinks to the available width: 250 pixels give one
    // tile of 250. The test below avoids dividing by zero when no width is left.
    out.tile_w = std::min(avail_w, kTileW);
    out.per_row = out.tile_w + gap > 0.0f ? static_cast<int>((avail_w + gap) / (gap + out.tile_w)) : 1;
  }
  out.per_row = std::clamp(out.per_row, 1, std::max(1, slots));
  return out;
}

// Does not check its arguments: the model must not be null and slot must be 0 or 1, as
// draw_memcard_slot ensures. The number shown is one higher than the slot, so slot 0 becomes
// "Memory Card 1".
void memcard_display_name(const LauncherModel* m, int slot, char* out, size_t out_size) {
  const char* path = m->settings.memcard_path[slot];
  const char* name = lm_file_name_part(path);
  if (*name)
    std::snprintf(out, out_size, "%s", name);
  else
    std::snprintf(out, out_size, "%s %d", text("Memory Card"), slot + 1);
}

bool save_row_battery_present(const LauncherModel* m) {
  const char* path = m ? m->battery_save_path : nullptr;
  std::error_code ec;
  // The error_code form makes a failed lookup count as no save instead of throwing.
  return path && *path && std::filesystem::is_regular_file(path, ec) && lm_opens_for_reading(path);
}

void save_row_fit_name(const char* name, float room, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  if (!name) name = "";
  if (room <= 0.0f || ImGui::CalcTextSize(name).x <= room) {
    std::snprintf(out, out_size, "%s", name);
    return;
  }
  // Longest prefix first; cuts fall between UTF-8 characters only.
  std::string cut = name;
  while (!cut.empty()) {
    // Each turn drops one whole character by stepping back over continuation bytes (10xxxxxx) to
    // its first byte. For "aé", bytes 61 C3 A9, the cut moves from A9 to C3 and leaves "a".
    size_t last = cut.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(cut[last]) & 0xC0) == 0x80) --last;
    cut.resize(last);
    // Measured with the ellipsis attached, since that is what will be drawn. If nothing fits, cut
    // ends up empty and the ellipsis stands alone, even when it is wider than the room.
    const std::string candidate = cut + kEllipsis;
    if (ImGui::CalcTextSize(candidate.c_str()).x <= room) break;
  }
  std::snprintf(out, out_size, "%s%s", cut.c_str(), kEllipsis);
}

void draw_memcard_slot(LauncherModel* m, const LauncherTheme& th, int slot) {
  if (!m || slot < 0 || slot > 1) return;
  // Both slots use the same button and checkbox labels, so the slot number has to be part of their
  // IDs.
  ImGui::PushID(slot);
  const bool fill = g_save_fill_h;
  float box_w = 97.46f, box_h = 108.0f;
  if (fill) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The height whose matching width is half the tile, but at most what leaves 110 pixels below
    // the art. In a 300 by 300 area that is min(166.2, 190) = 166.2, and the 0.902439 below turns
    // it into a width of 150. The result stays between 92 and 200.
    float side = std::min(avail.x * 0.5f * 1.1081082f, avail.y - 110.0f);
    if (side < 92.0f) {
      box_w = 83.02f;
      box_h = 92.0f;
    } else {
      side = std::min(side, 200.0f);
      box_w = 0.902439f * side;
      box_h = side;
    }
  }
  // Saved before the art moves the cursor; the text column and the strip below are both placed
  // from this corner.
  const ImVec2 top = ImGui::GetCursorPos();
  draw_card_art(box_w, box_h);

  const bool enabled = m->settings.memcard_enabled[slot] != 0;
  const float text_x = top.x + box_w + kArtGap;
  ImGui::SetCursorPos(ImVec2(text_x, top.y));
  // The checkbox changes only this copy and the model does its own toggle. enabled keeps the
  // earlier state, so the tile's colours and fading agree for the rest of the frame.
  bool on = enabled;
  if (ImGui::Checkbox(text("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
  ImGui::SetCursorPos(ImVec2(text_x, top.y + ImGui::GetFrameHeight() + 10.0f));
  char name[160];
  memcard_display_name(m, slot, name, sizeof name);
  ImGui::TextColored(theme_vec4(enabled ? th.accent : th.text_dim), "%s", name);
  // Each line of the column is placed by hand, because after a text item the cursor would return
  // to the left edge, over the art.
  ImGui::SetCursorPos(ImVec2(text_x, top.y + ImGui::GetFrameHeight() + 10.0f + ImGui::GetTextLineHeight() + 6.0f));
  const uint16_t mask = memcard_shown_mask(m, slot);
  if (memcard_not_a_card(m, slot))
    ImGui::TextColored(theme_vec4(th.warn), "%s", text("not a memory card image"));
  else
    ImGui::TextColored(theme_vec4(th.text_dim), "%d / 15", memcard_used_count(mask));

  ImGui::SetCursorPos(ImVec2(top.x, top.y + box_h + kArtGap));
  // A disabled slot keeps its buttons usable, only drawn faded.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
  draw_block_strip(th, mask);
  // Measured after the strip: the height left minus the 32-pixel buttons and the spacing before
  // them. As a spacer this pushes the buttons to the bottom of a filling tile; 100 pixels left
  // with a spacing of 8 give 60.
  const float rest = ImGui::GetContentRegionAvail().y - 32.0f - ImGui::GetStyle().ItemSpacing.y;
  ImGui::Dummy(ImVec2(0.0f, fill ? std::max(16.0f, rest) : 16.0f));
  draw_card_buttons(m, th, slot);
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void draw_save_row(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  // Either password path is enough for the password row. A profile can have both kinds of save,
  // and then the battery row follows below it.
  if (m->password_text_path || m->password_save_path) {
    draw_password_row(m, th);
    if (!m->battery_save_offered) return;
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
  }
  if (m->battery_save_offered) draw_battery_row(m, th);
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  // A missing profile is handled like one without cards. This branch ignores the fill request but
  // still clears it.
  if (!m->profile || m->profile->save_panel != kSaveMemoryCards) {
    begin_measured_child("save", 0.0f, true);
    eyebrow_tracked(text("SAVES"));
    draw_save_row(m, *th);
    compat_end_child_auto_y();
    g_save_fill_h = false;
    return;
  }
  const int n = memcard_slot_count();
  const float gap = th->space_sm;
  const MemcardTileLayout layout = memcard_tile_layout(ImGui::GetContentRegionAvail().x, n, gap);
  // Filling is honoured only with more than 180 pixels of height left. It must be settled before
  // the tiles are drawn, because draw_memcard_slot reads the global itself.
  g_save_fill_h = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180.0f;
  for (int slot = 0; slot < n; ++slot) {
    if (slot > 0) {
      // The second tile goes beside the first when two fit in a row, otherwise below it with the
      // same gap.
      if (layout.per_row >= 2)
        ImGui::SameLine(0.0f, gap);
      else
        ImGui::Dummy(ImVec2(0.0f, gap));
    }
    draw_tile(m, *th, slot, layout.tile_w, g_save_fill_h);
  }
  // The fill request lasts for one draw, so it has to be set again before the next one.
  g_save_fill_h = false;
}
