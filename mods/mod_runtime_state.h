#pragma once
// The runtime mod state: the store, the plan applied to the game and the one
// the launcher shows, the sector indexes through which disc patches are found
// while the disc is read, the fingerprints, and how far the plan has been
// applied. One instance for the process, touched only on the main thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages_manager.h"
#include "mods/mod_resolution.h"

namespace KestromV4 {

// The one-time main-executable step: not run since the last commit or clear,
// applied (or nothing to write), or refused by a guard at the entry point.
enum class ModMainExeOutcome : uint32_t { kPending = 0, kApplied = 1, kRejected = 2 };

// Sector number to the plan-order indexes of the entries that touch it.
using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

inline constexpr uint32_t kModRawSectorBytes = 2352;
inline constexpr uint32_t kModUserSectorBytes = 2048;

struct RuntimeMods {
  ModPackageManager manager;
  ModResolution active;   // applied at run time; empty until a commit succeeds
  ModResolution preview;  // the last resolution, ok or not
  ModSectorIndex raw_write_index;     // target 1 writes, by address / 2352
  ModSectorIndex user_write_index;    // target 2 writes, by address / 2048
  ModSectorIndex raw_overlay_index;   // target 1 overlays, every 2352-byte sector touched
  ModSectorIndex user_overlay_index;  // other overlays, every 2048-byte sector touched
  std::string game_id;
  std::string last_error;
  std::string unavailable_reason;  // why initialisation failed (mods off for this run), or empty
  std::string exe_sha256;
  std::string disc_sha256;
  std::filesystem::path disc_path;
  std::filesystem::path effective_disc_path;
  uint32_t entry_pc = 0;  // physical (low 29 bits)
  bool initialized = false;
  ModMainExeOutcome main_exe_outcome = ModMainExeOutcome::kPending;
  bool disc_patches_enabled = false;
  bool disc_rejected = false;
  const ModResolution::Plugin* current_plugin = nullptr;  // while its callback runs
};

// Created empty on first use, destroyed at process exit.
RuntimeMods& state();

// Empties the four indexes and lists the writes and overlays of `active`.
void mod_runtime_rebuild_indexes(RuntimeMods& mods);

// Called whenever the store's package map may have changed (install, rescan,
// removal): the plans' package references pointed into the old map, so they
// are dropped. Nothing reads them after resolution; the rest of each plan is
// plain data and stays.
void mod_runtime_forget_plan_packages(RuntimeMods& mods);

}  // namespace KestromV4
