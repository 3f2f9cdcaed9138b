// The store's operations on the user's selections, and the removal of an
// installed version. Nothing here writes the state file.
#include <set>
#include <system_error>

#include "config/toml_text.h"
#include "mods/mod_packages_manager.h"
#include "mods/mod_packages_rules.h"

namespace KestromV4 {

namespace fs = std::filesystem;

// An unknown id yields one shared empty selection, so a lookup never adds an entry to the map as
// selections[package_id] would.
const ModSelection& ModPackageManager::selection_of(const std::string& package_id) const {
  static const ModSelection kNone;
  const auto found = selections.find(package_id);
  return found == selections.end() ? kNone : found->second;
}

// Resolves the chosen version on each call, so the answer follows a later select_version or
// remove_version. Null when nothing installed fits the selection.
const ModPackage* ModPackageManager::selected_package(const std::string& package_id) const {
  return find_selected(packages, package_id, selection_of(package_id));
}

const ModFeature* ModPackageManager::selected_feature(const std::string& package_id,
                                                      const std::string& feature_id) const {
  const ModPackage* package = selected_package(package_id);
  return package ? find_feature(*package, feature_id) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& package_id, const std::string& feature_id) const {
  const ModPackage* package = selected_package(package_id);
  const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
  return feature && is_feature_enabled(*package, selection_of(package_id), *feature);
}

// A package that does not resolve gives an empty text, which psx_mod_option_value reports to the
// plugin as 0.
std::string ModPackageManager::feature_option_value(const std::string& package_id, const std::string& feature_id,
                                                    const std::string& option_id) const {
  const ModPackage* package = selected_package(package_id);
  return package ? effective_option_value(*package, selection_of(package_id), feature_id, option_id) : std::string();
}

fs::path ModPackageManager::feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                  const std::string& resource_id) const {
  const ModPackage* package = selected_package(package_id);
  return package ? effective_resource_path(*package, selection_of(package_id), feature_id, resource_id) : fs::path();
}

bool ModPackageManager::set_enabled(const std::string& package_id, bool enabled, std::string* error) {
  if (packages.find(package_id) == packages.end()) return fail(error, "package is not installed");
  // The id may be installed while the version named in its selection is not; that case gets its
  // own message.
  const ModPackage* package = selected_package(package_id);
  if (!package) return fail(error, "package/version is not installed");
  // The package-level switch belongs to legacy packages; the others are switched one feature at a
  // time through set_feature_enabled.
  if (!is_legacy_package(*package)) return fail(error, "feature-style packages must be enabled per feature");
  selections[package_id].enabled = enabled;
  return true;
}

bool ModPackageManager::select_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
  const auto found = packages.find(package_id);
  // The text must equal an installed version's key. Options, features and resources already chosen
  // for the package stay in its selection.
  if (found == packages.end() || found->second.find(version) == found->second.end()) {
    return fail(error, "package version is not installed");
  }
  selections[package_id].version = version;
  return true;
}

bool ModPackageManager::set_option(const std::string& package_id, const std::string& option_id,
                                   const std::string& value, std::string* error) {
  const ModPackage* package = selected_package(package_id);
  if (!package) return fail(error, "package/version is not installed");
  if (!is_legacy_package(*package)) return fail(error, "feature-style package options must name a feature");
  // A legacy package's options are looked up under the feature id "legacy", but the chosen value
  // is stored in the selection's package-level map.
  const ModOption* option = find_option(*package, "legacy", option_id);
  if (!option) return fail(error, "unknown package option");
  if (!valid_option_value(*option, value)) return fail(error, "invalid option value");
  selections[package_id].values[option_id] = value;
  return true;
}

// Last step of the feature setters: the edited copy replaces the stored selection only when the
// package's constraints hold for it, so a refused change leaves the stored choices as they were.
// The copy is moved from on success and must not be used afterwards.
bool ModPackageManager::commit_working_copy(const ModPackage& package, const std::string& feature_id,
                                            ModSelection& stored, ModSelection& copy, std::string* error) {
  std::string failing_feature;
  std::string message;
  if (!package_constraints_satisfied(package, copy, failing_feature, message)) {
    // The message names the feature the check blamed, or the one being edited when it blamed none,
    // as in "pkg/feature: reason".
    return fail(error, package.id + "/" + (failing_feature.empty() ? feature_id : failing_feature) + ": " + message);
  }
  stored = std::move(copy);
  return true;
}

bool ModPackageManager::set_feature_enabled(const std::string& package_id, const std::string& feature_id,
                                            bool enabled, std::string* error) {
  const ModPackage* package = selected_package(package_id);
  const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
  // An implicit feature has no switch of its own; its state is the package-level one, which
  // set_enabled changes.
  if (!feature || feature->implicit) return fail(error, "unknown package feature");
  ModSelection& stored = selections[package_id];
  // All edits below go to this copy, because one request can change several features and must take
  // effect as a whole or not at all.
  ModSelection copy = stored;
  if (enabled) {
    std::set<std::string> visiting;
    // Requirements are dealt with before the feature itself is marked; a failure here drops the
    // copy with whatever was changed in it.
    if (!apply_feature_requirements(*package, copy, feature_id, visiting, error)) return false;
  }
  ModFeatureSelection& entry = copy.features[feature_id];
  entry.enabled = enabled;
  // Without this flag `enabled` is ignored: a feature with `default_enabled` true would stay on
  // after being switched off.
  entry.enabled_set = true;
  // Has to follow the change above, since it works from the copy and must see this feature as off.
  if (!enabled) cascade_unsatisfied_feature_requirements(*package, copy);
  return commit_working_copy(*package, feature_id, stored, copy, error);
}

bool ModPackageManager::set_feature_option(const std::string& package_id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value,
                                           std::string* error) {
  const ModPackage* package = selected_package(package_id);
  const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
  const ModOption* option = feature ? find_option(*package, feature_id, option_id) : nullptr;
  // A missing package or feature also leaves `option` null, so this one test covers them and
  // guards the read of `feature->implicit`.
  if (!option || feature->implicit) return fail(error, "unknown feature option");
  if (!valid_option_value(*option, value)) return fail(error, "invalid feature option value");
  ModSelection& stored = selections[package_id];
  ModSelection copy = stored;
  copy.features[feature_id].values[option_id] = value;
  // A requirement can name an option's value as well as a feature, so a new value may leave
  // another feature's requirement unmet even though nothing was switched off.
  cascade_unsatisfied_feature_requirements(*package, copy);
  return commit_working_copy(*package, feature_id, stored, copy, error);
}

bool ModPackageManager::set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                  const std::string& resource_id, const fs::path& path,
                                                  std::string* error) {
  const ModPackage* package = selected_package(package_id);
  const ModResource* resource = nullptr;
  if (package) {
    for (const ModResource& r : package->resource) {
      // Resource ids are matched together with their feature, as two features of a package may use
      // the same id.
      if (r.feature == feature_id && r.id == resource_id) {
        resource = &r;
        break;
      }
    }
  }
  const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
  if (!resource || !feature || feature->implicit) return fail(error, "unknown feature resource");
  if (path.empty()) return fail(error, "resource path is empty");
  // Both words ask for a directory; any other format, including the default "file", asks for a
  // regular file.
  const bool want_directory = resource->format == "directory" || resource->format == "folder";
  std::error_code ec;
  // The error-code form does not throw. A path that is missing or cannot be examined counts as
  // neither directory nor file, so both checks below refuse it.
  const fs::file_status status = fs::status(path, ec);
  const bool is_directory = !ec && fs::is_directory(status);
  const bool is_file = !ec && fs::is_regular_file(status);
  if (want_directory && !is_directory) return fail(error, "selected resource path is not a directory");
  if (!want_directory && !is_file) return fail(error, "selected resource path is not a file");
  const std::u8string text = path.u8string();
  std::string stored(text.begin(), text.end());
  // state.toml holds UTF-8 only: a name with other bytes would come back as
  // a different name, one that does not exist.
  if (first_invalid_utf8(stored) != std::string::npos) {
    return fail(error, "resource path is not UTF-8 text and cannot be saved; rename it and choose it again");
  }
  // Written only after every check has passed, so no working copy is needed. A feature entry
  // created here keeps `enabled_set` false, and the feature's default still decides whether it is
  // on.
  selections[package_id].features[feature_id].resources[resource_id] = std::move(stored);
  return true;
}

bool ModPackageManager::remove_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
  const ModPackage* active = selected_package(package_id);
  // Only the version the selection resolves to is protected, and only while one of its features is
  // on; other installed versions of the same package pass this test.
  if (active && active->version == version && has_enabled_feature(*active, selection_of(package_id))) {
    return fail(error, "cannot remove an active package version");
  }
  for (const auto& [other_id, versions] : packages) {
    if (other_id == package_id) continue;
    const ModSelection& other_selection = selection_of(other_id);
    const ModPackage* other = find_selected(packages, other_id, other_selection);
    // Packages with nothing enabled do not hold their dependencies in place.
    if (!other || !has_enabled_feature(*other, other_selection)) continue;
    for (const ModRequirement& requirement : other->dependency) {
      // Any enabled dependant whose requirement accepts this version blocks the removal, even if
      // another installed version would satisfy it too.
      if (requirement.id == package_id && version_satisfies(version, requirement.version)) {
        return fail(error, "cannot remove a version required by " + other_id);
      }
    }
  }
  const auto found = packages.find(package_id);
  if (found == packages.end() || !found->second.contains(version)) {
    return fail(error, "package version is not installed");
  }
  const auto entry = found->second.find(version);
  std::error_code ec;
  // The folder goes before the record: on an error the version stays listed and the call can be
  // repeated. A folder that is already gone is no error, so its record is still erased.
  fs::remove_all(entry->second.folder, ec);
  if (ec) return fail(error, "cannot remove package version: " + ec.message());
  found->second.erase(entry);
  // An id without versions is dropped, because set_enabled takes the id's presence to mean the
  // package is installed. The user's selection for it is kept.
  if (found->second.empty()) packages.erase(found);
  return true;
}

}  // namespace KestromV4
