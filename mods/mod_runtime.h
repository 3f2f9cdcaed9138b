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

// Once per vertical blank: each per-vblank plugin's entry, in order.
void mod_runtime_on_vblank(void);
