#pragma once
// Reads the little-endian MIPS ELF32 files that the fixture kit links, so a
// test can find a guest symbol or compare a packed image with its source.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Elf32Segment {
  uint32_t vaddr = 0;
  uint32_t paddr = 0;
  uint32_t memsz = 0;
  std::vector<uint8_t> bytes;  // the file part (filesz bytes)
};

struct Elf32Image {
  uint32_t entry = 0;
  std::vector<Elf32Segment> segments;  // PT_LOAD only
  std::map<std::string, uint32_t> symbols;

  // Address of a symbol; fails the running test when it is missing.
  uint32_t symbol(const std::string& name) const;
  bool has_symbol(const std::string& name) const { return symbols.count(name) != 0; }
};

// False with a reason in *error when the file is missing or not an ELF32 LE file.
bool elf32_read(const std::string& path, Elf32Image* out, std::string* error);
