// A DEFLATE bit writer for hand-made streams.
#pragma once

#include <cstdint>
#include <vector>

// Writes header fields least significant bit first and Huffman codes most
// significant bit first, as the format packs them.
struct BitWriter {
  std::vector<uint8_t> bytes;
  unsigned used = 0;
  void bit(unsigned b) {
    if (used % 8 == 0) bytes.push_back(0);
    bytes.back() |= static_cast<uint8_t>((b & 1) << (used % 8));
    ++used;
  }
  void value(uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit(v >> i);
  }
  void code(uint32_t c, unsigned n) {
    for (unsigned i = n; i-- > 0;) bit(c >> i);
  }
  // Fixed literal/length codes and the 5-bit fixed distance codes.
  void fixed_literal(unsigned symbol) {
    if (symbol < 144) code(0x30 + symbol, 8);
    else if (symbol < 256) code(0x190 + symbol - 144, 9);
    else if (symbol < 280) code(symbol - 256, 7);
    else code(0xC0 + symbol - 280, 8);
  }
  // Bits written into the current byte so far.
  unsigned offset() const { return used % 8; }
  void fixed_block_header(bool final_block) {
    value(final_block ? 1 : 0, 1);
    value(1, 2);
  }
};
