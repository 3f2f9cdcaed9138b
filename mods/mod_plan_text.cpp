/*
 * Serialises a resolved plan to text: the source disc, then each package with its features and
 * options, then writes, overlays, derived discs, plugins and resources. Lists are written in the
 * order given and never sorted here, so the same entries in another order make a different text.
 * Stored choices are laid over manifest defaults first, so picking an option's default explicitly
 * reads the same as leaving it unset.
 */
#include "mods/mod_plan_text.h"

#include <charconv>
#include <cstdint>

#include "mods/mod_packages_files.h"

namespace KestromV4 {

std::string hex_number(uint64_t value) {
  // Sixteen digits hold any 64-bit value in base 16, so the conversion cannot fail. No terminator
  // is written, hence the length taken from end.ptr: 255 gives "ff".
  char digits[16];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value, 16);
  return std::string(digits, end.ptr);
}

const char* patch_target_name(ModPatchTarget target) {
  switch (target) {
    case ModPatchTarget::kMainExe:
      return "main_exe";
    case ModPatchTarget::kDiscRaw:
      return "disc_raw";
    default:
      return "disc_user";
  }
}

namespace {

// The feature's state and option values as the plan sees them: the stored
// selection where it says something, the manifest defaults otherwise.
void append_feature(std::string& text, const ModPackage& package, const ModFeature& feature,
                    const ModSelection* selection) {
  bool enabled = feature.default_enabled;
  const std::map<std::string, std::string>* values = nullptr;
  if (selection != nullptr) {
    // An implicit feature has no entry of its own: its switch and values sit directly on the
    // package's selection.
    if (feature.implicit) {
      enabled = selection->enabled;
      values = &selection->values;
    } else if (const auto entry = selection->features.find(feature.id); entry != selection->features.end()) {
      // enabled_set tells "stored as off" from "not stated"; an entry holding only option values
      // keeps the manifest's default state.
      if (entry->second.enabled_set) enabled = entry->second.enabled;
      values = &entry->second.values;
    }
  }
  text += "feature:" + feature.id + "=" + (enabled ? "enabled" : "disabled") + "\n";
  for (const ModOption& option : package.option) {
    if (option.feature != feature.id) continue;
    const std::string* value = &option.default_value;
    if (values != nullptr) {
      // Only declared options are visited, so a stored value for an unknown option id never
      // reaches the text.
      if (const auto stored = values->find(option.id); stored != values->end()) value = &stored->second;
    }
    text += "feature:" + feature.id + ":" + option.id + "=" + *value + "\n";
  }
}

void append_write(std::string& text, const ModResolution::Write& write) {
  const std::string at = std::string(patch_target_name(write.target)) + "@" + hex_number(write.address);
  if (write.fields.empty()) {
    text += at + ":" + hex_bytes(write.expected) + ">" + hex_bytes(write.replace);
  } else {
    text += "sparse_" + at + ":guard=" + hex_bytes(write.expected) + ":owned=";
    for (const ModResolution::Write::Field& field : write.fields) {
      // Offsets are relative to the write's address. The comma after the last field is part of the
      // text too.
      text += hex_number(field.offset) + "=" + hex_bytes(field.bytes) + ",";
    }
  }
  text += ":" + write.package + ":" + write.feature + "\n";
}

}  // namespace

std::string canonical_resolution(const std::vector<std::reference_wrapper<const ModPackage>>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 const std::string& source_disc) {
  // The text is hashed to name the plan, so changing a label, separator or line order below
  // renames existing plans.
  std::string text = "source_disc=" + source_disc + "\n";
  for (const ModPackage& package : packages) {
    text += package.id + "@" + package.version + "\n";
    const auto stored = selections.find(package.id);
    // Null is not the same as an empty selection: a stored one always decides whether an implicit
    // feature is enabled, while null leaves the manifest default.
    const ModSelection* selection = stored == selections.end() ? nullptr : &stored->second;
    for (const ModFeature& feature : package.feature) append_feature(text, package, feature, selection);
  }
  for (const ModResolution::Write& write : writes) append_write(text, write);
  for (const ModResolution::Overlay& overlay : overlays) {
    text += std::string(overlay.target == ModPatchTarget::kDiscRaw ? "disc_raw_overlay" : "disc_user_overlay") +
            "@" + hex_number(overlay.offset) + ":" + overlay.sha256 + ":" + overlay.expected_sha256 + ":" +
            overlay.package + ":" + overlay.feature + "\n";
  }
  for (const ModResolution::DerivedDisc& disc : derived_discs) {
    // The size is decimal, unlike the hexadecimal addresses and offsets above.
    text += "derived_disc:" + disc.kind + ":" + disc.patch_sha256 + ":" + std::to_string(disc.output_size) + ":" +
            disc.output_sha256 + ":" + disc.package + "\n";
  }
  for (const ModResolution::Plugin& plugin : plugins) {
    text += "plugin:" + plugin.id + ":" + plugin.package + ":" + plugin.feature + "\n";
  }
  for (const ModResolution::Resource& resource : resources) {
    // UTF-8 keeps the text independent of the platform's native path encoding. It is copied by
    // iterators because std::u8string does not convert to std::string.
    const std::u8string path = resource.path.u8string();
    text += "resource:" + resource.package + ":" + resource.feature + ":" + resource.id + "=" +
            std::string(path.begin(), path.end()) + "\n";
  }
  return text;
}

}  // namespace KestromV4
