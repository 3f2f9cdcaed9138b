/*
 * Turns the stored bytes of one hunk into its decoded bytes, with one ChdCodec per codec tag made
 * by chd_codec_create. PlainCodec hands the whole hunk to a StreamDecoder and FlacCodec hands it
 * to a FlacDecoder, while CdCodec decodes sector bytes and subcode separately, weaves them into
 * frames and restores dropped sync and ECC. The decoders are kept between hunks and set up afresh
 * by each Run, so hunks can come in any order, but one codec object cannot serve two calls at
 * once. A Run succeeds only when it has filled the requested output completely; otherwise it puts
 * a reason in `why`, which must not be null.
 */
#include "disc/chd_reader_codecs.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "disc/cd_ecc.h"
#include "disc/chd_reader.h"

namespace {

// Decodes a compressed byte stream into exactly `dest_len` bytes.
class StreamDecoder {
 public:
  // Virtual because the codecs own their decoders through unique_ptr<StreamDecoder>.
  virtual ~StreamDecoder() = default;
  // On failure dest may already be partly written.
  virtual bool Run(const uint8_t* src, uint32_t src_len, uint8_t* dest, uint32_t dest_len,
                   std::string* why) = 0;
};

// Raw deflate (no zlib header).
class InflateDecoder final : public StreamDecoder {
 public:
  // Negative window bits make zlib expect raw deflate data, without header or checksum.
  InflateDecoder() { ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~InflateDecoder() override {
    if (ready_) inflateEnd(&z_);
  }
  bool Run(const uint8_t* src, uint32_t src_len, uint8_t* dest, uint32_t dest_len,
           std::string* why) override {
    // Drops the state of the previous hunk but keeps the allocated memory. It is skipped when the
    // constructor's setup failed.
    if (!ready_ || inflateReset(&z_) != Z_OK) {
      *why = "deflate decoder could not be set up";
      return false;
    }
    // zlib declares next_in without const by default, but inflate does not write to its input.
    z_.next_in = const_cast<Bytef*>(src);
    z_.avail_in = src_len;
    z_.next_out = dest;
    z_.avail_out = dest_len;
    const int result = inflate(&z_, Z_FINISH);
    // inflate may fill dest before it has seen the end of the stream and then returns Z_OK or
    // Z_BUF_ERROR, so these are let through and the full output decides. If 19,584 bytes are
    // wanted and the data yields 19,000, avail_out is 584 and the hunk is refused.
    if ((result != Z_STREAM_END && result != Z_OK && result != Z_BUF_ERROR) || z_.avail_out != 0) {
      *why = "deflate data is corrupt or short";
      return false;
    }
    return true;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

// LZMA1 without a header or end marker, with the properties chdman's
// encoder uses (lc 3, lp 0, pb 2). The dictionary only has to span one
// hunk: no match reaches further back than the start of the hunk.
class LzmaDecoder final : public StreamDecoder {
 public:
  // Doubles from 4,096 until the hunk fits: 19,584 bytes take a dictionary of 32,768. The reader's
  // limit of 16 MiB per hunk keeps the doubling far from overflow.
  explicit LzmaDecoder(uint32_t hunk_bytes) {
    dict_size_ = LZMA_DICT_SIZE_MIN;
    while (dict_size_ < hunk_bytes) dict_size_ *= 2;
  }
  ~LzmaDecoder() override { lzma_end(&stream_); }
  bool Run(const uint8_t* src, uint32_t src_len, uint8_t* dest, uint32_t dest_len,
           std::string* why) override {
    lzma_options_lzma options{};
    options.dict_size = dict_size_;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    // Accepts an end marker if there is one, even though the size is given.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // The raw stream does not carry its length. Giving it here lets lzma_code return
    // LZMA_STREAM_END after dest_len bytes without a marker, and the check below insists on that
    // result.
    options.ext_size_low = dest_len;
    options.ext_size_high = 0;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Initialising a used stream again replaces its old decoder, so lzma_end is needed only in the
    // destructor.
    if (lzma_raw_decoder(&stream_, filters) != LZMA_OK) {
      *why = "LZMA decoder could not be set up";
      return false;
    }
    stream_.next_in = src;
    stream_.avail_in = src_len;
    stream_.next_out = dest;
    stream_.avail_out = dest_len;
    const lzma_ret result = lzma_code(&stream_, LZMA_FINISH);
    if (result != LZMA_STREAM_END || stream_.avail_out != 0) {
      *why = "LZMA data is corrupt or short";
      return false;
    }
    return true;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
  uint32_t dict_size_;
};

class ZstdDecoder final : public StreamDecoder {
 public:
  // Creation can return null. Run checks for that, and ZSTD_freeDCtx accepts it.
  ZstdDecoder() : context_(ZSTD_createDCtx()) {}
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }
  bool Run(const uint8_t* src, uint32_t src_len, uint8_t* dest, uint32_t dest_len,
           std::string* why) override {
    if (!context_) {
      *why = "zstd decoder could not be set up";
      return false;
    }
    const size_t result = ZSTD_decompressDCtx(context_, dest, dest_len, src, src_len);
    // The result is either an error code or a byte count in the same type, so the error test comes
    // first. A frame that holds fewer bytes than dest_len is refused as well.
    if (ZSTD_isError(result) || result != dest_len) {
      *why = "zstd data is corrupt or short";
      return false;
    }
    return true;
  }

 private:
  ZSTD_DCtx* context_;
};

// FLAC frames of 16-bit stereo at 44,100 Hz stored without the stream
// header; the decoder is handed a made-up header first. Samples come out
// interleaved, each as two bytes in the order asked for.
class FlacDecoder {
 public:
  FlacDecoder() : decoder_(FLAC__stream_decoder_new()) {}
  ~FlacDecoder() {
    if (decoder_) FLAC__stream_decoder_delete(decoder_);
  }
  // Two copies would delete the same decoder. libFLAC is also given `this` as callback data, so
  // the object must stay in place during a Run.
  FlacDecoder(const FlacDecoder&) = delete;
  FlacDecoder& operator=(const FlacDecoder&) = delete;

  // Decodes `frames` stereo sample pairs into dest (4 bytes each); *used
  // receives the bytes of src the FLAC frames took.
  bool Run(const uint8_t* src, uint32_t src_len, uint32_t block_size, uint8_t* dest,
           uint32_t frames, bool big_endian, uint32_t* used, std::string* why) {
    if (!decoder_) {
      *why = "FLAC decoder could not be set up";
      return false;
    }
    build_header(block_size);
    src_ = src;
    src_len_ = src_len;
    position_ = 0;
    dest_ = dest;
    frames_wanted_ = frames;
    frames_done_ = 0;
    big_endian_ = big_endian;
    failed_ = false;
    // Each Run initialises the decoder and ends with a finish, which makes it ready for the next
    // init. The tell callback is supplied because libFLAC cannot report the decode position
    // without it.
    if (FLAC__stream_decoder_init_stream(decoder_, &read_cb, nullptr, &tell_cb, nullptr, nullptr,
                                         &write_cb, nullptr, &error_cb,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
      *why = "FLAC decoder could not be set up";
      return false;
    }
    // Every call decodes one block of at least one sample (the first the
    // header), so the loop is bounded by the samples wanted.
    for (uint32_t calls = 0; frames_done_ < frames_wanted_ && calls <= frames_wanted_ + 1; ++calls) {
      // Handles one metadata block or one audio frame; samples arrive through write_cb, which
      // advances frames_done_.
      if (!FLAC__stream_decoder_process_single(decoder_) || failed_) break;
      const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_);
      if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) break;
    }
    FLAC__uint64 position = 0;
    // libFLAC reads ahead, so position_ can lie beyond the last frame decoded; the decode position
    // leaves out what is still buffered. It counts the made-up header too: 5,042 means the frames
    // took 5,000 bytes of src. It must be asked for before finish resets the decoder.
    bool ok = !failed_ && frames_done_ == frames_wanted_ &&
              FLAC__stream_decoder_get_decode_position(decoder_, &position) &&
              position >= kHeaderBytes && position - kHeaderBytes <= src_len;
    FLAC__stream_decoder_finish(decoder_);
    if (!ok) {
      *why = "FLAC data is corrupt or short";
      return false;
    }
    *used = uint32_t(position - kHeaderBytes);
    return true;
  }

 private:
  // 4 bytes of "fLaC", a 4-byte block header and 34 bytes of STREAMINFO.
  static constexpr uint32_t kHeaderBytes = 42;

  // "fLaC", then a STREAMINFO block marked last: block sizes, unknown frame
  // sizes, 44,100 Hz, 2 channels, 16 bits, unknown length, no MD5.
  void build_header(uint32_t block_size) {
    std::memset(header_, 0, sizeof(header_));
    std::memcpy(header_, "fLaC", 4);
    // The last-block flag together with type 0, STREAMINFO.
    header_[4] = 0x80;
    // Low byte of the block's 24-bit length, 34.
    header_[7] = 0x22;
    // Smallest and largest block size are set alike. The fields have 16 bits, which
    // flac_block_size's limit of 2,048 respects.
    header_[8] = header_[10] = uint8_t(block_size >> 8);
    header_[9] = header_[11] = uint8_t(block_size);
    const uint32_t rate = 44100;
    // The rate takes 20 bits, followed by channels minus one in 3 bits and sample bits minus one
    // in 5. 44,100 is 0x0AC44, so the bytes are 0A C4 42 F0.
    header_[18] = uint8_t(rate >> 12);
    header_[19] = uint8_t(rate >> 4);
    header_[20] = uint8_t((rate << 4) | ((2 - 1) << 1));
    header_[21] = uint8_t((16 - 1) << 4);
  }

  static FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                               size_t* bytes, void* data) {
    auto* self = static_cast<FlacDecoder*>(data);
    size_t copied = 0;
    // Loops so that one request can run across the border between header_ and src.
    while (copied < *bytes) {
      const uint64_t at = self->position_;
      const uint8_t* from;
      size_t left;
      // Header and src form one stream for libFLAC: position 42 is the first byte of src.
      if (at < kHeaderBytes) {
        from = self->header_ + at;
        left = kHeaderBytes - at;
      } else if (at - kHeaderBytes < self->src_len_) {
        from = self->src_ + (at - kHeaderBytes);
        left = self->src_len_ - (at - kHeaderBytes);
      } else {
        break;
      }
      const size_t n = std::min(left, *bytes - copied);
      std::memcpy(buffer + copied, from, n);
      copied += n;
      self->position_ += n;
    }
    *bytes = copied;
    // Zero bytes are reported only when src is used up, which libFLAC takes as the end of the
    // stream.
    return copied ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                  : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }

  // Must count in the same positions as read_cb, header included, because Run subtracts the header
  // from the result.
  static FLAC__StreamDecoderTellStatus tell_cb(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                               void* data) {
    *offset = static_cast<FlacDecoder*>(data)->position_;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }

  static FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* data) {
    auto* self = static_cast<FlacDecoder*>(data);
    const uint32_t count = frame->header.blocksize;
    // The size test keeps a frame from writing past dest: with 100 pairs still wanted, a block of
    // 1,176 aborts the decode.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
        count > self->frames_wanted_ - self->frames_done_) {
      self->failed_ = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint8_t* out = self->dest_ + uint64_t(self->frames_done_) * 4;
    // Index of the high byte within a sample; high ^ 1 is the other one. 0x1234 is written as 12
    // 34 in big-endian order and as 34 12 otherwise.
    const int high = self->big_endian_ ? 0 : 1;
    for (uint32_t i = 0; i < count; ++i) {
      for (int channel = 0; channel < 2; ++channel) {
        const uint16_t sample = uint16_t(buffer[channel][i]);
        out[high] = uint8_t(sample >> 8);
        out[high ^ 1] = uint8_t(sample);
        out += 2;
      }
    }
    self->frames_done_ += count;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    // libFLAC would go on by searching for the next frame, so the flag is what makes Run give up
    // on the hunk.
    static_cast<FlacDecoder*>(data)->failed_ = true;
  }

  FLAC__StreamDecoder* decoder_;
  uint8_t header_[kHeaderBytes];
  const uint8_t* src_ = nullptr;
  uint32_t src_len_ = 0;
  // Read position in header_ followed by src, not in src alone.
  uint64_t position_ = 0;
  uint8_t* dest_ = nullptr;
  uint32_t frames_wanted_ = 0;
  uint32_t frames_done_ = 0;
  bool big_endian_ = true;
  bool failed_ = false;
};

// FLAC block size the encoder picked for `bytes` of samples: a quarter of
// them, halved until at most 2,048.
uint32_t flac_block_size(uint32_t bytes) {
  // For 8 CD frames, 18,816 sector bytes give 4,704, then 2,352, then 1,176.
  uint32_t size = bytes / 4;
  while (size > 2048) size /= 2;
  return size;
}

std::unique_ptr<StreamDecoder> make_stream_decoder(uint32_t tag, uint32_t hunk_bytes) {
  switch (tag) {
    case CHD_CODEC_ZLIB:
      return std::make_unique<InflateDecoder>();
    case CHD_CODEC_LZMA:
      return std::make_unique<LzmaDecoder>(hunk_bytes);
    case CHD_CODEC_ZSTD:
      return std::make_unique<ZstdDecoder>();
    default:
      // The codecs call their decoder without a null check, so chd_codec_create passes only the
      // three tags above, or a literal null for FLAC sectors.
      return nullptr;
  }
}

class PlainCodec final : public ChdCodec {
 public:
  explicit PlainCodec(std::unique_ptr<StreamDecoder> decoder) : decoder_(std::move(decoder)) {}
  bool Decompress(const uint8_t* src, uint32_t src_len, uint8_t* dest, uint32_t dest_len,
                  std::string* why) override {
    return decoder_->Run(src, src_len, dest, dest_len, why);
  }

 private:
  std::unique_ptr<StreamDecoder> decoder_;
};

// Whole hunk as FLAC samples; the first byte says whether they are stored
// little-endian ('L') or big-endian ('B').
class FlacCodec final : public ChdCodec {
 public:
  bool Decompress(const uint8_t* src, uint32_t src_len, uint8_t* dest, uint32_t dest_len,
                  std::string* why) override {
    if (src_len < 1 || (src[0] != 'L' && src[0] != 'B')) {
      *why = "FLAC hunk has no byte-order mark";
      return false;
    }
    uint32_t used = 0;
    // `used` is dropped because nothing follows the samples here. Dividing by 4 loses no bytes,
    // since chd_codec_create admits only multiples of 4.
    return flac_.Run(src + 1, src_len - 1, flac_block_size(dest_len), dest, dest_len / 4,
                     src[0] == 'B', &used, why);
  }

 private:
  FlacDecoder flac_;
};

// Hunk layout of the CD codecs. cdfl: FLAC frames of the sector bytes (as
// big-endian samples), then deflated subcode. The others: a bitmap of frames
// whose sync and ECC were dropped, the compressed length of the sector part
// (2 bytes, 3 for hunks of 64 KiB or more), the sector part, the subcode part.
class CdCodec final : public ChdCodec {
 public:
  // A null `sectors` selects FLAC. The parameter has been moved from by the time flac_ is set, so
  // its initialiser tests the member, and sectors_ must therefore stay declared before flac_.
  CdCodec(std::unique_ptr<StreamDecoder> sectors, std::unique_ptr<StreamDecoder> subcode,
          uint32_t hunk_bytes)
      : sectors_(std::move(sectors)),
        subcode_(std::move(subcode)),
        flac_(sectors_ ? nullptr : std::make_unique<FlacDecoder>()),
        frames_(hunk_bytes / CD_FRAME_SIZE),
        buffer_(hunk_bytes) {}

  bool Decompress(const uint8_t* src, uint32_t src_len, uint8_t* dest, uint32_t dest_len,
                  std::string* why) override {
    // buffer_ was sized for the constructor's hunk size, so a different dest_len has to be refused
    // before anything is written.
    if (dest_len != frames_ * CD_FRAME_SIZE) {
      *why = "CD hunk is not a whole number of frames";
      return false;
    }
    const uint32_t sector_bytes = frames_ * CD_MAX_SECTOR_DATA;
    // The sector bytes of all frames come first, then all the subcode: for 8 frames, 18,816 and
    // 768 bytes.
    uint8_t* sectors = buffer_.data();
    uint8_t* subcode = sectors + sector_bytes;
    // One bit per frame, rounded up: 8 frames take 1 byte and 9 take 2.
    const uint32_t ecc_bytes = (frames_ + 7) / 8;
    uint32_t sub_start;
    if (!sectors_) {
      uint32_t used = 0;
      if (!flac_->Run(src, src_len, flac_block_size(sector_bytes), sectors, sector_bytes / 4, true,
                      &used, why)) {
        return false;
      }
      // This layout has neither bitmap nor length, so the subcode starts where the FLAC frames
      // ended.
      sub_start = used;
    } else {
      const uint32_t length_bytes = dest_len < 65536 ? 2 : 3;
      // An 8-frame hunk has 1 bitmap byte and 2 length bytes, so its sector part starts at offset
      // 3.
      const uint32_t head = ecc_bytes + length_bytes;
      if (src_len < head) {
        *why = "CD hunk is shorter than its own header";
        return false;
      }
      uint32_t sector_len = 0;
      // The length is big-endian: 12 34 means 4,660 bytes.
      for (uint32_t i = 0; i < length_bytes; ++i) sector_len = (sector_len << 8) | src[ecc_bytes + i];
      // src_len is at least `head` here, so the difference cannot wrap.
      if (sector_len > src_len - head) {
        *why = "CD hunk's sector part runs past the hunk";
        return false;
      }
      if (!sectors_->Run(src + head, sector_len, sectors, sector_bytes, why)) return false;
      sub_start = head + sector_len;
    }
    // Both branches leave sub_start at no more than src_len, so the remaining length cannot wrap.
    if (!subcode_->Run(src + sub_start, src_len - sub_start, subcode, frames_ * CD_MAX_SUBCODE_DATA,
                       why)) {
      return false;
    }
    static const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (uint32_t frame = 0; frame < frames_; ++frame) {
      uint8_t* out = dest + frame * CD_FRAME_SIZE;
      // Frame 1 goes to offset 2,448 of dest, taken from offset 2,352 of the sectors and 96 of the
      // subcode.
      std::memcpy(out, sectors + frame * CD_MAX_SECTOR_DATA, CD_MAX_SECTOR_DATA);
      std::memcpy(out + CD_MAX_SECTOR_DATA, subcode + frame * CD_MAX_SUBCODE_DATA,
                  CD_MAX_SUBCODE_DATA);
      // Bits run from the lowest up: frame 10 is bit 2 of byte 1. The sectors_ test is needed
      // because a FLAC hunk has no bitmap and src would be read as one.
      if (sectors_ && (src[frame / 8] & (1u << (frame % 8)))) {
        // Done on dest after the copy, which would otherwise overwrite the restored bytes.
        std::memcpy(out, kSync, sizeof(kSync));
        cd_ecc_generate(out);
        ++frames_ecc_rebuilt_;
      }
    }
    return true;
  }

 private:
  // Declared before flac_, whose initialiser reads it.
  std::unique_ptr<StreamDecoder> sectors_;  // null: the sector part is FLAC
  std::unique_ptr<StreamDecoder> subcode_;
  std::unique_ptr<FlacDecoder> flac_;
  uint32_t frames_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

// Null means that the tag is unknown or that the hunk size does not suit the codec; parse_header
// reports both as an unsupported format.
std::unique_ptr<ChdCodec> chd_codec_create(uint32_t tag, uint32_t hunk_bytes) {
  switch (tag) {
    case CHD_CODEC_ZLIB:
    case CHD_CODEC_LZMA:
    case CHD_CODEC_ZSTD:
      return std::make_unique<PlainCodec>(make_stream_decoder(tag, hunk_bytes));
    case CHD_CODEC_FLAC:
      // A stereo pair of 16-bit samples takes 4 bytes.
      if (hunk_bytes % 4 != 0) return nullptr;
      return std::make_unique<FlacCodec>();
    default:
      break;
  }
  // The tags left are CD codecs or unknown ones. CdCodec derives its frame count by division, so
  // the hunk must hold whole 2,448-byte frames.
  if (hunk_bytes % CD_FRAME_SIZE != 0) return nullptr;
  switch (tag) {
    case CHD_CODEC_CD_ZLIB:
      return std::make_unique<CdCodec>(make_stream_decoder(CHD_CODEC_ZLIB, hunk_bytes),
                                       make_stream_decoder(CHD_CODEC_ZLIB, hunk_bytes), hunk_bytes);
    case CHD_CODEC_CD_LZMA:
      // The subcode of an LZMA hunk is deflated, whereas the zstd codec below uses zstd for both
      // parts.
      return std::make_unique<CdCodec>(make_stream_decoder(CHD_CODEC_LZMA, hunk_bytes),
                                       make_stream_decoder(CHD_CODEC_ZLIB, hunk_bytes), hunk_bytes);
    case CHD_CODEC_CD_ZSTD:
      return std::make_unique<CdCodec>(make_stream_decoder(CHD_CODEC_ZSTD, hunk_bytes),
                                       make_stream_decoder(CHD_CODEC_ZSTD, hunk_bytes), hunk_bytes);
    case CHD_CODEC_CD_FLAC:
      // The null sector decoder makes CdCodec use FLAC.
      return std::make_unique<CdCodec>(nullptr, make_stream_decoder(CHD_CODEC_ZLIB, hunk_bytes),
                                       hunk_bytes);
    default:
      return nullptr;
  }
}
