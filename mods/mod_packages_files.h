#pragma once
// File-level helpers of the mod packages: the bounded whole-file read, the
// rule for relative names inside a package, and the SHA-256 text of bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace KestromV4 {

// Largest file read_file takes (256 MiB); bigger ones are refused by their
// size before anything is read.
inline constexpr uint64_t kModMaxFileBytes = 0x10000000u;

// Reads the whole file into `bytes`. On failure returns false with *error
// (when given) set to "archive is too large", "cannot open <path>" or
// "cannot read <path>"; `bytes` is then left as it was.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error);

// True for a relative name of 1 to 512 characters that stays inside its
// folder: no leading '/' or '\', no drive form "X:", and after lexical
// normalisation (both separators count) no empty, "." or ".." component.
bool safe_archive_name(const std::string& name);

// Two lower-case hexadecimal digits per byte, in order, no separators.
std::string hex_bytes(const uint8_t* data, size_t size);
inline std::string hex_bytes(const std::vector<uint8_t>& bytes) { return hex_bytes(bytes.data(), bytes.size()); }

// SHA-256 of exactly these bytes as 64 lower-case hexadecimal digits.
std::string fingerprint_text(const void* data, size_t size);
inline std::string fingerprint_text(std::string_view text) { return fingerprint_text(text.data(), text.size()); }

}  // namespace KestromV4
