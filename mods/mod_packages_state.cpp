// The state file: the user's selections between runs.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "config/file_replace.h"
#include "config/text_file.h"
#include "config/toml_access.h"
#include "config/toml_text.h"
#include "mods/mod_packages_manager.h"
#include "mods/mod_packages_manifest.h"
#include "mods/mod_packages_rules.h"

namespace KestromV4 {

namespace {

namespace fs = std::filesystem;
using TextMap = std::map<std::string, std::string>;

// The entries of a TOML table in key order, so that the first bad entry
// named does not depend on hashing.
std::map<std::string, const toml::value*> sorted_entries(const toml::value& table) {
  std::map<std::string, const toml::value*> out;
  for (const auto& [key, value] : table.as_table()) out.emplace(key, &value);
  return out;
}

// An optional `values` table: booleans, integers and strings become text.
TextMap read_values(const toml::value& table, const char* scalar_message) {
  TextMap values;
  if (!cfg::has(table, "values")) return values;
  for (const auto& [key, value] : sorted_entries(cfg::at(table, "values"))) {
    if (value->is_boolean()) {
      values[key] = value->as_boolean() ? "true" : "false";
    } else if (value->is_integer()) {
      values[key] = std::to_string(value->as_integer());
    } else if (value->is_string()) {
      values[key] = toml::get<std::string>(*value);
    } else {
      cfg::fail(scalar_message);
    }
  }
  return values;
}

TextMap read_resources(const toml::value& table) {
  TextMap resources;
  if (!cfg::has(table, "resources")) return resources;
  for (const auto& [key, value] : sorted_entries(cfg::at(table, "resources"))) {
    if (!valid_id(key)) cfg::fail("invalid state feature resource id");
    if (!value->is_string()) cfg::fail("state feature resource paths must be strings");
    resources[key] = toml::get<std::string>(*value);
  }
  return resources;
}

void read_state(const toml::value& doc, std::map<std::string, ModSelection>& selections) {
  const int64_t format_version = cfg::get_int(doc, "format_version");
  if (format_version != 1 && format_version != 2) cfg::fail("unsupported state format_version");
  if (cfg::has(doc, "package")) {
    for (const toml::value& entry : mod_manifest::table_array(doc, "package")) {
      const std::string id = cfg::get_string(entry, "id");
      if (!valid_id(id)) cfg::fail("invalid state package id");
      ModSelection selection;
      selection.enabled = mod_manifest::lenient_bool(entry, "enabled", false);
      selection.version = mod_manifest::lenient_string(entry, "version", "");
      selection.values = read_values(entry, "state option values must be scalar");
      selections[id] = std::move(selection);
    }
  }
  if (format_version != 2 || !cfg::has(doc, "feature")) return;
  for (const toml::value& entry : mod_manifest::table_array(doc, "feature")) {
    const std::string package_id = cfg::get_string(entry, "package_id");
    const std::string id = cfg::get_string(entry, "id");
    if (!valid_id(package_id) || !valid_id(id)) cfg::fail("invalid state feature identity");
    ModFeatureSelection feature;
    feature.enabled = cfg::get_bool(entry, "enabled");
    feature.enabled_set = true;
    feature.values = read_values(entry, "state feature option values must be scalar");
    feature.resources = read_resources(entry);
    selections[package_id].features[id] = std::move(feature);
  }
}

// Keys of ASCII letters, digits, '-' and '_' stay bare; any other key (ids
// may hold '.') is quoted so that it reads back as one key.
std::string key_text(const std::string& key) {
  bool bare = !key.empty();
  for (const char c : key) {
    bare = bare && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_');
  }
  return bare ? key : toml_quote(key);
}

// Every entry's value is written as a string, whatever its option type.
void write_entries(std::string& out, const char* header, const TextMap& entries) {
  if (entries.empty()) return;
  out += header;
  out += '\n';
  for (const auto& [key, value] : entries) out += key_text(key) + " = " + toml_quote(value) + "\n";
}

const char* bool_text(bool value) { return value ? "true" : "false"; }

// A hand-edited value reaches the plan's text even while its feature is off:
// each one is held to its option's rules here, and one that fails is dropped
// (the option's default stands) with a line saying so.
void drop_invalid_values(const ModPackageMap& packages, std::map<std::string, ModSelection>& selections,
                         const fs::path& file, std::vector<std::string>* dropped) {
  const auto check = [&](const ModPackage& package, const std::string& feature_id, TextMap& values) {
    for (auto it = values.begin(); it != values.end();) {
      const ModOption* option = find_option(package, feature_id, it->first);
      if (option == nullptr || valid_option_value(*option, it->second)) {
        ++it;
        continue;
      }
      if (dropped) {
        dropped->push_back(file.string() + ": " + package.id + "/" + feature_id + ": invalid value for " + it->first +
                           " dropped");
      }
      it = values.erase(it);
    }
  };
  for (auto& [id, selection] : selections) {
    const ModPackage* package = find_selected(packages, id, selection);
    if (package == nullptr) continue;  // kept as read until the package can be read again
    for (const ModFeature& feature : package->feature) {
      if (feature.implicit) {
        check(*package, feature.id, selection.values);
      } else if (const auto entry = selection.features.find(feature.id); entry != selection.features.end()) {
        check(*package, feature.id, entry->second.values);
      }
    }
  }
}

}  // namespace

bool ModPackageManager::load_state(std::string* error, std::vector<std::string>* dropped) {
  selections.clear();
  const fs::path file = root / "state.toml";
  std::error_code ec;
  if (!fs::exists(file, ec)) return true;
  try {
    read_state(cfg::parse_toml_file(file), selections);
    drop_invalid_values(packages, selections, file, dropped);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = cfg::error_naming(file, e.what());
  } catch (...) {
    if (error) *error = file.string() + ": unexpected failure";
  }
  return false;
}

std::string ModPackageManager::state_text() const {
  std::string out = "format_version = 2\n";
  for (const auto& [id, selection] : selections) {
    out += "\n[[package]]\nid = " + toml_quote(id) + "\n";
    if (!selection.version.empty()) out += "version = " + toml_quote(selection.version) + "\n";
    const ModPackage* package = find_selected(packages, id, selection);
    // A package whose manifest could not be read this time keeps its entry
    // as it was read, until the user removes it.
    if (!package || is_legacy_package(*package)) {
      // An entry read without the flag stays without it.
      if (package || selection.enabled) out += std::string("enabled = ") + bool_text(selection.enabled) + "\n";
      write_entries(out, "[package.values]", selection.values);
    }
  }
  for (const auto& [id, selection] : selections) {
    const ModPackage* package = find_selected(packages, id, selection);
    for (const auto& [feature_id, feature] : selection.features) {
      bool enabled = feature.enabled;
      if (!feature.enabled_set && package) {
        if (const ModFeature* declared = find_feature(*package, feature_id)) enabled = declared->default_enabled;
      }
      out += "\n[[feature]]\npackage_id = " + toml_quote(id) + "\nid = " + toml_quote(feature_id) +
             "\nenabled = " + bool_text(enabled) + "\n";
      write_entries(out, "[feature.values]", feature.values);
      write_entries(out, "[feature.resources]", feature.resources);
    }
  }
  return out;
}

bool ModPackageManager::state_saved() const {
  const fs::path file = root / "state.toml";
  std::error_code ec;
  // With no package and no choice there is nothing to keep.
  if (!fs::exists(fs::symlink_status(file, ec))) return selections.empty() && packages.empty();
  std::string text;
  std::string reason;
  return read_text_file(file, text, reason) && text == state_text();
}

bool ModPackageManager::save_state(std::string* error) const {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail(error, "cannot create mods directory: " + ec.message());
  // The temporary file is flushed and renamed over the old state in one
  // step, so a failure at any point leaves the old file as it was.
  // Two programs sharing the store write one at a time, so each state
  // written is whole and the later one wins.
  const int lock = ::open((root / "state.toml.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  const fs::path state = root / "state.toml";
  ReplaceFileFailure failure;
  const bool written = replace_file(state, state_text(), nullptr, &failure);
  if (lock >= 0) ::close(lock);
  if (written) return true;
  const std::string cause = std::strerror(failure.error_number);
  switch (failure.step) {
    case ReplaceFileStep::kCreate: return fail(error, "cannot create a temporary file beside " + state.string() + ": " + cause);
    case ReplaceFileStep::kWrite: return fail(error, "cannot write " + state.string() + ": " + cause);
    case ReplaceFileStep::kRename: return fail(error, "cannot publish state: " + cause);
    default: return fail(error, "cannot finish " + state.string() + ": " + cause);
  }
}

}  // namespace KestromV4
