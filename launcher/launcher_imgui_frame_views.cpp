// The frame's own views: mods (ROM patch block, packages that failed to
// load, the choice between the feature and package pages), assist tools and
// credits.
#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_picker.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_model_players.h"

namespace {

// Each page is rebuilt from the model every frame, and a click either calls a launcher_model
// function or writes a field of the settings directly. draw_mods_view stacks the ROM patch block,
// the failed packages and one of two package pages, and keeps the chosen page in the model's
// mods_tab. draw_assist_tools_view ends in the bindings table, whose buttons only start a capture;
// the table then shows the listening state it reads back from the model. The mod provider is a
// table of function slots that may be null, so slots are tested before use.
const char* const kRomPatchPatterns[] = {"*.ips", "*.ips32", "*.bps"};

// What the provider's failed-package getter fills.
struct FailedPackageRecord {
  int32_t reserved;
  char detail[192];
  char name[704];
};
// 4 + 192 + 704 bytes make 900 with no padding. The getter writes through a pointer to this
// record, so a changed field size must fail the build rather than shift the texts.
static_assert(sizeof(FailedPackageRecord) == 900, "the provider fills exactly 900 bytes");

const char* text(const char* key) { return launcher_i18n_text(key); }

// The child has a fixed height of 170 pixels, so a long status text scrolls inside it instead of
// pushing the packages below down the page.
void draw_rom_patch_block(LauncherModel* m, const LauncherTheme& th) {
  ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), true);
  eyebrow_tracked(text("ROM PATCH"));
  bool enabled = m->settings.rom_patch_enabled != 0;
  // The local copy only feeds the checkbox. The model makes the change itself, and the next frame
  // reads the result back from the settings.
  if (ImGui::Checkbox(text("Enable ROM patch"), &enabled)) launcher_model_toggle_rom_patch(m);
  // "Browse..." and "Clear" end at the content's right edge.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 95.0f - 70.0f - 8.0f);
  // The picker is reached only in the frame of the click, because the && stops before it
  // otherwise. When it returns false the model keeps its current patch. The count 3 must follow
  // the length of kRomPatchPatterns.
  if (ImGui::Button(text("Browse..."), ImVec2(95.0f, 28.0f)) &&
      launcher_pick_file("Select ROM patch", kRomPatchPatterns, 3, "ROM patches", g_pick_buf, sizeof g_pick_buf))
    launcher_model_set_rom_patch(m, g_pick_buf);
  ImGui::SameLine(0.0f, 8.0f);
  const char* path = m->settings.rom_patch_path;
  // With no path there is nothing to clear, so the button is greyed out. EndDisabled is needed in
  // both cases, since BeginDisabled opens a scope whatever its argument.
  ImGui::BeginDisabled(path[0] == '\0');
  if (ImGui::Button(text("Clear"), ImVec2(70.0f, 28.0f))) launcher_model_clear_rom_patch(m);
  ImGui::EndDisabled();
  char shown[384];
  elide_left(path[0] ? path : text("No patch selected"), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
  text_colored(th.text_dim, shown);
  // Hovering tests the last item drawn, so this must directly follow the path text. The
  // placeholder for an empty path gets no tooltip.
  if (path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
  // The status is printed unformatted, so a percent sign in it stays plain text; a wrap position
  // of 0 wraps at the content edge.
  if (m->rom_patch_status[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(m->rom_patch_status);
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
}

// Draws nothing, not even the separator, when either slot is missing or the count is zero or
// negative. Otherwise the list ends with a separator that sets it off from the page below.
void draw_failed_packages(const CorvaneLauncherCModProvider* p, const LauncherTheme& th) {
  if (!p->failed_package_count || !p->failed_package_get) return;
  const int n = p->failed_package_count(p->context);
  if (n <= 0) return;
  char title[128];
  mods_failed_title(n, title, sizeof title);
  char label[160];
  // The part after ## is not displayed; it only goes into the widget's id.
  std::snprintf(label, sizeof label, "%s##mod_failed_packages", title);
  if (ImGui::CollapsingHeader(label, ImGuiTreeNodeFlags_DefaultOpen)) {
    text_wrapped_colored(
        th.text_dim,
        text("These are not installed. Fix the manifest and restart, or run: dorove validate <path>"));
    for (int i = 0; i < n; ++i) {
      // A fresh zeroed record for each package keeps a text the getter leaves unset empty, instead
      // of showing the previous package's.
      FailedPackageRecord record{};
      // A package whose getter fails is left out of the list, though the title still counts it.
      if (!p->failed_package_get(p->context, i, &record)) continue;
      text_colored(th.warn, record.name);
      if (record.detail[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(record.detail);
        ImGui::PopTextWrapPos();
      }
    }
    ImGui::Spacing();
  }
  ImGui::Separator();
  ImGui::Spacing();
}

// Codes of 0 and below count as unbound. SDL returns an empty name for a code it has no name for,
// and that also reads as unbound.
void assist_key_label(int32_t scancode, char* out, size_t size) {
  const char* name = scancode > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)) : nullptr;
  std::snprintf(out, size, "%s", name && *name ? name : text("(unbound)"));
}

// Needs a non-null assist_labels, which draw_assist_tools_view checks before the call. The
// assist_tools_offered flag changes only the wording; the table and its bindings are the same
// either way.
void draw_assist_bindings(LauncherModel* m, const LauncherTheme& th) {
  const bool tools = m->assist_tools_offered != 0;
  text_colored(th.highlight, text(tools ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
  text_colored(th.text_dim, text(tools ? "Global controls; they only operate while Assist Tools is enabled."
                                       : "Press a controller button or chord."));
  // The capture index alone does not say which table is listening, so both flags must be set
  // before a row here shows the prompt.
  const bool assist_capture = m->capturing && m->assist_capture;
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;
  if (ImGui::BeginTable("assist_binds", 3, flags)) {
    ImGui::TableSetupColumn(text("Action"), ImGuiTableColumnFlags_WidthFixed, 150.0f);
    ImGui::TableSetupColumn(text("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
    ImGui::TableSetupColumn(text("Controller"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
    ImGui::TableHeadersRow();
    // Shows at most eight rows, even if assist_count is larger.
    for (int j = 0; j < m->assist_count && j < 8; ++j) {
      ImGui::PushID(j);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(m->assist_labels[j] ? m->assist_labels[j] : "");
      ImGui::TableNextColumn();
      char label[96];
      if (assist_capture && !m->capture_from_pad && m->capture_index == j)
        std::snprintf(label, sizeof label, "%s", text("[ press a key... ]"));
      else
        assist_key_label(m->settings.assist_key[j], label, sizeof label);
      // Both buttons of a row can carry the same text, such as an unbound key and an unbound pad,
      // so each gets its own hidden suffix. PushID above separates the rows in the same way.
      std::snprintf(label + std::strlen(label), sizeof label - std::strlen(label), "##assist_key");
      if (ImGui::Button(label, ImVec2(170.0f, 0.0f))) launcher_model_begin_assist_capture(m, j, 0);
      ImGui::TableNextColumn();
      if (assist_capture && m->capture_from_pad && m->capture_index == j)
        std::snprintf(label, sizeof label, "%s", text("[ press a button... ]"));
      else
        settings_pad_label(m->settings.assist_pad[j], label, 48);
      std::snprintf(label + std::strlen(label), sizeof label - std::strlen(label), "##assist_pad");
      if (ImGui::Button(label, ImVec2(170.0f, 0.0f))) launcher_model_begin_assist_capture(m, j, 1);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(text(tools ? "Reset Assist Controls" : "Reset Host Shortcuts")))
    launcher_model_reset_assist_bindings(m);
  if (assist_capture) text_colored(th.warn, text("Listening... (Esc cancels)"));
}

}  // namespace

// The singular is used for exactly 1, so n = 3 gives "3 mod packages could not be loaded". A
// longer text than out_size is cut and still terminated.
void mods_failed_title(int n, char* out, size_t out_size) {
  std::snprintf(out, out_size, n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded",
                n);
}

// Accepts a null provider. A single missing slot turns the answer to false, and draw_mods_view
// then offers no choice of pages.
bool mods_feature_page_offered(const CorvaneLauncherCModProvider* p) {
  return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
         p->feature_set_option;
}

void draw_mods_view(LauncherModel* m, const LauncherTheme& th) {
  const CorvaneLauncherCModProvider* provider = m->mod_provider;
  if (!provider && !m->rom_patch_offered) return;
  if (m->rom_patch_offered) {
    draw_rom_patch_block(m, th);
    // The patch block can stand alone; everything further down reads the provider and needs it
    // non-null.
    if (!provider) return;
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
  }
  draw_failed_packages(provider, th);
  if (!mods_feature_page_offered(provider)) {
    // Without the feature page the tab is forced to 1, so the model agrees with the page that is
    // drawn.
    m->mods_tab = 1;
    draw_mod_packages(m, th);
    return;
  }
  if (ImGui::RadioButton(text("Features"), m->mods_tab == 0)) m->mods_tab = 0;
  ImGui::SameLine();
  if (ImGui::RadioButton(text("Installed packages"), m->mods_tab == 1)) m->mods_tab = 1;
  ImGui::Spacing();
  // The radio buttons have already updated mods_tab, so a click switches the page within the same
  // frame.
  if (m->mods_tab == 0)
    draw_mod_features(m, th);
  else
    draw_mod_packages(m, th);
}

void draw_assist_tools_view(LauncherModel* m, const LauncherTheme& th) {
  compat_begin_child_auto_y("assist_tools_page", 0.0f, true);
  eyebrow_tracked(text("ASSIST TOOLS / CHEATS"));
  bool enabled = m->settings.assist_enabled != 0;
  if (ImGui::Checkbox(text("Enable Assist Tools / Cheats"), &enabled)) m->settings.assist_enabled = enabled ? 1 : 0;
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const char* description = m->assist_tools_text;
  text_wrapped_colored(th.text_dim, description && *description
                                        ? description
                                        : text("This optional host mode enables game-specific convenience "
                                               "features. The game window should disclose when it is active."));
  // An empty or reversed range, such as 1 to 1, leaves nothing to choose and hides the slider.
  if (m->ff_speed_min < m->ff_speed_max) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    text_colored(th.highlight, text("FAST-FORWARD SPEED"));
    text_colored(th.text_dim, text("Target emulation speed while Fast-forward is held or latched."));
    ImGui::SetNextItemWidth(360.0f);
    // The slider works on a copy that is stored only when the user moves it, so merely drawing the
    // page never alters the saved speed.
    int speed = m->settings.ff_speed;
    if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->ff_speed_min, m->ff_speed_max, "%dx"))
      m->settings.ff_speed = speed;
  }
  if (m->assist_offered) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // The table indexes assist_labels without testing the array pointer, so a null one must be
    // stopped here.
    if (m->assist_count > 0 && m->assist_labels) draw_assist_bindings(m, th);
  }
  compat_end_child_auto_y();
}

// A null or empty credits text falls back to a fixed sentence, so the page is never blank.
void draw_credits_view(LauncherModel* m, const LauncherTheme& th) {
  compat_begin_child_auto_y("credits_page", 0.0f, true);
  eyebrow_tracked(text("CREDITS"));
  const char* credits = m->credits_text;
  text_wrapped_colored(th.text, credits && *credits ? credits : text("Credits have not been supplied for this title."));
  compat_end_child_auto_y();
}
