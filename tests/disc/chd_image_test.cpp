// CHD images made by chdman from our own cue/bin images, read back through
// the CHD reader and PS1::ISOReader: every hunk equals the frames the image
// becomes, every sector and raw sector equals the .bin, for each codec
// chdman offers and each track layout (data only, data + CD-DA, with and
// without pregaps, cooked ISO).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "disc/chd_reader.h"
#include "disc/iso_reader.h"
#include "tests/disc/chd_fixtures.h"
#include "tests/support/fixtures.h"

namespace {

using chdfix::Disc;
using chdfix::audio_track;
using chdfix::data_track;
using chdfix::expect_sectors;
using chdfix::expect_system_cnf;
using chdfix::iso_volume;
using chdfix::mixed_layout;
using cdimg::Track;

constexpr uint32_t kRaw = 2352;
constexpr uint32_t kUser = 2048;
constexpr uint32_t kFrame = 2448;

struct ExpectedTrack {
  int32_t number;
  bool audio;
  int32_t start;
  int32_t pregap;
};

// The track list a cue with pregaps in the file describes.
std::vector<ExpectedTrack> expected_tracks(const Disc& disc) {
  std::vector<ExpectedTrack> out;
  int32_t sector = 0;
  for (size_t n = 0; n < disc.tracks.size(); ++n) {
    const Track& t = disc.tracks[n];
    out.push_back({int32_t(n + 1), t.audio, sector + int32_t(t.pregap), sector});
    sector += int32_t(t.pregap + t.frames);
  }
  return out;
}

void expect_tracks(PS1::ISOReader& reader, const std::vector<ExpectedTrack>& tracks) {
  ASSERT_EQ(reader.TrackCount(), int32_t(tracks.size()));
  for (const ExpectedTrack& t : tracks) {
    EXPECT_EQ(reader.TrackStartLBA(t.number), t.start) << "track " << t.number;
    EXPECT_EQ(reader.TrackPregapLBA(t.number), t.pregap) << "track " << t.number;
    EXPECT_EQ(reader.TrackIsAudio(t.number), t.audio) << "track " << t.number;
  }
}

// ---------------------------------------------------------------------------
// Every codec chdman offers, on data + CD-DA with pregaps.

struct CodecCase {
  const char* name;
  const char* codecs;  // chdman -c, empty for its default
  const char* extra;   // further chdman options
  std::vector<const char*> kinds;  // hunk kinds chdman must report as used
  bool ecc_stripped;   // codec drops the ECC of data sectors
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class ChdCodecs : public ::testing::TestWithParam<CodecCase> {};

TEST_P(ChdCodecs, HunksAndSectorsEqualTheImage) {
  const CodecCase& c = GetParam();
  TempDir dir;
  const Disc disc = chdfix::write_disc(dir.path().string(), "disc", mixed_layout(150));
  const std::string chd = dir.file("disc.chd");
  ASSERT_TRUE(chdfix::chdman_create(disc.cue_path, chd, c.codecs, c.extra)) << "chdman createcd failed";
  const auto kinds = chdfix::chdman_hunk_kinds(chd);
  for (const char* kind : c.kinds) {
    EXPECT_GT(kinds.count(kind) ? kinds.at(kind) : 0, 0) << kind;
  }

  // Hunk level: the frames the image becomes.
  const std::vector<uint8_t> frames = chdfix::chd_frames(disc);
  chd_file* file = nullptr;
  std::string why;
  ASSERT_EQ(chd_open(chd.c_str(), CHD_OPEN_READ, &file, &why), CHDERR_NONE) << why;
  const chd_header* header = chd_get_header(file);
  EXPECT_EQ(header->logicalbytes, frames.size());
  std::vector<uint8_t> hunk(header->hunkbytes);
  for (uint32_t h = 0; h < header->totalhunks; ++h) {
    ASSERT_EQ(chd_read(file, h, hunk.data()), CHDERR_NONE) << chd_last_error(file);
    const size_t at = size_t(h) * header->hunkbytes;
    const size_t n = std::min<size_t>(hunk.size(), frames.size() - at);
    ASSERT_EQ(std::memcmp(hunk.data(), frames.data() + at, n), 0) << "hunk " << h;
  }
  // chdman drops ECC only from sectors whose ECC it verified, so a count
  // above zero also says the generator's ECC is right.
  if (c.ecc_stripped) {
    EXPECT_GT(chd_get_stats(file).frames_ecc_rebuilt, 0u);
  }
  chd_close(file);

  // Sector level.
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(chd)) << reader.GetError();
  EXPECT_EQ(reader.GetSectorCount(), int32_t(disc.sectors()));
  EXPECT_EQ(reader.GetBinPath(), chd);
  expect_tracks(reader, expected_tracks(disc));
  expect_sectors(reader, disc, 0, disc.sectors());
  expect_system_cnf(reader);
  uint8_t raw[kRaw];
  EXPECT_FALSE(reader.ReadRawSector(disc.sectors(), raw));
}

INSTANTIATE_TEST_SUITE_P(
    Chdman, ChdCodecs,
    ::testing::Values(
        CodecCase{"Default", "", "", {"CD LZMA", "CD Deflate", "CD FLAC", "Copy from self"}, true},
        CodecCase{"CdLzma", "cdlz", "", {"CD LZMA", "Uncompressed"}, true},
        CodecCase{"CdDeflate", "cdzl", "", {"CD Deflate"}, true},
        CodecCase{"CdFlac", "cdfl", "", {"CD FLAC"}, false},
        CodecCase{"Deflate", "zlib", "", {"Deflate"}, false},
        CodecCase{"Lzma", "lzma", "", {"LZMA"}, false},
        CodecCase{"Flac", "flac", "", {"FLAC"}, false},
        CodecCase{"Uncompressed", "none", "", {"Uncompressed"}, false},
        CodecCase{"TwoFrameHunks", "cdlz,cdzl,cdfl", "-hs 4896", {"CD LZMA", "CD FLAC"}, true}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Track layouts.

struct LayoutCase {
  const char* name;
  std::vector<Track> (*tracks)();
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ChdLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ChdLayouts, SectorsAndTracksEqualTheCueImage) {
  TempDir dir;
  const Disc disc = chdfix::write_disc(dir.path().string(), "disc", GetParam().tracks());
  const std::string chd = dir.file("disc.chd");
  ASSERT_TRUE(chdfix::chdman_create(disc.cue_path, chd));
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(chd)) << reader.GetError();
  EXPECT_EQ(reader.GetSectorCount(), int32_t(disc.sectors()));
  expect_tracks(reader, expected_tracks(disc));
  if (disc.tracks[0].mode == 1) {
    // Mode 1 keeps its user data right after the header.
    uint8_t user[kUser];
    for (uint32_t lba = 0; lba < disc.tracks[0].frames; ++lba) {
      ASSERT_TRUE(reader.ReadSector(lba, user));
      ASSERT_EQ(std::memcmp(user, disc.sector(lba) + 16, kUser), 0) << "sector " << lba;
    }
    uint8_t raw[kRaw];
    for (uint32_t lba = 0; lba < disc.sectors(); ++lba) {
      ASSERT_TRUE(reader.ReadRawSector(lba, raw));
      ASSERT_EQ(std::memcmp(raw, disc.sector(lba), kRaw), 0) << "sector " << lba;
    }
  } else {
    expect_sectors(reader, disc, 0, disc.sectors());
  }
  expect_system_cnf(reader);
}

INSTANTIATE_TEST_SUITE_P(
    Chdman, ChdLayouts,
    ::testing::Values(
        LayoutCase{"DataOnlyMode2", [] { return std::vector<Track>{data_track(2)}; }},
        LayoutCase{"DataOnlyMode1", [] { return std::vector<Track>{data_track(1)}; }},
        LayoutCase{"Mode1WithAudio", [] {
                     return std::vector<Track>{data_track(1), audio_track(150, 150, 4)};
                   }},
        LayoutCase{"AudioWithoutPregaps", [] { return mixed_layout(0); }},
        LayoutCase{"ShortAudioTracks", [] {
                     return std::vector<Track>{data_track(2), audio_track(1, 0, 5), audio_track(2, 75, 6),
                                               audio_track(3, 0, 7), audio_track(150, 0, 8)};
                   }}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A PREGAP line describes silence that is not in the file: the CHD records
// it, and the reader gives it as zero sectors ahead of the track's data.
TEST(ChdImage, PregapNotInTheFileReadsAsZeros) {
  TempDir dir;
  std::vector<Track> tracks = mixed_layout(0);
  tracks[1].unstored_gap = 150;
  const Disc disc = chdfix::write_disc(dir.path().string(), "disc", tracks);
  const std::string chd = dir.file("disc.chd");
  ASSERT_TRUE(chdfix::chdman_create(disc.cue_path, chd));
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(chd)) << reader.GetError();
  const uint32_t first = tracks[0].frames;
  EXPECT_EQ(reader.GetSectorCount(), int32_t(disc.sectors() + 150));
  expect_tracks(reader, {{1, false, 0, 0},
                         {2, true, int32_t(first + 150), int32_t(first)},
                         {3, true, int32_t(first + 150 + 200), int32_t(first + 150 + 200)}});
  expect_sectors(reader, disc, 0, first);
  uint8_t raw[kRaw];
  uint8_t user[kUser];
  const std::vector<uint8_t> zeros(kRaw, 0);
  for (uint32_t lba = first; lba < first + 150; ++lba) {
    ASSERT_TRUE(reader.ReadRawSector(lba, raw));
    ASSERT_TRUE(reader.ReadSector(lba, user));
    ASSERT_EQ(std::memcmp(raw, zeros.data(), kRaw), 0) << lba;
    ASSERT_EQ(std::memcmp(user, zeros.data(), kUser), 0) << lba;
  }
  expect_sectors(reader, disc, first, disc.sectors(), 150);
}

// chdman takes a cooked .iso as one MODE1 track of 2,048-byte sectors; the
// CHD keeps them at the start of each frame and there are no raw sectors.
TEST(ChdImage, CookedIsoTrack) {
  TempDir dir;
  std::vector<uint8_t> iso = iso_volume();
  iso.resize(iso.size() + 64 * kUser, 0x5A);  // some more sectors than the volume
  const std::string iso_path = dir.file("disc.iso");
  ASSERT_TRUE(kestrom_write_file(iso_path, iso));
  const std::string chd = dir.file("disc.chd");
  ASSERT_TRUE(chdfix::chdman_create(iso_path, chd));
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(chd)) << reader.GetError();
  const uint32_t sectors = uint32_t(iso.size() / kUser);
  EXPECT_EQ(reader.GetSectorCount(), int32_t(sectors));
  uint8_t user[kUser];
  for (uint32_t lba = 0; lba < sectors; ++lba) {
    ASSERT_TRUE(reader.ReadSector(lba, user));
    ASSERT_EQ(std::memcmp(user, iso.data() + size_t(lba) * kUser, kUser), 0) << "sector " << lba;
  }
  uint8_t raw[kRaw];
  EXPECT_FALSE(reader.ReadRawSector(16, raw));
  expect_system_cnf(reader);
}

// One hunk is decoded once however its frames are read; leaving it and
// coming back decodes it again.
TEST(ChdImage, HunkCacheDecodesEachHunkOnce) {
  TempDir dir;
  const Disc disc = chdfix::write_disc(dir.path().string(), "disc", {data_track(2)});
  const std::string chd = dir.file("disc.chd");
  ASSERT_TRUE(chdfix::chdman_create(disc.cue_path, chd));
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(chd)) << reader.GetError();
  const uint32_t per_hunk = 19584 / kFrame;
  const uint32_t hunk = 5;
  std::vector<uint32_t> order;
  for (int pass = 0; pass < 4; ++pass) {
    for (uint32_t i = 0; i < per_hunk; ++i) order.push_back(hunk * per_hunk + i);
  }
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  uint8_t raw[kRaw];
  uint8_t user[kUser];
  ASSERT_TRUE(reader.ReadRawSector(0, raw));
  uint64_t before = chd_hunks_decoded_total();
  for (uint32_t lba : order) {
    ASSERT_TRUE(reader.ReadRawSector(lba, raw));
    ASSERT_TRUE(reader.ReadSector(lba, user));
    ASSERT_EQ(std::memcmp(raw, disc.sector(lba), kRaw), 0);
  }
  EXPECT_EQ(chd_hunks_decoded_total() - before, 1u);
  before = chd_hunks_decoded_total();
  ASSERT_TRUE(reader.ReadRawSector(0, raw));
  ASSERT_TRUE(reader.ReadRawSector(hunk * per_hunk, raw));
  EXPECT_EQ(chd_hunks_decoded_total() - before, 2u);
}

// A non-CD CHD (hunks that are no whole number of frames) decodes at the
// hunk level but is no disc image.
TEST(ChdImage, RawChdDecodesButIsNoDisc) {
  TempDir dir;
  std::vector<uint8_t> data(96 * 4096);
  std::mt19937 rng(11);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (i / 4096) % 3 == 0 ? uint8_t(rng()) : uint8_t(i / 512);
  const std::string input = dir.file("raw.img");
  const std::string chd = dir.file("raw.chd");
  ASSERT_TRUE(kestrom_write_file(input, data));
  ASSERT_EQ(chdfix::run("chdman createraw -f -i '" + input + "' -o '" + chd + "' -hs 4096 -us 512 -c lzma,zlib,flac"), 0);
  chd_file* file = nullptr;
  std::string why;
  ASSERT_EQ(chd_open(chd.c_str(), CHD_OPEN_READ, &file, &why), CHDERR_NONE) << why;
  std::vector<uint8_t> hunk(4096);
  for (uint32_t h = 0; h < 96; ++h) {
    ASSERT_EQ(chd_read(file, h, hunk.data()), CHDERR_NONE) << chd_last_error(file);
    ASSERT_EQ(std::memcmp(hunk.data(), data.data() + size_t(h) * 4096, 4096), 0) << "hunk " << h;
  }
  EXPECT_EQ(chd_read(file, 96, hunk.data()), CHDERR_HUNK_OUT_OF_RANGE);
  chd_close(file);
  PS1::ISOReader reader;
  EXPECT_FALSE(reader.Open(chd));
  EXPECT_NE(reader.GetError().find("not a whole number of 2,448-byte CD frames"), std::string::npos)
      << reader.GetError();
}

}  // namespace
