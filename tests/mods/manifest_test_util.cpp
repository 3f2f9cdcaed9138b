/*
 * Builds manifest text from string pieces, writes it into temporary folders and runs the package
 * manager's reader over it, turning the outcome into one string a test can compare.
 * explicit_package extends head, which is head_of with a fixed id and version. expect_rows takes
 * each row through the whole path: write the manifest, let the callback add files, read, compare.
 * A failed write is reported as a gtest expectation, so the calling test carries on after it. The
 * digest helpers ask the sha256sum program, which gives tests a reference independent of the
 * project's own hashing.
 */
#include "tests/mods/manifest_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "mods/mod_packages_manager.h"

namespace mtest {

const std::string kDiscSha(64, 'a');

std::string head(int format_version, const std::string& top) { return head_of("pkg", "1.0.0", format_version, top); }

std::string head_of(const std::string& id, const std::string& version, int format_version, const std::string& top) {
  // `top` has to come before [[target]]: in TOML a bare key belongs to the last table header above
  // it, so further down it would become a key of the target. The id and version are pasted in
  // unescaped.
  return "format_version = " + std::to_string(format_version) + "\nid = \"" + id + "\"\nversion = \"" + version +
         "\"\nname = \"Pkg\"\n" + top + "\n[[target]]\ngame_id = \"GAME\"\ndisc_sha256 = \"" + kDiscSha +
         "\"\n";
}

std::string explicit_package(int format_version) {
  return head(format_version) + R"(
[[feature]]
id = "f"
name = "F"
[[feature]]
id = "g"
name = "G"
[[option]]
feature = "f"
id = "n"
label = "N"
type = "integer"
min = 0
max = 255
default = 0
[[option]]
feature = "f"
id = "w"
label = "W"
type = "integer"
min = 0
max = 65535
default = 0
[[option]]
feature = "f"
id = "s"
label = "S"
type = "integer"
min = 0
max = 30
step = 3
default = 0
[[option]]
feature = "f"
id = "b"
label = "B"
type = "boolean"
default = "false"
[[option]]
feature = "f"
id = "c"
label = "C"
type = "choice"
default = "x"
choice = [{ value = "x", label = "X" }, { value = "y", label = "Y" }]
[[option]]
feature = "g"
id = "gn"
label = "GN"
type = "integer"
min = 0
max = 10
default = 0
)";
}

Manifest::Manifest(const std::string& text) { EXPECT_TRUE(kestrom_write_file(path(), text)); }

void Manifest::add_file(const std::string& relative, const std::string& bytes) const {
  const std::filesystem::path file = dir_.path() / relative;
  std::filesystem::create_directories(file.parent_path());
  EXPECT_TRUE(kestrom_write_file(file.string(), bytes));
}

std::string Manifest::read(KestromV4::ModPackage* out) const {
  KestromV4::ModPackage scratch;
  std::string error;
  if (KestromV4::ModPackageManager::read_manifest(path(), out ? *out : scratch, &error)) return "";
  const std::string prefix = path() + ": ";
  EXPECT_EQ(prefix, error.substr(0, prefix.size()));
  // "" already means accepted, so a refusal that carries nothing after the prefix gets a text of
  // its own and can't be mistaken for success.
  return error.size() > prefix.size() ? error.substr(prefix.size()) : "(no message)";
}

void expect_rows(const std::vector<Row>& rows, void (*add)(const Manifest&)) {
  for (const Row& row : rows) {
    const Manifest m(row.text);
    if (add) add(m);
    EXPECT_EQ(row.message, m.read()) << row.name;
  }
}

void store_manifest(const std::filesystem::path& root, const std::string& id, const std::string& version,
                    const std::string& text) {
  const std::filesystem::path folder = root / "packages" / id / version;
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(kestrom_write_file((folder / "manifest.toml").string(), text));
}

std::string sha256sum_of_file(const std::string& path) {
  FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
  EXPECT_NE(nullptr, p);
  char line[160] = {};
  if (p) {
    if (!fgets(line, sizeof line, p)) line[0] = 0;
    pclose(p);
  }
  // sha256sum prints the 64 digits first and the file name after them. If the program gave no
  // output the result is "", which is why callers check for a length of 64 first.
  return std::string(line).substr(0, 64);
}

std::string sha256sum_of_text(const std::string& text) {
  const TempDir dir;
  const std::string path = dir.file("text");
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before sha256sum opens it.
  std::ofstream(path, std::ios::binary) << text;
  return sha256sum_of_file(path);
}

}  // namespace mtest
