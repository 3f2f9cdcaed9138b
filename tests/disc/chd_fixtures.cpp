/*
 * Makes PlayStation disc images for tests, packs them as CHDs by two routes, and checks what a
 * reader gives back. Tracks become a .bin/.cue pair plus a Disc that keeps the same bytes in
 * memory; the cue can go to chdman through the shell, or the Disc can be turned into frames and
 * track records for write_chd. Frames and records both count a track as pregap plus frames, so a
 * change to one must be matched in the other. The checks at the end compare a reader with the
 * Disc's bytes or with the text put into the ISO volume.
 */
#include "tests/disc/chd_fixtures.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "disc/cd_ecc.h"
#include "disc/iso_reader.h"
#include "tests/support/fixtures.h"

namespace chdfix {
namespace {

constexpr uint32_t kFrame = 2448;
constexpr uint32_t kSector = 2352;
constexpr uint32_t kSubcode = 96;

const char* type_word(const cdimg::Track& t) {
  return t.audio ? "AUDIO" : (t.mode == 1 ? "MODE1_RAW" : "MODE2_RAW");
}

// Appends the value, while set_be overwrites bytes that must already exist. Appending moves
// file.size(), which write_chd uses as the current file offset.
void put_be(std::vector<uint8_t>* out, uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) out->push_back(uint8_t(value >> (8 * i)));
}

void set_be(std::vector<uint8_t>* out, size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) (*out)[at + i] = uint8_t(value >> (8 * (size - 1 - i)));
}

// CRC-16 as the CHD format uses it, bit by bit: polynomial 0x1021, register
// 0xFFFF, most significant bit first.
uint16_t crc16(const uint8_t* data, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(data[i] << 8);
    for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::vector<uint8_t> deflate_raw(const uint8_t* data, size_t n) {
  z_stream z{};
  // Negative window bits give a bare deflate stream with no zlib header or checksum. The bound is
  // asked for after this call because it depends on these settings, and it lets one Z_FINISH call
  // complete the stream.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, uLong(n)));
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(n);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<uint8_t> zstd_compress(const uint8_t* data, size_t n) {
  std::vector<uint8_t> out(ZSTD_compressBound(n));
  out.resize(ZSTD_compress(out.data(), out.size(), data, n, 3));
  return out;
}

std::vector<uint8_t> compress(bool zstd, const uint8_t* data, size_t n) {
  return zstd ? zstd_compress(data, n) : deflate_raw(data, n);
}

// CD codec layout: bitmap of frames whose sync and ECC were dropped, the
// sector part's compressed length, the sector part, the subcode part.
std::vector<uint8_t> cd_hunk(bool zstd, const uint8_t* hunk, uint32_t hunk_bytes) {
  const uint32_t frames = hunk_bytes / kFrame;
  std::vector<uint8_t> sectors(size_t(frames) * kSector);
  std::vector<uint8_t> subcode(size_t(frames) * kSubcode);
  // One bit per frame, rounded up to whole bytes: a 19,584-byte hunk has 8 frames and so 1 bitmap
  // byte. Bits fill from the low end, so frame 9 would be bit 1 of byte 1.
  std::vector<uint8_t> out((frames + 7) / 8, 0);
  static const uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  for (uint32_t f = 0; f < frames; ++f) {
    uint8_t* sector = &sectors[size_t(f) * kSector];
    std::memcpy(sector, hunk + size_t(f) * kFrame, kSector);
    std::memcpy(&subcode[size_t(f) * kSubcode], hunk + size_t(f) * kFrame + kSector, kSubcode);
    // The ECC is regenerated in a scratch copy and compared with the real sector. Only a sector
    // that a decoder can rebuild exactly is flagged and blanked; audio, zero padding or a sector
    // with differing ECC stays whole.
    uint8_t check[kSector];
    std::memcpy(check, sector, kSector);
    cd_ecc_generate(check);
    if (std::memcmp(sector, kSync, 12) == 0 && std::memcmp(check, sector, kSector) == 0) {
      out[f / 8] |= uint8_t(1u << (f % 8));
      std::memset(sector, 0, 12);
      std::memset(sector + kCdEccPOffset, 0, kCdEccPBytes + kCdEccQBytes);
    }
  }
  const std::vector<uint8_t> base = compress(zstd, sectors.data(), sectors.size());
  const std::vector<uint8_t> sub = compress(zstd, subcode.data(), subcode.size());
  // The width of the length field follows from the uncompressed hunk size, not from the compressed
  // length, so a decoder knows it before reading the field.
  put_be(&out, base.size(), hunk_bytes < 65536 ? 2 : 3);
  out.insert(out.end(), base.begin(), base.end());
  out.insert(out.end(), sub.begin(), sub.end());
  return out;
}

// Most-significant-bit-first bit writer.
struct BitWriter {
  std::vector<uint8_t> bytes;
  // Bits used in the last byte. Starting at 8 makes the first put() add a byte, and the unused low
  // bits of the last byte stay zero.
  int used = 8;
  void put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
      ++used;
    }
  }
};

// Bits needed to hold v: 5 gives 3, and 0 gives 0, which makes a map field that takes no space at
// all.
int bit_width(uint64_t v) {
  int bits = 0;
  while (v) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

}  // namespace

int run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status == -1 ? -1 : WEXITSTATUS(status);
}

std::string capture(const std::string& command) {
  std::string text;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

bool chdman_create(const std::string& input, const std::string& chd, const std::string& codecs,
                   const std::string& extra) {
  std::string command = "chdman createcd -f -i '" + input + "' -o '" + chd + "'";
  if (!codecs.empty()) command += " -c " + codecs;
  if (!extra.empty()) command += " " + extra;
  return run(command) == 0;
}

std::map<std::string, int> chdman_hunk_kinds(const std::string& chd) {
  std::map<std::string, int> kinds;
  std::istringstream in(capture("chdman info -v -i '" + chd + "'"));
  std::string line;
  // Lines before the column heading are skipped, as other parts of the report could also begin
  // with numbers.
  bool table = false;
  while (std::getline(in, line)) {
    if (line.find("Hunks  Percent  Name") != std::string::npos) {
      table = true;
      continue;
    }
    int count = 0;
    double percent = 0;
    int used = 0;
    // %n is not counted in sscanf's result, so 2 means both numbers were read. It is stored only
    // if the percent sign matched too, hence the separate test for zero; it then gives the
    // position where the name starts.
    if (!table || std::sscanf(line.c_str(), " %d %lf%% %n", &count, &percent, &used) < 2 || used == 0) continue;
    std::string name = line.substr(size_t(used));
    name.erase(name.find_last_not_of(' ') + 1);
    kinds[name] = count;
  }
  return kinds;
}

Disc write_disc(const std::string& dir, const std::string& name, const std::vector<cdimg::Track>& tracks) {
  Disc disc;
  disc.tracks = tracks;
  // The builder gets the bare file name, without the folder, so the two files belong side by side.
  const cdimg::Image image = cdimg::build_image(tracks, name + ".bin");
  disc.bin = image.bin;
  disc.bin_path = dir + "/" + name + ".bin";
  disc.cue_path = dir + "/" + name + ".cue";
  kestrom_write_file(disc.bin_path, disc.bin);
  kestrom_write_file(disc.cue_path, image.cue);
  return disc;
}

std::vector<uint8_t> chd_frames(const Disc& disc) {
  std::vector<uint8_t> frames;
  uint32_t sector = 0;
  for (const cdimg::Track& t : disc.tracks) {
    const uint32_t count = t.pregap + t.frames;
    // Rounds up to a multiple of 4: 97 frames become 100, and 150 + 200 become 352. Padding frames
    // do not advance the sector counter, since the .bin has no padding.
    const uint32_t padded = (count + 3) / 4 * 4;
    for (uint32_t i = 0; i < padded; ++i) {
      const size_t at = frames.size();
      frames.resize(at + kFrame, 0);
      if (i >= count) continue;
      const uint8_t* in = disc.sector(sector++);
      // b ^ 1 swaps the two bytes of each 16-bit sample, turning the .bin's little-endian audio
      // into big-endian.
      for (uint32_t b = 0; b < kSector; ++b) frames[at + b] = t.audio ? in[b ^ 1] : in[b];
    }
  }
  return frames;
}

std::vector<std::string> cht2_records(const Disc& disc) {
  std::vector<std::string> records;
  for (size_t n = 0; n < disc.tracks.size(); ++n) {
    const cdimg::Track& t = disc.tracks[n];
    char text[256];
    // The V marks a pregap whose sectors are stored with the track, as chd_frames stores them.
    // FRAMES therefore includes the pregap but not the padding.
    const std::string pregap_type = t.pregap ? std::string("V") + type_word(t) : "MODE1";
    std::snprintf(text, sizeof text,
                  "TRACK:%zu TYPE:%s SUBTYPE:NONE FRAMES:%u PREGAP:%u PGTYPE:%s PGSUB:NONE POSTGAP:0",
                  n + 1, type_word(t), t.pregap + t.frames, t.pregap, pregap_type.c_str());
    records.push_back(text);
  }
  return records;
}

bool write_chd(const std::string& path, const std::vector<uint8_t>& frames,
               const std::vector<std::string>& cht2, const WriteOptions& options) {
  const uint32_t hunk_bytes = options.hunk_bytes;
  const uint32_t hunks = uint32_t((frames.size() + hunk_bytes - 1) / hunk_bytes);
  // The 124 bytes are the whole version 5 header. Fields not set below stay zero, among them the
  // three further codec slots after the tag at 16.
  std::vector<uint8_t> file(124, 0);
  std::memcpy(file.data(), "MComprHD", 8);
  set_be(&file, 8, 124, 4);
  set_be(&file, 12, 5, 4);
  const bool zstd = options.codec == Codec::kCdZstd || options.codec == Codec::kZstd;
  const bool cd = options.codec == Codec::kCdZlib || options.codec == Codec::kCdZstd;
  const char* tag = cd ? (zstd ? "cdzs" : "cdzl") : (zstd ? "zstd" : "zlib");
  std::memcpy(&file[16], tag, 4);
  set_be(&file, 32, frames.size(), 8);
  set_be(&file, 48, cht2.empty() ? 0 : 124, 8);
  set_be(&file, 56, hunk_bytes, 4);
  set_be(&file, 60, kFrame, 4);

  for (size_t i = 0; i < cht2.size(); ++i) {
    const size_t length = cht2[i].size() + 1;
    // Must be worked out before anything is appended, while file.size() is still this record's
    // start. The 16 covers tag, flags with length, and next offset; a 90-character first record
    // has length 91 with its terminator, so the next starts at 124 + 16 + 91 = 231. Zero ends the
    // chain.
    const uint64_t next = i + 1 < cht2.size() ? file.size() + 16 + length : 0;
    put_be(&file, 0x43485432, 4);  // CHT2
    put_be(&file, (uint64_t(0x01) << 24) | length, 4);
    put_be(&file, next, 8);
    file.insert(file.end(), cht2[i].begin(), cht2[i].end());
    file.push_back(0);
  }

  // Hunks: 0 = compressed by the codec, 5 = copy of another hunk.
  struct Entry {
    uint8_t type;
    uint32_t length;
    // A file position for type 0, but the number of the source hunk for type 5.
    uint64_t offset;
    uint16_t crc;
  };
  std::vector<Entry> entries(hunks);
  const uint64_t first_offset = file.size();
  std::vector<uint8_t> hunk(hunk_bytes);
  for (uint32_t h = 0; h < hunks; ++h) {
    std::fill(hunk.begin(), hunk.end(), 0);
    const size_t at = size_t(h) * hunk_bytes;
    // The last hunk may be only partly covered by frames; the rest keeps the zeros just filled in.
    std::memcpy(hunk.data(), frames.data() + at, std::min<size_t>(hunk_bytes, frames.size() - at));
    bool copy = false;
    // The contents of the two hunks are not compared, so the caller has to name a source that
    // holds the same data. If a hunk is listed twice, the last pair wins.
    for (const auto& [target, source] : options.copies) {
      if (target == h) {
        entries[h] = Entry{5, 0, source, 0};
        copy = true;
      }
    }
    if (copy) continue;
    const std::vector<uint8_t> stored =
        cd ? cd_hunk(zstd, hunk.data(), hunk_bytes) : compress(zstd, hunk.data(), hunk_bytes);
    // The CRC covers the uncompressed hunk. Stored hunks follow one another without gaps and
    // copies take no room, so the map can leave out offsets: a reader adds up the lengths from
    // first_offset.
    entries[h] = Entry{0, uint32_t(stored.size()), file.size(), crc16(hunk.data(), hunk_bytes)};
    file.insert(file.end(), stored.begin(), stored.end());
  }

  // Compressed map. Code lengths for the types: 0 -> 1 bit, 4 -> 2, 5 -> 2,
  // giving the canonical codes 0 = "1", 4 = "00", 5 = "01".
  uint32_t max_length = 0;
  uint64_t max_source = 0;
  for (const Entry& e : entries) {
    if (e.type == 0) max_length = std::max(max_length, e.length);
    if (e.type == 5) max_source = std::max(max_source, e.offset);
  }
  const int length_bits = bit_width(max_length);
  const int source_bits = bit_width(max_source);
  BitWriter bits;
  // Type 4 has a code although no entry uses it: lengths 1, 2 and 2 fill the code space exactly
  // (1/2 + 1/4 + 1/4 = 1).
  const int lengths[16] = {1, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int length : lengths) {
    if (length == 1) bits.put(1, 4);  // a 1 is escaped as 1,1
    bits.put(uint64_t(length), 4);
  }
  // All type codes come first, then the fields of all entries in a second pass over the same
  // order.
  for (const Entry& e : entries) e.type == 0 ? bits.put(1, 1) : bits.put(1, 2);
  // The map's CRC is taken over this expanded form, 12 bytes per hunk (1 + 3 + 6 + 2), not over
  // the packed bits.
  std::vector<uint8_t> raw_map;
  for (const Entry& e : entries) {
    if (e.type == 0) {
      bits.put(e.length, length_bits);
      bits.put(e.crc, 16);
    } else {
      bits.put(e.offset, source_bits);
    }
    raw_map.push_back(e.type);
    put_be(&raw_map, e.length, 3);
    put_be(&raw_map, e.offset, 6);
    put_be(&raw_map, e.crc, 2);
  }
  // Every hunk is in place now, so the file size is the map's offset; it has to be taken before
  // the map's 16-byte header is appended.
  set_be(&file, 40, file.size(), 8);
  put_be(&file, bits.bytes.size(), 4);
  put_be(&file, first_offset, 6);
  put_be(&file, crc16(raw_map.data(), raw_map.size()), 2);
  file.push_back(uint8_t(length_bits));
  file.push_back(uint8_t(source_bits));
  // Width of parent-hunk references, zero as no entry has one; the byte after it is reserved.
  file.push_back(0);
  file.push_back(0);
  file.insert(file.end(), bits.bytes.begin(), bits.bytes.end());
  return kestrom_write_file(path, file);
}

// The header's extern declaration gives this const array external linkage; without it the name
// would be local to this source file.
const char kSystemCnf[] = "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";

const std::vector<uint8_t>& iso_volume() {
  // The bytes are in memory before the temporary folder goes away with the lambda. Both payloads
  // are computed from positions, so they are the same in each run.
  static std::vector<uint8_t> image = [] {
    TempDir dir;
    std::string exe(96 * 1024, '\0');
    for (size_t i = 0; i < exe.size(); ++i) exe[i] = char((i * 2654435761u) >> 13);
    std::string data;
    while (data.size() < 160 * 1024) data += "KESTROM CHD TEST DATA " + std::to_string(data.size()) + "\n";
    return cdimg::iso9660_image(dir.path().string(), "CHD_TEST_DISC",
                                {{"SYSTEM.CNF", kSystemCnf}, {"SLUS_123.45", exe}, {"DATA.BIN", data}});
  }();
  return image;
}

cdimg::Track data_track(int mode) {
  cdimg::Track t;
  t.mode = mode;
  t.user = iso_volume();
  t.frames = uint32_t(t.user.size() / cdimg::kUserBytes) + 5;
  // Moves up to the next count that leaves 1 when divided by 4: 135 leaves 3, so (5 - 3) % 4 = 2
  // is added, giving 137.
  t.frames += (1 + 4 - t.frames % 4) % 4;
  return t;
}

cdimg::Track audio_track(uint32_t frames, uint32_t pregap, uint32_t seed) {
  cdimg::Track t;
  t.audio = true;
  t.frames = frames;
  t.pregap = pregap;
  t.seed = seed;
  return t;
}

std::vector<cdimg::Track> mixed_layout(uint32_t pregap) {
  cdimg::Track second = audio_track(200, pregap, 2);
  second.noise_from = 40;
  second.noise_to = 80;
  return {data_track(2), second, audio_track(97, 0, 3)};
}

void expect_sectors(PS1::ISOReader& reader, const Disc& disc, uint32_t first, uint32_t last,
                    uint32_t shift) {
  uint8_t raw[cdimg::kRawBytes];
  uint8_t user[cdimg::kUserBytes];
  int mismatches = 0;
  // Stops after five mismatches so that a wholly wrong image does not flood the log.
  for (uint32_t lba = first; lba < last && mismatches < 5; ++lba) {
    const uint8_t* want = disc.sector(lba);
    const bool raw_ok = reader.ReadRawSector(lba + shift, raw);
    const bool user_ok = reader.ReadSector(lba + shift, user);
    // The 24 skips sync (12), header (4) and Mode 2 subheader (8). Mode 1 data starts at 16, so
    // those tracks need their own comparison.
    if (!raw_ok || !user_ok || std::memcmp(raw, want, cdimg::kRawBytes) != 0 ||
        std::memcmp(user, want + 24, cdimg::kUserBytes) != 0) {
      ADD_FAILURE() << "sector " << lba << " differs (raw read " << raw_ok << ", user read " << user_ok << ")";
      ++mismatches;
    }
  }
}

void expect_system_cnf(PS1::ISOReader& reader) {
  EXPECT_EQ(reader.GetVolumeID(), "CHD_TEST_DISC");
  PS1::ISOFileEntry entry;
  ASSERT_TRUE(reader.FindFile("SYSTEM.CNF", entry));
  EXPECT_EQ(entry.size, sizeof(kSystemCnf) - 1);
  // Larger than the text, so a read that returns too many bytes shows up in the comparison.
  std::vector<uint8_t> text(4096);
  const uint64_t n = reader.ReadFile("SYSTEM.CNF", text.data(), text.size());
  EXPECT_EQ(std::string(text.begin(), text.begin() + long(n)), kSystemCnf);
}


// The range must lie inside bytes, and size can be at most 8 before high bytes are shifted out.
uint64_t read_be(const std::vector<uint8_t>& bytes, size_t offset, int size) {
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | bytes[offset + i];
  return v;
}

}  // namespace chdfix
