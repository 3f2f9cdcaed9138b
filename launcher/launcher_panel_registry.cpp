/*
 * Holds the fixed table of launcher panels and decides which of them can be shown for a given
 * model. A lookup walks the table by id up to its closing row, then the row's own test, if it has
 * one, is asked about the model. find_composed joins both steps for the id list of a page. No
 * answer is cached, so each call reflects the model as it stands.
 */
#include "launcher/launcher_panel_registry.h"

#include <cstring>

#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_peripherals.h"

namespace {

constexpr int kSaveMemoryCards = 2;
constexpr int kSaveBattery = 1;

// The null id of the last row is what stops the loop in launcher_panel_find, so new rows go above
// it.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 2, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

bool avail_save(const LauncherModel* m) {
  if (!m || !m->profile) return false;
  const int kind = m->profile->save_panel;
  // Kind 2 is enough by itself, kind 1 also needs battery_save_offered, and other kinds hide the
  // panel.
  return kind == kSaveMemoryCards || (kind == kSaveBattery && m->battery_save_offered);
}

bool avail_tpak(const LauncherModel* m) { return m && m->tpak_count > 0; }
bool avail_system(const LauncherModel* m) { return m && m->bios_selectable; }
bool avail_solar(const LauncherModel* m) { return m && m->solar_offered; }
bool avail_identity(const LauncherModel* m) { return m && m->identity_offered; }

bool avail_input(const LauncherModel* m) {
  return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
         launcher_model_virtual_stylus_available(m);
}

extern "C" const char* launcher_backend_name(void) { return "Dear ImGui"; }

extern "C" const LauncherPanel* launcher_panels_all(void) { return kPanelRegistry; }

extern "C" const LauncherPanel* launcher_panel_find(const char* id) {
  if (!id) return nullptr;
  for (const LauncherPanel* p = kPanelRegistry; p->id; ++p)
    if (std::strcmp(p->id, id) == 0) return p;
  return nullptr;
}

extern "C" int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model) {
  if (!panel) return 0;
  // The conditional applies to the whole || expression, and the null check runs first, so a
  // missing test is never called.
  return !panel->available || panel->available(model) ? 1 : 0;
}

const LauncherPanel* find_composed(const char* const* list, const char* id, LauncherModel* model) {
  if (!list || !id) return nullptr;
  for (const char* const* entry = list; *entry; ++entry) {
    if (std::strcmp(*entry, id) != 0) continue;
    const LauncherPanel* panel = launcher_panel_find(id);
    // The first match in the list settles the answer: an id that is listed but unregistered or
    // unavailable gives null without looking further.
    return panel && launcher_panel_available(panel, model) ? panel : nullptr;
  }
  return nullptr;
}
