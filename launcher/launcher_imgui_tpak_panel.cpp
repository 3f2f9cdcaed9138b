// The Transfer Pak panel, its tiles and the dialog, drawn every frame from the
// model; the open request and the dialog's port are the only state.
#include "launcher/launcher_imgui_tpak_panel.h"

#include <imgui.h>

#include <cstdio>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_measured_child.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/lm_common.h"

// Draws a tile per Transfer Pak port and the dialog that edits one port. A tile does not open the
// dialog itself: a click stores its port in g_tpak_open_req, and draw_tpak_modal moves that into
// g_tpak_modal_slot and opens the popup. This detour matters because ImGui derives popup ids from
// the current ID stack, and the tiles sit inside their own ids and child windows. Cartridge and
// save changes go through launcher_model functions, and tile and dialog both read the result back
// from the model. Ports count from 0 to 3 in the code and from 1 to 4 on screen.
int g_tpak_open_req = -1;
// Nothing here resets this when the dialog closes, so it does not tell whether the dialog is open;
// ImGui's popup state does.
int g_tpak_modal_slot = -1;

namespace {

// Ids of the outer column and the inner panel of each port. Both tables have four entries, which
// is why panel_tpak_draw caps its count at 4.
const char* const kCid[4] = {"tpc0", "tpc1", "tpc2", "tpc3"};
const char* const kPid[4] = {"tpp0", "tpp1", "tpp2", "tpp3"};
const char* const kGbPatterns[] = {"*.gb", "*.gbc"};
const char* const kSavPatterns[] = {"*.sav", "*.srm"};
constexpr const char kDot[] = "\xC2\xB7";  // U+00B7

const char* text(const char* key) { return launcher_i18n_text(key); }

// Does no range check; callers must have checked the port first.
bool has_rom(const LauncherModel* m, int port) { return m->settings.tpak_rom[port][0] != '\0'; }

// Text centred in width when narrower than it.
void centred_text(const LauncherColor& colour, const char* s, float width) {
  const float tw = ImGui::CalcTextSize(s).x;
  // Text 120 wide in a width of 200 moves right by 40. Wider text starts at the left edge instead
  // of being pushed out of it.
  if (tw < width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - tw) * 0.5f);
  ImGui::TextColored(theme_vec4(colour), "%s", s);
}

void pick_cartridge(LauncherModel* m, int port) {
  char path[512];
  // A false result leaves the current cartridge as it was; path is read only after success.
  if (launcher_pick_file("Select Game Boy cartridge", kGbPatterns, 2, "Game Boy cartridge (.gb .gbc)", path,
                         sizeof path))
    launcher_model_set_tpak_rom(m, port, path);
}

void draw_battery_save(LauncherModel* m, const LauncherTheme& th, int port, float width) {
  ImGui::TextColored(theme_vec4(th.text_dim), "%s", text("Battery save"));
  const char* save = m->settings.tpak_save[port];
  char shown[128];
  // An empty save path means the default save, so a label takes the place of the file name.
  elide_left(save[0] ? lm_file_name_part(save) : text("Default (runtime chooses)"), width, shown, sizeof shown);
  ImGui::TextUnformatted(shown);
  // Two equal buttons and their gap fill the row: a width of 400 with a gap of 8 gives 196 each.
  const float bw = (width - th.space_sm) * 0.5f;
  if (ImGui::Button(text("Browse save..."), ImVec2(bw, 26.0f))) {
    char path[512];
    if (launcher_pick_file("Select battery save", kSavPatterns, 2, "Battery save (.sav)", path, sizeof path))
      launcher_model_set_tpak_save(m, port, path);
  }
  ImGui::SameLine(0.0f, th.space_sm);
  // The empty path is the value the label above shows as the default.
  if (ImGui::Button(text("Use default"), ImVec2(bw, 26.0f))) launcher_model_set_tpak_save(m, port, "");
}

void draw_modal_body(LauncherModel* m, const LauncherTheme& th, int port) {
  ImGui::TextColored(theme_vec4(th.highlight), "%s  %s  %s %d", text("TRANSFER PAK"), kDot, text("PORT"), port + 1);
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const float width = ImGui::GetContentRegionAvail().x;
  image_fit_centered(tpak_cart_texture(m, port), 132.0f, 138.0f, width);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  if (!has_rom(m, port)) {
    centred_text(th.text_dim, text("No cartridge inserted"), width);
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    if (ImGui::Button(text("Insert cartridge..."), ImVec2(width, 32.0f))) pick_cartridge(m, port);
  } else {
    centred_text(th.text, tpak_title_line(m, port), width);
    char trainer[96];
    tpak_trainer_line(m, port, trainer, sizeof trainer);
    centred_text(th.text_dim, trainer, width);
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    if (ImGui::Button(text("Change cartridge..."), ImVec2(width, 32.0f))) pick_cartridge(m, port);
    // The branch was chosen before this click, so the save section below is still drawn in this
    // frame; a change in has_rom shows from the next one.
    if (ImGui::Button(text("Remove cartridge"), ImVec2(width, 28.0f))) launcher_model_clear_tpak(m, port);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    draw_battery_save(m, th, port, width);
  }
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (ImGui::Button(text("Done"), ImVec2(width, 30.0f))) ImGui::CloseCurrentPopup();
}

}  // namespace

const LauncherTexture& tpak_cart_texture(const LauncherModel* m, int port) {
  // The null and range tests must stay ahead of has_rom and tpak_valid, which index by port.
  if (!m || port < 0 || port > 3 || !has_rom(m, port) || !m->tpak_valid[port]) return g_cart[0];
  const int kind = m->tpak_info[port].kind;
  // Kinds 1 to 4 pick their own entry of the five in g_cart; any other value, such as 0 or 9,
  // falls back to entry 0 and so cannot index past the array.
  return kind >= 1 && kind <= 4 ? g_cart[kind] : g_cart[0];
}

// A bad port gives an empty string, not null, so the result can be drawn without a test.
const char* tpak_title_line(const LauncherModel* m, int port) {
  if (!m || port < 0 || port > 3) return "";
  if (m->tpak_valid[port] && m->tpak_info[port].title[0]) return m->tpak_info[port].title;
  return lm_file_name_part(m->settings.tpak_rom[port]);
}

void tpak_trainer_line(const LauncherModel* m, int port, char* out, size_t out_size) {
  const bool valid = m && port >= 0 && port <= 3 && m->tpak_valid[port];
  // Null for a bad port or a cartridge not accepted, so both tests below fail and the last branch
  // writes the line. An id without a name also ends there: the id is shown only beside a name.
  const ::tpak_info* info = valid ? &m->tpak_info[port] : nullptr;
  if (info && info->trainer_name[0] && info->trainer_id[0])
    std::snprintf(out, out_size, "%s %s  %s  %s %s", text("Trainer"), info->trainer_name, kDot, text("ID"),
                  info->trainer_id);
  else if (info && info->trainer_name[0])
    std::snprintf(out, out_size, "%s %s", text("Trainer"), info->trainer_name);
  else
    std::snprintf(out, out_size, "%s", text("No save data"));
}

void draw_tpak_tile(LauncherModel* m, const LauncherTheme& th, int port) {
  if (!m || port < 0 || port > 3) return;
  // Every tile uses the same labels and "cart_hit"; the port in the ID stack keeps their clicks
  // apart.
  ImGui::PushID(port);
  char caption[48];
  std::snprintf(caption, sizeof caption, "%s %d", text("TRANSFER PAK"), port + 1);
  eyebrow_tracked(caption);
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 art = ImGui::GetCursorPos();
  image_fit_centered(tpak_cart_texture(m, port), 60.0f, 66.0f, width);
  // Going back to the saved position lays the invisible button over the art, making it clickable.
  // The button's fixed height of 66 then sets where the text below starts, whatever the size of
  // the scaled image.
  ImGui::SetCursorPos(art);
  // ImGui does not accept an invisible button of zero size, so the width never drops below 1.
  if (ImGui::InvisibleButton("cart_hit", ImVec2(width > 1.0f ? width : 1.0f, 66.0f))) g_tpak_open_req = port;
  if (has_rom(m, port))
    centred_text(th.text, tpak_title_line(m, port), width);
  else
    centred_text(th.text_dim, text("Empty"), width);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (ImGui::Button(text(has_rom(m, port) ? "Configure" : "Insert..."), ImVec2(width, 28.0f))) g_tpak_open_req = port;
  ImGui::PopID();
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  const int n = m->tpak_count < 4 ? m->tpak_count : 4;
  if (n <= 0) return;
  const float gaps = static_cast<float>(n - 1) * th->space_sm;
  // Three ports in 600 pixels with gaps of 9 get (600 - 18) / 3 = 194 each. The return above for n
  // <= 0 keeps this from dividing by zero.
  const float width = (ImGui::GetContentRegionAvail().x - gaps) / static_cast<float>(n);
  for (int p = 0; p < n; ++p) {
    if (p > 0) ImGui::SameLine(0.0f, th->space_sm);
    // The clear background is for the outer column only; it is popped before the inner child
    // begins, so that one keeps the normal panel colour.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_measured_child(kCid[p], width, false);
    ImGui::PopStyleColor();
    begin_measured_child(kPid[p], 0.0f, true);
    draw_tpak_tile(m, *th, p);
    compat_end_child_auto_y();
    compat_end_child_auto_y();
  }
}

void draw_tpak_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  // The request is consumed here, so one click opens the popup once and not on every frame.
  if (g_tpak_open_req >= 0) {
    g_tpak_modal_slot = g_tpak_open_req;
    g_tpak_open_req = -1;
    ImGui::OpenPopup("Transfer Pak");
  }
  ImGui::SetNextWindowSize(ImVec2(440.0f, 0.0f), ImGuiCond_Appearing);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;
  if (!ImGui::BeginPopupModal("Transfer Pak", nullptr, flags)) return;
  const int port = g_tpak_modal_slot;
  // The port count can drop while the dialog is open: slot 2 with a count of 2 closes the dialog
  // instead of drawing a port that is gone.
  if (port < 0 || port >= m->tpak_count || port > 3)
    ImGui::CloseCurrentPopup();
  else
    draw_modal_body(m, th, port);
  ImGui::EndPopup();
}
