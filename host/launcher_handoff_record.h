#pragma once
// The launcher's settings record filled from start-up's snapshot, and read
// back after PLAY into start-up's values, the front-end globals and the
// snapshot that settings.toml is written from. No files, no SDL.
#include "config/user_settings.h"
#include "host/psx_netplay.h"
#include "host/startup_values.h"
#include "launcher/launcher_ng_capi.h"

// What the record needs besides the snapshot.
struct LauncherRecordInputs {
  bool vulkan_offered = false;
  bool settings_named_renderer = false;  // settings.toml set [video] renderer
  int volume = 100;                      // the host volume
};

// Fills the record (zeroed here first) from the snapshot.
void launcher_record_fill(const KestromV4::UserSettings& snap, const StartupValues& v,
                          const LauncherRecordInputs& in, CorvaneLauncherCSettings* rec);

// After PLAY: video, audio, players, cards, multitap and language go into v,
// the front-end globals and the snapshot; an online session chosen in the
// launcher fills net. The BIOS, the disc and the files are the caller's.
void launcher_record_take_back(const CorvaneLauncherCSettings& rec, StartupValues* v,
                               KestromV4::UserSettings* snap, PsxNetplayConfig* net);
