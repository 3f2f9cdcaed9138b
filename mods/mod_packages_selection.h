#pragma once
// The rules that selections and plan resolution share: which installed
// version a selection means, when a feature counts as enabled, what value an
// option and a resource have, and how a package's constraints are evaluated
// and enforced on a selection.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "mods/mod_packages.h"

namespace KestromV4 {

// Installed package versions: package id to version text to package.
using ModPackageVersions = std::map<std::string, ModPackage>;
using ModPackageMap = std::map<std::string, ModPackageVersions>;

// The version the selection names (exactly; null when it is not installed),
// else the newest installed one by semantic-version order, the first key of
// equal ones. Null when the package has no versions.
const ModPackage* find_selected(const ModPackageMap& packages, const std::string& package_id,
                                const ModSelection& selection);

// A package whose only feature is the implicit one, switched as a whole.
bool is_legacy_package(const ModPackage& package);

// The implicit feature follows the package-level switch; any other feature
// its chosen state, else its default.
bool is_feature_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);
bool has_enabled_feature(const ModPackage& package, const ModSelection& selection);

// The chosen value as stored (not validated), else the option's default,
// else "".
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);
// The chosen path of a resource of a non-implicit feature, else empty.
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id);
// True when every option of the map has exactly its required value.
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions);

// Whether one constraint holds; it binds only while its feature is enabled.
// On failure *error (when given) says why.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error);
// The first constraint that fails, in manifest order: its feature and message.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message);

// Switches on, recursively, what `feature_id` requires (with the required
// option values). `visiting` holds the ids on the current path and ends a
// requirement cycle.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visiting, std::string* error);
// Switches off every enabled feature whose requirement no longer holds,
// until nothing changes.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);

}  // namespace KestromV4
