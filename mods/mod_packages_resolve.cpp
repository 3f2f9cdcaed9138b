// Resolution of the store's selections into one plan for a game build.
#include <algorithm>

#include "mods/mod_packages_files.h"
#include "mods/mod_packages_manager.h"
#include "mods/mod_packages_rules.h"
#include "mods/mod_plan_checks.h"
#include "mods/mod_plan_entries.h"
#include "mods/mod_plan_text.h"
#include "mods/mod_plugins.h"

namespace KestromV4 {

namespace {

// Lives at namespace scope because selection_or_empty returns a reference to it, which a local or
// temporary could not outlive.
const ModSelection kEmptySelection;

const ModSelection& selection_or_empty(const std::map<std::string, ModSelection>& selections,
                                       const std::string& id) {
  const auto found = selections.find(id);
  return found == selections.end() ? kEmptySelection : found->second;
}

// An empty hash or a game id of "*" accepts anything, but all three parts must match within the
// same target entry.
bool target_matches(const ModTarget& target, const std::string& game_id, const std::string& exe_sha256,
                    const std::string& disc_sha256) {
  return (target.game_id == "*" || target.game_id == game_id) &&
         (target.exe_sha256.empty() || target.exe_sha256 == exe_sha256) &&
         (target.disc_sha256.empty() || target.disc_sha256 == disc_sha256);
}

// Appends every problem it finds instead of stopping at the first, so one resolve reports them
// together. The plan itself is not touched.
void check_package(const ModPackage& package, const ModActivePackages& active,
                   const std::map<std::string, ModSelection>& selections, std::vector<std::string>& errors) {
  const std::string& p = package.id;
  const ModSelection& selection = selection_or_empty(selections, p);
  for (const ModRequirement& dependency : package.dependency) {
    // active holds just packages that are enabled and match the game, so an installed but disabled
    // dependency is reported as well.
    const auto other = active.find(dependency.id);
    if (other == active.end()) {
      errors.push_back(p + " requires enabled package " + dependency.id);
    } else if (!version_satisfies(other->second.get().version, dependency.version)) {
      errors.push_back(p + " requires " + dependency.id + " " + dependency.version);
    }
  }
  // Every active package is checked, so it is enough for one side of a pair to declare the
  // conflict; if both do, it is reported twice.
  for (const std::string& conflict : package.conflicts) {
    if (active.count(conflict) != 0) errors.push_back(p + " conflicts with " + conflict);
  }
  std::string failing_feature;
  std::string message;
  if (!package_constraints_satisfied(package, selection, failing_feature, message)) {
    errors.push_back(p + "/" + failing_feature + ": " + message);
  }
  if (selections.count(p) != 0) {
    for (const ModOption& option : package.option) {
      const ModFeature* feature = find_feature(package, option.feature);
      // Stored values of disabled features are left unchecked, so a stale value there does not
      // block the plan.
      if (feature == nullptr || !is_feature_enabled(package, selection, *feature)) continue;
      const std::map<std::string, std::string>* values = &selection.values;
      // Values of an implicit feature are stored on the selection itself, those of other features
      // under the feature's own entry.
      if (!feature->implicit) {
        const auto entry = selection.features.find(feature->id);
        if (entry == selection.features.end()) continue;
        values = &entry->second.values;
      }
      const auto value = values->find(option.id);
      if (value != values->end() && !valid_option_value(option, value->second)) {
        errors.push_back(p + "/" + feature->id + ": invalid value for " + option.id);
      }
    }
  }
  static const std::string kBuiltin = "builtin:";
  // A resolver without this prefix passes unchecked. For "builtin:abc" the name looked up is
  // "abc".
  if (package.resolver.compare(0, kBuiltin.size(), kBuiltin) == 0) {
    const std::string name = package.resolver.substr(kBuiltin.size());
    if (builtin_resolvers().count(name) == 0) errors.push_back(p + ": built-in resolver is unavailable: " + name);
  }
}

// Depth-first, dependencies (active ones, bytewise order) before dependents.
void visit(const std::string& id, const ModActivePackages& active, std::map<std::string, int>& states,
           ModResolution& plan) {
  // States are 0 for unseen, 1 for on the current path and 2 for done. With A needing B and B
  // needing A, the second arrival at A finds 1 and reports the cycle instead of recursing forever.
  int& state = states[id];
  if (state == 2) return;
  if (state == 1) {
    plan.errors.push_back("dependency cycle includes " + id);
    return;
  }
  state = 1;
  const ModPackage& package = active.at(id);
  std::vector<std::string> dependencies;
  for (const ModRequirement& dependency : package.dependency) {
    // Skipping inactive dependencies keeps active.at from throwing in the recursive call;
    // check_package has already reported them.
    if (active.count(dependency.id) != 0) dependencies.push_back(dependency.id);
  }
  std::sort(dependencies.begin(), dependencies.end());
  for (const std::string& dependency : dependencies) visit(dependency, active, states, plan);
  states[id] = 2;
  plan.packages.push_back(package);
}

}  // namespace

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256) const {
  ModResolution plan;
  ModActivePackages active;
  for (const auto& [id, versions] : packages) {
    (void)versions;
    const ModSelection& selection = selection_or_empty(selections, id);
    const ModPackage* package = find_selected(packages, id, selection);
    if (package == nullptr) {
      if (selections.count(id) != 0) plan.errors.push_back("selected package/version is not installed: " + id);
      continue;
    }
    // Tested before the targets, so a disabled package made for another game causes no error.
    if (!has_enabled_feature(*package, selection)) continue;
    // One matching target is enough; a package with an empty target list matches nothing and is
    // reported.
    const bool matches = std::any_of(package->target.begin(), package->target.end(), [&](const ModTarget& target) {
      return target_matches(target, game_id, exe_sha256, disc_sha256);
    });
    if (matches) {
      active.emplace(id, std::cref(*package));
    } else {
      plan.errors.push_back("package does not target this game/image: " + id);
    }
  }
  for (const auto& [id, package] : active) check_package(package, active, selections, plan.errors);
  // Shared by all the visits, so a package that several others depend on enters the plan once.
  std::map<std::string, int> states;
  for (const auto& [id, package] : active) visit(id, active, states, plan);
  // Entries are built only from a complete, cycle-free order, so any error so far ends the work
  // here, with the errors kept and the packages dropped.
  if (!plan.errors.empty()) {
    plan.packages.clear();
    return plan;
  }
  const ModBuiltinResolverContext context{active, selections};
  size_t patches = 0;
  for (const ModPackage& package : plan.packages) patches += package.patch.size();
  plan.writes.reserve(patches);  // one allocation for the usual plan of one write per patch
  // Follows the order made by visit, so a dependency's entries are appended before those of its
  // dependents.
  for (const ModPackage& package : plan.packages) {
    append_package_entries(package, selection_or_empty(selections, package.id), context, plan);
  }
  check_plan_collisions(plan);
  // Tested again because building entries and checking collisions can add errors. Only an
  // error-free plan gets a fingerprint and ok; a failed one is emptied, so no caller can apply
  // part of it.
  if (plan.errors.empty()) {
    plan.fingerprint = fingerprint_text(canonical_resolution(plan.packages, selections, plan.writes, plan.overlays,
                                                             plan.derived_discs, plan.plugins, plan.resources,
                                                             disc_sha256));
    plan.ok = true;
  } else {
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
  }
  return plan;
}

}  // namespace KestromV4
