#pragma once
// Reader for CHD (MAME "compressed hunks of data") version 5 files as chdman
// writes them for CD images: header, hunk map, metadata and hunk reads. A
// file is a sequence of equal-sized hunks, each stored compressed by one of
// up to four codecs, uncompressed, or as a copy of an earlier hunk. Files
// that need a parent CHD are refused.
//
// Every failure leaves a message "<path>: <reason>" (chd_open's `why`, or
// chd_last_error for a handle); input is bounds-checked throughout.
#include <cstdint>
#include <string>

enum chd_error {
  CHDERR_NONE = 0,
  CHDERR_INVALID_PARAMETER,
  CHDERR_FILE_NOT_FOUND,     // cannot be opened
  CHDERR_READ_ERROR,         // the file is shorter than its structures say
  CHDERR_INVALID_FILE,       // bad magic, header, map or metadata chain
  CHDERR_UNSUPPORTED_VERSION,
  CHDERR_UNSUPPORTED_FORMAT,  // a codec this reader does not decode
  CHDERR_REQUIRES_PARENT,
  CHDERR_HUNK_OUT_OF_RANGE,
  CHDERR_DECOMPRESSION_ERROR,  // a hunk that does not decode or fails its CRC
  CHDERR_METADATA_NOT_FOUND,
};

constexpr int CHD_OPEN_READ = 1;

constexpr uint32_t chd_make_tag(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
         (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

// Codec tags as stored in the header's compressor slots (0 = none).
constexpr uint32_t CHD_CODEC_NONE = 0;
constexpr uint32_t CHD_CODEC_ZLIB = chd_make_tag('z', 'l', 'i', 'b');
constexpr uint32_t CHD_CODEC_LZMA = chd_make_tag('l', 'z', 'm', 'a');
constexpr uint32_t CHD_CODEC_ZSTD = chd_make_tag('z', 's', 't', 'd');
constexpr uint32_t CHD_CODEC_FLAC = chd_make_tag('f', 'l', 'a', 'c');
constexpr uint32_t CHD_CODEC_CD_ZLIB = chd_make_tag('c', 'd', 'z', 'l');
constexpr uint32_t CHD_CODEC_CD_LZMA = chd_make_tag('c', 'd', 'l', 'z');
constexpr uint32_t CHD_CODEC_CD_ZSTD = chd_make_tag('c', 'd', 'z', 's');
constexpr uint32_t CHD_CODEC_CD_FLAC = chd_make_tag('c', 'd', 'f', 'l');

// CD track metadata: the older and the current text record.
constexpr uint32_t CDROM_TRACK_METADATA_TAG = chd_make_tag('C', 'H', 'T', 'R');
constexpr uint32_t CDROM_TRACK_METADATA2_TAG = chd_make_tag('C', 'H', 'T', '2');

// A CD frame in a CHD: 2,352 bytes of sector followed by 96 of subcode.
constexpr uint32_t CD_MAX_SECTOR_DATA = 2352;
constexpr uint32_t CD_MAX_SUBCODE_DATA = 96;
constexpr uint32_t CD_FRAME_SIZE = CD_MAX_SECTOR_DATA + CD_MAX_SUBCODE_DATA;

struct chd_header {
  uint32_t length;        // header bytes (124)
  uint32_t version;       // 5
  uint32_t compression[4];
  uint64_t logicalbytes;  // uncompressed size of the whole file
  uint64_t mapoffset;
  uint64_t metaoffset;    // first metadata entry, 0 = none
  uint32_t hunkbytes;
  uint32_t unitbytes;
  uint32_t totalhunks;    // ceil(logicalbytes / hunkbytes)
  uint8_t rawsha1[20];
  uint8_t sha1[20];
  uint8_t parentsha1[20];
};

// Decoding work done on a handle, for tests and benchmarks.
struct chd_stats {
  uint64_t hunks_decoded;      // hunks that chd_read decompressed or copied from the file
  uint64_t frames_ecc_rebuilt; // CD frames whose sync and ECC were regenerated
};

struct chd_file;

// Opens `path` for reading (mode CHD_OPEN_READ). On failure *out is null and
// `why`, when given, receives "<path>: <reason>".
chd_error chd_open(const char* path, int mode, chd_file** out, std::string* why = nullptr);
// Closes the file; null is ignored.
void chd_close(chd_file* chd);
const chd_header* chd_get_header(const chd_file* chd);
// Copies at most `outlen` bytes of the index-th metadata entry tagged `tag`
// into `out`; the other results are optional.
chd_error chd_get_metadata(chd_file* chd, uint32_t tag, uint32_t index, void* out, uint32_t outlen,
                           uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags);
// Decodes hunk `hunknum` into `buffer` (hunkbytes long), checking its CRC.
chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer);
// "<path>: <reason>" of the handle's last failure; empty when none.
const std::string& chd_last_error(const chd_file* chd);
chd_stats chd_get_stats(const chd_file* chd);
// Hunks decoded by chd_read on all handles of the process, for tests and
// benchmarks of the callers' hunk caches.
uint64_t chd_hunks_decoded_total();
