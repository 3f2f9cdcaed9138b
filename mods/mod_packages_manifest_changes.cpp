// The manifest's conditions and its [[overlay]], [[plugin]] and
// [[derived_disc]] tables.
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "config/toml_access.h"
#include "mods/mod_packages_files.h"
#include "mods/mod_packages_manifest.h"
#include "mods/mod_packages_rules.h"

namespace KestromV4::mod_manifest {

using cfg::fail;

// Merges the two notations, the when_option/when_value pair and the `when` table, into one map and
// then checks the merged result. The owner's options must already be in `package`, so this can run
// only after read_options.
void read_conditions(const toml::value& entry, const ModPackage& package, const std::string& owner,
                     ModConditions& conditions, const std::string& entry_name) {
  const std::string when_option = optional_string(entry, "when_option", "");
  const std::string when_value = optional_string(entry, "when_value", "");
  // True when just one of the two is given; both or neither is fine.
  if (when_option.empty() != when_value.empty()) {
    fail(entry_name + " condition requires both when_option and when_value");
  }
  if (!when_option.empty()) conditions[when_option] = when_value;
  if (cfg::has(entry, "when")) {
    // The library's tables are unordered: take the entries by option id.
    std::map<std::string, const toml::value*> when;
    for (const auto& [id, value] : cfg::at(entry, "when").as_table()) when[id] = &value;
    for (const auto& [id, value] : when) {
      // toml::get throws unless the value is a string, so a condition on a boolean option is
      // written "true" in quotes.
      const std::string text = toml::get<std::string>(*value);
      const auto it = conditions.find(id);
      // Repeating a condition is allowed if both notations agree: the pair mode/"hard" with `when`
      // holding mode = "hard" gives one condition, while mode = "easy" there fails.
      if (it != conditions.end() && it->second != text) fail(entry_name + " has conflicting conditions for " + id);
      conditions[id] = text;
    }
  }
  for (const auto& [id, value] : conditions) {
    const ModOption* option = find_option(package, owner, id);
    if (!option) fail(entry_name + " references unknown option");
    if (!valid_option_value(*option, value)) fail(entry_name + " condition has invalid option value");
  }
}

namespace {

// Reads a condition on the state of a feature that may belong to another package. That package
// need not be installed, so just the form of the two ids is tested here, not whether they exist.
void read_when_feature(const toml::value& entry, const ModPackage& out, ModOverlay& o) {
  if (out.format_version < 4) fail("overlay when_feature requires format_version 4");
  const toml::value& t = cfg::at(entry, "when_feature");
  require_known_keys(t, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
  o.has_when_feature = true;
  o.when_feature_package = cfg::get_string(t, "package");
  o.when_feature_feature = cfg::get_string(t, "feature");
  o.when_feature_enabled = cfg::get_bool(t, "enabled");
  if (!valid_id(o.when_feature_package) || !valid_id(o.when_feature_feature)) {
    fail("overlay when_feature references an invalid id");
  }
}

// Reads one overlay and checks its payload file against the recorded hash before returning. The
// bytes are dropped at the end; the overlay keeps the path, the hash and the size.
ModOverlay read_overlay(const toml::value& entry, size_t index, const ModPackage& out) {
  ModOverlay o;
  o.feature = cfg::get_string(entry, "feature");
  if (!find_feature(out, o.feature)) fail("overlay references unknown feature");
  const std::string target = cfg::get_string(entry, "target");
  if (target == "disc_raw") {
    o.target = ModPatchTarget::kDiscRaw;
  } else if (target == "disc_user") {
    o.target = ModPatchTarget::kDiscUser;
  } else {
    fail("overlay target must be disc_raw or disc_user");
  }
  o.offset = cfg::get_int(entry, "offset");
  // Refused here so that the cast to uint64_t further down keeps the value.
  if (o.offset < 0) fail("overlay offset is negative");
  const std::string file = cfg::get_string(entry, "file");
  // Must come before the join: the path operator `/` drops the folder when its right side is
  // absolute, and ".." parts would lead out of it.
  if (!safe_archive_name(file)) fail("overlay file path is unsafe");
  o.file = out.folder / file;
  o.sha256 = cfg::get_string(entry, "sha256");
  o.expected_sha256 = optional_string(entry, "expected_sha256", "");
  if (!is_sha256_text(o.sha256) || (!o.expected_sha256.empty() && !is_sha256_text(o.expected_sha256))) {
    fail("overlay hashes must be lowercase SHA-256");
  }
  std::vector<uint8_t> payload;
  std::string why;
  // read_file's own message is passed on, including the one for a file above its size limit.
  if (!read_file(o.file, payload, &why)) fail(why);
  if (payload.empty()) fail("overlay payload is empty");
  if (fingerprint_text(payload.data(), payload.size()) != o.sha256) fail("overlay payload checksum failed");
  o.payload_size = payload.size();
  if (static_cast<uint64_t>(o.offset) > std::numeric_limits<uint64_t>::max() - o.payload_size) {
    fail("overlay range overflows");
  }
  // Without an `order` the position in the array counts: the third overlay gets 2.
  o.order = lenient_int(entry, "order", static_cast<int64_t>(index));
  read_conditions(entry, out, o.feature, o.conditions, "overlay");
  if (cfg::has(entry, "when_feature")) read_when_feature(entry, out, o);
  return o;
}

}  // namespace

void read_overlays(const toml::value& root, ModPackage& out, bool explicit_features) {
  if (!cfg::has(root, "overlay")) return;
  if (!explicit_features) fail("disc overlays require explicit [[feature]] ownership");
  const toml::array& entries = table_array(root, "overlay");
  for (size_t index = 0; index < entries.size(); ++index) out.overlay.push_back(read_overlay(entries[index], index, out));
  // An empty `overlay` array puts no demand on the targets.
  if (out.overlay.empty()) return;
  // An overlay replaces bytes of one known disc image.
  for (const ModTarget& target : out.target) {
    // read_targets_and_relations lets disc_sha256 be absent and stores "", which fails this test,
    // so the hash becomes mandatory once a package has an overlay.
    if (!is_sha256_text(target.disc_sha256)) {
      fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
    }
  }
}

// Reads the plugins in array order, taking a missing `order` from the position as overlays do.
// Both gates come before any entry is read, so even an empty `plugin` array needs declared
// features and format 5.
void read_plugins(const toml::value& root, ModPackage& out, bool explicit_features) {
  if (!cfg::has(root, "plugin")) return;
  if (!explicit_features) fail("plugins require explicit [[feature]] ownership");
  if (out.format_version < 5) fail("plugins require format_version 5");
  const toml::array& entries = table_array(root, "plugin");
  for (size_t index = 0; index < entries.size(); ++index) {
    const toml::value& entry = entries[index];
    ModPlugin p;
    p.feature = cfg::get_string(entry, "feature");
    if (!find_feature(out, p.feature)) fail("plugin references unknown feature");
    p.id = cfg::get_string(entry, "id");
    if (!valid_id(p.id)) fail("invalid plugin id");
    p.order = lenient_int(entry, "order", static_cast<int64_t>(index));
    read_conditions(entry, out, p.feature, p.conditions, "plugin");
    out.plugin.push_back(std::move(p));
  }
}

void read_derived_discs(const toml::value& root, ModPackage& out, bool explicit_features) {
  if (!cfg::has(root, "derived_disc")) return;
  // The reverse of overlays and plugins: these entries have no owner key, and their conditions are
  // looked up under the "legacy" feature, which read_features adds only when none are declared.
  if (explicit_features) fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
  for (const toml::value& entry : table_array(root, "derived_disc")) {
    ModDerivedDisc d;
    d.kind = lenient_string(entry, "kind", "vcdiff");
    const std::string patch = cfg::get_string(entry, "patch");
    d.patch_sha256 = cfg::get_string(entry, "patch_sha256");
    d.output_size = cfg::get_int(entry, "output_size");
    d.output_sha256 = cfg::get_string(entry, "output_sha256");
    if (d.kind != "vcdiff") fail("derived_disc kind must be vcdiff");
    if (!safe_archive_name(patch)) fail("derived_disc patch path is unsafe");
    if (!is_sha256_text(d.patch_sha256) || !is_sha256_text(d.output_sha256)) {
      fail("derived_disc hashes must be lowercase SHA-256");
    }
    if (d.output_size < 1) fail("derived_disc output_size must be positive");
    read_conditions(entry, out, "legacy", d.conditions, "derived_disc");
    if (!d.conditions.empty()) {
      // These two fields hold just the first condition; the whole set stays in d.conditions.
      d.when_option = d.conditions.begin()->first;
      d.when_value = d.conditions.begin()->second;
    }
    d.patch = out.folder / patch;
    std::error_code ec;
    // With the error_code form a failed lookup returns false instead of throwing, so it is
    // reported as missing too. The file's content is not read here; patch_sha256 has been checked
    // for its form alone.
    if (!std::filesystem::is_regular_file(d.patch, ec)) fail("derived_disc patch asset is missing: " + patch);
    out.derived_disc.push_back(std::move(d));
  }
}

}  // namespace KestromV4::mod_manifest
