#pragma once
// Our own decoder of raw DEFLATE streams (RFC 1951), used for the entries of
// mod package archives; no compression library is involved.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KestromV4 {

// The inflater's bit reader: bits are taken least significant first, a byte
// at a time, from [pos, end).
struct DeflateBits {
  const uint8_t* pos = nullptr;
  const uint8_t* end = nullptr;
  uint64_t buffer = 0;
  unsigned count = 0;
};

// Codes up to this many bits are found with one look-up; longer ones are
// decoded bit by bit through the counts.
inline constexpr unsigned kDeflateFastBits = 10;

// A canonical Huffman decoding table: how many codes each length has (index
// 0 counts unused symbols) and the symbols ordered by length, then value.
// `fast` maps the next kDeflateFastBits input bits to (length << 9 | symbol)
// of the code they start with, or 0 when that code is longer or unused.
struct DeflateHuffman {
  uint16_t counts[16] = {};
  uint16_t symbols[320] = {};
  uint16_t fast[1u << kDeflateFastBits] = {};
};

// Builds `table` from one code length per symbol (at most 320 symbols).
// Fails on a length above 15 or an over-subscribed code; incomplete codes
// are accepted, and so are all lengths zero (a table that decodes nothing,
// which the inflater refuses for the code-length and literal/length codes).
bool build_huffman(const uint8_t* lengths, size_t count, DeflateHuffman& table);
// Decodes the next symbol; fails when the input ends first or no code of up
// to 15 bits matches.
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& table, uint16_t& symbol);
// Decodes one raw DEFLATE stream into `out` (replacing it). Fails on a
// malformed stream, input that ends before the final block, or output that
// would pass `expected_size`; bytes after the final block are ignored.
bool inflate_deflate(const uint8_t* data, size_t size, size_t expected_size, std::vector<uint8_t>& out);

}  // namespace KestromV4
