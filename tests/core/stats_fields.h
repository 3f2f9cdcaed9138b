#pragma once
// Reads one field of the counter texts the core's stats functions write (the
// inside of a JSON object): a number, or a "0x..." string read as hex.
#include <cstdint>
#include <cstdlib>
#include <string>

inline uint64_t stats_field(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t at = json.find(key);
  if (at == std::string::npos) return UINT64_MAX;
  const char* p = json.c_str() + at + key.size();
  if (*p == '"') return std::strtoull(p + 1, nullptr, 16);
  return std::strtoull(p, nullptr, 10);
}
