#pragma once
// Small manifests for the manifest reader's tests: each is written as
// manifest.toml into a fresh folder and read back.
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "tests/support/fixtures.h"

namespace mtest {

// 64 lower-case hexadecimal digits, a well-formed disc digest.
extern const std::string kDiscSha;

// The package keys (format_version, id "pkg", version 1.0.0, name "Pkg"),
// `top` as further top-level keys, then one target for "GAME" with kDiscSha.
std::string head(int format_version, const std::string& top = "");
// head() for another package id and version.
std::string head_of(const std::string& id, const std::string& version, int format_version,
                    const std::string& top = "");
// head() plus the features "f" and "g" and these options: in f the integers
// n (0..255), w (0..65535) and s (0..30 step 3), the boolean b and the choice
// c (x or y); in g the integer gn (0..10).
std::string explicit_package(int format_version);

// One manifest in its own folder.
class Manifest {
 public:
  // Writes `text` as manifest.toml.
  explicit Manifest(const std::string& text);
  // Writes another file of the package, relative to its folder.
  void add_file(const std::string& relative, const std::string& bytes) const;
  // Reads the manifest; "" when it was accepted, else the error text with
  // its "<manifest path>: " prefix checked and removed.
  std::string read(KestromV4::ModPackage* out = nullptr) const;
  std::string path() const { return dir_.file("manifest.toml"); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// A table of rows, each a whole manifest and the message it must give ("" =
// accepted); `add` runs on each row's folder before the read.
struct Row {
  std::string name;
  std::string text;
  std::string message;
};
void expect_rows(const std::vector<Row>& rows, void (*add)(const Manifest&) = nullptr);

// Writes `text` as packages/<id>/<version>/manifest.toml under a store root.
void store_manifest(const std::filesystem::path& root, const std::string& id, const std::string& version,
                    const std::string& text);

// The digest of a file as the system's sha256sum prints it.
std::string sha256sum_of_file(const std::string& path);
// The digest sha256sum prints for `text` written out as a file.
std::string sha256sum_of_text(const std::string& text);

}  // namespace mtest
