#include "launcher/launcher_binds_psx_pads.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_model_players.h"
#include "launcher/psx_pad_binds.h"

namespace {

bool psx(const LauncherModel* m) { return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

bool usable(const char* name) { return name && *name && std::strcmp(name, "Gamepad") != 0; }

bool is_pad(const LauncherModel* m, int j) { return m->settings.source[j] == LAUNCHER_SOURCE_GAMEPAD; }

// Whether a player other than `except` (and, with before >= 0, only the
// players before it) uses the controller with this GUID.
bool in_use(const LauncherModel* m, const char* guid, int except, int before = 8) {
  if (!guid || !*guid) return false;
  for (int j = 0; j < before; j++)
    if (j != except && is_pad(m, j) && std::strcmp(m->settings.pad_guid[j], guid) == 0) return true;
  return false;
}

void set_name(LauncherModel* m, int j, const char* name) { std::snprintf(m->pad_name[j], sizeof m->pad_name[j], "%s", name); }

const LauncherGamepadInfo* connected_with(const LauncherGamepadInfo* pads, int count, const char* guid) {
  for (int i = 0; pads && i < count; i++)
    if (std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
  return nullptr;
}

void take(LauncherModel* m, int j, const LauncherGamepadInfo& pad) {
  launcher_model_set_source(m, j, LAUNCHER_SOURCE_GAMEPAD, pad.instance_id, pad.name, pad.guid);
}

// A player without a GUID while no controller is connected: the first known
// controller that no other player uses.
void take_known(LauncherModel* m, int j) {
  const char* path = psx_input_ini_path();
  char guid[40], listed[64];
  for (int k = 0; cvn_psx_pad_binds_known_at(path, k, guid, sizeof guid, listed, sizeof listed); k++) {
    if (guid[0] && in_use(m, guid, j)) continue;
    char name[64];
    if (usable(listed))
      std::snprintf(name, sizeof name, "%s", listed);
    else if (!guid[0])
      std::snprintf(name, sizeof name, "Controller");
    else
      psx_fallback_pad_label(guid, name);
    launcher_model_set_source(m, j, LAUNCHER_SOURCE_GAMEPAD, kLauncherNoPad, name, guid);
    return;
  }
}

void naming(LauncherModel* m, int j, const LauncherGamepadInfo* pads, int count) {
  const char* path = psx_input_ini_path();
  const char* guid = m->settings.pad_guid[j];
  char stored[64];
  cvn_psx_pad_binds_name(path, guid, stored, sizeof stored);
  if (const LauncherGamepadInfo* pad = connected_with(pads, count, guid)) {
    m->pad_instance[j] = pad->instance_id;
    if (cvn_psx_pad_binds_name_is_custom(path, guid)) {
      if (stored[0]) set_name(m, j, stored);
    } else if (usable(pad->name)) {
      char name[64];
      std::snprintf(name, sizeof name, "%s", pad->name);
      if (std::strcmp(m->pad_name[j], name) != 0) {
        set_name(m, j, name);
        cvn_psx_pad_binds_remember(path, guid, name, -1);
      }
    }
    return;
  }
  if (usable(stored)) {
    set_name(m, j, stored);
  } else if (!usable(m->pad_name[j])) {
    psx_fallback_pad_label(guid, m->pad_name[j]);
  }
  m->pad_instance[j] = kLauncherNoPad;
}

// Stores the controller's name and the player's dead zone in its profile.
void store_profile(LauncherModel* m, int j, const LauncherGamepadInfo* pads, int count) {
  const char* path = psx_input_ini_path();
  const char* guid = m->settings.pad_guid[j];
  const int custom = cvn_psx_pad_binds_name_is_custom(path, guid);
  char name[64];
  if (custom) {
    cvn_psx_pad_binds_name(path, guid, name, sizeof name);
    if (!name[0]) psx_fallback_pad_label(guid, name);
  } else {
    if (usable(m->pad_name[j]))
      std::snprintf(name, sizeof name, "%s", m->pad_name[j]);
    else
      psx_fallback_pad_label(guid, name);
    for (int i = 0; pads && i < count; i++) {
      if (std::strcmp(pads[i].guid, guid) != 0 || !pads[i].name[0]) continue;
      std::snprintf(name, sizeof name, "%s", pads[i].name);
      set_name(m, j, name);
      m->pad_instance[j] = pads[i].instance_id;
      break;
    }
  }
  const int dz = m->settings.deadzone_pct[j];
  cvn_psx_pad_binds_save_profile(path, guid, name, custom, dz < 0 ? 0 : dz > 100 ? 100 : dz);
}

}  // namespace

void psx_fallback_pad_label(const char* guid, char* out) {
  const size_t len = guid ? std::strlen(guid) : 0;
  if (len >= 8)
    std::snprintf(out, 64, "Controller \xE2\x80\xA6%s", guid + len - 8);
  else if (len > 0)
    std::snprintf(out, 64, "Controller %s", guid);
  else
    std::snprintf(out, 64, "Controller");
}

void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
  if (!psx(m)) return;
  const int n = launcher_model_visible_player_count(m);
  const bool connected = pads && count > 0;
  for (int j = 0; j < n; j++) {
    if (!is_pad(m, j)) continue;
    if (!m->settings.pad_guid[j][0]) {
      if (connected) {
        const LauncherGamepadInfo* pick = &pads[0];
        for (int i = 0; i < count; i++)
          if (pads[i].guid[0] && !in_use(m, pads[i].guid, j)) {
            pick = &pads[i];
            break;
          }
        take(m, j, *pick);
      } else {
        take_known(m, j);
      }
    }
    if (m->settings.pad_guid[j][0]) naming(m, j, connected ? pads : nullptr, connected ? count : 0);
  }
}

void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
  if (!psx(m)) return;
  const bool connected = pads && count > 0;
  for (int j = 0; j < 8; j++) {
    if (!is_pad(m, j)) continue;
    if (!m->settings.pad_guid[j][0] && connected) {
      const LauncherGamepadInfo* pick = &pads[0];
      for (int i = 0; j > 0 && i < count; i++)
        if (!in_use(m, pads[i].guid, j, j)) {
          pick = &pads[i];
          break;
        }
      take(m, j, *pick);
    }
    if (m->settings.pad_guid[j][0]) store_profile(m, j, connected ? pads : nullptr, connected ? count : 0);
  }
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
  if (!psx(m)) return;
  for (int j = 0; j < 8; j++) {
    const char* guid = m->settings.pad_guid[j];
    if (!is_pad(m, j) || !guid[0] || usable(m->pad_name[j])) continue;
    cvn_psx_pad_binds_name(psx_input_ini_path(), guid, m->pad_name[j], sizeof m->pad_name[j]);
    if (!usable(m->pad_name[j])) psx_fallback_pad_label(guid, m->pad_name[j]);
  }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index) {
  if (!psx(m)) return;
  const int j = player_index < 0 ? 0 : player_index > 7 ? 7 : player_index;
  const char* guid = m->settings.pad_guid[j];
  if (!is_pad(m, j) || !guid[0]) return;
  char stored[64];
  cvn_psx_pad_binds_name(psx_input_ini_path(), guid, stored, sizeof stored);
  if (usable(stored)) set_name(m, j, stored);
  m->settings.deadzone_pct[j] = cvn_psx_pad_binds_deadzone(psx_input_ini_path(), guid);
  reload_player_display(m, j + 1);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, unsigned player, const char* name) {
  if (!psx(m) || player < 1 || player > 8 || !name || !*name) return;
  const int j = static_cast<int>(player) - 1;
  if (!m->settings.pad_guid[j][0]) return;
  cvn_psx_pad_binds_rename(psx_input_ini_path(), m->settings.pad_guid[j], name);
  set_name(m, j, name);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, unsigned player) {
  if (!psx(m) || player < 1 || player > 8) return;
  const int j = static_cast<int>(player) - 1;
  const char* guid = m->settings.pad_guid[j];
  if (!is_pad(m, j) || !guid[0]) return;
  char name[64];
  if (usable(m->pad_name[j]))
    std::snprintf(name, sizeof name, "%s", m->pad_name[j]);
  else
    psx_fallback_pad_label(guid, name);
  const int dz = m->settings.deadzone_pct[j];
  cvn_psx_pad_binds_save_profile(psx_input_ini_path(), guid, name, cvn_psx_pad_binds_name_is_custom(psx_input_ini_path(), guid),
                                 dz < 0 ? 0 : dz > 100 ? 100 : dz);
  set_name(m, j, name);
  reload_player_display(m, j + 1);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, unsigned player) {
  if (!psx(m) || player < 1 || player > 8) return;
  char guid[40];
  std::snprintf(guid, sizeof guid, "%s", m->settings.pad_guid[player - 1]);  // cleared below with the sources
  if (!guid[0]) return;
  cvn_psx_pad_binds_delete(psx_input_ini_path(), guid);
  for (int j = 0; j < 8; j++)
    if (is_pad(m, j) && std::strcmp(m->settings.pad_guid[j], guid) == 0)
      launcher_model_set_source(m, j, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
  launcher_binds_refresh(m);
}

int launcher_binds_psx_known_count() { return cvn_psx_pad_binds_known_count(psx_input_ini_path()); }

int launcher_binds_psx_known_at(int index, char* guid, int guid_cap, char* name, int name_cap) {
  return cvn_psx_pad_binds_known_at(psx_input_ini_path(), index, guid, guid_cap, name, name_cap);
}

int launcher_binds_psx_name_is_custom(const char* guid) {
  if (!guid || !*guid) return 0;
  return cvn_psx_pad_binds_name_is_custom(psx_input_ini_path(), guid);
}
