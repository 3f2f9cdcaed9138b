#include "disc/chd_reader_map.h"

#include <cstring>

namespace {

// Hunk types as the compressed map codes them. 0-6 are the stored kinds;
// the rest are shorthands the decoder expands.
enum : uint8_t {
  kCodeRleSmall = 7,     // repeat the previous type 3..18 times in all
  kCodeRleLarge = 8,     // repeat it 19..274 times in all
  kCodeSelf0 = 9,        // copy of the same hunk as the previous copy
  kCodeSelf1 = 10,       // copy of the hunk after the previous copy's source
  kCodeParentSelf = 11,  // parent data at this hunk's own position
  kCodeParent0 = 12,     // parent data at the previous parent position
  kCodeParent1 = 13,     // parent data one hunk after the previous one
};

uint32_t be_read(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

uint64_t be_read48(const uint8_t* p) {
  return (uint64_t(be_read(p, 2)) << 32) | be_read(p + 2, 4);
}

// Most-significant-bit-first reader; bits past the end read as zero and
// mark the stream as overrun.
class BitReader {
 public:
  BitReader(const uint8_t* data, uint32_t length) : data_(data), bit_length_(uint64_t(length) * 8) {}

  uint64_t peek(int count) const {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
      const uint64_t bit = position_ + i;
      const uint32_t b = bit < bit_length_ ? (data_[bit >> 3] >> (7 - (bit & 7))) & 1u : 0u;
      value = (value << 1) | b;
    }
    return value;
  }
  void skip(int count) { position_ += count; }
  uint64_t read(int count) {
    const uint64_t value = peek(count);
    skip(count);
    return value;
  }
  bool overrun() const { return position_ > bit_length_; }

 private:
  const uint8_t* data_;
  uint64_t bit_length_;
  uint64_t position_ = 0;
};

// The map's Huffman code: 16 symbols of at most 8 bits. Code lengths are
// sent run-length coded; codes are canonical with the longest codes
// numbered first.
class MapHuffman {
 public:
  static constexpr int kSymbols = 16;
  static constexpr int kMaxBits = 8;

  bool import(BitReader* bits) {
    // Four bits per length; a 1 escapes: 1,1 is a plain 1, 1,n,r is n
    // repeated r + 3 times.
    int node = 0;
    while (node < kSymbols) {
      const int length = int(bits->read(4));
      if (length != 1) {
        lengths_[node++] = uint8_t(length);
        continue;
      }
      const int value = int(bits->read(4));
      if (value == 1) {
        lengths_[node++] = 1;
        continue;
      }
      const int repeat = int(bits->read(4)) + 3;
      if (node + repeat > kSymbols) return false;
      for (int i = 0; i < repeat; ++i) lengths_[node++] = uint8_t(value);
    }
    for (int s = 0; s < kSymbols; ++s) {
      if (lengths_[s] > kMaxBits) return false;
    }
    return assign_codes() && !bits->overrun();
  }

  // The next symbol, or -1 for bits that are no code.
  int decode(BitReader* bits) const {
    const uint16_t entry = lookup_[bits->peek(kMaxBits)];
    const int length = entry & 0xF;
    if (length == 0) return -1;
    bits->skip(length);
    return entry >> 4;
  }

 private:
  bool assign_codes() {
    uint32_t first[kMaxBits + 1] = {};
    uint32_t histogram[kMaxBits + 1] = {};
    for (int s = 0; s < kSymbols; ++s) histogram[lengths_[s]]++;
    // Walk from the longest length down: every length's codes start where
    // the longer ones' end, halved; an odd count left over means the
    // lengths describe no prefix code.
    uint32_t start = 0;
    for (int length = kMaxBits; length > 0; --length) {
      const uint32_t next = (start + histogram[length]) >> 1;
      if (length != 1 && next * 2 != start + histogram[length]) return false;
      first[length] = start;
      start = next;
    }
    std::memset(lookup_, 0, sizeof(lookup_));
    for (int s = 0; s < kSymbols; ++s) {
      const int length = lengths_[s];
      if (length == 0) continue;
      const uint32_t code = first[length]++;
      const int shift = kMaxBits - length;
      // A set of lengths may overfill the code space at length 1.
      if ((code + 1) << shift > (1u << kMaxBits)) return false;
      for (uint32_t i = code << shift; i < (code + 1) << shift; ++i) {
        lookup_[i] = uint16_t((s << 4) | length);
      }
    }
    return true;
  }

  uint8_t lengths_[kSymbols] = {};
  uint16_t lookup_[1 << kMaxBits] = {};
};

// CRC-16 tables: s_crc16[0][x] is the register after byte x from zero;
// s_crc16[k][x] the same followed by k zero bytes, so eight bytes fold in
// with eight lookups.
uint16_t s_crc16[8][256];
struct Crc16TableInit {
  Crc16TableInit() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n << 8;
      for (int bit = 0; bit < 8; ++bit) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
      s_crc16[0][n] = uint16_t(c);
    }
    for (int k = 1; k < 8; ++k) {
      for (uint32_t n = 0; n < 256; ++n) {
        const uint16_t prev = s_crc16[k - 1][n];
        s_crc16[k][n] = uint16_t((prev << 8) ^ s_crc16[0][prev >> 8]);
      }
    }
  }
};
const Crc16TableInit s_crc16_init;

// The 12-byte form of an entry that the map CRC covers.
void entry_bytes(const ChdMapEntry& e, uint8_t* out) {
  out[0] = e.kind;
  for (int i = 0; i < 3; ++i) out[1 + i] = uint8_t(e.length >> (16 - 8 * i));
  for (int i = 0; i < 6; ++i) out[4 + i] = uint8_t(e.offset >> (40 - 8 * i));
  out[10] = uint8_t(e.crc >> 8);
  out[11] = uint8_t(e.crc);
}

std::string hunk_text(uint32_t hunk) { return "hunk " + std::to_string(hunk); }

// Checks one decoded entry against the file and the header.
bool check_entry(const chd_header& header, uint32_t hunk, const ChdMapEntry& e, uint64_t file_size,
                 std::string* why) {
  switch (e.kind) {
    case kChdHunkSelf:
      if (e.offset >= header.totalhunks || e.offset == hunk) {
        *why = "hunk map: " + hunk_text(hunk) + " copies hunk " + std::to_string(e.offset) +
               ", which is not another hunk of the file";
        return false;
      }
      return true;
    case kChdHunkParent:
      *why = "hunk map: " + hunk_text(hunk) + " refers to a parent image the file does not have";
      return false;
    case kChdHunkZero:
      return true;
    default:
      break;
  }
  if (e.kind <= kChdHunkCodec3 && header.compression[e.kind] == CHD_CODEC_NONE) {
    *why = "hunk map: " + hunk_text(hunk) + " uses codec slot " + std::to_string(e.kind) +
           ", which names no codec";
    return false;
  }
  if (e.length == 0 || e.length > uint64_t(header.hunkbytes) * 2) {
    *why = "hunk map: " + hunk_text(hunk) + " has a stored length of " + std::to_string(e.length) +
           " bytes for a hunk of " + std::to_string(header.hunkbytes);
    return false;
  }
  if (e.offset < header.length || e.offset > file_size || e.length > file_size - e.offset) {
    *why = "hunk map: " + hunk_text(hunk) + " lies outside the file (offset " +
           std::to_string(e.offset) + ", " + std::to_string(e.length) + " bytes, file " +
           std::to_string(file_size) + " bytes)";
    return false;
  }
  return true;
}

}  // namespace

uint16_t chd_crc16(const uint8_t* data, size_t length, uint16_t crc) {
  const uint16_t (*t)[256] = s_crc16;
  for (; length >= 8; length -= 8, data += 8) {
    crc = uint16_t(t[7][data[0] ^ (crc >> 8)] ^ t[6][data[1] ^ (crc & 0xFF)] ^ t[5][data[2]] ^
                   t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
  }
  while (length--) crc = uint16_t((crc << 8) ^ t[0][(crc >> 8) ^ *data++]);
  return crc;
}

uint32_t chd_map_coded_length(const uint8_t* head) { return be_read(head, 4); }

bool chd_map_decode_compressed(const chd_header& header, const uint8_t* head, const uint8_t* bits,
                               uint32_t bits_length, uint64_t file_size,
                               std::vector<ChdMapEntry>* out, std::string* why) {
  const uint64_t first_offset = be_read48(head + 4);
  const uint16_t map_crc = uint16_t(be_read(head + 10, 2));
  const int length_bits = head[12];
  const int self_bits = head[13];
  const int parent_bits = head[14];
  if (length_bits > 32 || self_bits > 32 || parent_bits > 48) {
    *why = "hunk map: field widths out of range";
    return false;
  }
  const uint32_t hunks = header.totalhunks;
  BitReader reader(bits, bits_length);
  MapHuffman huffman;
  if (!huffman.import(&reader)) {
    *why = "hunk map: the Huffman table is malformed";
    return false;
  }

  // First pass: one type per hunk, with runs of the previous type.
  std::vector<uint8_t> types(hunks);
  uint8_t last = 0;
  uint32_t repeat = 0;
  for (uint32_t hunk = 0; hunk < hunks; ++hunk) {
    if (repeat > 0) {
      types[hunk] = last;
      --repeat;
      continue;
    }
    const int code = huffman.decode(&reader);
    int type = code;
    if (code == kCodeRleSmall) {
      const int extra = huffman.decode(&reader);
      type = extra < 0 ? -1 : last;
      repeat = 2 + uint32_t(extra);
    } else if (code == kCodeRleLarge) {
      const int high = huffman.decode(&reader);
      const int low = huffman.decode(&reader);
      type = (high < 0 || low < 0) ? -1 : last;
      repeat = 2 + 16 + (uint32_t(high) << 4) + uint32_t(low);
    } else if (code >= 0) {
      last = uint8_t(code);
    }
    if (type < 0 || reader.overrun()) {
      *why = "hunk map: undecodable type of " + hunk_text(hunk);
      return false;
    }
    types[hunk] = uint8_t(type);
  }

  // Second pass: lengths, offsets and CRCs. Compressed and uncompressed
  // hunks are stored one after another from the first offset.
  out->assign(hunks, ChdMapEntry{});
  uint64_t next_offset = first_offset;
  uint64_t last_self = 0;
  uint64_t last_parent = 0;
  const uint64_t units_per_hunk = header.hunkbytes / header.unitbytes;
  uint16_t crc = 0xFFFF;
  for (uint32_t hunk = 0; hunk < hunks; ++hunk) {
    ChdMapEntry& e = (*out)[hunk];
    e.has_crc = true;
    const uint8_t type = types[hunk];
    switch (type) {
      case 0:
      case 1:
      case 2:
      case 3:
      case kChdHunkUncompressed:
        e.kind = type;
        e.offset = next_offset;
        e.length = type == kChdHunkUncompressed ? header.hunkbytes : uint32_t(reader.read(length_bits));
        e.crc = uint16_t(reader.read(16));
        break;
      case kChdHunkSelf:
        e.kind = kChdHunkSelf;
        e.offset = last_self = reader.read(self_bits);
        break;
      case kChdHunkParent:
        e.kind = kChdHunkParent;
        e.offset = last_parent = reader.read(parent_bits);
        break;
      case kCodeSelf1:
        ++last_self;
        [[fallthrough]];
      case kCodeSelf0:
        e.kind = kChdHunkSelf;
        e.offset = last_self;
        break;
      case kCodeParentSelf:
        e.kind = kChdHunkParent;
        e.offset = last_parent = uint64_t(hunk) * header.hunkbytes / header.unitbytes;
        break;
      case kCodeParent1:
        last_parent += units_per_hunk;
        [[fallthrough]];
      case kCodeParent0:
        e.kind = kChdHunkParent;
        e.offset = last_parent;
        break;
      default:
        *why = "hunk map: " + hunk_text(hunk) + " has the unknown type " + std::to_string(type);
        return false;
    }
    if (reader.overrun()) {
      *why = "hunk map: the coded map ends early, at " + hunk_text(hunk);
      return false;
    }
    if (e.kind <= kChdHunkUncompressed) {
      if (!check_entry(header, hunk, e, file_size, why)) return false;
      next_offset += e.length;
    }
    uint8_t raw[12];
    entry_bytes(e, raw);
    crc = chd_crc16(raw, sizeof(raw), crc);
  }
  if (crc != map_crc) {
    *why = "hunk map fails its CRC check";
    return false;
  }
  // Copies and parent references are checked once the CRC vouches for them.
  for (uint32_t hunk = 0; hunk < hunks; ++hunk) {
    const ChdMapEntry& e = (*out)[hunk];
    if (e.kind > kChdHunkUncompressed && !check_entry(header, hunk, e, file_size, why)) return false;
  }
  return true;
}

bool chd_map_decode_plain(const chd_header& header, const uint8_t* table, uint64_t file_size,
                          std::vector<ChdMapEntry>* out, std::string* why) {
  out->assign(header.totalhunks, ChdMapEntry{});
  for (uint32_t hunk = 0; hunk < header.totalhunks; ++hunk) {
    ChdMapEntry& e = (*out)[hunk];
    const uint64_t position = be_read(table + 4 * uint64_t(hunk), 4);
    if (position == 0) {
      e.kind = kChdHunkZero;
      continue;
    }
    e.kind = kChdHunkUncompressed;
    e.offset = position * header.hunkbytes;
    e.length = header.hunkbytes;
    if (!check_entry(header, hunk, e, file_size, why)) return false;
  }
  return true;
}
