// Raw DEFLATE decoding. Short codes are decoded through a look-up table of
// the next bits; codes longer than the table, and the tail of the input, fall
// back to walking the canonical counts one bit at a time.
#include "mods/inflate.h"

#include <cstring>

namespace KestromV4 {

namespace {

constexpr unsigned kMaxCodeBits = 15;

// Length symbols 257..285 and distance symbols 0..29: base and extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code-length code's lengths are stored.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Tops the buffer up to at least 56 bits while input remains.
inline void refill(DeflateBits& bits) {
  if (bits.end - bits.pos >= 8) {
    uint64_t word;
    std::memcpy(&word, bits.pos, 8);  // little-endian hosts only, like the rest of the build
    bits.buffer |= word << bits.count;
    bits.pos += (63 - bits.count) >> 3;
    bits.count |= 56;
    return;
  }
  while (bits.count <= 56 && bits.pos < bits.end) {
    bits.buffer |= uint64_t{*bits.pos++} << bits.count;
    bits.count += 8;
  }
}

// Takes n (0..32) bits as a number, first bit least significant.
inline bool take_bits(DeflateBits& bits, unsigned n, uint32_t& value) {
  if (bits.count < n) {
    refill(bits);
    if (bits.count < n) return false;
  }
  value = static_cast<uint32_t>(bits.buffer & ((uint64_t{1} << n) - 1));
  bits.buffer >>= n;
  bits.count -= n;
  return true;
}

// Canonical decoding one bit at a time: the code's first bit is its most
// significant one.
bool decode_slow(DeflateBits& bits, const DeflateHuffman& table, uint16_t& symbol) {
  int code = 0;
  int first = 0;
  int index = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    uint32_t bit;
    if (!take_bits(bits, 1, bit)) return false;
    code |= static_cast<int>(bit);
    const int count = table.counts[len];
    if (code - first < count) {
      symbol = table.symbols[index + code - first];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return false;
}

}  // namespace

bool build_huffman(const uint8_t* lengths, size_t count, DeflateHuffman& table) {
  table = DeflateHuffman{};
  if (count > sizeof(table.symbols) / sizeof(table.symbols[0])) return false;
  for (size_t i = 0; i < count; ++i) {
    if (lengths[i] > kMaxCodeBits) return false;
    ++table.counts[lengths[i]];
  }
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left <<= 1;
    left -= table.counts[len];
    if (left < 0) return false;
  }
  uint16_t offsets[16] = {};
  for (unsigned len = 1; len < kMaxCodeBits; ++len) offsets[len + 1] = offsets[len] + table.counts[len];
  for (size_t i = 0; i < count; ++i) {
    if (lengths[i] != 0) table.symbols[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
  }
  // The look-up table: each short code, bit-reversed because the input is
  // read least significant bit first, fills every slot its bits start.
  unsigned code = 0;
  unsigned index = 0;
  for (unsigned len = 1; len <= kDeflateFastBits; ++len) {
    for (unsigned n = 0; n < table.counts[len]; ++n, ++code, ++index) {
      unsigned reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
      const uint16_t entry = static_cast<uint16_t>(len << 9 | table.symbols[index]);
      for (unsigned slot = reversed; slot < (1u << kDeflateFastBits); slot += 1u << len) table.fast[slot] = entry;
    }
    code <<= 1;
  }
  return true;
}

bool decode_symbol(DeflateBits& bits, const DeflateHuffman& table, uint16_t& symbol) {
  if (bits.count < kMaxCodeBits) refill(bits);
  const uint16_t entry = table.fast[bits.buffer & ((1u << kDeflateFastBits) - 1)];
  const unsigned len = entry >> 9;
  if (entry != 0 && len <= bits.count) {
    symbol = entry & 0x1FF;
    bits.buffer >>= len;
    bits.count -= len;
    return true;
  }
  return decode_slow(bits, table, symbol);
}

namespace {

// Output written in place into a buffer sized to the expected length.
struct Inflater {
  DeflateBits bits;
  uint8_t* out;
  size_t size = 0;
  size_t limit;
};

bool stored_block(Inflater& in) {
  DeflateBits& bits = in.bits;
  // Skip to a byte boundary; whole bytes already in the buffer come first.
  bits.buffer >>= bits.count & 7;
  bits.count &= ~7u;
  // Bits above the count may hold a byte the copy below takes from the input.
  bits.buffer &= (uint64_t{1} << bits.count) - 1;
  uint32_t len, nlen;
  if (!take_bits(bits, 16, len) || !take_bits(bits, 16, nlen)) return false;
  if ((len ^ 0xFFFFu) != nlen) return false;
  if (len > in.limit - in.size) return false;
  while (len > 0 && bits.count >= 8) {
    in.out[in.size++] = static_cast<uint8_t>(bits.buffer);
    bits.buffer >>= 8;
    bits.count -= 8;
    --len;
  }
  // The look-ahead bits above the count belong to the bytes copied below;
  // left in place they would be ORed into the next block's first bits.
  bits.buffer &= (uint64_t{1} << bits.count) - 1;
  if (static_cast<size_t>(bits.end - bits.pos) < len) return false;
  std::memcpy(in.out + in.size, bits.pos, len);
  in.size += len;
  bits.pos += len;
  return true;
}

bool codes_block(Inflater& in, const DeflateHuffman& lit, const DeflateHuffman& dist) {
  DeflateBits& bits = in.bits;
  for (;;) {
    uint16_t symbol;
    if (!decode_symbol(bits, lit, symbol)) return false;
    if (symbol < 256) {
      if (in.size == in.limit) return false;
      in.out[in.size++] = static_cast<uint8_t>(symbol);
      continue;
    }
    if (symbol == 256) return true;
    if (symbol > 285) return false;
    uint32_t extra;
    if (!take_bits(bits, kLengthExtra[symbol - 257], extra)) return false;
    const size_t length = kLengthBase[symbol - 257] + extra;
    uint16_t dsym;
    if (!decode_symbol(bits, dist, dsym) || dsym > 29) return false;
    if (!take_bits(bits, kDistExtra[dsym], extra)) return false;
    const size_t distance = kDistBase[dsym] + extra;
    if (distance > in.size || length > in.limit - in.size) return false;
    uint8_t* to = in.out + in.size;
    const uint8_t* from = to - distance;
    if (distance >= length) {
      std::memcpy(to, from, length);
    } else {
      for (size_t i = 0; i < length; ++i) to[i] = from[i];  // overlapping: repeats the pattern
    }
    in.size += length;
  }
}

bool fixed_tables(DeflateHuffman& lit, DeflateHuffman& dist) {
  uint8_t lengths[288];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  uint8_t dlengths[32];
  std::memset(dlengths, 5, sizeof(dlengths));
  return build_huffman(lengths, 288, lit) && build_huffman(dlengths, 32, dist);
}

bool dynamic_tables(DeflateBits& bits, DeflateHuffman& lit, DeflateHuffman& dist) {
  uint32_t hlit, hdist, hclen;
  if (!take_bits(bits, 5, hlit) || !take_bits(bits, 5, hdist) || !take_bits(bits, 4, hclen)) return false;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  uint8_t cl_lengths[19] = {};
  for (uint32_t i = 0; i < hclen; ++i) {
    uint32_t len;
    if (!take_bits(bits, 3, len)) return false;
    cl_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(len);
  }
  DeflateHuffman cl;
  if (!build_huffman(cl_lengths, 19, cl) || cl.counts[0] == 19) return false;
  uint8_t lengths[320] = {};
  const uint32_t total = hlit + hdist;
  uint32_t n = 0;
  while (n < total) {
    uint16_t symbol;
    if (!decode_symbol(bits, cl, symbol)) return false;
    if (symbol < 16) {
      lengths[n++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    uint32_t repeat;
    if (symbol == 16) {
      if (n == 0 || !take_bits(bits, 2, repeat)) return false;
      value = lengths[n - 1];
      repeat += 3;
    } else if (symbol == 17) {
      if (!take_bits(bits, 3, repeat)) return false;
      repeat += 3;
    } else {
      if (!take_bits(bits, 7, repeat)) return false;
      repeat += 11;
    }
    if (repeat > total - n) return false;
    std::memset(lengths + n, value, repeat);
    n += repeat;
  }
  if (!build_huffman(lengths, hlit, lit) || lit.counts[0] == hlit) return false;
  return build_huffman(lengths + hlit, hdist, dist);
}

}  // namespace

bool inflate_deflate(const uint8_t* data, size_t size, size_t expected_size, std::vector<uint8_t>& out) {
  out.resize(expected_size);
  Inflater in{{data, data + size, 0, 0}, out.data(), 0, expected_size};
  DeflateHuffman lit, dist;
  uint32_t final_block = 0;
  bool fixed_ready = false;
  while (final_block == 0) {
    uint32_t type;
    if (!take_bits(in.bits, 1, final_block) || !take_bits(in.bits, 2, type)) return false;
    bool ok = false;
    if (type == 0) {
      ok = stored_block(in);
    } else if (type == 1) {
      if (!fixed_ready) fixed_ready = fixed_tables(lit, dist);
      ok = fixed_ready && codes_block(in, lit, dist);
    } else if (type == 2) {
      fixed_ready = false;
      ok = dynamic_tables(in.bits, lit, dist) && codes_block(in, lit, dist);
    }
    if (!ok) return false;
  }
  out.resize(in.size);
  return true;
}

}  // namespace KestromV4
