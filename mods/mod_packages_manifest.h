#pragma once
// Pieces of the manifest reader shared by its two halves: the package and
// its options, and the entries that change the game. A failed rule throws its
// message (cfg::fail); the TOML library throws its own for a missing key or a
// value of the wrong type. read_manifest turns either into its error text.
#include <toml.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "mods/mod_packages.h"

namespace KestromV4::mod_manifest {

// Lenient keys: an absent key and a value of another TOML type both give the
// fallback.
std::string lenient_string(const toml::value& table, const char* key, const char* fallback);
int64_t lenient_int(const toml::value& table, const char* key, int64_t fallback);
bool lenient_bool(const toml::value& table, const char* key, bool fallback);
// Optional keys: absent gives the fallback, another type fails.
std::string optional_string(const toml::value& table, const char* key, const char* fallback);

// The entries of an array of tables. An entry that is no table fails in its
// turn, at the first key read from it.
const toml::array& table_array(const toml::value& root, const char* key);

// Fails with `prefix` and the first key (in key order) of `table` that is not
// in `allowed`. `table` must be a TOML table.
void require_known_keys(const toml::value& table, std::initializer_list<const char*> allowed,
                        const char* prefix);

// Exactly 64 characters of 0-9 and a-f.
bool is_sha256_text(const std::string& text);

// The owner of an option, resource or patch: its `feature` in a package
// that declares features, "legacy" otherwise.
std::string entry_owner(const toml::value& entry, bool explicit_features);

// Reads when_option/when_value and the `when` table of an entry owned by
// `owner` into `conditions`; messages begin with `entry_name`.
void read_conditions(const toml::value& entry, const ModPackage& package, const std::string& owner,
                     ModConditions& conditions, const std::string& entry_name);

// The sections after the constraints, in order: patches, overlays, plugins,
// derived discs.
void read_patches(const toml::value& root, ModPackage& out, bool explicit_features);
void read_overlays(const toml::value& root, ModPackage& out, bool explicit_features);
void read_plugins(const toml::value& root, ModPackage& out, bool explicit_features);
void read_derived_discs(const toml::value& root, ModPackage& out, bool explicit_features);

}  // namespace KestromV4::mod_manifest
