#pragma once
// Runtime mod state: the one place where the mod system meets the running
// program. Every entry runs on the main thread.
#include <cstdint>

// Applies the active mod plan's disc patches to one sector buffer in place,
// after the disc image reader has read it: raw 0 for the 2,048 user-data
// bytes, raw 1 for a 2,352-byte raw sector. Does nothing until disc patching
// has been enabled at start-up, and nothing more once a disc guard failed.
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, int length);
// True when mod_runtime_patch_disc_sector may change a sector: patching is
// enabled, no disc guard failed and the plan has disc writes or overlays.
// Readers hand out their own sector memory only while it is false.
bool mod_runtime_patches_sectors(void);
// Start-up without a game configuration: the plan's writes and overlays have
// no entry point to be applied at; says so when there are any.
void mod_runtime_note_unapplied(void);

// On every dispatch of a guest function, first thing: when the game's entry
// point is reached, writes the plan's main-executable bytes after checking
// every guard (all or nothing). Reached through g_diag_hooks.mod_on_dispatch.
void mod_runtime_on_dispatch(uint32_t address);

// Calls every function-entry plugin registered for the guest address pc with
// the CPU's register array; runs where a guest function is entered by a call.
void psx_mod_function_entry(uint32_t* gpr, uint32_t pc);
// Sets the mods' call-entry listener (plugins, then translation) while a
// function-entry plugin is registered or translation wants calls, and
// clears it otherwise.
void mod_runtime_refresh_call_entry(void);
// The same, at start-up.
void mod_runtime_register_exec_hooks(void);

// Once per vertical blank: each per-vblank plugin's entry, in order.
void mod_runtime_on_vblank(void);

#include <filesystem>
#include <string>

struct CorvaneLauncherCModProvider;

namespace KestromV4 {
// Resets the state, scans the store under mods_root, loads its selections
// and fingerprints the main executable. False (with the store's message)
// leaves the runtime uninitialised: then commits succeed without effect and
// every hook does nothing.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path& exe_path, std::string* error);
// Resolves the selections for the disc (fingerprinted once per path), checks
// overlays against the stock disc, builds the derived disc, saves the
// selections and makes the plan the active one. A failure keeps the active
// plan and reports the reason (several resolution errors joined by "\n").
bool mod_runtime_commit(const std::filesystem::path& disc_path, std::string* error);
// Empties the plans for a session without mods; the selections and
// state.toml stay. Always true.
bool mod_runtime_clear_for_netplay(std::string* error);
// The active plan's fingerprint (empty while none is active).
const std::string& mod_runtime_fingerprint(void);
// The active plan's derived disc image, or an empty path.
const std::filesystem::path& mod_runtime_effective_disc_path(void);
// The table through which the launcher lists and changes the mods and
// commits the choice; one static instance for the process.
const CorvaneLauncherCModProvider* mod_runtime_launcher_provider(void);
}  // namespace KestromV4

// Runs the activation of every plugin of the active plan.
void mod_runtime_activate_plugins(void);
// Allows disc-sector patching from now on; start-up calls it once the CD-ROM
// controller is set up.
void mod_runtime_enable_disc_patches(void);

// After a state was restored, first thing: writes the plan's main-executable
// bytes again (checking the guards leniently while the entry step is still
// pending; nothing after a rejection).
void mod_runtime_on_savestate_loaded(void);
