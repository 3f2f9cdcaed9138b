#include "tests/support/elf32.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/fixtures.h"

namespace {

uint32_t rd32(const std::vector<uint8_t>& d, size_t off) {
  return static_cast<uint32_t>(d[off]) | (static_cast<uint32_t>(d[off + 1]) << 8) |
         (static_cast<uint32_t>(d[off + 2]) << 16) | (static_cast<uint32_t>(d[off + 3]) << 24);
}
uint16_t rd16(const std::vector<uint8_t>& d, size_t off) {
  return static_cast<uint16_t>(d[off] | (d[off + 1] << 8));
}

}  // namespace

uint32_t Elf32Image::symbol(const std::string& name) const {
  auto it = symbols.find(name);
  if (it == symbols.end()) {
    ADD_FAILURE() << "fixture has no symbol " << name;
    return 0;
  }
  return it->second;
}

bool elf32_read(const std::string& path, Elf32Image* out, std::string* error) {
  std::vector<uint8_t> d;
  if (!kestrom_read_file(path, &d)) {
    *error = path + ": cannot read";
    return false;
  }
  if (d.size() < 52 || std::memcmp(d.data(), "\x7f" "ELF", 4) != 0 || d[4] != 1 || d[5] != 1) {
    *error = path + ": not a little-endian ELF32 file";
    return false;
  }
  Elf32Image img;
  img.entry = rd32(d, 24);
  const uint32_t phoff = rd32(d, 28), shoff = rd32(d, 32);
  const uint16_t phentsize = rd16(d, 42), phnum = rd16(d, 44);
  const uint16_t shentsize = rd16(d, 46), shnum = rd16(d, 48);
  auto fits = [&](uint64_t off, uint64_t len) { return off + len <= d.size(); };
  for (uint16_t i = 0; i < phnum; ++i) {
    const size_t ph = phoff + static_cast<size_t>(i) * phentsize;
    if (!fits(ph, 32)) break;
    if (rd32(d, ph) != 1) continue;  // PT_LOAD
    Elf32Segment seg;
    const uint32_t offset = rd32(d, ph + 4), filesz = rd32(d, ph + 16);
    seg.vaddr = rd32(d, ph + 8);
    seg.paddr = rd32(d, ph + 12);
    seg.memsz = rd32(d, ph + 20);
    if (!fits(offset, filesz)) {
      *error = path + ": segment outside the file";
      return false;
    }
    seg.bytes.assign(d.begin() + offset, d.begin() + offset + filesz);
    img.segments.push_back(std::move(seg));
  }
  for (uint16_t i = 0; i < shnum; ++i) {
    const size_t sh = shoff + static_cast<size_t>(i) * shentsize;
    if (!fits(sh, 40) || rd32(d, sh + 4) != 2) continue;  // SHT_SYMTAB
    const uint32_t symoff = rd32(d, sh + 16), symsize = rd32(d, sh + 20), link = rd32(d, sh + 24);
    const size_t strsh = shoff + static_cast<size_t>(link) * shentsize;
    if (!fits(strsh, 40)) continue;
    const uint32_t stroff = rd32(d, strsh + 16), strsize = rd32(d, strsh + 20);
    for (uint32_t s = 0; s + 16 <= symsize && fits(symoff + s, 16); s += 16) {
      const uint32_t name = rd32(d, symoff + s);
      if (name == 0 || name >= strsize || !fits(stroff + name, 1)) continue;
      const char* begin = reinterpret_cast<const char*>(d.data() + stroff + name);
      const size_t max = strsize - name;
      img.symbols[std::string(begin, strnlen(begin, max))] = rd32(d, symoff + s + 4);
    }
  }
  *out = std::move(img);
  return true;
}
