/*
 * Answers questions about a package under the user's selection, and edits that selection so that
 * feature requirements hold. The reading functions build on each other: constraint checks ask
 * is_feature_enabled and effective_option_value, which combine stored choices with the manifest's
 * defaults. An implicit feature keeps its switch and values at package level, other features in an
 * entry of selection.features, so the state and value look-ups branch on that. The two enforcing
 * functions work in opposite directions: one switches on what a feature needs, the other switches
 * off features whose needs are unmet.
 */
#include "mods/mod_packages_selection.h"

#include "mods/mod_packages_rules.h"

namespace KestromV4 {

namespace {

bool is_requirement(const ModConstraint& constraint) {
  return constraint.kind == ModConstraintKind::kRequiresFeature;
}

// The entry of a feature, switched to a chosen state (created when absent;
// its values and resources stay).
void choose_feature_state(ModSelection& selection, const std::string& feature_id, bool enabled) {
  ModFeatureSelection& entry = selection.features[feature_id];
  entry.enabled = enabled;
  // Without this flag is_feature_enabled would ignore `enabled` and use the feature's default.
  entry.enabled_set = true;
}

}  // namespace

const ModPackage* find_selected(const ModPackageMap& packages, const std::string& package_id,
                                const ModSelection& selection) {
  const auto found = packages.find(package_id);
  if (found == packages.end() || found->second.empty()) return nullptr;
  const ModPackageVersions& versions = found->second;
  if (!selection.version.empty()) {
    const auto named = versions.find(selection.version);
    return named == versions.end() ? nullptr : &named->second;
  }
  const ModPackage* newest = nullptr;
  const std::string* newest_version = nullptr;
  // The map orders its keys as text, so its last key need not be the newest: "1.10.0" sorts before
  // "1.9.0" there, while compare_semver puts it after.
  for (const auto& [version, package] : versions) {
    if (!newest || compare_semver(version, *newest_version) > 0) {
      newest = &package;
      newest_version = &version;
    }
  }
  return newest;
}

bool is_legacy_package(const ModPackage& package) {
  return package.feature.size() == 1 && package.feature[0].implicit;
}

bool is_feature_enabled(const ModPackage&, const ModSelection& selection, const ModFeature& feature) {
  if (feature.implicit) return selection.enabled;
  const auto entry = selection.features.find(feature.id);
  // An entry may exist only to hold values or resources; while enabled_set is false its `enabled`
  // is ignored.
  if (entry != selection.features.end() && entry->second.enabled_set) return entry->second.enabled;
  return feature.default_enabled;
}

bool has_enabled_feature(const ModPackage& package, const ModSelection& selection) {
  for (const ModFeature& feature : package.feature) {
    if (is_feature_enabled(package, selection, feature)) return true;
  }
  return false;
}

std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id) {
  if (const ModFeature* feature = find_feature(package, feature_id)) {
    const std::map<std::string, std::string>* values = &selection.values;
    if (!feature->implicit) {
      const auto entry = selection.features.find(feature_id);
      values = entry == selection.features.end() ? nullptr : &entry->second.values;
    }
    if (values) {
      const auto value = values->find(option_id);
      if (value != values->end()) return value->second;
    }
  }
  // Reached only when no value is stored: a stored empty string is a choice too and was returned
  // above.
  const ModOption* option = find_option(package, feature_id, option_id);
  return option ? option->default_value : std::string();
}

std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id) {
  const ModFeature* feature = find_feature(package, feature_id);
  if (!feature || feature->implicit) return {};
  const auto entry = selection.features.find(feature_id);
  if (entry == selection.features.end()) return {};
  const auto path = entry->second.resources.find(resource_id);
  if (path == entry->second.resources.end()) return {};
  // The stored bytes are read as UTF-8; a path built from the plain string would take them in the
  // platform's native narrow encoding.
  return std::filesystem::path(std::u8string(path->second.begin(), path->second.end()));
}

bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions) {
  // An empty map matches, and an option left at its default can meet a condition.
  for (const auto& [option_id, required] : conditions) {
    if (effective_option_value(package, selection, feature_id, option_id) != required) return false;
  }
  return true;
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error) {
  const ModFeature* feature = find_feature(package, constraint.feature);
  if (!feature || !is_feature_enabled(package, selection, *feature)) return true;
  if (constraint.kind == ModConstraintKind::kOrderedInteger) {
    // The look-up goes through effective_option_value, so options the user never touched are
    // compared by their defaults.
    const ModOptionValueLookup lookup = [&](const std::string& option_id) {
      return effective_option_value(package, selection, constraint.feature, option_id);
    };
    return constraint_satisfied(package, constraint, lookup, error);
  }
  if (!is_requirement(constraint)) {
    if (error) *error = "unsupported constraint kind";
    return false;
  }
  const ModFeature* required = find_feature(package, constraint.requires_feature);
  const std::string& feature_text =
      required && !required->name.empty() ? required->name : constraint.requires_feature;
  // The required feature is tested before its option, because a stored value means nothing while
  // that feature is off.
  if (!required || !is_feature_enabled(package, selection, *required)) {
    if (error) *error = "requires " + feature_text + " to be enabled";
    return false;
  }
  if (constraint.requires_option.empty()) return true;
  const std::string value =
      effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option);
  if (value == constraint.requires_value) return true;
  // With a feature named "Display" and an option labelled "Mode", the message reads "requires
  // Display Mode = wide"; ids stand in for missing names.
  if (error) {
    const ModOption* option = find_option(package, constraint.requires_feature, constraint.requires_option);
    const std::string& option_text = option && !option->label.empty() ? option->label : constraint.requires_option;
    *error = "requires " + feature_text + " " + option_text + " = " + constraint.requires_value;
  }
  return false;
}

bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message) {
  // Stops at the first failure; when all constraints hold, the two output strings are left
  // untouched.
  for (const ModConstraint& constraint : package.constraint) {
    std::string error;
    if (!runtime_constraint_satisfied(package, selection, constraint, &error)) {
      failing_feature = constraint.feature;
      message = error;
      return false;
    }
  }
  return true;
}

bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visiting, std::string* error) {
  // The id is already on the current path, so an outer call is handling it. If A requires B and B
  // requires A, the second visit to A ends here as a success.
  if (!visiting.insert(feature_id).second) return true;
  bool ok = true;
  for (const ModConstraint& constraint : package.constraint) {
    if (!is_requirement(constraint) || constraint.feature != feature_id) continue;
    const ModFeature* required = find_feature(package, constraint.requires_feature);
    if (!required || required->implicit) {
      if (error) *error = feature_id + ": has an invalid feature requirement";
      ok = false;
      break;
    }
    choose_feature_state(selection, required->id, true);
    if (!constraint.requires_option.empty()) {
      // A value already chosen for this option is overwritten, and where two constraints name the
      // same option the one applied later wins.
      selection.features[required->id].values[constraint.requires_option] = constraint.requires_value;
    }
    // The required feature may have requirements of its own. On failure, the switches made so far
    // stay in `selection`.
    if (!apply_feature_requirements(package, selection, required->id, visiting, error)) {
      ok = false;
      break;
    }
  }
  // Only the current path is remembered, so a feature required along two branches is walked on
  // both.
  visiting.erase(feature_id);
  return ok;
}

void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
  // One pass is not enough when constraints are listed in dependency order. With A requiring B, B
  // requiring C and C off, the first pass finds A satisfied and switches B off, the second
  // switches A off and the third changes nothing. The loop ends because each change turns an
  // enabled feature off and none is turned on.
  for (bool changed = true; changed;) {
    changed = false;
    for (const ModConstraint& constraint : package.constraint) {
      if (!is_requirement(constraint)) continue;
      const ModFeature* feature = find_feature(package, constraint.feature);
      // Implicit features must be skipped: their state ignores the entry written below, so an
      // unmet requirement would set `changed` on every pass and the loop would not end.
      if (!feature || feature->implicit || !is_feature_enabled(package, selection, *feature)) continue;
      if (!runtime_constraint_satisfied(package, selection, constraint, nullptr)) {
        choose_feature_state(selection, feature->id, false);
        changed = true;
      }
    }
  }
}

}  // namespace KestromV4
