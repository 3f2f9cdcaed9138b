#pragma once
// Hunk decompressors for the codecs a CHD header names: plain zlib (raw
// deflate), lzma (raw LZMA1), zstd and flac, and the CD codecs, which split
// a hunk of 2,448-byte frames into its sector bytes and its subcode bytes,
// compress the two with different codecs and drop the sync and ECC of data
// sectors whose ECC can be regenerated.
#include <cstdint>
#include <memory>
#include <string>

class ChdCodec {
 public:
  virtual ~ChdCodec() = default;
  // Decodes `src` into exactly `dest_len` bytes (one hunk). On failure
  // returns false with the reason in *why.
  virtual bool Decompress(const uint8_t* src, uint32_t src_len, uint8_t* dest, uint32_t dest_len,
                          std::string* why) = 0;
  // CD frames whose sync and ECC this codec regenerated so far.
  uint64_t frames_ecc_rebuilt() const { return frames_ecc_rebuilt_; }

 protected:
  uint64_t frames_ecc_rebuilt_ = 0;
};

// The decoder for codec `tag` (CHD_CODEC_*) on hunks of `hunk_bytes`; null
// for a codec this reader does not know or a hunk size it cannot take (CD
// codecs need whole frames, flac whole stereo samples).
std::unique_ptr<ChdCodec> chd_codec_create(uint32_t tag, uint32_t hunk_bytes);
