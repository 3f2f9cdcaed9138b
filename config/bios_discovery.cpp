#include "config/bios_discovery.h"

#include <cctype>
#include <system_error>

namespace KestromV4 {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// First regular .bin/.rom file of `dir`, in listing order, whose model token
// is `token`; empty when there is none. Listing errors end the search.
fs::path find_same_model(const fs::path& dir, const std::string& token) {
  std::error_code ec;
  if (token.empty() || dir.empty() || !fs::is_directory(dir, ec)) return {};
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    std::error_code type_ec;
    if (!fs::is_regular_file(p, type_ec)) continue;  // follows links
    const std::string ext = lower(p.extension().string());
    if ((ext == ".bin" || ext == ".rom") && bios_model_token(p) == token) return p;
  }
  return {};
}

}  // namespace

std::string bios_model_token(const fs::path& path) {
  std::string stem = path.stem().string();
  const size_t dash = stem.rfind('-');
  if (dash != std::string::npos) stem = stem.substr(dash + 1);
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return stem;
}

fs::path resolve_bios_rom(const fs::path& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (!ec && fs::exists(st) && !fs::is_directory(st)) return path;
  const std::string token = bios_model_token(path);
  const fs::path parent = path.parent_path();
  fs::path found = find_same_model(parent, token);
  if (found.empty()) found = find_same_model(parent / "bios", token);
  return found.empty() ? path : found;
}

}  // namespace KestromV4
