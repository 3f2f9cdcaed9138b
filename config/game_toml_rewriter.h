#pragma once
// The one edit the program makes to game.toml: setting a bool key of its
// [controller] table while keeping every other line as it was.
#include <filesystem>
#include <string>

namespace KestromV4 {

// Replaces the key's line in [controller] or inserts it (creating the table,
// or the file, when missing). Comments, layout and the presence of a final
// line end are kept; CRLF line ends become LF. False, with nothing changed,
// for an empty key, an existing file that cannot be read, or a failed write
// (the cause in `error` when given).
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const std::string& key,
                                      bool value, std::string* error = nullptr);

}  // namespace KestromV4
