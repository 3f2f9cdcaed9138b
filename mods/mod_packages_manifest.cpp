// The manifest reader: the package keys, targets, dependencies, conflicts,
// features, options, resources and constraints, then the sections that change
// the game (mod_packages_manifest_patches.cpp, mod_packages_manifest_changes.cpp).
#include "mods/mod_packages_manifest.h"

#include <map>
#include <stdexcept>
#include <string_view>

#include "config/toml_access.h"
#include "mods/mod_packages_manager.h"
#include "mods/mod_packages_rules.h"

namespace KestromV4 {

namespace mod_manifest {

// The type of the fallback, std::string, is the type find_or looks for.
std::string lenient_string(const toml::value& table, const char* key, const char* fallback) {
  const std::string value = toml::find_or(table, key, std::string(fallback));
  return value;
}

int64_t lenient_int(const toml::value& table, const char* key, int64_t fallback) {
  const int64_t value = toml::find_or(table, key, fallback);
  return value;
}

bool lenient_bool(const toml::value& table, const char* key, bool fallback) {
  const bool value = toml::find_or(table, key, fallback);
  return value;
}

// Presence is tested first, so a value of the wrong type still reaches get_string and fails there
// instead of turning into the fallback.
std::string optional_string(const toml::value& table, const char* key, const char* fallback) {
  return cfg::has(table, key) ? cfg::get_string(table, key) : std::string(fallback);
}

const toml::array& table_array(const toml::value& root, const char* key) { return cfg::at(root, key).as_array(); }

void require_known_keys(const toml::value& table, std::initializer_list<const char*> allowed,
                        const char* prefix) {
  // The library's tables are unordered: name the first unknown key in key
  // order so the message does not depend on hashing.
  const std::string* first = nullptr;
  for (const auto& [key, value] : table.as_table()) {
    bool known = false;
    for (const char* name : allowed) known = known || key == name;
    // Keeps the smallest unknown key seen so far: with "zeta" and "beta" both unknown, "beta" is
    // named whichever comes first.
    if (!known && (!first || key < *first)) first = &key;
  }
  if (first) cfg::fail(prefix + *first);
}

bool is_sha256_text(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    // Upper-case digits are refused because read_overlay compares this text directly with
    // fingerprint_text, which writes lower-case ones.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// "legacy" is the id read_features gives the single feature it makes for a package without
// [[feature]] tables, so the owner returned here can be found by find_feature. In a package that
// declares features, an entry without `feature` fails in get_string.
std::string entry_owner(const toml::value& entry, bool explicit_features) {
  return explicit_features ? cfg::get_string(entry, "feature") : std::string("legacy");
}

}  // namespace mod_manifest

namespace {

using namespace mod_manifest;
using cfg::fail;

bool web_address(const std::string& url) { return url.starts_with("https://") || url.starts_with("http://"); }

// Fills the package-level fields, reading the keys before the block of tests at the end. A missing
// `name` is therefore reported ahead of an unsupported format_version. The other readers rely on
// format_version and folder being set here.
void read_package_keys(const toml::value& root, const std::filesystem::path& manifest_path, ModPackage& out) {
  const int64_t format_version = cfg::get_int(root, "format_version");
  // This narrows the value before its range is known, so the test further down uses the 64-bit
  // original: 4294967297 would be stored as 1 but is still refused.
  out.format_version = static_cast<uint32_t>(format_version);
  out.id = cfg::get_string(root, "id");
  out.version = cfg::get_string(root, "version");
  out.name = cfg::get_string(root, "name");
  out.author = optional_string(root, "author", "");
  if (cfg::has(root, "author_link")) {
    for (const toml::value& entry : table_array(root, "author_link")) {
      ModAuthorLink link{cfg::get_string(entry, "name"), cfg::get_string(entry, "url")};
      bool repeated = false;
      // Compares with the links already stored, so the second of two equal names is the one that
      // fails.
      for (const ModAuthorLink& earlier : out.author_link) repeated = repeated || earlier.name == link.name;
      if (link.name.empty() || repeated) fail("empty or duplicate author link name");
      if (!web_address(link.url)) fail("author link URL must use http or https");
      out.author_link.push_back(std::move(link));
    }
  }
  out.description = optional_string(root, "description", "");
  out.license = optional_string(root, "license", "");
  out.source_name = optional_string(root, "source_name", "");
  out.source_url = optional_string(root, "source_url", "");
  if (!out.source_url.empty()) {
    if (!web_address(out.source_url)) fail("source URL must use http or https");
    // A source address without a name gets a generic label, so a package with a source_url has a
    // non-empty source_name too.
    if (out.source_name.empty()) out.source_name = "Project page";
  }
  out.resolver = optional_string(root, "resolver", "declarative");
  out.save_compatibility = optional_string(root, "save_compatibility", "shared");
  // Overlay and derived disc files are named relative to this folder.
  out.folder = manifest_path.parent_path();

  // The accepted number also gates later sections: constraints need 3, requires_feature and
  // when_feature need 4, resources and plugins need 5.
  if (format_version < 1 || format_version > 5) fail("unsupported format_version");
  if (!valid_id(out.id)) fail("invalid package id");
  if (!parse_semver(out.version).valid) fail("invalid semantic version");
  if (out.name.empty()) fail("package name is empty");
  if (out.resolver != "declarative" && !out.resolver.starts_with("builtin:")) {
    fail("resolver must be declarative or builtin:<id>");
  }
  if (out.save_compatibility != "shared" && out.save_compatibility != "isolated") {
    fail("save_compatibility must be shared or isolated");
  }
}

void read_targets_and_relations(const toml::value& root, ModPackage& out) {
  if (cfg::has(root, "target")) {
    for (const toml::value& entry : table_array(root, "target")) {
      ModTarget target{cfg::get_string(entry, "game_id"), optional_string(entry, "exe_sha256", ""),
                       optional_string(entry, "disc_sha256", "")};
      if (target.game_id.empty()) fail("target game_id is empty");
      out.target.push_back(std::move(target));
    }
  }
  // Catches both a missing `target` key and an empty array, so a package that was read has at
  // least one target.
  if (out.target.empty()) fail("package has no [[target]] entries");
  if (cfg::has(root, "dependency")) {
    for (const toml::value& entry : table_array(root, "dependency")) {
      // A dependency without a version gets "*".
      ModRequirement requirement{cfg::get_string(entry, "id"), optional_string(entry, "version", "*")};
      if (!valid_id(requirement.id)) fail("invalid dependency id");
      out.dependency.push_back(std::move(requirement));
    }
  }
  if (cfg::has(root, "conflicts")) {
    out.conflicts = cfg::get_strings(root, "conflicts");
    for (const std::string& id : out.conflicts) {
      if (!valid_id(id)) fail("invalid conflict id");
    }
  }
}

// Builds the feature list that options, resources, constraints and the game-changing entries look
// their owners up in, so it has to run before them. It runs after read_package_keys because the
// feature made for a legacy package copies the package's name, author and description.
void read_features(const toml::value& root, bool explicit_features, ModPackage& out) {
  if (!explicit_features) {
    out.feature.push_back({"legacy", out.name, out.author, out.description, "General", false, false, true});
    return;
  }
  for (const toml::value& entry : table_array(root, "feature")) {
    ModFeature f;
    f.id = cfg::get_string(entry, "id");
    f.name = cfg::get_string(entry, "name");
    f.author = optional_string(entry, "author", "");
    f.description = optional_string(entry, "description", "");
    f.group = optional_string(entry, "group", "General");
    f.default_enabled = lenient_bool(entry, "default_enabled", false);
    f.hidden = lenient_bool(entry, "hidden", false);
    // find_feature sees just the entries stored so far, since f is added last; with two equal ids
    // the second one fails the manifest.
    if (!valid_id(f.id) || find_feature(out, f.id)) fail("invalid or duplicate feature id");
    if (f.name.empty()) fail("feature name is empty");
    out.feature.push_back(std::move(f));
  }
  // Reached by a `feature` key holding an empty array: the key alone makes the package
  // feature-style, so no legacy feature was added for it.
  if (out.feature.empty()) fail("package has no [[feature]] entries");
}

// Sets the type and then the rules that belong to it, and stores the default as text whatever the
// type. Choices and bounds must be in `o` before valid_option_value is called, because it judges
// the default by what `o` holds.
void read_option_value_rules(const toml::value& entry, const std::string& type, ModOption& o) {
  if (type == "boolean") {
    o.type = ModOptionType::kBoolean;
    o.default_value = lenient_string(entry, "default", "false");
    if (o.default_value != "true" && o.default_value != "false") fail("boolean default must be true or false");
  } else if (type == "choice") {
    o.type = ModOptionType::kChoice;
    o.default_value = cfg::get_string(entry, "default");
    for (const toml::value& c : table_array(entry, "choice")) {
      o.choice.push_back({cfg::get_string(c, "value"), cfg::get_string(c, "label")});
    }
    // Tested after the loop, when the choices are complete; a default that matches none of the
    // declared values fails.
    if (!valid_option_value(o, o.default_value)) fail("choice default is not declared");
  } else if (type == "integer") {
    o.type = ModOptionType::kInteger;
    o.min = cfg::get_int(entry, "min");
    o.max = cfg::get_int(entry, "max");
    o.step = lenient_int(entry, "step", 1);
    const int64_t value = cfg::get_int(entry, "default");
    // Turned back into text so that defaults of all types share one field and one check. With min
    // 0, max 10 and step 5, a default of "5" passes and "7" is off the grid.
    o.default_value = std::to_string(value);
    // The grid test below also refuses a step below 1 and a default outside
    // [min, max]; max < min leaves no value at all.
    if (o.max < o.min || !valid_option_value(o, o.default_value)) fail("invalid integer bounds/default");
  } else {
    fail("unknown option type");
  }
}

// Works in two passes. The first reads and stores each option, the second checks the disabled_by
// links, because an option may name one that is declared after it.
void read_options(const toml::value& root, bool explicit_features, ModPackage& out) {
  if (cfg::has(root, "option")) {
    for (const toml::value& entry : table_array(root, "option")) {
      ModOption o;
      o.feature = entry_owner(entry, explicit_features);
      o.id = cfg::get_string(entry, "id");
      o.label = cfg::get_string(entry, "label");
      o.description = optional_string(entry, "description", "");
      o.group = optional_string(entry, "group", "General");
      o.disabled_by = optional_string(entry, "disabled_by", "");
      const std::string type = cfg::get_string(entry, "type");
      if (!find_feature(out, o.feature)) fail("option references unknown feature");
      // Ids are unique within a feature, not within the package: two features may each have an
      // option "speed", but one feature may not have it twice.
      if (!valid_id(o.id) || find_option(out, o.feature, o.id)) fail("invalid or duplicate option id");
      read_option_value_rules(entry, type, o);
      out.option.push_back(std::move(o));
    }
  }
  for (const ModOption& o : out.option) {
    if (o.disabled_by.empty()) continue;
    if (o.disabled_by == o.id) fail("option disabled_by references itself");
    // Searched under the option's own feature, so a boolean option of the same id in another
    // feature does not count.
    const ModOption* by = find_option(out, o.feature, o.disabled_by);
    if (!by || by->type != ModOptionType::kBoolean) {
      fail("option disabled_by must name a boolean option in the same feature");
    }
  }
}

void read_resources(const toml::value& root, bool explicit_features, ModPackage& out) {
  // Returns before the version test, so a manifest of an older format passes as long as it has no
  // resources.
  if (!cfg::has(root, "resource")) return;
  if (out.format_version < 5) fail("resources require format_version 5");
  for (const toml::value& entry : table_array(root, "resource")) {
    ModResource r;
    r.feature = entry_owner(entry, explicit_features);
    r.id = cfg::get_string(entry, "id");
    r.label = cfg::get_string(entry, "label");
    // The optional keys from here on are lenient: a value of the wrong type gives the fallback,
    // where optional_string would fail the manifest.
    r.description = lenient_string(entry, "description", "");
    r.file_patterns = lenient_string(entry, "file_patterns", "");
    r.file_description = lenient_string(entry, "file_description", "");
    r.format = lenient_string(entry, "format", "file");
    r.required = lenient_bool(entry, "required", false);
    if (!find_feature(out, r.feature)) fail("resource references unknown feature");
    bool repeated = false;
    for (const ModResource& earlier : out.resource) {
      // Feature and id together identify a resource, so different features may reuse an id.
      repeated = repeated || (earlier.feature == r.feature && earlier.id == r.id);
    }
    if (!valid_id(r.id) || repeated) fail("invalid or duplicate resource id");
    if (r.label.empty()) fail("resource label is empty");
    // "folder" is accepted beside "directory" and stored as written, so code that uses the format
    // has to handle both words.
    if (r.format != "file" && r.format != "directory" && r.format != "folder") {
      fail("resource format must be file or directory");
    }
    out.resource.push_back(std::move(r));
  }
}

// Fills the order rule of a constraint whose feature is already set, then tries it on the
// defaults. Each listed option must be an integer option of that feature and appear once.
void read_ordered_integer(const toml::value& entry, const ModPackage& out, ModConstraint& c) {
  const std::string direction = cfg::get_string(entry, "direction");
  c.options = cfg::get_strings(entry, "options");
  if (direction == "nondecreasing") {
    c.direction = ModOrderDirection::kNondecreasing;
  } else if (direction == "nonincreasing") {
    c.direction = ModOrderDirection::kNonincreasing;
  } else {
    fail("ordered_integer direction must be nondecreasing or nonincreasing");
  }
  if (c.options.size() < 2) fail("ordered_integer requires at least two options");
  for (size_t i = 0; i < c.options.size(); ++i) {
    const ModOption* o = find_option(out, c.feature, c.options[i]);
    if (!o || o->type != ModOptionType::kInteger) fail("ordered_integer must reference same-feature integer options");
    for (size_t j = 0; j < i; ++j) {
      if (c.options[j] == c.options[i]) fail("ordered_integer contains a duplicate option");
    }
  }
  // The lookup dereferences find_option's result untested. It relies on the loop above having
  // found every id in c.options, so it must stay after that loop.
  const ModOptionValueLookup defaults = [&out, &c](const std::string& id) {
    return find_option(out, c.feature, id)->default_value;
  };
  std::string why;
  // A package may not start out breaking its own rule: with "nondecreasing", defaults of 10 and 20
  // pass, while 20 and 10 fail the manifest with the reason in `why`.
  if (!constraint_satisfied(out, c, defaults, &why)) fail("constraint defaults are invalid: " + why);
}

// Reads a constraint that ties c.feature to another feature and, if the entry says so, to one
// value of an option there. Naming the feature alone is complete; an option without a value, or a
// value without an option, is refused.
void read_requires_feature(const toml::value& entry, const ModPackage& out, ModConstraint& c) {
  if (out.format_version < 4) fail("requires_feature constraints require format_version 4");
  c.requires_feature = cfg::get_string(entry, "requires_feature");
  if (!find_feature(out, c.requires_feature)) fail("requires_feature references unknown feature");
  c.requires_option = lenient_string(entry, "requires_option", "");
  c.requires_value = lenient_string(entry, "requires_value", "");
  if (c.requires_option.empty() != c.requires_value.empty()) {
    fail("requires_feature option constraint requires both requires_option and requires_value");
  }
  if (c.requires_option.empty()) return;
  // The option is looked up in the required feature, not in the one that owns the constraint.
  const ModOption* o = find_option(out, c.requires_feature, c.requires_option);
  if (!o) fail("requires_feature references unknown option");
  if (!valid_option_value(*o, c.requires_value)) fail("requires_feature references invalid option value");
}

// Each constraint is checked against the features and options already in `out`, so both must have
// been read in full. As with resources, an absent key returns before the version test.
void read_constraints(const toml::value& root, ModPackage& out) {
  if (!cfg::has(root, "constraint")) return;
  if (out.format_version < 3) fail("constraints require format_version 3");
  for (const toml::value& entry : table_array(root, "constraint")) {
    ModConstraint c;
    c.feature = cfg::get_string(entry, "feature");
    const std::string kind = cfg::get_string(entry, "kind");
    if (!find_feature(out, c.feature)) fail("constraint references unknown feature");
    if (kind == "ordered_integer") {
      // The kind is set before the call because read_ordered_integer hands the constraint to
      // constraint_satisfied.
      c.kind = ModConstraintKind::kOrderedInteger;
      read_ordered_integer(entry, out, c);
    } else if (kind == "requires_feature") {
      c.kind = ModConstraintKind::kRequiresFeature;
      read_requires_feature(entry, out, c);
    } else {
      fail("unknown constraint kind");
    }
    out.constraint.push_back(std::move(c));
  }
}

}  // namespace

// Runs the section readers over one parsed document, each adding to `out` and throwing at its
// first broken rule. The order matters: package keys give format_version and folder, features give
// the owners, and options come before the constraints and conditions that refer to them.
bool ModPackageManager::read_manifest(const std::filesystem::path& manifest_path, ModPackage& out,
                                      std::string* error) {
  std::string message;
  try {
    // A manifest is a page of settings; a huge one is refused before it is
    // read, so a hostile package cannot hold up every scan.
    std::error_code size_ec;
    // The error_code form does not throw. When the size cannot be read, the test is skipped and
    // parse_toml_file is left to meet the problem. Exactly 1048576 bytes still pass; one more is
    // refused.
    const uintmax_t bytes = std::filesystem::file_size(manifest_path, size_ec);
    if (!size_ec && bytes > kManifestMaxBytes) cfg::fail("manifest is larger than 1 MiB");
    const toml::value root = cfg::parse_toml_file(manifest_path);
    // Cleared after the parse, so a file that is not TOML leaves the caller's package alone. It
    // must come before the readers, which append: entries left from an earlier read would show up
    // as duplicates.
    out = ModPackage();
    read_package_keys(root, manifest_path, out);
    read_targets_and_relations(root, out);
    // One flag for all readers, taken from the key being present, so they agree on whether entries
    // name a feature or belong to "legacy".
    const bool explicit_features = cfg::has(root, "feature");
    read_features(root, explicit_features, out);
    read_options(root, explicit_features, out);
    read_resources(root, explicit_features, out);
    read_constraints(root, out);
    read_patches(root, out, explicit_features);
    read_overlays(root, out, explicit_features);
    read_plugins(root, out, explicit_features);
    read_derived_discs(root, out, explicit_features);
    return true;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unexpected failure";
  }
  // Both handlers continue here, so library errors and broken rules get the manifest path in front
  // in the same way.
  if (error) *error = cfg::error_naming(manifest_path, message);
  return false;
}

}  // namespace KestromV4
