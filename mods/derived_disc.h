#pragma once
// The derived disc of a plan: a private patched copy of the committed disc,
// built by the external xdelta3 decoder into the mods store's cache and
// reused while the plan stays the same.
#include <filesystem>
#include <string>

#include "mods/mod_resolution.h"

namespace KestromV4 {

// Builds (or finds in the cache under `mods_root`) the image of the plan's
// first derived disc from the committed disc at `disc_path` (a CHD is decoded
// to a raw image first). The image's digest is recorded beside it and checked
// before a cached image is used again; a mismatch rebuilds it. For a cue
// sheet or CHD source a cue sheet beside the image keeps the source's other
// tracks. `derived_path` is what to mount (that sheet, else the image), or
// empty when the plan has none; on failure it is empty and *error (when
// given) holds the reason. Blocks until the decoder has finished.
bool materialize_derived_disc(const std::filesystem::path& mods_root, const std::filesystem::path& disc_path,
                              const ModResolution& plan, std::filesystem::path& derived_path, std::string* error);

}  // namespace KestromV4
