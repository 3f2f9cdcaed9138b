// The provider's counts and getters: what the launcher lists of the store
// and of the preview plan. Packages follow the store's id order, each shown
// as the version its selection means; features follow their package's
// manifest. A getter clears its record only once it knows it will fill it.
#include <cstring>
#include <functional>
#include <iterator>
#include <system_error>

#include "launcher/lm_common.h"
#include "mods/launcher_mod_provider.h"
#include "mods/mod_packages_rules.h"
#include "mods/mod_runtime_state.h"

namespace KestromV4 {

namespace fs = std::filesystem;

namespace {

// The const reference lets the getters read the package manager but not change it; the changes go
// through the non-const one that state() returns.
const ModPackageManager& store() { return state().manager; }

// Taking the field as an array reference keeps its size N in the type, so a bare pointer does not
// compile here. The text passes through c_str(), so it ends at its first zero byte.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
  lm_set_text(field, text.c_str());
}

// sizeof *out follows the record type, so this suits only plain C records. Zeroing is what gives
// the fields a getter sets conditionally, such as has_diagnostic, their default.
template <typename Record>
void clear(Record* out) {
  std::memset(out, 0, sizeof *out);
}

// The package the selection of `id` means; null for a null id or when it
// means no installed version.
const ModPackage* selected(const char* id) { return id ? store().selected_package(id) : nullptr; }

// The index-th element that `matches`, in list order, or null.
template <typename T, typename Match>
const T* nth(const std::vector<T>& items, int index, Match matches) {
  if (index < 0) return nullptr;
  for (const T& item : items) {
    if (!matches(item)) continue;
    // The index drops by one per match, not per element. With index 1 and items match, miss,
    // match, the first match lowers it to 0, the miss is skipped and the third item is returned.
    // The pointer leads into the list itself, so it lasts only while the list is unchanged.
    if (index-- == 0) return &item;
  }
  return nullptr;
}

// Pairs with nth: given the same list and the same predicate, the indexes 0 to count - 1 are
// exactly those for which nth finds an element. A count and its getter must therefore keep their
// predicates alike.
template <typename T, typename Match>
int count_of(const std::vector<T>& items, Match matches) {
  int count = 0;
  for (const T& item : items) count += matches(item) ? 1 : 0;
  return count;
}

void put_links(CorvaneLauncherCModAuthorLink (&links)[8], int32_t& count, const ModPackage& package) {
  count = 0;
  for (const ModAuthorLink& link : package.author_link) {
    // The record holds 8 links, so a package with 10 gets its first 8 and a count of 8; writing on
    // would run past the array.
    if (count == 8) break;
    put(links[count].name, link.name);
    put(links[count].url, link.url);
    ++count;
  }
}

// A package-level value: the selection's, else the option's default.
std::string selected_value(const ModPackage& package, const ModOption& option) {
  const std::map<std::string, std::string>& values = store().selection_of(package.id).values;
  const auto found = values.find(option.id);
  // A stored value wins even when it is empty; the default stands in only when the selection has
  // no entry for the option.
  return found == values.end() ? option.default_value : found->second;
}

// Has the same signature as selected_value, so either can be handed to fill_option. The feature
// comes from the option itself, which also makes this right for the option named by disabled_by.
std::string feature_value(const ModPackage& package, const ModOption& option) {
  return store().feature_option_value(package.id, option.feature, option.id);
}

using ModValueOf = std::function<std::string(const ModPackage&, const ModOption&)>;

// Switched off by the boolean option of its feature that `disabled_by` names,
// while that option's value (read the way `value_of` reads values) is "true".
bool option_is_disabled(const ModPackage& package, const ModOption& option, const ModValueOf& value_of) {
  if (option.disabled_by.empty()) return false;
  const ModOption* by = find_option(package, option.feature, option.disabled_by);
  // A disabled_by that names no option of the same feature, or one that is not boolean, leaves the
  // option usable.
  return by && by->type == ModOptionType::kBoolean && value_of(package, *by) == "true";
}

// Shared by the package-level and the per-feature option getter, which differ only in value_of.
// Both must have checked out and the option first; the constant 1 lets them return this call
// directly.
int fill_option(CorvaneLauncherCModOption* out, const ModPackage& package, const ModOption& option,
                const ModValueOf& value_of) {
  clear(out);
  put(out->id, option.id);
  put(out->label, option.label);
  put(out->description, option.description);
  put(out->group, option.group);
  // The shown value and the disabled flag below both come from value_of, so a record never mixes
  // package-level and feature-level values.
  put(out->value, value_of(package, option));
  put(out->default_value, option.default_value);
  // Boolean is 0, choice is 1 and every other option type is 2.
  out->type = option.type == ModOptionType::kBoolean ? 0 : option.type == ModOptionType::kChoice ? 1 : 2;
  out->min = option.min;
  out->max = option.max;
  out->step = option.step;
  out->choice_count = static_cast<int32_t>(option.choice.size());
  out->disabled = option_is_disabled(package, option, value_of) ? 1 : 0;
  return 1;
}

int fill_choice(CorvaneLauncherCModChoice* out, const ModOption* option, int index) {
  // A null option is normal input here: callers pass the result of first_option straight in, so an
  // unknown option id ends as 0 with the record untouched.
  if (!option || index < 0 || static_cast<size_t>(index) >= option->choice.size()) return 0;
  clear(out);
  put(out->value, option->choice[static_cast<size_t>(index)].value);
  put(out->label, option->choice[static_cast<size_t>(index)].label);
  return 1;
}

// The first option with this id (of any feature, or of `feature_id` when
// given).
const ModOption* first_option(const ModPackage& package, const char* feature_id, const char* option_id) {
  // Asking nth for index 0 gives the first match. Without a feature id, options of different
  // features may share an id, and list order then decides.
  return nth(package.option, 0, [&](const ModOption& option) {
    return option.id == option_id && (!feature_id || option.feature == feature_id);
  });
}

// A diagnostic names two parties and is listed under both. Package and feature must match on the
// same side: for A/x against B/y, asking for A/x or B/y matches, but A/y does not.
bool diagnostic_matches(const ModResolution::Diagnostic& diagnostic, const std::string& package_id,
                        const std::string& feature_id) {
  return (diagnostic.package == package_id && diagnostic.feature == feature_id) ||
         (diagnostic.other_package == package_id && diagnostic.other_feature == feature_id);
}

// The selected package of `package_id` when both ids are given.
const ModPackage* selected_for_feature(const char* package_id, const char* feature_id) {
  // Only feature_id is tested here because selected() already turns a null package id into null.
  // Callers rely on this test before they compare feature_id with strings.
  return feature_id ? selected(package_id) : nullptr;
}

}  // namespace

// Going through char8_t makes the path read the bytes as UTF-8 on every platform; a plain char
// string would be taken in the native narrow encoding, which on Windows need not be UTF-8. Null
// gives an empty path, which provider_commit relies on since it passes its argument unchecked.
fs::path provider_utf8_path(const char* text) {
  if (!text) return {};
  return fs::path(std::u8string(text, text + std::strlen(text)));
}

std::string provider_path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Counts every package in the store, including one whose selection means no installed version;
// provider_package_get returns 0 for that index, so a caller must skip it rather than stop.
int provider_package_count(void*) { return static_cast<int>(store().packages.size()); }

int provider_package_get(void*, int index, CorvaneLauncherCModPackage* out) {
  const ModPackageMap& packages = store().packages;
  if (!out || index < 0 || static_cast<size_t>(index) >= packages.size()) return 0;
  // The range check above has to come first, as stepping an iterator past the end is undefined.
  const std::string& id = std::next(packages.begin(), index)->first;
  const ModPackage* package = store().selected_package(id);
  if (!package) return 0;
  clear(out);
  put(out->id, id);
  put(out->version, package->version);
  put(out->name, package->name);
  put(out->author, package->author);
  put_links(out->author_links, out->author_link_count, *package);
  put(out->description, package->description);
  put(out->license, package->license);
  put(out->source_name, package->source_name);
  put(out->source_url, package->source_url);
  const bool enabled = has_enabled_feature(*package, store().selection_of(id));
  out->enabled = enabled ? 1 : 0;
  // Covers the options of all features together, the same range provider_option_get indexes.
  out->option_count = static_cast<int32_t>(package->option.size());
  out->inactive = enabled ? 0 : 1;
  return 1;
}

int provider_option_get(void*, const char* package_id, int index, CorvaneLauncherCModOption* out) {
  const ModPackage* package = selected(package_id);
  const ModOption* option = package ? nth(package->option, index, [](const ModOption&) { return true; }) : nullptr;
  if (!out || !option) return 0;
  return fill_option(out, *package, *option, selected_value);
}

int provider_choice_get(void*, const char* package_id, const char* option_id, int index,
                        CorvaneLauncherCModChoice* out) {
  const ModPackage* package = option_id ? selected(package_id) : nullptr;
  if (!out || !package) return 0;
  return fill_choice(out, first_option(*package, nullptr, option_id), index);
}

int provider_version_count(void*, const char* package_id) {
  if (!package_id) return 0;
  const auto found = store().packages.find(package_id);
  return found == store().packages.end() ? 0 : static_cast<int>(found->second.size());
}

int provider_version_get(void*, const char* package_id, int index, CorvaneLauncherCModVersion* out) {
  const ModPackage* package = selected(package_id);
  if (!out || !package || index < 0) return 0;
  // at() throws for an unknown id, so the selected-package check must stay ahead of it.
  const ModPackageVersions& versions = store().packages.at(package_id);
  if (static_cast<size_t>(index) >= versions.size()) return 0;
  const std::string& version = std::next(versions.begin(), index)->first;
  const bool chosen = version == package->version;
  clear(out);
  put(out->version, version);
  out->selected = chosen ? 1 : 0;
  // Only the chosen version of a package with an enabled feature is active. With 1.0 and 2.0
  // installed and 2.0 chosen and enabled, 2.0 gets selected 1 and inactive 0, while 1.0 gets 0 and
  // 1.
  out->inactive = chosen && has_enabled_feature(*package, store().selection_of(package_id)) ? 0 : 1;
  return 1;
}

int provider_feature_count(void*) {
  int count = 0;
  for (const auto& [id, versions] : store().packages) {
    (void)versions;
    // Packages without a selected version add nothing, matching the skip in provider_feature_get,
    // so both agree on the index range.
    if (const ModPackage* package = store().selected_package(id)) count += static_cast<int>(package->feature.size());
  }
  return count;
}

int provider_feature_get(void*, int index, CorvaneLauncherCModFeature* out) {
  if (!out || index < 0) return 0;
  const ModPackage* package = nullptr;
  const ModFeature* feature = nullptr;
  for (const auto& [id, versions] : store().packages) {
    (void)versions;
    package = store().selected_package(id);
    if (!package) continue;
    if (static_cast<size_t>(index) < package->feature.size()) {
      feature = &package->feature[static_cast<size_t>(index)];
      break;
    }
    // The index runs over the features of all packages in a row; what this package holds is taken
    // off before the next. With 2, 0 and 3 features, index 3 becomes 1 after the first package,
    // stays 1 after the second and picks the third one's second feature.
    index -= static_cast<int>(package->feature.size());
  }
  // Testing the package instead would not do: when the index is past the end, it may still point
  // at the last one visited.
  if (!feature) return 0;
  clear(out);
  put(out->id, feature->id);
  put(out->package_id, package->id);
  put(out->package_version, package->version);
  put(out->package_name, package->name);
  put(out->name, feature->name);
  // The name falls back to the package's author, while the links below are the package's in either
  // case.
  put(out->author, feature->author.empty() ? package->author : feature->author);
  put_links(out->author_links, out->author_link_count, *package);
  put(out->description, feature->description);
  put(out->source_name, package->source_name);
  put(out->source_url, package->source_url);
  put(out->group, feature->group);
  // Only the first matching diagnostic of the preview is copied; the full list is read through
  // provider_diagnostic_count and provider_diagnostic_get.
  for (const ModResolution::Diagnostic& diagnostic : state().preview.diagnostics) {
    if (!diagnostic_matches(diagnostic, package->id, feature->id)) continue;
    put(out->diagnostic, diagnostic.message);
    out->has_diagnostic = 1;
    break;
  }
  out->enabled = is_feature_enabled(*package, store().selection_of(package->id), *feature) ? 1 : 0;
  out->option_count =
      count_of(package->option, [&](const ModOption& option) { return option.feature == feature->id; });
  out->hidden = feature->hidden ? 1 : 0;
  return 1;
}

int provider_feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                                CorvaneLauncherCModOption* out) {
  const ModPackage* package = selected_for_feature(package_id, feature_id);
  const ModOption* option =
      package ? nth(package->option, index, [&](const ModOption& o) { return o.feature == feature_id; }) : nullptr;
  if (!out || !option) return 0;
  return fill_option(out, *package, *option, feature_value);
}

int provider_feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id,
                                int index, CorvaneLauncherCModChoice* out) {
  const ModPackage* package = option_id ? selected_for_feature(package_id, feature_id) : nullptr;
  if (!out || !package) return 0;
  // Passing feature_id keeps an option with the same id in another feature from being picked.
  return fill_choice(out, first_option(*package, feature_id, option_id), index);
}

int provider_diagnostic_count(void*, const char* package_id, const char* feature_id) {
  // Also keeps null ids away from diagnostic_matches, whose std::string parameters cannot be built
  // from null.
  if (!selected_for_feature(package_id, feature_id)) return 0;
  return count_of(state().preview.diagnostics, [&](const ModResolution::Diagnostic& diagnostic) {
    return diagnostic_matches(diagnostic, package_id, feature_id);
  });
}

int provider_diagnostic_get(void*, const char* package_id, const char* feature_id, int index,
                            CorvaneLauncherCModDiagnostic* out) {
  if (!out || !selected_for_feature(package_id, feature_id)) return 0;
  const ModResolution::Diagnostic* diagnostic =
      nth(state().preview.diagnostics, index, [&](const ModResolution::Diagnostic& d) {
        return diagnostic_matches(d, package_id, feature_id);
      });
  if (!diagnostic) return 0;
  // The other party is whichever side of the finding is not the asked one.
  const bool asked_is_entry = diagnostic->package == package_id && diagnostic->feature == feature_id;
  clear(out);
  // Every diagnostic is reported with the same severity.
  out->severity = 2;
  put(out->resource, diagnostic->resource);
  put(out->message, diagnostic->message);
  // For a finding entered as A/x against B/y, asking about B/y reports A/x as the other party, and
  // asking about A/x reports B/y.
  put(out->other_package, asked_is_entry ? diagnostic->other_package : diagnostic->package);
  put(out->other_feature, asked_is_entry ? diagnostic->other_feature : diagnostic->feature);
  return 1;
}

int provider_feature_resource_count(void*, const char* package_id, const char* feature_id) {
  const ModPackage* package = selected_for_feature(package_id, feature_id);
  if (!package) return 0;
  return count_of(package->resource, [&](const ModResource& resource) { return resource.feature == feature_id; });
}

int provider_feature_resource_get(void*, const char* package_id, const char* feature_id, int index,
                                  CorvaneLauncherCModResource* out) {
  const ModPackage* package = selected_for_feature(package_id, feature_id);
  const ModResource* resource =
      package ? nth(package->resource, index, [&](const ModResource& r) { return r.feature == feature_id; })
              : nullptr;
  if (!out || !resource) return 0;
  const fs::path path = store().feature_resource_path(package->id, feature_id, resource->id);
  bool valid = false;
  // The disk is checked anew on each call. The error_code overload turns a failed check into an
  // invalid resource instead of an exception, and status follows links, so a link to a fitting
  // target counts.
  if (!path.empty()) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    const bool want_directory = resource->format == "directory" || resource->format == "folder";
    valid = !ec && (want_directory ? fs::is_directory(status) : fs::is_regular_file(status));
  }
  clear(out);
  put(out->id, resource->id);
  put(out->label, resource->label);
  put(out->description, resource->description);
  put(out->path, provider_path_text(path));
  // The last text also covers a path of the wrong kind, such as a file where the format is
  // "folder", and a path whose check failed.
  put(out->state, path.empty() ? "Not selected" : valid ? "Selected" : "Selected path is missing");
  put(out->file_patterns, resource->file_patterns);
  put(out->file_description, resource->file_description);
  out->required = resource->required ? 1 : 0;
  out->valid = valid ? 1 : 0;
  put(out->format, resource->format);
  return 1;
}

}  // namespace KestromV4
