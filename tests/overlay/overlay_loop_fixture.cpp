/*
 * Supplies the guest machine code of the overlay dispatch tests, places it in RAM and builds the
 * matching shard manifests. RAM contents and manifests come from one static table, so the CRC in
 * an F line is that of the words written to RAM. The CRCs are computed by a python3 child process
 * and remembered for the rest of the program, which makes python3 a requirement of any test that
 * asks for a manifest.
 */
#include "tests/overlay/overlay_loop_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "core/memory.h"
#include "tests/overlay/mips/overlay_loop_code.h"

const std::vector<GuestCode>& overlay_fixture_code(void) {
  static const std::vector<GuestCode> code = {
      {kLoopEntry, {OVERLAY_LOOP_WORDS}},
      // lui t0, 0x8010 / sw a0, 0x110(t0) / jr ra / nop / data word
      {kSelfModEntry, {0x3C088010u, 0xAD040110u, 0x03E00008u, 0x00000000u, 0x00000000u}},
      // two data words, then jr ra / nop at the entry
      {kDataFirstEntry - 8, {0x00000001u, 0x00000002u, 0x03E00008u, 0x00000000u}},
  };
  return code;
}

void overlay_fixture_put_code(void) {
  for (const GuestCode& c : overlay_fixture_code()) {
    for (size_t i = 0; i < c.words.size(); i++) {
      const uint32_t at = (c.address & PSX_RAM_MASK) + 4 * (uint32_t)i;
      // Lowest byte first, as the guest reads it: 0x3C088010 is stored as 10 80 08 3C.
      for (int b = 0; b < 4; b++) ram[at + (uint32_t)b] = (uint8_t)(c.words[i] >> (8 * b));
    }
  }
}

uint32_t zlib_crc32_words(const std::vector<uint32_t>& words) {
  // Each answer is asked of Python once per program.
  static std::map<std::vector<uint32_t>, uint32_t> known;
  const auto it = known.find(words);
  if (it != known.end()) return it->second;
  std::string hex;
  char buf[16];
  for (uint32_t w : words) {
    std::snprintf(buf, sizeof buf, "%08x", w);
    hex += buf;
  }
  const std::string cmd = "python3 -c \"import sys,zlib,struct; h=sys.argv[1]; "
                          "b=b''.join(struct.pack('<I', int(h[i:i+8],16)) for i in range(0,len(h),8)); "
                          "print('%08X' % zlib.crc32(b))\" " +
                          hex;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("cannot run python3");
  char out[32] = {};
  const bool got = std::fgets(out, sizeof out, p) != nullptr;
  // Throwing before the answer is stored keeps a failed run from being remembered as a CRC.
  if (pclose(p) != 0 || !got) throw std::runtime_error("python3 failed: " + cmd);
  return known[words] = (uint32_t)std::strtoul(out, nullptr, 16);
}

std::string overlay_function_lines(uint32_t entry, const GuestCode& c) {
  char buf[96];
  // Entry and range start may differ: the third function gives F 80100208 but R 80100200 10, four
  // words being 0x10 bytes.
  std::snprintf(buf, sizeof buf, "F %08X %08X\nR %08X %X\n", entry, zlib_crc32_words(c.words), c.address,
                (unsigned)(4 * c.words.size()));
  return buf;
}

std::string overlay_fixture_manifest(void) {
  const std::vector<GuestCode>& code = overlay_fixture_code();
  // The indices rely on the order of the table in overlay_fixture_code.
  return overlay_function_lines(kLoopEntry, code[0]) + overlay_function_lines(kSelfModEntry, code[1]) +
         overlay_function_lines(kDataFirstEntry, code[2]);
}

std::string overlay_loop_manifest(void) { return overlay_function_lines(kLoopEntry, overlay_fixture_code()[0]); }
