#pragma once
// Runtime mod state: the one place where the mod system meets the running
// program.
#include <cstdint>

// Applies the active mod plan's disc patches to one sector buffer in place:
// raw 0 for the 2,048 user-data bytes, raw 1 for a 2,352-byte raw sector.
// Does nothing until disc patching has been enabled at start-up.
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, int length);

// Calls every function-entry plugin registered for the guest address pc with
// the CPU's register array; the interpreter calls it at each function entry.
void psx_mod_function_entry(uint32_t* gpr, uint32_t pc);
// Puts psx_mod_function_entry into the interpreter's execution-hook table.
void mod_runtime_register_exec_hooks(void);

// Once per vertical blank: each per-vblank plugin's entry, in order.
void mod_runtime_on_vblank(void);

#include <filesystem>
#include <string>

namespace KestromV4 {
// Scans the installed mods under mods_root. No mod can be installed yet, so
// this finds nothing and succeeds.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path& exe_path, std::string* error);
// Resolves the selected mods into the active plan for the disc (empty here).
bool mod_runtime_commit(const std::filesystem::path& disc_path, std::string* error);
// Empties the active plan for a session without mods.
bool mod_runtime_clear_for_netplay(std::string* error);
// The plan's derived disc image, or an empty path.
std::filesystem::path mod_runtime_effective_disc_path(void);
// The table the launcher asks about mods (none while no mod can be installed).
const void* mod_runtime_launcher_provider(void);
}  // namespace KestromV4

// Runs the activation of every plugin of the active plan.
void mod_runtime_activate_plugins(void);
// Allows disc-sector patching from now on.
void mod_runtime_enable_disc_patches(void);

// After a state was restored: re-applies the plan's patches to the game's
// executable (none while no mod can be installed).
void mod_runtime_on_savestate_loaded(void);
