// The store's construction and the scan that loads every installed manifest.
#include <system_error>
#include <utility>

#include "mods/mod_packages_manager.h"

namespace KestromV4 {

namespace {

namespace fs = std::filesystem;

// Directories only; a link or an entry of unknown type is followed.
bool is_directory_entry(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_directory(ec);
}

}  // namespace

bool ModPackageManager::fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

ModPackageManager::ModPackageManager(fs::path root_path) : root(std::move(root_path)) {}

void ModPackageManager::set_root(fs::path root_path) {
  root = std::move(root_path);
  packages.clear();
  selections.clear();
}

bool ModPackageManager::scan(std::string* error) {
  packages.clear();
  const fs::path store = root / "packages";
  std::error_code ec;
  const fs::file_status status = fs::status(store, ec);
  if (ec || !fs::exists(status)) return true;

  fs::directory_iterator ids(store, ec);
  if (ec) return fail(error, "cannot scan packages: " + ec.message());
  // An entry that cannot be read ends its listing; it is not an error of
  // the scan.
  for (; ids != fs::directory_iterator(); ids.increment(ec)) {
    if (ec) break;
    if (!is_directory_entry(*ids)) continue;
    const std::string id_name = ids->path().filename().string();
    fs::directory_iterator versions(ids->path(), ec);
    if (ec) return fail(error, "cannot scan packages: " + ec.message());
    for (; versions != fs::directory_iterator(); versions.increment(ec)) {
      if (ec) break;
      if (!is_directory_entry(*versions)) continue;
      const fs::path manifest = versions->path() / "manifest.toml";
      std::error_code exists_ec;
      if (!fs::exists(manifest, exists_ec)) continue;
      ModPackage package;
      if (!read_manifest(manifest, package, nullptr)) continue;
      if (package.id != id_name || package.version != versions->path().filename().string()) {
        return fail(error, "package path does not match manifest id/version: " + manifest.string());
      }
      packages[package.id][package.version] = std::move(package);
    }
  }
  return true;
}

}  // namespace KestromV4
