#pragma once
// Typed lookups into a parsed TOML document for the strict readers. A value of
// the wrong TOML type throws toml::type_error and a missing key
// std::out_of_range, both with the library's own text.
#include <toml.hpp>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/value_parsers.h"

namespace KestromV4::cfg {

// Reads and parses a TOML file. A syntax error becomes
// "TOML syntax error in <path>: <parser message>"; a file that cannot be read
// throws "<path>: cannot read file: <reason>".
toml::value parse_toml_file(const std::filesystem::path& path);

// Throws "<path>: not UTF-8 text (byte <offset>)" unless `text` is UTF-8,
// which a TOML file must be. Checked before parsing: the TOML library reads
// outside its buffer while reporting some strings that are not UTF-8.
void require_utf8(const std::string& text, const std::filesystem::path& path);

// Throws "<path>: nested too deeply" when arrays, inline tables and table
// headers nest deeper than any real file does; checked before parsing,
// which would otherwise run out of stack on a small hostile file.
void require_shallow_nesting(const std::string& text, const std::filesystem::path& path);

// "<path>: <message>", unless the message (one parse_toml_file threw)
// already starts with "<path>: ".
std::string error_naming(const std::filesystem::path& path, const std::string& message);

// Ends a load with `text` as its error message.
[[noreturn]] inline void fail(const std::string& text) { throw std::runtime_error(text); }

// True when the table holds the key (type error when `table` is no table).
inline bool has(const toml::value& table, const std::string& key) { return table.contains(key); }

inline const toml::value& at(const toml::value& table, const std::string& key) {
  return toml::find(table, key);
}
inline bool get_bool(const toml::value& t, const std::string& k) { return toml::find<bool>(t, k); }
inline int64_t get_int(const toml::value& t, const std::string& k) {
  return toml::find<std::int64_t>(t, k);
}
// A 32-bit integer lookup keeps the low 32 bits of the TOML integer.
inline int32_t get_i32(const toml::value& t, const std::string& k) {
  return static_cast<int32_t>(toml::find<std::int64_t>(t, k));
}
inline double get_double(const toml::value& t, const std::string& k) {
  return toml::find<double>(t, k);
}
// Sets `out` from the boolean at `key` when the table holds it.
inline void read_bool(const toml::value& t, const std::string& k, bool& out) {
  if (has(t, k)) out = get_bool(t, k);
}
inline std::string get_string(const toml::value& t, const std::string& k) {
  return toml::find<std::string>(t, k);
}
inline std::vector<std::string> get_strings(const toml::value& t, const std::string& k) {
  return toml::find<std::vector<std::string>>(t, k);
}
inline std::vector<int64_t> get_ints(const toml::value& t, const std::string& k) {
  return toml::find<std::vector<std::int64_t>>(t, k);
}
inline uint32_t get_hex(const toml::value& t, const std::string& k, const std::string& field) {
  return parse_hex(get_string(t, k), field);
}
std::vector<uint32_t> get_hex_list(const toml::value& t, const std::string& k,
                                   const std::string& field);

// project_root joined with a configured path (an absolute value replaces the
// root) and made absolute, not normalised.
std::filesystem::path resolve_path(const std::filesystem::path& project_root,
                                   const std::string& value);

}  // namespace KestromV4::cfg
