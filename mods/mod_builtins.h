#pragma once
// The plugins built into the program. Their registration functions run from
// static initialisers (the mods library is linked whole); tests call them
// again after emptying the registry.
#include <cstdint>

// "psx.fast-loading" and "psx.cd-speed".
void psx_register_builtin_speed_plugins(void);
// "psx.pgxp".
void psx_register_builtin_pgxp_plugin(void);
// "psx.bezel".
void psx_register_builtin_bezel_plugin(void);

// Whether an option of the built-ins' fixed packages is the text "true".
bool builtin_option_is_true(const char* package_id, const char* feature_id, const char* option_id);
