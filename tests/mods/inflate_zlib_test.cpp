// The DEFLATE decoder against zlib: every stream is first decoded by zlib's
// own inflate, and our output must equal zlib's byte for byte. The streams
// are block sequences written by hand (so each bit offset is reached on
// purpose) and streams zlib's encoder made from mixed text and binary data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "mods/inflate.h"
#include "tests/mods/deflate_bit_writer.h"

using namespace KestromV4;

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed-code block of literals; 'A' has an 8-bit code and 0xC8 a 9-bit one,
// so `nine` such literals move the block's end by that many bits.
void fixed_block(BitWriter& w, bool final_block, unsigned eight, unsigned nine, Bytes& expected) {
  w.value(final_block, 1);
  w.value(1, 2);
  for (unsigned i = 0; i < eight; ++i) {
    w.code(0x30 + 'A', 8);
    expected.push_back('A');
  }
  for (unsigned i = 0; i < nine; ++i) {
    w.code(0x190 + 0xC8 - 144, 9);
    expected.push_back(0xC8);
  }
  w.code(0, 7);  // end of block
}

// A dynamic block whose literal codes are all 9 bits (1 then the byte) and
// whose end-of-block code is the single bit 0.
void dynamic_block(BitWriter& w, bool final_block, const Bytes& literals, Bytes& expected) {
  w.value(final_block, 1);
  w.value(2, 2);
  w.value(0, 5);   // 257 literal/length codes
  w.value(0, 5);   // 1 distance code
  w.value(14, 4);  // 18 code-length code lengths, up to symbol 1
  const unsigned order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  for (const unsigned symbol : order) w.value(symbol == 1 || symbol == 9 ? 1 : 0, 3);
  // Code-length codes: symbol 1 is "0", symbol 9 is "1".
  for (unsigned i = 0; i < 256; ++i) w.code(1, 1);  // literals: length 9
  w.code(0, 1);                                     // end of block: length 1
  w.code(0, 1);                                     // distance 0: length 1
  for (const uint8_t b : literals) {
    w.code(0x100 | b, 9);
    expected.push_back(b);
  }
  w.code(0, 1);
}

// A stored block: aligned to a byte, LEN, NLEN and the bytes.
void stored_block(BitWriter& w, bool final_block, const Bytes& data, Bytes& expected) {
  w.value(final_block, 1);
  w.value(0, 2);
  while (w.offset() != 0) w.bit(0);
  w.value(static_cast<uint32_t>(data.size()), 16);
  w.value(static_cast<uint32_t>(data.size()) ^ 0xFFFFu, 16);
  for (const uint8_t b : data) w.value(b, 8);
  expected.insert(expected.end(), data.begin(), data.end());
}

// zlib's raw inflate of the whole stream; false unless it reaches the end.
bool zlib_inflate(const Bytes& stream, size_t size, Bytes& out) {
  out.assign(size + 1, 0);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

// Both decoders on one stream: zlib must give `expected` (the stream is what
// it claims to be), ours must give zlib's bytes.
void expect_same_as_zlib(const Bytes& stream, const Bytes& expected, const std::string& what) {
  Bytes reference;
  ASSERT_TRUE(zlib_inflate(stream, expected.size(), reference)) << what;
  ASSERT_EQ(expected, reference) << what;
  Bytes ours;
  ASSERT_TRUE(inflate_deflate(stream.data(), stream.size(), expected.size(), ours)) << what;
  EXPECT_EQ(reference, ours) << what;
}

Bytes pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

TEST(InflateAgainstZlib, StoredBlocksAfterCodedBlocksAtEveryBitOffset) {
  // Stored lengths from empty to longer than the bit buffer holds.
  const size_t lengths[] = {0, 1, 3, 7, 8, 9, 40, 300};
  int streams = 0;
  for (unsigned nine = 0; nine < 8; ++nine) {
    for (const size_t length : lengths) {
      for (const bool dynamic : {false, true}) {
        for (const unsigned tail : {0u, 1u, 9u}) {  // trailing input after the final block
          BitWriter w;
          Bytes expected;
          if (dynamic) {
            dynamic_block(w, false, pattern(nine + 3, 0x41), expected);
          } else {
            fixed_block(w, false, 3, nine, expected);
          }
          const unsigned end_offset = w.offset();
          stored_block(w, false, pattern(length, static_cast<uint8_t>(length)), expected);
          stored_block(w, false, {}, expected);  // an empty stored block
          fixed_block(w, false, 2, nine, expected);
          stored_block(w, true, pattern(length, 0x90), expected);  // the final block ends the input
          for (unsigned i = 0; i < tail; ++i) w.value(0xA5, 8);
          expect_same_as_zlib(w.bytes, expected,
                              (dynamic ? "dynamic" : "fixed") + std::string(" ending at bit ") +
                                  std::to_string(end_offset) + ", stored " + std::to_string(length) + ", tail " +
                                  std::to_string(tail));
          ++streams;
        }
      }
    }
  }
  EXPECT_EQ(8 * 8 * 2 * 3, streams);
}

TEST(InflateAgainstZlib, CodedBlocksFollowStoredBlocksOfEveryLength) {
  // A stored block first, then fixed and dynamic blocks whose headers start
  // right after it: the bytes before them must not leak into their bits.
  for (size_t length = 0; length <= 20; ++length) {
    BitWriter w;
    Bytes expected;
    stored_block(w, false, pattern(length, 0xFF), expected);
    fixed_block(w, false, 1, 1, expected);
    stored_block(w, false, pattern(length, 0x7F), expected);
    dynamic_block(w, true, pattern(5, 0xF0), expected);
    expect_same_as_zlib(w.bytes, expected, "stored length " + std::to_string(length));
  }
}

// Mixed content: runs of words, random bytes, zeros and repeats, so that
// zlib's encoder chooses stored, fixed and dynamic blocks within one stream.
Bytes mixed_content(std::mt19937& rng, size_t size) {
  static const char* kWords[] = {"sector ", "frame ", "the ", "vertex ", "polygon\n", "0x1F ", "palette ", "cd "};
  Bytes out;
  while (out.size() < size) {
    size_t run = 1 + rng() % 20000;
    switch (rng() % 4) {
      case 0:
        while (out.size() < size && run-- > 0) {
          for (const char* w = kWords[rng() % 8]; *w != 0; ++w) out.push_back(static_cast<uint8_t>(*w));
        }
        break;
      case 1:
        for (size_t i = 0; i < run; ++i) out.push_back(static_cast<uint8_t>(rng()));
        break;
      case 2:
        out.insert(out.end(), run % 3000, 0);
        break;
      default:
        if (!out.empty()) {
          const size_t from = rng() % out.size();
          const Bytes copy(out.begin() + static_cast<long>(from),
                           out.begin() + static_cast<long>(std::min(out.size(), from + run)));
          out.insert(out.end(), copy.begin(), copy.end());
        }
    }
  }
  out.resize(size);
  return out;
}

// zlib's raw deflate of `data` at `level`; `flushes` inserts sync or full
// flushes (empty stored blocks after a block ending anywhere) and a switch to
// level 0 (stored blocks) and back at chosen points.
Bytes zlib_deflate(const Bytes& data, int level, int strategy, std::mt19937& rng, bool flushes) {
  z_stream z{};
  EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy));
  Bytes out(deflateBound(&z, data.size()) + 64 + data.size() / 8);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  size_t at = 0;
  while (at < data.size()) {
    const size_t piece = flushes ? std::min(data.size() - at, static_cast<size_t>(1 + rng() % 30000)) : data.size();
    z.next_in = const_cast<Bytef*>(data.data() + at);
    z.avail_in = static_cast<uInt>(piece);
    at += piece;
    const int flush = !flushes ? Z_NO_FLUSH : (rng() % 2 ? Z_SYNC_FLUSH : Z_FULL_FLUSH);
    EXPECT_EQ(Z_OK, deflate(&z, flush));
    if (flushes && rng() % 3 == 0) {
      EXPECT_EQ(Z_OK, deflateParams(&z, rng() % 2 ? 0 : level, strategy));
    }
  }
  EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(InflateAgainstZlib, ZlibStreamsOfMixedContentAtEveryLevel) {
  std::mt19937 rng(20261218);
  int streams = 0;
  for (int round = 0; round < 12; ++round) {
    for (int level = 1; level <= 9; ++level) {
      const size_t size = round == 0 ? static_cast<size_t>(level) : 1 + rng() % 200000;
      const Bytes data = mixed_content(rng, size);
      const int strategy = round % 4 == 3 ? Z_FIXED : Z_DEFAULT_STRATEGY;
      for (const bool flushes : {false, true}) {
        const Bytes stream = zlib_deflate(data, level, strategy, rng, flushes);
        expect_same_as_zlib(stream, data,
                            "level " + std::to_string(level) + ", round " + std::to_string(round) +
                                (flushes ? ", flushed" : ""));
        ++streams;
      }
    }
  }
  EXPECT_GE(streams, 200);
}

}  // namespace
