#pragma once
// Files for tests: built MIPS fixtures, scratch folders, whole-file I/O.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Path of a fixture built by kestrom_mips_fixture, e.g. ("isa_alu", "exe").
std::string kestrom_fixture_path(const std::string& name, const std::string& ext);
// Path of a file in the source tree, relative to the repository root.
std::string kestrom_source_path(const std::string& relative);

bool kestrom_read_file(const std::string& path, std::vector<uint8_t>* out);
bool kestrom_write_file(const std::string& path, const void* data, size_t size);
inline bool kestrom_write_file(const std::string& path, const std::vector<uint8_t>& data) {
  return kestrom_write_file(path, data.data(), data.size());
}
inline bool kestrom_write_file(const std::string& path, const std::string& text) {
  return kestrom_write_file(path, text.data(), text.size());
}

// A fresh folder under the system temp directory, removed with its contents
// when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs body with this process's file-size limit at `bytes` (SIGXFSZ
// ignored), so a write past it fails with "File too large" whatever the
// user's rights, root's too. False when the limit cannot be set.
bool with_file_size_limit(uint64_t bytes, const std::function<void()>& body);

// Sets or clears a file's or folder's immutable flag, which stops every
// change to it (for a folder: creating files in it), root's too. False when
// the file system or the process's rights do not allow it.
bool set_immutable(const std::string& path, bool on);
