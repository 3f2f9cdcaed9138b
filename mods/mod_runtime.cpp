// The runtime mod state's life: initialisation before the launcher, commits
// (from the launcher and once more at start-up), the clear for a netplay
// session, and the indexes through which disc patches are found.
#include "mods/mod_runtime.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "mods/derived_disc.h"
#include "mods/disc_fingerprint.h"
#include "mods/mod_runtime_state.h"

namespace KestromV4 {

namespace {

namespace fs = std::filesystem;

void copy_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Appends `entry` under every sector from first to last, both included.
void list_under(ModSectorIndex& index, uint64_t first, uint64_t last, uint64_t entry) {
  for (uint64_t sector = first; sector <= last; ++sector) index[static_cast<uint32_t>(sector)].push_back(entry);
}

// The active plan and everything derived from it back to nothing applied.
void drop_active(RuntimeMods& mods) {
  mods.active = ModResolution();
  mods.preview = ModResolution();
  mods.raw_write_index.clear();
  mods.user_write_index.clear();
  mods.raw_overlay_index.clear();
  mods.user_overlay_index.clear();
  mods.effective_disc_path.clear();
  mods.main_exe_outcome = ModMainExeOutcome::kPending;
}

// The plan's first overlay whose stock bytes differ from its recorded digest
// (or cannot be read): false with the reason in mods.last_error.
bool stock_overlays_match(RuntimeMods& mods, const ModResolution& plan) {
  for (const ModResolution::Overlay& overlay : plan.overlays) {
    if (overlay.expected_sha256.empty()) continue;
    std::string digest;
    std::string error;
    if (!sha256_disc_range(mods.disc_path, overlay.target, overlay.offset, overlay.payload.size(), digest, &error)) {
      mods.last_error = error;
      return false;
    }
    if (digest != overlay.expected_sha256) {
      mods.last_error = overlay.package + "/" + overlay.feature + ": stock overlay range checksum failed";
      return false;
    }
  }
  return true;
}

}  // namespace

RuntimeMods& state() {
  static RuntimeMods s_state;
  return s_state;
}

void mod_runtime_rebuild_indexes(RuntimeMods& mods) {
  mods.raw_write_index.clear();
  mods.user_write_index.clear();
  mods.raw_overlay_index.clear();
  mods.user_overlay_index.clear();
  const ModResolution& plan = mods.active;
  for (uint64_t i = 0; i < plan.writes.size(); ++i) {
    const ModResolution::Write& write = plan.writes[i];
    if (write.target == ModPatchTarget::kDiscRaw) {
      mods.raw_write_index[static_cast<uint32_t>(write.address / kModRawSectorBytes)].push_back(i);
    } else if (write.target == ModPatchTarget::kDiscUser) {
      mods.user_write_index[static_cast<uint32_t>(write.address / kModUserSectorBytes)].push_back(i);
    }
  }
  for (uint64_t i = 0; i < plan.overlays.size(); ++i) {
    const ModResolution::Overlay& overlay = plan.overlays[i];
    const bool raw = overlay.target == ModPatchTarget::kDiscRaw;
    const uint64_t unit = raw ? kModRawSectorBytes : kModUserSectorBytes;
    ModSectorIndex& index = raw ? mods.raw_overlay_index : mods.user_overlay_index;
    // An empty payload touches no byte, so no sector lists it.
    if (overlay.payload.empty()) continue;
    list_under(index, overlay.offset / unit, (overlay.offset + overlay.payload.size() - 1) / unit, i);
  }
}

void mod_runtime_forget_plan_packages(RuntimeMods& mods) {
  mods.active.packages.clear();
  mods.preview.packages.clear();
}

bool mod_runtime_initialize(const fs::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const fs::path& exe_path, std::string* error) {
  RuntimeMods& mods = state();
  // The plans point into the store's package map: they go before it changes.
  drop_active(mods);
  mods.manager.set_root(fs::path());
  mods.game_id.clear();
  mods.last_error.clear();
  mods.unavailable_reason.clear();
  mods.exe_sha256.clear();
  mods.disc_sha256.clear();
  mods.disc_path.clear();
  mods.entry_pc = 0;
  mods.initialized = false;
  mods.disc_patches_enabled = false;
  mods.disc_rejected = false;

  mods.manager.set_root(mods_root);
  mods.game_id = game_id;
  mods.entry_pc = entry_pc & 0x1FFFFFFFu;
  std::vector<std::string> dropped;
  if (!mods.manager.scan(&mods.last_error) || !mods.manager.load_state(&mods.last_error, &dropped)) {
    // The launcher shows why the mods are off and takes no changes that
    // could be neither applied nor saved.
    mods.unavailable_reason = mods.last_error;
    copy_error(error, mods.last_error);
    return false;
  }
  for (const std::string& line : dropped) std::fprintf(stderr, "mods: %s\n", line.c_str());
  std::fflush(stderr);
  // Without the executable's digest resolution matches only targets that do
  // not name one.
  if (!sha256_file(exe_path, mods.exe_sha256, &mods.last_error)) {
    mods.exe_sha256.clear();
    mods.last_error.clear();
  }
  mods.initialized = true;
  return true;
}

bool mod_runtime_commit(const fs::path& disc_path, std::string* error) {
  RuntimeMods& mods = state();
  if (!mods.initialized) return true;
  if (disc_path != mods.disc_path) {
    std::string digest;
    if (!sha256_file(disc_path, digest, nullptr)) digest.clear();
    mods.disc_path = disc_path;
    mods.disc_sha256 = digest;
  }
  ModResolution plan = mods.manager.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256);
  mods.preview = plan;
  if (!plan.ok) {
    mods.last_error.clear();
    for (size_t i = 0; i < plan.errors.size(); ++i) mods.last_error += (i ? "\n" : "") + plan.errors[i];
    copy_error(error, mods.last_error);
    return false;
  }
  fs::path derived;
  if (!stock_overlays_match(mods, plan) ||
      !materialize_derived_disc(mods.manager.root, mods.disc_path, plan, derived, &mods.last_error)) {
    copy_error(error, mods.last_error);
    return false;
  }
  // The plan stands whether or not the choices can be kept: a folder that
  // cannot be written costs the next start its selections, not this game.
  std::string why;
  if (!mods.manager.state_saved() && !mods.manager.save_state(&why)) {
    std::fprintf(stderr, "mods: selections not saved: %s: %s\n", (mods.manager.root / "state.toml").c_str(),
                 why.c_str());
    std::fflush(stderr);
  }
  mods.active = std::move(plan);
  mod_runtime_rebuild_indexes(mods);
  mods.effective_disc_path = derived;
  mods.main_exe_outcome = ModMainExeOutcome::kPending;
  mods.last_error.clear();
  return true;
}

bool mod_runtime_clear_for_netplay(std::string* error) {
  RuntimeMods& mods = state();
  copy_error(error, std::string());
  if (!mods.initialized) return true;
  drop_active(mods);
  mods.disc_patches_enabled = false;
  mods.disc_rejected = false;
  mods.last_error.clear();
  std::fputs("kestrom: mods cleared for netplay (vanilla session)\n", stdout);
  std::fflush(stdout);
  return true;
}

const std::string& mod_runtime_fingerprint(void) { return state().active.fingerprint; }

const fs::path& mod_runtime_effective_disc_path(void) { return state().effective_disc_path; }

}  // namespace KestromV4
