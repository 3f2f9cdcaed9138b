#pragma once
// Name-based BIOS lookup: a configured file name such as "bios/SCPH1001.BIN"
// finds a differently spelled dump of the same model beside it.
#include <filesystem>
#include <string>

namespace KestromV4 {

// The model token of a BIOS file name: the file stem after its last "-"
// (the whole stem without one), upper-cased. scph1001.bin gives SCPH1001,
// SCPH-1001.BIN gives 1001.
std::string bios_model_token(const std::filesystem::path& path);

// The path itself when it names an existing non-directory; otherwise the first
// regular .bin/.rom file (any letter case) of the same model token in its
// folder, then in that folder's "bios" subfolder; otherwise the path unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace KestromV4
