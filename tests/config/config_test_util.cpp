/*
 * Builds the inputs the configuration tests feed to a load and turns outcomes into comparable
 * strings. A Project supplies a marked folder and absolute paths, make_exe supplies executable
 * bytes for it, and read_text and thrown_text give back file contents or an error message.
 * Expected messages hold "{path}" until with_path fills in the folder's real location.
 */
#include "tests/config/config_test_util.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace config_test {

Project::Project() { kestrom_write_file(dir_.file(".gitignore"), std::string()); }

std::string Project::write(const std::string& name, const std::string& text) const {
  const std::filesystem::path p = dir_.path() / name;
  std::filesystem::create_directories(p.parent_path());
  kestrom_write_file(p.string(), text);
  return p.string();
}

std::string Project::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::filesystem::path p = dir_.path() / name;
  std::filesystem::create_directories(p.parent_path());
  kestrom_write_file(p.string(), bytes);
  return p.string();
}

std::string read_text(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!kestrom_read_file(path, &bytes)) return std::string();
  return std::string(bytes.begin(), bytes.end());
}

std::string thrown_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no exception>";
}

std::string with_path(std::string text, const std::string& path) {
  for (size_t at = text.find("{path}"); at != std::string::npos; at = text.find("{path}", at)) {
    text.replace(at, 6, path);
    // Resuming after the inserted text keeps a path that itself contains "{path}" from being
    // expanded again without end.
    at += path.size();
  }
  return text;
}

// Lowest byte first: 0x80010000 is stored as 00 00 01 80. The caller must leave four bytes from
// offset, since nothing here grows the vector.
void put_le32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> make_exe(const ExeSpec& s) {
  std::vector<uint8_t> out(2048 + s.payload.size(), 0);
  std::memcpy(out.data(), "PS-X EXE", 8);
  put_le32(out, 0x10, s.entry);
  put_le32(out, 0x14, s.gp);
  put_le32(out, 0x18, s.load);
  // 0xFFFFFFFF means "use the payload's length", so that value itself cannot be put in the size
  // word.
  put_le32(out, 0x1C, s.size_field == 0xFFFFFFFFu ? static_cast<uint32_t>(s.payload.size()) : s.size_field);
  put_le32(out, 0x28, s.bss_start);
  put_le32(out, 0x2C, s.bss_size);
  put_le32(out, 0x30, s.word_30);
  put_le32(out, 0x34, s.word_34);
  put_le32(out, 0x38, s.stack);
  std::copy(s.payload.begin(), s.payload.end(), out.begin() + 2048);
  return out;
}

}  // namespace config_test
