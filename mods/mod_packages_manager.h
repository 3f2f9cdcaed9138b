#pragma once
// The package store: the mods root, the package versions installed under it
// and the user's selections, with the scan, the state file and the operations
// that read and change the selections. Changes stay in memory; only
// save_state writes state.toml.
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "mods/mod_packages_selection.h"
#include "mods/mod_resolution.h"

namespace KestromV4 {

// The largest manifest.toml read, on disk or inside an archive; real ones are
// a few kilobytes.
inline constexpr uint64_t kManifestMaxBytes = 1u << 20;

class ModPackageManager {
 public:
  std::filesystem::path root;
  ModPackageMap packages;
  // Package id to the user's choice; may hold ids that are not installed.
  std::map<std::string, ModSelection> selections;

  ModPackageManager() = default;
  explicit ModPackageManager(std::filesystem::path root_path);

  // A new root with empty package and selection maps.
  void set_root(std::filesystem::path root_path);

  // Every operation that fails returns false and assigns its message to
  // *error when given; on success *error is left as it was.

  // Rebuilds `packages` from packages/<id>/<version>/manifest.toml under the
  // root. A missing store is empty; an unreadable manifest is skipped; a
  // manifest in another package's folder fails the scan.
  bool scan(std::string* error);
  // Rebuilds `selections` from state.toml (format 1 or 2); a missing file
  // gives none.
  // Option values that break their option's rules are dropped, each with a
  // line in `dropped` (when given). Call after scan.
  bool load_state(std::string* error, std::vector<std::string>* dropped = nullptr);
  // Writes `selections` to state.toml through a temporary file renamed over
  // the old one, which a failure leaves as it was.
  bool save_state(std::string* error) const;
  // Whether state.toml already holds what save_state would write (a missing
  // file stands for no selections), so a start that changes nothing writes
  // nothing.
  bool state_saved() const;

  // The selection of a package, or an empty one.
  const ModSelection& selection_of(const std::string& package_id) const;
  // The selected version of a package and what its selection means; an
  // absent selection counts as an empty one.
  const ModPackage* selected_package(const std::string& package_id) const;
  const ModFeature* selected_feature(const std::string& package_id, const std::string& feature_id) const;
  bool feature_enabled(const std::string& package_id, const std::string& feature_id) const;
  std::string feature_option_value(const std::string& package_id, const std::string& feature_id,
                                   const std::string& option_id) const;
  std::filesystem::path feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                              const std::string& resource_id) const;

  // Legacy packages: the package-level switch and options.
  bool set_enabled(const std::string& package_id, bool enabled, std::string* error);
  bool set_option(const std::string& package_id, const std::string& option_id, const std::string& value,
                  std::string* error);
  // Names an installed version; "" (newest) cannot be chosen back.
  bool select_version(const std::string& package_id, const std::string& version, std::string* error);
  // Removes an installed version that is neither active nor required by an
  // enabled package, from disk and from `packages`.
  bool remove_version(const std::string& package_id, const std::string& version, std::string* error);

  // Feature-style packages. A switch or option change pulls in or switches
  // off what constraints tie to it and is refused whole when a constraint of
  // the package then fails.
  bool set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                           std::string* error);
  bool set_feature_option(const std::string& package_id, const std::string& feature_id,
                          const std::string& option_id, const std::string& value, std::string* error);
  bool set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                 const std::string& resource_id, const std::filesystem::path& path,
                                 std::string* error);

  // Installs a mod package archive (a ZIP file) as packages/<id>/<version>:
  // its entries are checked, extracted into a staging folder under
  // .staging, the manifest is read there and the folder is renamed into
  // place. Adds the package to `packages` and stores its id and version
  // through the non-null out-pointers; neither rescans nor saves the state.
  bool install_archive(const std::filesystem::path& archive_path, std::string* out_id, std::string* out_version,
                       std::string* error);

  // The plan of the selected, enabled packages for one game build, or a
  // failed plan holding only its diagnostics and errors. Changes nothing
  // and never throws for a problem.
  ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                        const std::string& disc_sha256) const;

  // Reads one manifest.toml into `out`, testing every rule of the format in
  // one pass and stopping at the first failure. On failure *error (when
  // given) is "<manifest path>: <message>"; `out` is untouched when the file
  // did not parse as TOML and partly filled otherwise. Overlay payloads are
  // read and hashed; nothing else outside the manifest is read but the
  // existence of a derived disc's delta file. Never throws.
  static bool read_manifest(const std::filesystem::path& manifest_path, ModPackage& out, std::string* error);

 private:
  // Assigns the message to *error when given; returns false.
  static bool fail(std::string* error, const std::string& message);
  // The text save_state writes.
  std::string state_text() const;
  // Stores a checked working copy or reports the failing constraint.
  bool commit_working_copy(const ModPackage& package, const std::string& feature_id, ModSelection& stored,
                           ModSelection& copy, std::string* error);
};

}  // namespace KestromV4
