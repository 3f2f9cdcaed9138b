#pragma once
// The resolved mod plan: what the selected, enabled packages do to one game
// build, reduced to plain data that the runtime applies without reading
// manifests again.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages.h"

namespace KestromV4 {

// The packages taking part in a resolution, by id.
using ModActivePackages = std::map<std::string, std::reference_wrapper<const ModPackage>>;

struct ModResolution {
  // A guarded byte write. Whole when `fields` is empty: the range of
  // `expected` is replaced by `replace`. Sparse otherwise: only the fields'
  // spans are written, the rest of the guard is compared and left alone.
  struct Write {
    // One owned span of a sparse write, relative to the write's address.
    struct Field {
      uint64_t offset = 0;
      std::vector<uint8_t> bytes;
    };
    ModPatchTarget target = ModPatchTarget::kMainExe;
    uint64_t address = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::vector<Field> fields;  // sorted by offset, not overlapping
    std::string package;
    std::string feature;
  };

  // A payload laid over a range of the disc, read and verified at
  // resolution; `expected_sha256` (when not empty) is checked against the
  // stock bytes at commit.
  struct Overlay {
    ModPatchTarget target = ModPatchTarget::kDiscRaw;
    uint64_t offset = 0;
    std::vector<uint8_t> payload;
    std::string sha256;
    std::string expected_sha256;
    std::string package;
    std::string feature;
  };

  // A whole disc image rebuilt from a delta file of a package.
  struct DerivedDisc {
    std::string kind;
    std::filesystem::path patch;
    std::string patch_sha256;
    uint64_t output_size = 0;
    std::string output_sha256;
    std::string package;
  };

  struct Plugin {
    std::string id;
    std::string package;
    std::string feature;
  };

  // A path the user chose for a resource of an enabled feature.
  struct Resource {
    std::string package;
    std::string feature;
    std::string id;
    std::filesystem::path path;
  };

  // A collision: the refused entry's party and the party already planned.
  struct Diagnostic {
    std::string message;
    std::string resource;
    std::string package;
    std::string feature;
    std::string other_package;
    std::string other_feature;
  };

  ModResolution() = default;
  ModResolution(const ModResolution&) = default;
  ModResolution& operator=(const ModResolution&) = default;
  // A moved-from plan is left empty, whatever the library's moves leave.
  ModResolution(ModResolution&& other) noexcept { *this = std::move(other); }
  ModResolution& operator=(ModResolution&& other) noexcept;

  // True only when resolution found no error; then `fingerprint` is set and
  // the lists are the plan. Otherwise only diagnostics and errors hold data.
  bool ok = false;
  std::string fingerprint;
  // Packages taking part, dependencies first. They point into the package
  // map of the store that built the plan and live only as long as it stays
  // unchanged; the runtime drops them whenever its store's map changes.
  std::vector<std::reference_wrapper<const ModPackage>> packages;
  std::vector<Write> writes;
  std::vector<Overlay> overlays;
  std::vector<DerivedDisc> derived_discs;
  std::vector<Plugin> plugins;
  std::vector<Resource> resources;
  // Every diagnostic's message is also in `errors`.
  std::vector<Diagnostic> diagnostics;
  std::vector<std::string> errors;
};

}  // namespace KestromV4
