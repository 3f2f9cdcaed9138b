#pragma once
// Reader of the [widescreen] tables of game.toml, called by load_game_config.
#include <toml.hpp>

#include "config/game_config.h"

namespace KestromV4 {

// Reads [widescreen] and its sub-tables into `config` (which holds the
// defaults); throws on the first rule a value breaks. Messages start with
// config.config_path.
void read_widescreen_tables(const toml::value& root, GameConfig& config);

}  // namespace KestromV4
