#pragma once
// The digest of the game configuration members that generated overlay code
// depends on; it keys the overlay code cache.
#include <cstdint>

#include "config/game_config.h"

namespace KestromV4 {

// 32-bit FNV-1a over a canonical stream of the code-generation members. Entry
// order in game.toml does not matter; the configuration is not changed.
uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace KestromV4
