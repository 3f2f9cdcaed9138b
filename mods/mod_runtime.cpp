#include "mods/mod_runtime.h"

// No mod plan can be active yet, so disc patching is never enabled and the
// sector passes through unchanged.
void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, int) {}

// No function-entry plugin is ever registered.
void psx_mod_function_entry(uint32_t*, uint32_t) {}

// No per-vblank plugin is ever registered.
void mod_runtime_on_vblank(void) {}
