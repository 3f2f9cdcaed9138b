// The input panel, redrawn every frame from the model; a click toggles the
// setting through the model's operations.
#include "launcher/launcher_imgui_input_panel.h"

#include <imgui.h>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_model_peripherals.h"

namespace {

// Draws one checkbox for each table row whose setting the model reports as available, and sends a
// click back through the row's toggle function. No setting is kept here: each frame asks the model
// again, so a change shows through the next query. The panel entry point only wraps the same
// drawing routine in a child region.
constexpr float kTooltipWrap = 320.0f;

struct InputSwitch {
  const char* label;
  int (*available)(const LauncherModel*);
  int (*enabled)(const LauncherModel*);
  void (*toggle)(LauncherModel*);
  const char* tooltip;  // null: none
};

const InputSwitch kSwitches[] = {
    {"Multitap", launcher_model_multitap_available, launcher_model_multitap_enabled, launcher_model_toggle_multitap,
     "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
     "lobbies with 3 or more players always use multitap."},
    {"Multitap analog (hack)", launcher_model_multitap_analog_available, launcher_model_multitap_analog_enabled,
     launcher_model_toggle_multitap_analog,
     "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). Saved "
     "to game.toml / settings. Netplay hosts can enforce this for the lobby."},
    {"Virtual Stylus", launcher_model_virtual_stylus_available, launcher_model_virtual_stylus_enabled,
     launcher_model_toggle_virtual_stylus, nullptr},
};

}  // namespace

void draw_input_controls(LauncherModel* m, const LauncherTheme& th) {
  eyebrow_tracked(launcher_i18n_text("INPUT"));
  bool first = true;
  for (const InputSwitch& s : kSwitches) {
    if (!s.available(m)) continue;
    // The gap goes before a shown row, not after it, so hidden rows leave no stray spacing and the
    // first visible one sits right under the heading.
    if (!first) ImGui::Dummy(ImVec2(0, th.space_sm));
    first = false;
    const bool was = s.enabled(m) != 0;
    // The checkbox edits a local copy. The model changes only through toggle, which runs when the
    // copy differs from the value read this frame.
    bool on = was;
    ImGui::Checkbox(launcher_i18n_text(s.label), &on);
    if (on != was) s.toggle(m);
    if (s.tooltip) compat_set_item_tooltip(launcher_i18n_text(s.tooltip), kTooltipWrap);
  }
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* th) {
  compat_begin_child_auto_y("input", 0.0f, true);
  draw_input_controls(m, *th);
  compat_end_child_auto_y();
}
