// The built-in file browser drawn with Dear ImGui: its contents (shared with
// the setup wizard) and its own modal. The folder is listed anew every frame.
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_picker.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/lm_common.h"

namespace fs = std::filesystem;

namespace {

// Entering another folder drops the chosen file and the message, since both belonged to the folder
// being left. Typing in the Folder field does not come through here, so it keeps the selection.
void go_to_folder(BuiltinRomPicker& p, const std::string& folder) {
  lm_set_text(p.folder, folder.c_str());
  p.selected[0] = '\0';
  p.message[0] = '\0';
}

// Clearing open alone ends the browser inside the wizard. There modal must be false, because the
// current popup is then the wizard's own and closing it would shut the wizard.
void close_browser(BuiltinRomPicker& p, bool modal) {
  p.open = false;
  if (modal) ImGui::CloseCurrentPopup();
}

void draw_entries(BuiltinRomPicker& p, const std::vector<PickerEntry>& entries) {
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
  // A clicked folder is only remembered here and entered after the child has ended, so the rows of
  // this frame are all compared with the same selection. The new folder's entries appear on the
  // next frame.
  std::string go_to;
  // Only the rows in view are submitted; the clipper keeps the others' room.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(entries.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const PickerEntry& e = entries[static_cast<size_t>(i)];
      const std::string full = e.path.string();
      const std::string name = e.path.filename().string();
      // Dear ImGui hides what follows "##" but hashes it into the row's ID, so the full path
      // identifies the row.
      const std::string label = (e.is_dir ? "[Folder] " + name : name) + "##" + full;
      // The comparison is with the File field's text, so a full path typed there highlights its
      // row as well.
      const bool highlighted = !e.is_dir && full == p.selected;
      if (ImGui::Selectable(label.c_str(), highlighted, ImGuiSelectableFlags_AllowDoubleClick)) {
        if (e.is_dir) {
          go_to = full;
        } else {
          lm_set_text(p.selected, full.c_str());
          p.message[0] = '\0';
        }
      }
    }
  }
  ImGui::EndChild();
  if (!go_to.empty()) go_to_folder(p, go_to);
}

}  // namespace

void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool modal) {
  BuiltinRomPicker& p = g_rom_picker;
  ImGui::TextColored(theme_vec4(theme.accent), "%s", p.title);
  ImGui::TextColored(theme_vec4(theme.text_dim), "Built-in browser (no desktop file-picker service required)");
  if (!p.filter_name.empty()) ImGui::TextColored(theme_vec4(theme.text_dim), "Showing: %s", p.filter_name.c_str());
  ImGui::Dummy(ImVec2(0, 6));

  ImGui::TextUnformatted(launcher_i18n_text("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  // The field edits p.folder in place and the listing below reads the same buffer. Enter therefore
  // only checks the folder and sets or clears the message.
  if (ImGui::InputText("##builtin_picker_directory", p.folder, sizeof p.folder, ImGuiInputTextFlags_EnterReturnsTrue)) {
    std::error_code ec;
    if (fs::is_directory(p.folder, ec))
      p.message[0] = '\0';
    else
      lm_set_text(p.message, "That folder does not exist or cannot be opened.");
  }
  if (ImGui::Button("Up", ImVec2(82, 30))) {
    // "/home/a" goes up to "/home". The root is its own parent and a bare relative name has an
    // empty one, so both stay where they are.
    const std::string parent = fs::path(p.folder).parent_path().string();
    if (!parent.empty() && parent != p.folder) go_to_folder(p, parent);
  }
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82, 30))) {
    if (const char* home = std::getenv("HOME")) go_to_folder(p, home);
  }

  std::vector<PickerEntry> entries;
  // A message already set, such as a refusal, is kept rather than replaced by the listing's
  // failure.
  if (!builtin_picker_list(p.folder, entries) && !p.message[0]) lm_set_text(p.message, "Unable to open this folder.");
  draw_entries(p, entries);

  ImGui::TextUnformatted(launcher_i18n_text("File"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-1.0f);
  // The focus request applies to the next widget, so it must come right before the File field. It
  // is cleared at once, or the field would take the keyboard back on every frame.
  if (p.focus_file) {
    ImGui::SetKeyboardFocusHere();
    p.focus_file = false;
  }
  ImGui::InputText("##builtin_picker_selected", p.selected, sizeof p.selected);
  if (p.message[0]) ImGui::TextColored(theme_vec4(theme.warn), "%s", p.message);

  ImGui::Dummy(ImVec2(0, 6));
  if (ImGui::Button("Use selected file", ImVec2(180, 34))) {
    std::error_code ec;
    // The path may have been typed, so it is tested again here even though the list is already
    // filtered. A refusal leaves the browser open with the text for this kind.
    if (fs::is_regular_file(p.selected, ec) && builtin_picker_matches(p.selected)) {
      if (model) builtin_picker_write_back(model, p.kind, p.selected);
      close_browser(p, modal);
    } else {
      lm_set_text(p.message, builtin_picker_refusal(p.kind));
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) close_browser(p, modal);
}

void draw_builtin_rom_picker_modal(LauncherModel* model, const LauncherTheme& theme) {
  BuiltinRomPicker& p = g_rom_picker;
  if (!p.open || p.embedded) return;
  const char* name = p.kind == kPickBios           ? "Select BIOS file##builtin"
                     : p.kind == kPickToolchainZip ? "Select toolchain zip##builtin"
                                                   : "Select game file##builtin";
  // This runs on every frame while p.open is set, so closing the popup without clearing p.open
  // would bring it back on the next frame. close_browser does both.
  ImGui::OpenPopup(name);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
  if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    draw_builtin_rom_picker_contents(model, theme, true);
    ImGui::EndPopup();
  }
}
