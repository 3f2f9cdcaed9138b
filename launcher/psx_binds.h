#pragma once
// The launcher's PS1 keyboard bindings (keybinds.ini): five players, each a
// primary and an alternate code for the 24 inputs of a pad. Every change is
// written to the file at once. Players 0..4, inputs 0..23 in the order of
// kPsxKbKeyName; codes as in launcher/psx_kb_format.h. Main thread only.
#include <cstdint>

#include "launcher/psx_kb_format.h"

extern const char* const kPsxKbKeyName[kPsxKbInputs];
extern const uint32_t kPsxDefaults[kPsxKbInputs];

// Loads the file: the defaults, then every player section's lines. A file
// without any PS1-only input name (another console's keybinds.ini) is
// replaced by the defaults; a missing one is written with them; a player
// left with no primary bound gets the default primaries.
void cvn_psx_binds_init(const char* path);
uint32_t cvn_psx_binds_get(const char* path, unsigned player, unsigned input);
void cvn_psx_binds_set(const char* path, unsigned player, unsigned input, int code);
// Slot 1 is the alternate, any other slot the primary.
uint32_t cvn_psx_binds_get_slot(const char* path, unsigned player, unsigned input, int slot);
void cvn_psx_binds_set_slot(const char* path, unsigned player, unsigned input, int slot, int code);
void cvn_psx_binds_save(const char* path);
void cvn_psx_binds_reset(const char* path, unsigned player);
