/*
 * Lets tests load translation tables from disk while catching the layer's messages, reach guest
 * RAM by console address, and compare results with a separate Python process.
 */
#include "tests/mods/text_xlate_test_util.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "mods/text_xlate.h"

std::string xlate_load(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                       const char* language) {
  const std::filesystem::path folder = dir.path() / "translations";
  // Without this, tables from an earlier load in the same dir would be loaded again.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& [name, text] : files) kestrom_write_file((folder / name).string(), text);
  unsetenv("PSX_LANG");
  testing::internal::CaptureStderr();
  text_xlate_init(dir.path().string().c_str(), language);
  return testing::internal::GetCapturedStderr();
}

// The mask drops the segment bits and wraps at 2 MiB: 0x80100004 lands at index 0x100004, and the
// byte after 0x801FFFFF at index 0.
void GuestRam::put(uint32_t addr, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < b.size(); ++i) bytes[(addr + i) & 0x1FFFFF] = b[i];
}

std::vector<uint8_t> GuestRam::at(uint32_t addr, size_t n) const {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = bytes[(addr + i) & 0x1FFFFF];
  return out;
}

std::string python_output(const std::string& program, const std::string& input) {
  TempDir dir;
  // The program goes in a file so that standard input stays free for the input.
  const std::string in = dir.file("in"), script = dir.file("script.py");
  kestrom_write_file(in, input);
  kestrom_write_file(script, program);
  std::string out;
  FILE* p = popen(("python3 '" + script + "' < '" + in + "' 2>/dev/null").c_str(), "r");
  if (!p) return "<failed>";
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // A non-zero exit discards whatever output was already read.
  if (pclose(p) != 0) return "<failed>";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
