#include "mods/mod_runtime.h"

// No mod plan can be active yet, so disc patching is never enabled and the
// sector passes through unchanged.
void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, int) {}
