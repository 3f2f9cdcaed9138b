#pragma once
// A test game record of another console that offers everything the
// PlayStation game does not: two Transfer Pak ports with a cartridge check,
// the solar sensor, an online identity with a note, mouse and gyro input,
// the Zapper, a battery save, a password and a mod provider whose features
// may bring camera controls.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"

// The cartridge check: a ROM named "*good.gb" is accepted (with a trainer id
// only for "idgood.gb"); anything else is refused.
inline int accessory_verify_tpak(const char* rom, const char*, tpak_info* out, int32_t) {
  const std::string path = rom ? rom : "";
  if (path.size() < 7 || path.compare(path.size() - 7, 7, "good.gb") != 0) return 0;
  std::memset(out, 0, sizeof *out);
  std::strcpy(out->title, "POCKET MONSTERS");
  std::strcpy(out->trainer_name, "RED");
  if (path.size() >= 9 && path.compare(path.size() - 9, 9, "idgood.gb") == 0) std::strcpy(out->trainer_id, "04321");
  out->kind = 2;
  return 1;
}

// Mod features: {enabled, has camera controls} each.
struct AccessoryMods {
  std::vector<std::pair<int, int>> features;
  int gets = 0;
};

inline int accessory_feature_count(void* context) {
  return static_cast<int>(static_cast<AccessoryMods*>(context)->features.size());
}

inline int accessory_feature_get(void* context, int index, CorvaneLauncherCModFeature* out) {
  auto* mods = static_cast<AccessoryMods*>(context);
  ++mods->gets;
  if (index < 0 || index >= static_cast<int>(mods->features.size())) return 0;
  std::memset(out, 0, sizeof *out);
  std::snprintf(out->id, sizeof out->id, "feature%d", index);
  out->enabled = mods->features[static_cast<size_t>(index)].first;
  out->has_camera_controls = mods->features[static_cast<size_t>(index)].second;
  return 1;
}

struct AccessoryGame {
  AccessoryMods mods;
  CorvaneLauncherCModProvider provider{};
  const char* labels[2] = {"Pause", "Fast-forward"};
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();

  explicit AccessoryGame(const CorvaneLauncherCSettings* settings = nullptr, const char* system_tag = "n64") {
    provider.context = &mods;
    provider.feature_count = accessory_feature_count;
    provider.feature_get = accessory_feature_get;
    CorvaneLauncherCGameInfo info{};
    info.title = "Accessory Game";
    info.system_tag = system_tag;
    info.player_count = 2;
    info.tpak_count = 2;
    info.verify_tpak = accessory_verify_tpak;
    info.solar_offered = 1;
    info.identity_offered = 1;
    info.identity_hint = "Shown to other players in online rooms.";
    info.mouse_offered = 1;
    info.gyro_offered = 1;
    info.zapper_offered = 1;
    info.assist_offered = 1;
    info.assist_labels = labels;
    info.assist_count = 2;
    info.mod_provider = &provider;
    launcher_model_init(model.get(), settings, &info, nullptr);
  }
  LauncherModel* get() { return model.get(); }
};
