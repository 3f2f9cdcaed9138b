#pragma once
// One package's share of a resolved plan: its applicable patches as guarded
// writes (option values encoded into bytes), its derived disc, overlays with
// their re-verified payloads, plugins and resource paths, or whatever its
// built-in resolver makes.
#include "mods/mod_packages.h"
#include "mods/mod_plugins.h"
#include "mods/mod_resolution.h"

namespace KestromV4 {

// Appends the entries of `package` after those already in `plan`. Every
// problem is added to plan.errors and the next entry is taken; nothing
// stops the work. `selection` is an empty one when none is stored.
void append_package_entries(const ModPackage& package, const ModSelection& selection,
                            const ModBuiltinResolverContext& context, ModResolution& plan);

}  // namespace KestromV4
