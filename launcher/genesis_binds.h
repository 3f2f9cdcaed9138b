#pragma once
// The Genesis profile's bindings in settings.ini: for players 1 and 2 a key
// and a controller binding for each of 12 inputs, in the sections
// "[input.p1]" and "[input.p2]". A change rewrites only that player's lines
// and keeps every other line of the file. Players 0..1, inputs 0..11. Main
// thread only.
#include <cstdint>

extern const char* const kGenKeyName[12];

// Controller binding kinds.
enum { kGenPadNone = 0, kGenPadButton = 1, kGenPadAxis = 2 };

int cvn_genesis_binds_init(const char* path);
uint32_t cvn_genesis_binds_get_key(const char* path, unsigned player, unsigned input);
void cvn_genesis_binds_get_pad(const char* path, unsigned player, unsigned input, int* out_kind, int* out_index,
                               int* out_direction);
void cvn_genesis_binds_set_key(const char* path, unsigned player, unsigned input, uint32_t scancode);
// An axis takes its direction from the sign of value.
void cvn_genesis_binds_set_pad(const char* path, unsigned player, unsigned input, int kind, int index, int value);
void cvn_genesis_binds_reset(const char* path, unsigned player);
