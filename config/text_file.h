#pragma once
// Whole-file reading for the configuration readers: regular files only,
// bounded in size, with a reason on failure.
#include <cstddef>
#include <filesystem>
#include <string>

namespace KestromV4 {

// Configuration files are small; anything larger is refused rather than read.
inline constexpr size_t kMaxConfigFileBytes = 64u << 20;

// Reads the whole regular file into `out`. On failure returns false with a
// short reason ("No such file or directory", "not a regular file", ...).
bool read_text_file(const std::filesystem::path& path, std::string& out, std::string& reason,
                    size_t max_bytes = kMaxConfigFileBytes);

}  // namespace KestromV4
