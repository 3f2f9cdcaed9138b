// Damaged and unusual CHD files: truncated copies, flipped bytes in the
// header, the map, the metadata chain and the hunks, track records that do
// not parse or describe no usable disc, files that need a parent. Each gives
// an error that names the file and the reason; nothing reads outside its
// buffers (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "disc/chd_reader.h"
#include "disc/chd_reader_map.h"
#include "disc/iso_reader.h"
#include "tests/disc/chd_fixtures.h"
#include "tests/support/fixtures.h"

namespace {

using cdimg::Track;
using chdfix::Disc;

// Bytes in a raw CD sector, the size ReadRawSector fills.
constexpr uint32_t kRaw = 2352;

// The 241 data frames are one more than a multiple of 4, so the CHD pads them to 244 and later
// LBAs no longer equal their CHD frame numbers. That makes the tests notice a reader that forgets
// the padding.
std::vector<Track> small_mixed(uint32_t pregap) {
  Track data;
  data.mode = 2;
  data.frames = 241;
  data.user.resize(size_t(data.frames) * 2048);
  // The value depends on both the sector and the position. For i = 2048 it is 1 * 7 + 2048 % 61 =
  // 7 + 35 = 42.
  for (size_t i = 0; i < data.user.size(); ++i) data.user[i] = uint8_t((i / 2048) * 7 + (i % 61));
  Track music;
  music.audio = true;
  music.frames = 160;
  music.pregap = pregap;
  music.seed = 9;
  // The noisy stretch gives the file audio that does not compress, which
  // UncompressedHunkFailsItsCrc relies on to find a hunk stored as it is.
  music.noise_from = 60;
  music.noise_to = 90;
  return {data, music};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The small data + audio disc (75 silent pregap sectors in the file) as a
// chdman CHD "good.chd" in `dir`: its path in *chd, its bytes returned.
std::vector<uint8_t> good_chd(const TempDir& dir, Disc* disc, std::string* chd,
                              const std::string& codecs = "") {
  *disc = chdfix::write_disc(dir.path().string(), "disc", small_mixed(75));
  *chd = dir.file("good.chd");
  std::vector<uint8_t> bytes;
  // These are EXPECTs because gtest's ASSERT macros cannot be used in a function that returns a
  // value. Callers therefore check for an empty result before they go on.
  EXPECT_TRUE(chdfix::chdman_create(disc->cue_path, *chd, codecs));
  EXPECT_TRUE(kestrom_read_file(*chd, &bytes));
  return bytes;
}

// ---------------------------------------------------------------------------
// Damage that the open notices.

struct Damage {
  const char* name;
  // Edits the whole file in memory and may change its size as well as its bytes.
  std::function<void(std::vector<uint8_t>*)> apply;
  chd_error error;
  // A part of the expected message, not all of it; some cases give just "hunk map" and leave open
  // which map check reports the damage.
  const char* reason;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// Bytes 40 to 47 of the header hold the map's file offset, big-endian; bytes 48 to 55 hold that of
// the first metadata entry. Both are read from the file because chdman decides where they lie.
uint64_t map_offset(const std::vector<uint8_t>& f) { return chdfix::read_be(f, 40, 8); }
uint64_t meta_offset(const std::vector<uint8_t>& f) { return chdfix::read_be(f, 48, 8); }
// Writes the top byte first: i = 0 shifts by 56, i = 7 by 0. The vector must already reach at + 8
// bytes, as nothing is grown here.
void put_be64(std::vector<uint8_t>* f, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) (*f)[at + i] = uint8_t(v >> (56 - 8 * i));
}

class ChdDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(ChdDamage, OpenFailsNamingFileAndReason) {
  const Damage& damage = GetParam();
  TempDir dir;
  Disc disc;
  std::string good;
  std::vector<uint8_t> bytes = good_chd(dir, &disc, &good);
  ASSERT_FALSE(bytes.empty());
  damage.apply(&bytes);
  const std::string bad = dir.file("bad.chd");
  ASSERT_TRUE(kestrom_write_file(bad, bytes));

  chd_file* file = nullptr;
  std::string why;
  EXPECT_EQ(chd_open(bad.c_str(), CHD_OPEN_READ, &file, &why), damage.error) << why;
  // A failed open must not hand out a handle, as the test does not close one.
  EXPECT_EQ(file, nullptr);
  EXPECT_TRUE(contains(why, bad + ": ")) << why;
  EXPECT_TRUE(contains(why, damage.reason)) << why;

  PS1::ISOReader reader;
  EXPECT_FALSE(reader.Open(bad));
  EXPECT_FALSE(reader.IsOpen());
  // ISOReader has to pass on the text from chd_open unchanged, with no prefix or wording of its
  // own.
  EXPECT_EQ(reader.GetError(), why);
}

// The edits rely on big-endian header fields. HunkSizeNotFrames turns 0x4C80 (19584) into 0x4D80
// (19840), which is no multiple of 2448. HunkSizeHalved writes 0x2640 (9792), exactly 4 frames, so
// it passes the codec's size check and fails later at the map. LastByteMissing hits the map
// because chdman puts the map at the end of the file.
INSTANTIATE_TEST_SUITE_P(
    Chdman, ChdDamage,
    ::testing::Values(
        Damage{"Empty", [](auto* f) { f->clear(); }, CHDERR_INVALID_FILE, "not a CHD file"},
        Damage{"CutInHeader", [](auto* f) { f->resize(100); }, CHDERR_READ_ERROR,
               "truncated inside the header"},
        Damage{"CutInHalf", [](auto* f) { f->resize(f->size() / 2); }, CHDERR_READ_ERROR,
               "hunk map lies outside the file"},
        Damage{"LastByteMissing", [](auto* f) { f->pop_back(); }, CHDERR_READ_ERROR,
               "hunk map runs past the end of the file"},
        Damage{"Magic", [](auto* f) { (*f)[1] ^= 0x20; }, CHDERR_INVALID_FILE, "not a CHD file"},
        Damage{"Version", [](auto* f) { (*f)[15] = 4; }, CHDERR_UNSUPPORTED_VERSION,
               "CHD version 4 is not supported"},
        Damage{"HeaderLength", [](auto* f) { (*f)[11] ^= 0x01; }, CHDERR_INVALID_FILE,
               "header length 125 is not 124"},
        Damage{"CodecTag", [](auto* f) { (*f)[16] ^= 0x20; }, CHDERR_UNSUPPORTED_FORMAT,
               "codec 'Cdlz' is not supported"},
        Damage{"HunkSizeZero", [](auto* f) { std::memset(f->data() + 56, 0, 4); }, CHDERR_INVALID_FILE,
               "hunk size 0 is out of range"},
        Damage{"HunkSizeNotFrames", [](auto* f) { (*f)[58] ^= 0x01; }, CHDERR_UNSUPPORTED_FORMAT,
               "codec 'cdlz' is not supported for hunks of 19840 bytes"},
        Damage{"HunkSizeHalved", [](auto* f) { (*f)[58] = 0x26; (*f)[59] = 0x40; }, CHDERR_INVALID_FILE,
               "hunk map"},
        Damage{"UnitSize", [](auto* f) { std::memset(f->data() + 60, 0, 4); }, CHDERR_INVALID_FILE,
               "unit size 0 is out of range"},
        Damage{"LogicalSize", [](auto* f) { (*f)[37] ^= 0x01; }, CHDERR_INVALID_FILE, "hunk map"},
        Damage{"HugeLogicalSize", [](auto* f) { (*f)[32] = 0x7F; }, CHDERR_INVALID_FILE,
               "needs too many hunks"},
        Damage{"MapOffset", [](auto* f) { (*f)[47] ^= 0x01; }, CHDERR_INVALID_FILE, "hunk map"},
        Damage{"MapOffsetPastEnd", [](auto* f) { put_be64(f, 40, f->size() + 10); }, CHDERR_READ_ERROR,
               "hunk map lies outside the file"},
        Damage{"Parent", [](auto* f) { (*f)[110] = 0x01; }, CHDERR_REQUIRES_PARENT,
               "needs a parent CHD"},
        Damage{"MapCrc", [](auto* f) { (*f)[map_offset(*f) + 10] ^= 0x01; }, CHDERR_INVALID_FILE,
               "hunk map fails its CRC check"},
        Damage{"MapFirstOffset", [](auto* f) { (*f)[map_offset(*f) + 9] ^= 0x04; }, CHDERR_INVALID_FILE,
               "hunk map"},
        Damage{"MapCodedBits",
               [](auto* f) {
                 // The map begins with the 4-byte length of its coded part, which follows a
                 // 16-byte head. Half that length past the head lands in the middle of the coded
                 // bits.
                 const uint64_t m = map_offset(*f);
                 (*f)[m + 16 + chdfix::read_be(*f, m, 4) / 2] ^= 0x10;
               },
               CHDERR_INVALID_FILE, "hunk map"},
        Damage{"MapCodedLength",
               [](auto* f) { (*f)[map_offset(*f)] = 0x40; }, CHDERR_READ_ERROR,
               "hunk map runs past the end of the file"},
        Damage{"MetadataNextPastEnd",
               [](auto* f) { put_be64(f, meta_offset(*f) + 8, uint64_t(f->size()) + 100); },
               CHDERR_READ_ERROR, "lies outside the file"},
        Damage{"MetadataLength",
               [](auto* f) { std::memset(f->data() + meta_offset(*f) + 5, 0xFF, 3); },
               CHDERR_READ_ERROR, "runs past the end of the file"},
        Damage{"MetadataLoop",
               [](auto* f) { put_be64(f, meta_offset(*f) + 8, meta_offset(*f)); },
               CHDERR_INVALID_FILE, "metadata chain loops"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Damage inside hunks: the file opens, the damaged hunk fails to decode or
// fails its CRC, the other hunks still read.

class ChdHunkDamage : public ::testing::Test {
 protected:
  // A failed ASSERT leaves just this function, not the test. If it stops before the map is
  // decoded, `map` stays empty, first_hunk_of_kind returns UINT32_MAX, and the ASSERT_NE in the
  // calling test ends it.
  void prepare(const std::string& codecs) {
    bytes = good_chd(dir, &disc, &good, codecs);
    ASSERT_FALSE(bytes.empty());
    // Where the hunks are, from the file's own map.
    chd_file* file = nullptr;
    ASSERT_EQ(chd_open(good.c_str(), CHD_OPEN_READ, &file, nullptr), CHDERR_NONE);
    // Copied by value so that it can still be used after chd_close.
    const chd_header header = *chd_get_header(file);
    chd_close(file);
    const uint64_t m = map_offset(bytes);
    std::string why;
    // Decodes the map directly, as the test needs each hunk's kind, file offset and stored length
    // to aim its damage. The length passed is the coded size from the first 4 bytes of the map.
    ASSERT_TRUE(chd_map_decode_compressed(header, &bytes[m], &bytes[m + kChdMapHeadBytes],
                                          uint32_t(chdfix::read_be(bytes, m, 4)), bytes.size(), &map,
                                          &why))
        << why;
    hunk_bytes = header.hunkbytes;
  }

  // CHD frame of each LBA: tracks follow each other, each padded to a
  // multiple of 4 frames.
  std::vector<uint32_t> frame_of_lba() const {
    // Padding frames belong to no LBA, so `frame` skips them and no entry is pushed. For the disc
    // used here, LBA 240 is frame 240, the first track is padded from 241 to 244, and LBA 241 is
    // frame 244.
    std::vector<uint32_t> frames;
    uint32_t frame = 0;
    for (const Track& t : disc.tracks) {
      const uint32_t count = t.pregap + t.frames;
      for (uint32_t i = 0; i < count; ++i) frames.push_back(frame + i);
      frame += (count + 3) / 4 * 4;
    }
    return frames;
  }

  // Flips one byte of hunk `h`'s stored bytes and checks the result.
  void flip_and_check(uint32_t h, const std::string& reason) {
    std::vector<uint8_t> copy = bytes;
    // `h` must be a hunk with stored bytes of its own: for a copy, `offset` is a hunk number and
    // not a file position. XOR with a nonzero value is sure to change the byte, and the middle of
    // the data avoids its first bytes.
    copy[map[h].offset + map[h].length / 2] ^= 0x5A;
    const std::string bad = dir.file("bad.chd");
    ASSERT_TRUE(kestrom_write_file(bad, copy));
    chd_file* file = nullptr;
    // The open must still succeed, because hunk contents are checked when they are read and the
    // header, map and metadata are untouched.
    ASSERT_EQ(chd_open(bad.c_str(), CHD_OPEN_READ, &file, nullptr), CHDERR_NONE);
    std::vector<uint8_t> buffer(hunk_bytes);
    EXPECT_EQ(chd_read(file, h, buffer.data()), CHDERR_DECOMPRESSION_ERROR);
    const std::string why = chd_last_error(file);
    EXPECT_TRUE(contains(why, bad + ": hunk " + std::to_string(h) + " ")) << why;
    EXPECT_TRUE(contains(why, reason)) << why;
    // The damaged hunk and its copies fail; every other hunk reads.
    std::vector<bool> broken(map.size());
    for (uint32_t k = 0; k < map.size(); ++k) {
      // Covers direct copies of `h`. A copy of a copy would not be marked here, so the check
      // counts on the map naming the original hunk.
      broken[k] = k == h || (map[k].kind == kChdHunkSelf && map[k].offset == h);
      // Compares both ways: a broken hunk that reads is as much a failure as an intact one that
      // does not. The same handle is used throughout, so an earlier error must not spoil later
      // reads.
      EXPECT_EQ(chd_read(file, k, buffer.data()) != CHDERR_NONE, broken[k]) << "hunk " << k;
    }
    chd_close(file);

    // Through the disc reader: exactly the sectors in those hunks fail.
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(bad)) << reader.GetError();
    const std::vector<uint32_t> frames = frame_of_lba();
    ASSERT_EQ(reader.GetSectorCount(), int32_t(frames.size()));
    uint8_t raw[kRaw];
    for (uint32_t lba = 0; lba < frames.size(); ++lba) {
      // hunk_bytes / 2448 is the number of frames in a hunk, 8 for 19584. LBA 241 is frame 244 and
      // so lies in hunk 244 / 8 = 30, together with LBA 240.
      EXPECT_EQ(reader.ReadRawSector(lba, raw), !broken[frames[lba] / (hunk_bytes / 2448)]) << lba;
    }
  }

  // Returns UINT32_MAX if the map has no such hunk. Callers must check for it before they index
  // `map` with the result.
  uint32_t first_hunk_of_kind(uint8_t kind) const {
    for (uint32_t h = 0; h < map.size(); ++h) {
      if (map[h].kind == kind) return h;
    }
    return UINT32_MAX;
  }

  TempDir dir;
  Disc disc;
  std::string good;
  std::vector<uint8_t> bytes;
  std::vector<ChdMapEntry> map;
  uint32_t hunk_bytes = 0;
};

TEST_F(ChdHunkDamage, LzmaHunkDoesNotDecode) {
  // A flipped byte in an LZMA stream either breaks it or changes the
  // output, which the CRC then catches.
  prepare("cdlz,cdzl,cdfl");
  const uint32_t h = first_hunk_of_kind(kChdHunkCodec0);
  ASSERT_NE(h, UINT32_MAX);
  // Either error is acceptable here, so the reason asks for no more than the hunk's number, which
  // both messages contain.
  flip_and_check(h, "hunk " + std::to_string(h));
}

TEST_F(ChdHunkDamage, FlacHunkDoesNotDecode) {
  // The first FLAC hunk is the silent pregap, which later hunks copy.
  prepare("cdlz,cdzl,cdfl");
  // The kind of a compressed hunk is the position of its codec in the list given to prepare: 0 is
  // cdlz, 1 is cdzl, 2 is cdfl. Reordering that list would change what this finds.
  const uint32_t h = first_hunk_of_kind(2);
  ASSERT_NE(h, UINT32_MAX);
  // Later copies of this hunk must fail with it, so this case also exercises the copy branch in
  // flip_and_check.
  flip_and_check(h, "(cdfl) does not decode");
}

TEST_F(ChdHunkDamage, UncompressedHunkFailsItsCrc) {
  // White noise is stored uncompressed when LZMA is the only codec; only
  // the CRC guards it.
  prepare("cdlz");
  const uint32_t h = first_hunk_of_kind(kChdHunkUncompressed);
  ASSERT_NE(h, UINT32_MAX);
  flip_and_check(h, "fails its CRC check");
}

// Single flipped bits anywhere: in the header and metadata, in the map, in
// the hunks. Whatever still opens and reads gives the original hunk;
// everything else fails with a message naming the file.
TEST(ChdRandomDamage, FlippedBitsNeverGiveWrongData) {
  TempDir dir;
  Disc disc;
  std::string good;
  const std::vector<uint8_t> bytes = good_chd(dir, &disc, &good);
  ASSERT_FALSE(bytes.empty());
  const std::vector<uint8_t> frames = chdfix::chd_frames(disc);
  const uint64_t map_at = map_offset(bytes);
  // The 6 bytes at offset 4 of the map give the file offset of the first hunk, which marks the end
  // of the header and metadata area.
  const uint64_t hunks_at = chdfix::read_be(bytes, map_at + 4, 6);
  const std::string bad = dir.file("bad.chd");
  // The fixed seed and the plain modulo, in place of a library distribution, give the same flips
  // on each run, so a failure can be repeated.
  std::mt19937 rng(20240601);
  int opened = 0;
  int hunk_errors = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> copy = bytes;
    size_t at;
    // Flips spread evenly over the file would mostly land in the much larger hunk data. A third of
    // the rounds therefore aim below the first hunk, a third at the map up to the end of the file,
    // and the rest anywhere.
    if (round % 3 == 0) {
      at = rng() % hunks_at;
    } else if (round % 3 == 1) {
      at = map_at + rng() % (copy.size() - map_at);
    } else {
      at = rng() % copy.size();
    }
    // XOR with a single set bit changes exactly one bit, so no round tests an undamaged file.
    copy[at] ^= uint8_t(1u << (rng() % 8));
    ASSERT_TRUE(kestrom_write_file(bad, copy));
    chd_file* file = nullptr;
    std::string why;
    // Refusing the file is a valid outcome, provided the message names it.
    if (chd_open(bad.c_str(), CHD_OPEN_READ, &file, &why) != CHDERR_NONE) {
      EXPECT_TRUE(contains(why, bad + ": ")) << "byte " << at << ": " << why;
      continue;
    }
    ++opened;
    // Taken from the damaged file, since the flip may have changed these fields; the buffer and
    // the loop must follow what the reader itself believes.
    const chd_header header = *chd_get_header(file);
    std::vector<uint8_t> hunk(header.hunkbytes);
    for (uint32_t h = 0; h < header.totalhunks; ++h) {
      if (chd_read(file, h, hunk.data()) != CHDERR_NONE) {
        ++hunk_errors;
        EXPECT_TRUE(contains(chd_last_error(file), bad + ": hunk ")) << chd_last_error(file);
        continue;
      }
      const size_t from = size_t(h) * header.hunkbytes;
      // Stops a hunk past the end of the image from being compared, which would make the
      // subtraction in the next line wrap around and memcmp read out of bounds.
      ASSERT_LT(from, frames.size()) << "byte " << at;
      const size_t n = std::min<size_t>(hunk.size(), frames.size() - from);
      EXPECT_EQ(std::memcmp(hunk.data(), frames.data() + from, n), 0) << "byte " << at << ", hunk " << h;
    }
    chd_close(file);
    PS1::ISOReader reader;
    // The reader may still refuse a file that chd_open accepted, for example over a damaged track
    // record, so this is no expectation. Results of the sector reads are ignored: the sweep is
    // there to drive the sector path over damaged input.
    if (reader.Open(bad)) {
      uint8_t raw[kRaw];
      for (uint32_t lba = 0; lba < uint32_t(reader.GetSectorCount()); ++lba) reader.ReadRawSector(lba, raw);
    }
  }
  // Both kinds of outcome happened: the flips reached hunks and structures.
  EXPECT_GT(opened, 0);
  EXPECT_GT(hunk_errors, 0);
}

// ---------------------------------------------------------------------------
// Track records. chdman can edit the metadata of an uncompressed CHD.

class ChdTrackRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // No pregap here, so that records without a pregap field can still describe the disc.
    disc = chdfix::write_disc(dir.path().string(), "disc", small_mixed(0));
    chd = dir.file("disc.chd");
    ASSERT_TRUE(chdfix::chdman_create(disc.cue_path, chd, "none"));
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
      // Index 0 is right each time: after a deletion the next CHT2 record becomes the first. Two
      // tracks need two deletions, and the file is left with no CHT2 record.
      ASSERT_EQ(chdfix::run("chdman delmeta -i '" + chd + "' -t CHT2 -ix 0"), 0);
    }
  }
  void add(const char* tag, int index, const std::string& text) {
    // `text` contains spaces and is passed in single quotes, so it must not hold a single quote.
    // `index` counts records of the same tag.
    ASSERT_EQ(chdfix::run("chdman addmeta -i '" + chd + "' -t " + tag + " -ix " + std::to_string(index) +
                          " -vt '" + text + "'"),
              0);
  }
  // Goes through ISOReader and not chd_open, since the errors expected here concern the disc
  // layout that the reader builds from the records.
  void expect_open_error(const std::string& reason) {
    PS1::ISOReader reader;
    EXPECT_FALSE(reader.Open(chd));
    EXPECT_TRUE(contains(reader.GetError(), chd + ": ")) << reader.GetError();
    EXPECT_TRUE(contains(reader.GetError(), reason)) << reader.GetError();
  }

  TempDir dir;
  Disc disc;
  std::string chd;
};

TEST_F(ChdTrackRecords, OlderTrackRecordsAreRead) {
  add("CHTR", 0, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:241");
  add("CHTR", 1, "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:160");
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(chd)) << reader.GetError();
  ASSERT_EQ(reader.TrackCount(), 2);
  EXPECT_EQ(reader.TrackStartLBA(2), 241);
  // CHTR records carry no pregap, so the pregap and the track itself must start at the same LBA.
  EXPECT_EQ(reader.TrackPregapLBA(2), 241);
  EXPECT_TRUE(reader.TrackIsAudio(2));
  // 241 + 160 = 401; the 3 padding frames after track 1 must not be counted as sectors.
  EXPECT_EQ(reader.GetSectorCount(), 401);
  uint8_t raw[kRaw];
  for (uint32_t lba = 0; lba < disc.sectors(); ++lba) {
    ASSERT_TRUE(reader.ReadRawSector(lba, raw));
    // From LBA 241 on, this holds only if the reader skips those padding frames, as the music
    // starts at CHD frame 244.
    ASSERT_EQ(std::memcmp(raw, disc.sector(lba), kRaw), 0) << lba;
  }
}

struct BadRecord {
  const char* name;
  const char* text;
  // A part of the expected message, matched anywhere in the reader's error.
  const char* reason;
};

void PrintTo(const BadRecord& r, std::ostream* os) { *os << r.name; }

// The fixture derives from plain testing::Test, so the parameter has to come from
// WithParamInterface. SetUp has removed the original records, which leaves the one added by the
// test as the sole track record.
class ChdBadTrackRecord : public ChdTrackRecords, public ::testing::WithParamInterface<BadRecord> {};

TEST_P(ChdBadTrackRecord, OpenFails) {
  add("CHT2", 0, GetParam().text);
  expect_open_error(GetParam().reason);
}

// MissingFields uses the fields that suffice for a CHTR record above, so it shows that a CHT2
// record needs its pregap and postgap fields. MoreFramesThanData claims 500 frames, while the file
// holds 244 + 160 = 404.
INSTANTIATE_TEST_SUITE_P(
    Chdman, ChdBadTrackRecord,
    ::testing::Values(
        BadRecord{"UnknownType",
                  "TRACK:1 TYPE:MODE3_RAW SUBTYPE:NONE FRAMES:241 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
                  "track record 1 has the unknown TYPE MODE3_RAW"},
        BadRecord{"MissingFields", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:241",
                  "track record 1 (CHT2) does not parse"},
        BadRecord{"OutOfSequence",
                  "TRACK:2 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:241 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
                  "names track 2 (out of sequence)"},
        BadRecord{"NoFrames",
                  "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:0 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
                  "has no frames"},
        BadRecord{"MoreFramesThanData",
                  "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:500 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
                  "runs past the end of the CHD's data"}),
    [](const ::testing::TestParamInfo<BadRecord>& info) { return std::string(info.param.name); });

// SetUp alone produces this case, as it deletes the records and nothing is added.
TEST_F(ChdTrackRecords, NoTrackRecords) { expect_open_error("holds no CD track records"); }

// ---------------------------------------------------------------------------

TEST(ChdParent, ChildImageIsRefused) {
  TempDir dir;
  const Disc first = chdfix::write_disc(dir.path().string(), "first", small_mixed(0));
  const std::string parent = dir.file("parent.chd");
  ASSERT_TRUE(chdfix::chdman_create(first.cue_path, parent));
  std::vector<Track> tracks = small_mixed(0);
  // A different seed changes the music and leaves the data track equal, so the child has content
  // in common with its parent as well as content of its own.
  tracks[1].seed = 10;
  const Disc second = chdfix::write_disc(dir.path().string(), "second", tracks);
  const std::string child = dir.file("child.chd");
  ASSERT_TRUE(chdfix::chdman_create(second.cue_path, child, "", "-op '" + parent + "'"));
  chd_file* file = nullptr;
  std::string why;
  EXPECT_EQ(chd_open(child.c_str(), CHD_OPEN_READ, &file, &why), CHDERR_REQUIRES_PARENT);
  // The message is compared in full, so rewording it in the reader breaks this test.
  EXPECT_EQ(why, child + ": image needs a parent CHD, which this reader does not open");
}

TEST(ChdOpen, MissingFileAndBadArguments) {
  TempDir dir;
  chd_file* file = nullptr;
  std::string why;
  const std::string missing = dir.file("missing.chd");
  EXPECT_EQ(chd_open(missing.c_str(), CHD_OPEN_READ, &file, &why), CHDERR_FILE_NOT_FOUND);
  EXPECT_TRUE(contains(why, missing + ": cannot open")) << why;
  // A directory exists but cannot be read as an image. It shares the error code of a missing file,
  // and the text tells them apart.
  EXPECT_EQ(chd_open(dir.path().string().c_str(), CHD_OPEN_READ, &file, &why), CHDERR_FILE_NOT_FOUND);
  EXPECT_TRUE(contains(why, "not a regular file")) << why;
  EXPECT_EQ(chd_open(nullptr, CHD_OPEN_READ, &file, &why), CHDERR_INVALID_PARAMETER);
  // The path does not exist either, so getting CHDERR_INVALID_PARAMETER shows that the mode is
  // checked before the file is looked for.
  EXPECT_EQ(chd_open(missing.c_str(), 2, &file, &why), CHDERR_INVALID_PARAMETER);
  EXPECT_EQ(file, nullptr);
  // Closing null must be harmless; the check is simply that the call returns.
  chd_close(nullptr);
}

}  // namespace
