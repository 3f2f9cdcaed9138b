#pragma once
// The guest code of the overlay dispatch tests and the hand-written shard
// that covers it: the loop function of mips/overlay_loop_code.h at 80100000,
// a function at 80100100 that stores into its own range, and one at 80100208
// whose ranges start below its entry. Manifest CRCs come from Python's zlib.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kLoopEntry = 0x80100000u;
constexpr uint32_t kSelfModEntry = 0x80100100u;
constexpr uint32_t kDataFirstEntry = 0x80100208u;

// The words of each function as (address, words).
struct GuestCode {
  uint32_t address;
  std::vector<uint32_t> words;
};
const std::vector<GuestCode>& overlay_fixture_code(void);
// Writes every function's words into RAM (directly, not through the bus).
void overlay_fixture_put_code(void);
// The IEEE CRC-32 of the words (little-endian) as Python's zlib.crc32 gives it.
uint32_t zlib_crc32_words(const std::vector<uint32_t>& words);
// The F line and the R line of one function whose code is c.
std::string overlay_function_lines(uint32_t entry, const GuestCode& c);
// The manifest of the shard: one F and one R line per function.
std::string overlay_fixture_manifest(void);
// The manifest with only the loop function.
std::string overlay_loop_manifest(void);
