#pragma once
// The canonical text of a resolved plan: one line per fact in a fixed order,
// whose SHA-256 names the plan. Two resolutions with the same text are the
// same plan, whichever folders their packages were installed in.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "mods/mod_resolution.h"

namespace KestromV4 {

// Lower-case hexadecimal without prefix or leading zeros ("0" for zero).
std::string hex_number(uint64_t value);
// "main_exe", "disc_raw", or "disc_user" for any other target.
const char* patch_target_name(ModPatchTarget target);

// The line-feed-terminated text of a plan built from `packages` (in plan
// order) and the stored `selections`, for the source disc `source_disc`.
std::string canonical_resolution(const std::vector<std::reference_wrapper<const ModPackage>>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 const std::string& source_disc);

}  // namespace KestromV4
