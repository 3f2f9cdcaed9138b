// Installing a mod package archive: the archive is read whole, its entries
// are checked and extracted into a staging folder, the manifest found there
// is read, and the folder is published under packages/<id>/<version> by one
// rename, so a half-extracted package is never seen in the store.
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "disc/crc32.h"
#include "mods/mod_packages_files.h"
#include "mods/mod_packages_manager.h"
#include "mods/zip_reader.h"

namespace KestromV4 {

namespace fs = std::filesystem;

namespace {

// The manifest's version becomes a folder name: the version format lets a
// pre-release hold any text, so anything that could leave the folder or
// name a special entry is refused.
bool safe_folder_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

bool refuse(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

bool write_whole_file(const fs::path& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// The installed record names its installed folder: every payload path read
// while the package sat in `from` moves with it to `to`.
void move_package_paths(ModPackage& package, const fs::path& from, const fs::path& to) {
  const auto moved = [&](const fs::path& path) { return to / path.lexically_relative(from); };
  for (ModOverlay& overlay : package.overlay) overlay.file = moved(overlay.file);
  for (ModDerivedDisc& disc : package.derived_disc) disc.patch = moved(disc.patch);
  package.folder = to;
}

// Steps that write into the staging folder; on failure the caller removes it.
bool extract_entries(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                     const fs::path& staging, std::string* error) {
  std::vector<uint8_t> buffer;
  for (const ZipEntry& entry : entries) {
    // Normalised so that a name such as a/../x creates no folder a.
    const fs::path target = (staging / fs::path(entry.name)).lexically_normal();
    std::error_code ec;
    if (entry.directory) {
      fs::create_directories(target, ec);
      if (ec) return refuse(error, "cannot create archive directory: " + ec.message());
      continue;
    }
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!zip_entry_data(archive, entry, buffer, data, size, error)) return false;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return refuse(error, "cannot create archive parent directory: " + ec.message());
    if (!write_whole_file(target, data, size)) {
      return refuse(error, "cannot extract archive entry: " + entry.name);
    }
  }
  return true;
}

}  // namespace

bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* out_id, std::string* out_version,
                                        std::string* error) {
  std::vector<uint8_t> archive;
  if (!read_file(archive_path, archive, error)) return false;
  std::vector<ZipEntry> entries;
  if (!zip_read_directory(archive, entries, error)) return false;
  for (const ZipEntry& entry : entries) {
    if (entry.name == "manifest.toml" && entry.uncompressed_size > kManifestMaxBytes) {
      return fail(error, archive_path.string() + ": manifest.toml: manifest is larger than 1 MiB");
    }
  }

  std::error_code ec;
  const fs::path staging_root = root / ".staging";
  fs::create_directories(staging_root, ec);
  if (ec) return fail(error, "cannot create install staging root: " + ec.message());
  // A fresh folder for each install: one left by an install that ended
  // early (a crash, a lost power) or another program installing the same
  // archive at this moment never stands in the way.
  std::string name = (staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())) +
                                      "-XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) {
    return fail(error, std::string("cannot create staging directory: ") + std::strerror(errno));
  }
  const fs::path staging = name;

  // Every failure from here on removes the staging folder.
  ModPackage package;
  const bool published = [&] {
    if (!extract_entries(archive, entries, staging, error)) return false;
    if (!read_manifest(staging / "manifest.toml", package, error)) {
      // The staging folder is gone by the time anyone reads the message:
      // name the archive and its entry instead.
      if (error != nullptr) {
        const std::string staged = (staging / "manifest.toml").string();
        const std::string named = archive_path.string() + ": manifest.toml";
        const std::string repeated = staged + ": TOML syntax error in " + staged + ": ";
        if (error->starts_with(repeated)) error->replace(0, repeated.size(), staged + ": TOML syntax error: ");
        for (size_t at = error->find(staged); at != std::string::npos; at = error->find(staged, at + named.size())) {
          error->replace(at, staged.size(), named);
        }
      }
      return false;
    }
    const fs::path package_dir = root / "packages" / package.id;
    if (!safe_folder_name(package.version) ||
        (package_dir / package.version).lexically_normal().parent_path() != package_dir.lexically_normal()) {
      return fail(error, "unsafe package version: " + package.version);
    }
    const fs::path destination = package_dir / package.version;
    std::error_code exists_ec;
    if (fs::exists(fs::symlink_status(destination, exists_ec))) return fail(error, "package version is already installed");
    std::error_code dir_ec;
    fs::create_directories(package_dir, dir_ec);
    if (dir_ec) return fail(error, "cannot create package directory: " + dir_ec.message());
    std::error_code rename_ec;
    fs::rename(staging, destination, rename_ec);
    if (rename_ec) return fail(error, "cannot publish installed package: " + rename_ec.message());
    move_package_paths(package, staging, destination);
    return true;
  }();
  if (!published) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return false;
  }
  if (out_id != nullptr) *out_id = package.id;
  if (out_version != nullptr) *out_version = package.version;
  const std::string id = package.id;
  const std::string version = package.version;
  packages[id][version] = std::move(package);
  return true;
}

}  // namespace KestromV4
