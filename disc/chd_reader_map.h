#pragma once
// The hunk map of a CHD version 5 file: where each hunk is stored and how.
// Files with a compressor in slot 0 keep a compressed map (a 16-byte head
// followed by Huffman-coded hunk types and bit-packed lengths, offsets and
// CRCs, checked by a CRC-16 of the decoded map); files without one keep a
// plain table of 32-bit hunk positions.
#include <cstdint>
#include <string>
#include <vector>

#include "disc/chd_reader.h"

// How a hunk is stored.
enum ChdHunkKind : uint8_t {
  kChdHunkCodec0 = 0,  // compressed by the codec in header slot 0..3
  kChdHunkCodec3 = 3,
  kChdHunkUncompressed = 4,
  kChdHunkSelf = 5,     // a copy of another hunk of this file
  kChdHunkParent = 6,   // read from the parent file
  kChdHunkZero = 7,     // not stored: all zero bytes (plain table, entry 0)
};

struct ChdMapEntry {
  uint64_t offset;  // file offset; source hunk for kChdHunkSelf; unit for kChdHunkParent
  uint32_t length;  // stored bytes
  uint16_t crc;     // CRC-16 of the decoded hunk
  uint8_t kind;     // ChdHunkKind
  bool has_crc;     // the compressed map carries CRCs, the plain table none
};

constexpr uint32_t kChdMapHeadBytes = 16;

// Length of the coded bits that follow a compressed map's 16-byte head.
uint32_t chd_map_coded_length(const uint8_t* head);

// Decodes a compressed map (head and the coded bits after it) into one
// entry per hunk and checks it: its CRC, every stored hunk inside a file of
// `file_size` bytes and no longer than two hunks, codec slots that name a
// codec, copies of hunks that exist. False with the reason in *why.
bool chd_map_decode_compressed(const chd_header& header, const uint8_t* head, const uint8_t* bits,
                               uint32_t bits_length, uint64_t file_size,
                               std::vector<ChdMapEntry>* out, std::string* why);

// Decodes and checks a plain table (4 bytes per hunk).
bool chd_map_decode_plain(const chd_header& header, const uint8_t* table, uint64_t file_size,
                          std::vector<ChdMapEntry>* out, std::string* why);

// CRC-16 of the map and of decoded hunks: polynomial 0x1021, most
// significant bit first, register starting at 0xFFFF, no final inversion.
uint16_t chd_crc16(const uint8_t* data, size_t length, uint16_t crc = 0xFFFF);
