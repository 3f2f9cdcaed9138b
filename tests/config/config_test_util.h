#pragma once
// Helpers for the configuration tests: a project folder with game.toml in it,
// the text of the exception a load throws, and little-endian PS-X EXE images.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace config_test {

// A TempDir marked as a project root (it holds ".gitignore"), so relative
// paths of a game.toml written in it resolve against it.
class Project {
 public:
  Project();
  const std::filesystem::path& root() const { return dir_.path(); }
  // Writes `text` to root/name (creating folders) and returns the absolute path.
  std::string write(const std::string& name, const std::string& text) const;
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  TempDir dir_;
};

// The whole file as bytes; empty when it cannot be read.
std::string read_text(const std::string& path);

// The what() text of the exception `fn` throws; "<no exception>" if none.
std::string thrown_text(const std::function<void()>& fn);

// Replaces every "{path}" in `text` with `path`.
std::string with_path(std::string text, const std::string& path);

// A PS-X EXE image: 2048-byte header with the given words, then the payload.
struct ExeSpec {
  uint32_t entry = 0x80010000u;
  uint32_t gp = 0;
  uint32_t load = 0x80010000u;
  uint32_t bss_start = 0;
  uint32_t bss_size = 0;
  uint32_t word_30 = 0;
  uint32_t word_34 = 0;
  uint32_t stack = 0x801FFF00u;
  std::vector<uint8_t> payload = std::vector<uint8_t>(4, 0);
  uint32_t size_field = 0xFFFFFFFFu;  // default: payload.size()
};
std::vector<uint8_t> make_exe(const ExeSpec& spec);
void put_le32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace config_test
