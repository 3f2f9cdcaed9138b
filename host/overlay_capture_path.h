#pragma once
// Where the overlay capture store lives: beside the executable by default,
// moved by PSX_OVERLAY_CAPTURES (the store file) or PSX_OVERLAY_CAPTURE_ROOT
// (a root with one folder per game id), taken from the environment or else
// from ".kestrom.env"/".env" files next to the project and above the
// executable.
#include <filesystem>
#include <string>

// The store path, its folder created. Relative settings are resolved against
// the project root, or against the folder of the env file that gave them.
// Env files owned by another user (root excepted) or writable by group or
// others are skipped with a message. A folder that cannot be created gives a
// message on standard error and the default store.
std::filesystem::path resolve_overlay_capture_path(const std::filesystem::path& project_root,
                                                   const std::filesystem::path& exe_dir, const std::string& game_id);
