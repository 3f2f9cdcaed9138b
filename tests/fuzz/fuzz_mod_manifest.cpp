// Mod manifests: the reader reports every refusal through its result and
// error text, so any exception escaping it ends the run as a finding, and so
// does an accepted record that breaks the format's guarantees. The package
// folder holds a payload and a delta file, so that the seeds' overlays and
// derived discs can pass.
#include <string>

#include "mods/mod_packages_manager.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void write_package_files() {
  static bool written = false;
  if (written) return;
  kfuzz::write_scratch("payload.bin", std::string("payload"));
  kfuzz::write_scratch("game.vcdiff", std::string("delta"));
  written = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_package_files();
  const std::string path = kfuzz::write_scratch("manifest.toml", data, size);
  KestromV4::ModPackage package;
  std::string error;
  if (KestromV4::ModPackageManager::read_manifest(path, package, &error)) {
    kfuzz::require(package.format_version >= 1 && package.format_version <= 5, "an accepted format version is 1 to 5");
    kfuzz::require(!package.target.empty() && !package.feature.empty(), "an accepted package has targets and features");
  } else {
    kfuzz::require(error.size() > path.size() + 2 && error.compare(0, path.size(), path) == 0,
                   "a refused manifest says which and why");
  }
  return 0;
}
