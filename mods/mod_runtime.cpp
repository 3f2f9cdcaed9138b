#include "mods/mod_runtime.h"

#include "core/exec_hooks.h"

// No mod plan can be active yet, so disc patching is never enabled and the
// sector passes through unchanged.
void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, int) {}

// No function-entry plugin is ever registered.
void psx_mod_function_entry(uint32_t*, uint32_t) {}

void mod_runtime_register_exec_hooks(void) { g_exec_hooks.mod_function_entry = psx_mod_function_entry; }

// No per-vblank plugin is ever registered.
void mod_runtime_on_vblank(void) {}

namespace KestromV4 {

bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t, const std::filesystem::path&,
                            std::string*) {
  return true;
}

bool mod_runtime_commit(const std::filesystem::path&, std::string*) { return true; }

bool mod_runtime_clear_for_netplay(std::string*) { return true; }

std::filesystem::path mod_runtime_effective_disc_path(void) { return {}; }

const void* mod_runtime_launcher_provider(void) { return nullptr; }

}  // namespace KestromV4

// An empty plan has no plugins to activate.
void mod_runtime_activate_plugins(void) {}

void mod_runtime_enable_disc_patches(void) {}

void mod_runtime_on_savestate_loaded(void) {}
