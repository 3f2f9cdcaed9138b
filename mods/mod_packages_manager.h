#pragma once
// The package store's operations on mod packages.
#include <filesystem>
#include <string>

#include "mods/mod_packages.h"

namespace KestromV4 {

class ModPackageManager {
 public:
  // Reads one manifest.toml into `out`, testing every rule of the format in
  // one pass and stopping at the first failure. On failure *error (when
  // given) is "<manifest path>: <message>"; `out` is untouched when the file
  // did not parse as TOML and partly filled otherwise. Overlay payloads are
  // read and hashed; nothing else outside the manifest is read but the
  // existence of a derived disc's delta file. Never throws.
  static bool read_manifest(const std::filesystem::path& manifest_path, ModPackage& out, std::string* error);
};

}  // namespace KestromV4
