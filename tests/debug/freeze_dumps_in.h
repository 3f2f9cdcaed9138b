#pragma once
// The names of the freeze dumps a test's child wrote into its folder.
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::string> freeze_dumps_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("psx_freeze_dump_", 0) == 0) out.push_back(name);
  }
  return out;
}
