/*
 * Opens a version 5 CHD image, checks its header, hunk map and metadata chain up front, then
 * serves hunks and metadata by reads at absolute offsets. chd_open runs parse_header, read_map and
 * read_metadata in that order, because the later steps need the header's offsets and sizes, and
 * hands out a handle only when all three succeed. chd_read follows copy entries in the map to a
 * stored hunk, reads or decodes it into the caller's buffer and compares the CRC. A handle's
 * codecs, scratch buffer and error text are shared by its calls without a lock, so concurrent
 * calls on one handle need locking by the caller.
 */
#include "disc/chd_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "disc/chd_reader_codecs.h"
#include "disc/chd_reader_map.h"

namespace {

// The last field parsed, the parent SHA-1, starts at byte 104 and takes 20, which ends the header
// at 124.
constexpr uint32_t kHeaderBytes = 124;
// Limits that keep a hostile header from asking for huge buffers; CD images
// use hunks of a few frames and a few hundred thousand hunks at most.
constexpr uint32_t kMaxHunkBytes = 16u << 20;
// 4,194,304 hunks. The limit also lets parse_header narrow the count to 32 bits without loss, and
// caps the plain map at 16 MiB.
constexpr uint64_t kMaxHunks = 1u << 22;
// Tag (4), flags (1), data length (3) and offset of the next entry (8).
constexpr uint32_t kMetaEntryHeadBytes = 16;

std::atomic<uint64_t> s_hunks_decoded_total{0};

// The casts come before the shifts because a byte promoted to int would overflow at << 24 from
// 0x80 up.
uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

// Tags come from the file, so bytes that are not printable ASCII become '?' in messages.
// 0x63647A6C gives "cdzl".
std::string tag_text(uint32_t tag) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char(tag >> shift);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

// Only locates an entry; its data stays in the file until chd_get_metadata reads it.
struct MetaEntry {
  uint32_t tag;
  uint8_t flags;
  uint32_t length;
  uint64_t data_offset;
};

}  // namespace

struct chd_file {
  int fd = -1;
  std::string path;
  uint64_t file_size = 0;
  chd_header header{};
  // Indexed by hunk number, so it must hold an entry for each hunk below totalhunks.
  std::vector<ChdMapEntry> map;
  // In chain order, which is the order chd_get_metadata counts in.
  std::vector<MetaEntry> meta;
  // Slot i decodes header.compression[i] and is null when that slot names no codec. A map entry's
  // kind is the index used here.
  std::unique_ptr<ChdCodec> codecs[4];
  std::vector<uint8_t> stored;  // one hunk as stored in the file
  // Overwritten by the next failure; a later success does not clear it.
  std::string error;
  uint64_t hunks_decoded = 0;

  // chd_open holds the handle in a unique_ptr, so its failure paths close the descriptor here too.
  ~chd_file() {
    if (fd >= 0) ::close(fd);
  }

  chd_error fail(chd_error err, const std::string& reason) {
    error = path + ": " + reason;
    return err;
  }

  // Reads exactly `size` bytes at `offset`.
  bool read_at(uint64_t offset, void* out, size_t size) {
    auto* dest = static_cast<uint8_t*>(out);
    // A short read is continued where it stopped. A size of 0 succeeds without touching the file.
    while (size > 0) {
      const ssize_t got = ::pread(fd, dest, size, off_t(offset));
      if (got < 0 && errno == EINTR) continue;
      // A result of 0 means the file ended before `size` bytes, which counts as a failure like an
      // I/O error.
      if (got <= 0) return false;
      dest += got;
      offset += uint64_t(got);
      size -= size_t(got);
    }
    return true;
  }
};

namespace {

chd_error parse_header(chd_file* chd) {
  uint8_t raw[kHeaderBytes];
  // A short file fills only the first `have` bytes of raw, so every use of raw below must come
  // after a check that `have` covers it.
  const uint64_t have = std::min<uint64_t>(chd->file_size, kHeaderBytes);
  if (!chd->read_at(0, raw, size_t(have))) return chd->fail(CHDERR_READ_ERROR, "cannot read the header");
  if (have < 8 || std::memcmp(raw, "MComprHD", 8) != 0) {
    return chd->fail(CHDERR_INVALID_FILE, "not a CHD file (no MComprHD signature)");
  }
  if (have < 16) return chd->fail(CHDERR_READ_ERROR, "file is truncated inside the header");
  chd_header& h = chd->header;
  h.length = be32(raw + 8);
  h.version = be32(raw + 12);
  if (h.version != 5) {
    return chd->fail(CHDERR_UNSUPPORTED_VERSION,
                     "CHD version " + std::to_string(h.version) + " is not supported (only 5)");
  }
  // Checked after the version, so a shorter file of another version is reported as unsupported and
  // not as truncated.
  if (have < kHeaderBytes) return chd->fail(CHDERR_READ_ERROR, "file is truncated inside the header");
  if (h.length != kHeaderBytes) {
    return chd->fail(CHDERR_INVALID_FILE,
                     "header length " + std::to_string(h.length) + " is not 124");
  }
  for (int i = 0; i < 4; ++i) h.compression[i] = be32(raw + 16 + 4 * i);
  h.logicalbytes = be64(raw + 32);
  h.mapoffset = be64(raw + 40);
  h.metaoffset = be64(raw + 48);
  h.hunkbytes = be32(raw + 56);
  h.unitbytes = be32(raw + 60);
  std::memcpy(h.rawsha1, raw + 64, 20);
  std::memcpy(h.sha1, raw + 84, 20);
  std::memcpy(h.parentsha1, raw + 104, 20);
  // Zero must be refused before the division below.
  if (h.hunkbytes == 0 || h.hunkbytes > kMaxHunkBytes) {
    return chd->fail(CHDERR_INVALID_FILE, "hunk size " + std::to_string(h.hunkbytes) + " is out of range");
  }
  if (h.unitbytes == 0 || h.unitbytes > h.hunkbytes) {
    return chd->fail(CHDERR_INVALID_FILE, "unit size " + std::to_string(h.unitbytes) + " is out of range");
  }
  // Rounds up without adding hunkbytes - 1, which could wrap for a huge logicalbytes. With
  // 19,584-byte hunks, 50,000 bytes give 2 plus a remainder, so 3 hunks.
  const uint64_t hunks = h.logicalbytes / h.hunkbytes + (h.logicalbytes % h.hunkbytes != 0);
  if (hunks > kMaxHunks) {
    return chd->fail(CHDERR_INVALID_FILE,
                     "logical size " + std::to_string(h.logicalbytes) + " needs too many hunks");
  }
  h.totalhunks = uint32_t(hunks);
  static const uint8_t kNoParent[20] = {};
  if (std::memcmp(h.parentsha1, kNoParent, 20) != 0) {
    return chd->fail(CHDERR_REQUIRES_PARENT, "image needs a parent CHD, which this reader does not open");
  }
  for (int i = 0; i < 4; ++i) {
    if (h.compression[i] == CHD_CODEC_NONE) continue;
    // The codec may refuse the hunk size as well as the tag; a CD codec, for instance, needs a
    // multiple of 2,448 bytes.
    chd->codecs[i] = chd_codec_create(h.compression[i], h.hunkbytes);
    if (!chd->codecs[i]) {
      return chd->fail(CHDERR_UNSUPPORTED_FORMAT, "codec '" + tag_text(h.compression[i]) +
                                                      "' is not supported for hunks of " +
                                                      std::to_string(h.hunkbytes) + " bytes");
    }
  }
  return CHDERR_NONE;
}

chd_error read_map(chd_file* chd) {
  const chd_header& h = chd->header;
  std::string why;
  // An empty first slot selects the plain map, 4 bytes per hunk with no head in front. Otherwise a
  // fixed-size head precedes the coded map.
  if (h.compression[0] == CHD_CODEC_NONE) {
    const uint64_t bytes = uint64_t(h.totalhunks) * 4;
    // The offset is compared with the file size first, so that the subtraction cannot wrap.
    if (h.mapoffset < kHeaderBytes || h.mapoffset > chd->file_size ||
        bytes > chd->file_size - h.mapoffset) {
      return chd->fail(CHDERR_READ_ERROR, "hunk map lies outside the file (file truncated?)");
    }
    std::vector<uint8_t> table(bytes);
    if (!chd->read_at(h.mapoffset, table.data(), table.size())) {
      return chd->fail(CHDERR_READ_ERROR, "cannot read the hunk map");
    }
    if (!chd_map_decode_plain(h, table.data(), chd->file_size, &chd->map, &why)) {
      return chd->fail(CHDERR_INVALID_FILE, why);
    }
    return CHDERR_NONE;
  }
  uint8_t head[kChdMapHeadBytes];
  if (h.mapoffset < kHeaderBytes || h.mapoffset > chd->file_size ||
      kChdMapHeadBytes > chd->file_size - h.mapoffset ||
      !chd->read_at(h.mapoffset, head, sizeof(head))) {
    return chd->fail(CHDERR_READ_ERROR, "hunk map lies outside the file (file truncated?)");
  }
  const uint32_t coded = chd_map_coded_length(head);
  // The check above showed that the head fits, so this difference cannot wrap. It also limits the
  // allocation below to the size of the file.
  if (coded > chd->file_size - h.mapoffset - kChdMapHeadBytes) {
    return chd->fail(CHDERR_READ_ERROR, "hunk map runs past the end of the file (file truncated?)");
  }
  std::vector<uint8_t> bits(coded);
  if (!chd->read_at(h.mapoffset + kChdMapHeadBytes, bits.data(), bits.size())) {
    return chd->fail(CHDERR_READ_ERROR, "cannot read the hunk map");
  }
  if (!chd_map_decode_compressed(h, head, bits.data(), coded, chd->file_size, &chd->map, &why)) {
    return chd->fail(CHDERR_INVALID_FILE, why);
  }
  return CHDERR_NONE;
}

// Walks the metadata chain once; every entry must lie inside the file, and
// a chain longer than the file could hold is a loop.
chd_error read_metadata(chd_file* chd) {
  uint64_t offset = chd->header.metaoffset;
  // A 1,600-byte file has room for 100 entry heads, so reaching a 101st proves that the chain
  // revisits one.
  const uint64_t most = chd->file_size / kMetaEntryHeadBytes;
  while (offset != 0) {
    if (chd->meta.size() >= most) return chd->fail(CHDERR_INVALID_FILE, "metadata chain loops");
    uint8_t head[kMetaEntryHeadBytes];
    if (offset < kHeaderBytes || offset > chd->file_size ||
        kMetaEntryHeadBytes > chd->file_size - offset ||
        !chd->read_at(offset, head, sizeof(head))) {
      return chd->fail(CHDERR_READ_ERROR, "metadata entry at offset " + std::to_string(offset) +
                                              " lies outside the file");
    }
    MetaEntry entry;
    entry.tag = be32(head);
    entry.flags = head[4];
    // The flags byte is the top byte of this word and is masked off: 01 00 00 5D means flags 1 and
    // length 93.
    entry.length = be32(head + 4) & 0xFFFFFF;
    entry.data_offset = offset + kMetaEntryHeadBytes;
    if (entry.length > chd->file_size - entry.data_offset) {
      return chd->fail(CHDERR_READ_ERROR, "metadata entry '" + tag_text(entry.tag) +
                                              "' runs past the end of the file");
    }
    chd->meta.push_back(entry);
    offset = be64(head + 8);
  }
  return CHDERR_NONE;
}

}  // namespace

chd_error chd_open(const char* path, int mode, chd_file** out, std::string* why) {
  // Cleared before the argument checks, so a refused call leaves no stale handle behind.
  if (out) *out = nullptr;
  if (!path || !out || mode != CHD_OPEN_READ) {
    if (why) *why = "invalid arguments to chd_open";
    return CHDERR_INVALID_PARAMETER;
  }
  auto chd = std::make_unique<chd_file>();
  chd->path = path;
  chd_error err = CHDERR_NONE;
  chd->fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (chd->fd < 0) {
    err = chd->fail(CHDERR_FILE_NOT_FOUND, std::string("cannot open: ") + std::strerror(errno));
  } else if (::fstat(chd->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = chd->fail(CHDERR_FILE_NOT_FOUND, "not a regular file");
  } else {
    // Taken once; the bounds checks during opening all use this size. If the file shrinks later,
    // read_at reports it.
    chd->file_size = uint64_t(st.st_size);
    err = parse_header(chd.get());
    if (err == CHDERR_NONE) err = read_map(chd.get());
    if (err == CHDERR_NONE) err = read_metadata(chd.get());
  }
  if (err != CHDERR_NONE) {
    // Copied out because the handle and its message are destroyed on return.
    if (why) *why = chd->error;
    return err;
  }
  *out = chd.release();
  return CHDERR_NONE;
}

void chd_close(chd_file* chd) { delete chd; }

// Points into the handle, so it is valid only until chd_close.
const chd_header* chd_get_header(const chd_file* chd) { return chd ? &chd->header : nullptr; }

chd_error chd_get_metadata(chd_file* chd, uint32_t tag, uint32_t index, void* out, uint32_t outlen,
                           uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags) {
  // A null `out` with outlen 0 is allowed and asks just for the length, tag and flags.
  if (!chd || (!out && outlen > 0)) return CHDERR_INVALID_PARAMETER;
  for (const MetaEntry& entry : chd->meta) {
    // The index is counted down only on a matching tag, since || skips the decrement otherwise.
    // Index 2 passes over two matches and takes the third.
    if (entry.tag != tag || index-- != 0) continue;
    const uint32_t n = std::min(outlen, entry.length);
    if (n > 0 && !chd->read_at(entry.data_offset, out, n)) {
      return chd->fail(CHDERR_READ_ERROR, "cannot read metadata '" + tag_text(tag) + "'");
    }
    // The full length, even when fewer bytes were copied, so the caller can detect truncation.
    if (resultlen) *resultlen = entry.length;
    if (resulttag) *resulttag = entry.tag;
    if (resultflags) *resultflags = entry.flags;
    return CHDERR_NONE;
  }
  return CHDERR_METADATA_NOT_FOUND;
}

chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer) {
  if (!chd || !buffer) return CHDERR_INVALID_PARAMETER;
  const chd_header& h = chd->header;
  if (hunknum >= h.totalhunks) {
    return chd->fail(CHDERR_HUNK_OUT_OF_RANGE, "hunk " + std::to_string(hunknum) + " is past the last hunk");
  }
  // A copy names its source hunk; a chain of copies longer than the file
  // has hunks can only be a loop.
  uint32_t source = hunknum;
  for (uint32_t steps = 0; chd->map[source].kind == kChdHunkSelf; ++steps) {
    if (steps >= h.totalhunks) {
      return chd->fail(CHDERR_DECOMPRESSION_ERROR, "hunk " + std::to_string(hunknum) + " copies itself in a loop");
    }
    // For a copy, `offset` holds a hunk number and not a file position. It is used as an index at
    // once, so the map must hold only targets below totalhunks.
    source = uint32_t(chd->map[source].offset);
  }
  const ChdMapEntry& e = chd->map[source];
  auto* dest = static_cast<uint8_t*>(buffer);
  // Messages name the source hunk, whose data is at fault, and not the copy that was asked for.
  const std::string name = "hunk " + std::to_string(source);
  switch (e.kind) {
    // Returns before the counters and the CRC check, as nothing was read or decoded.
    case kChdHunkZero:
      std::memset(dest, 0, h.hunkbytes);
      return CHDERR_NONE;
    case kChdHunkUncompressed:
      if (!chd->read_at(e.offset, dest, h.hunkbytes)) {
        return chd->fail(CHDERR_READ_ERROR, "cannot read " + name + " (file truncated?)");
      }
      break;
    default: {  // codec slots; the map check admitted nothing else here
      chd->stored.resize(e.length);
      if (!chd->read_at(e.offset, chd->stored.data(), e.length)) {
        return chd->fail(CHDERR_READ_ERROR, "cannot read " + name + " (file truncated?)");
      }
      std::string why;
      if (!chd->codecs[e.kind]->Decompress(chd->stored.data(), e.length, dest, h.hunkbytes, &why)) {
        return chd->fail(CHDERR_DECOMPRESSION_ERROR,
                         name + " (" + tag_text(h.compression[e.kind]) + ") does not decode: " + why);
      }
      break;
    }
  }
  // Counted before the CRC check, so a hunk that fails it still counts as decoded.
  ++chd->hunks_decoded;
  s_hunks_decoded_total.fetch_add(1, std::memory_order_relaxed);
  // The CRC covers the decoded bytes. For a copy, `e` is the source's entry, so the source's CRC
  // applies.
  if (e.has_crc && chd_crc16(dest, h.hunkbytes) != e.crc) {
    return chd->fail(CHDERR_DECOMPRESSION_ERROR, name + " fails its CRC check");
  }
  return CHDERR_NONE;
}

const std::string& chd_last_error(const chd_file* chd) {
  // Static, so the reference returned for a null handle stays valid.
  static const std::string kNone;
  return chd ? chd->error : kNone;
}

chd_stats chd_get_stats(const chd_file* chd) {
  chd_stats stats{};
  if (!chd) return stats;
  stats.hunks_decoded = chd->hunks_decoded;
  // Each codec keeps its own count, so the total is summed over the filled slots.
  for (const auto& codec : chd->codecs) {
    if (codec) stats.frames_ecc_rebuilt += codec->frames_ecc_rebuilt();
  }
  return stats;
}

uint64_t chd_hunks_decoded_total() { return s_hunks_decoded_total.load(std::memory_order_relaxed); }
