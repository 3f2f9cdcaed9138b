/*
 * Gives the manifest reader its file-level tools: a whole-file read with a size cap, a test for
 * relative names, and the hexadecimal SHA-256 text of bytes. The functions share no state and can
 * be called in any order. A caller tests a name, reads the file it leads to, and compares the
 * fingerprint of its bytes with the recorded one.
 */
#include "mods/mod_packages_files.h"

#include <unistd.h>

#include <cerrno>

#include "config/text_file.h"
#include "disc/psx_sha256.h"

namespace KestromV4 {

namespace {

constexpr size_t kMaxArchiveNameChars = 512;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error) {
  std::string reason;
  uint64_t size = 0;
  const int fd = open_regular_file(path, reason, &size);
  if (fd < 0) {
    if (error) *error = "cannot open " + path.string();
    return false;
  }
  if (size > kModMaxFileBytes) {
    ::close(fd);
    if (error) *error = "archive is too large";
    return false;
  }
  std::vector<uint8_t> data(static_cast<size_t>(size));
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    // A signal can interrupt the read before any byte arrives; that is retried. A return of 0
    // means the file became shorter than its size at opening, which the count below reports.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != data.size()) {
    if (error) *error = "cannot read " + path.string();
    return false;
  }
  bytes = std::move(data);
  return true;
}

bool safe_archive_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxArchiveNameChars) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return false;
  // Archives written on Windows separate with '\'; here it would be part of
  // a file name, so both separators are read as one.
  std::string slashed = name;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  // "a/../b" normalises to "b" and passes; "../b" keeps its ".." and "a/" ends in an empty
  // component, so both are refused.
  for (const std::filesystem::path& part : std::filesystem::path(slashed).lexically_normal()) {
    const std::string& text = part.native();
    if (text.empty() || text == "." || text == "..") return false;
  }
  return true;
}

std::string hex_bytes(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High half first: 0xA5 gives "a5".
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 15]);
  }
  return text;
}

std::string fingerprint_text(const void* data, size_t size) {
  uint8_t digest[32];
  psx_sha256_compute(data, size, digest);
  return hex_bytes(digest, sizeof digest);
}

}  // namespace KestromV4
