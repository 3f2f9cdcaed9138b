#pragma once
// The configuration readers: game.toml into a GameConfig, and the path
// helpers the game and BIOS profile readers share.
#include <filesystem>
#include <string>

#include "config/codegen_hash.h"
#include "config/game_config.h"
#include "config/runtime_config.h"
#include "config/value_parsers.h"

namespace KestromV4 {

// Reads and validates game.toml. Throws std::runtime_error with a text that
// names the file, table, key or value, or the TOML library's own type and
// missing-key errors; a config either loads completely or not at all.
GameConfig load_game_config(const std::filesystem::path& path);

// The folder game.toml's paths are relative to: the nearest of the file's
// directory and up to seven of its ancestors that holds ".gitignore", ".git"
// or "CMakeLists.txt"; the file's own directory when none does.
std::filesystem::path find_project_root(const std::filesystem::path& file);

// File name without a trailing ".bin" or ".exe" (any letter case).
std::string derive_out_stem(const std::string& file_name);

}  // namespace KestromV4
