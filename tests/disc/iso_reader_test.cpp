// Disc-image reader: raw and cooked images, multi-file cue sheets with a
// CD-DA track, sector and raw-sector reads, subchannel Q, and the errors a
// damaged or mistyped image gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "disc/iso_reader.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/fixtures.h"

namespace {
namespace fs = std::filesystem;
constexpr size_t kRaw = cdimg::kRawBytes;
constexpr size_t kUser = cdimg::kUserBytes;

// 300 * 2,048 = 614,400 bytes, which leaves 528 over when divided by 2,352, so a cooked image of
// this length cannot pass for a raw one by size. A multiple of 147 sectors would lose that
// property. Tests below also hard-code LBAs that depend on this count, such as 250, 300 and 450.
constexpr size_t kIsoSectors = 300;

// A cooked ISO 9660 image from genisoimage, padded with zero sectors to
// `sectors`.
std::vector<uint8_t> padded_iso(size_t sectors) {
  // The lambda runs once, on the first call; later calls reuse the stored bytes, so genisoimage is
  // not run for each test. The work folder is needed just while the image is built.
  static const std::vector<uint8_t> iso = [] {
    TempDir work;
    return cdimg::iso9660_image(
        work.path().string(), "MY DISC",
        {{"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\n"},
         {"SLUS_000.01", std::string(5000, 'E')}});
  }();
  // Work on a copy, because the resize below would otherwise change the cached image for later
  // callers.
  std::vector<uint8_t> out = iso;
  // If the image were larger than asked for, the resize would cut it instead of padding it. The
  // check does not stop the function, so the shortened image would still be returned alongside the
  // failure.
  EXPECT_LE(out.size(), sectors * kUser);
  out.resize(sectors * kUser, 0);
  return out;
}

// Cuts the expected bytes of one sector out of an image held in memory. `unit` is the sector size
// in that image, and a length of 0 means a whole unit. For example (raw, kRaw, 3, 24, kUser) gives
// 2,048 bytes from 3 * 2,352 + 24 = 7,080. There is no bounds check: the range must lie inside the
// image.
std::vector<uint8_t> sector_of(const std::vector<uint8_t>& image, size_t unit, size_t lba,
                               size_t offset = 0, size_t length = 0) {
  const size_t n = length ? length : unit;
  return std::vector<uint8_t>(image.begin() + lba * unit + offset,
                              image.begin() + lba * unit + offset + n);
}

// Returns an empty vector when the read fails. A successful read gives kUser bytes, so the two
// outcomes cannot be confused and tests can check failure with empty().
std::vector<uint8_t> read_user(PS1::ISOReader& r, uint32_t lba) {
  std::vector<uint8_t> buf(kUser);
  if (!r.ReadSector(lba, buf.data())) return {};
  return buf;
}

// Same convention as read_user: empty means the read failed, otherwise kRaw bytes.
std::vector<uint8_t> read_raw(PS1::ISOReader& r, uint32_t lba) {
  std::vector<uint8_t> buf(kRaw);
  if (!r.ReadRawSector(lba, buf.data())) return {};
  return buf;
}

// Q bytes 0-9 as given, then the inverted CRC-16 high byte first.
std::vector<uint8_t> q_with_crc(std::vector<uint8_t> q10) {
  // The input must hold exactly 10 bytes: the CRC covers 10, and the two appended bytes must land
  // at positions 10 and 11. A CRC of 0x31C3 would be stored as CE 3C.
  const uint16_t crc = static_cast<uint16_t>(~cdimg::subq_crc16(q10.data(), 10));
  q10.push_back(static_cast<uint8_t>(crc >> 8));
  q10.push_back(static_cast<uint8_t>(crc & 0xFF));
  return q10;
}

std::vector<uint8_t> read_q(PS1::ISOReader& r, uint32_t lba) {
  // 0xEE is not a BCD value, so a time or track byte the reader left unwritten shows up in the
  // comparison.
  std::vector<uint8_t> q(12, 0xEE);
  // Starts false so that the check below proves the reader set it.
  bool generated = false;
  EXPECT_TRUE(r.ReadSubChannelQ(lba, q.data(), &generated));
  EXPECT_TRUE(generated);
  return q;
}

TEST(DiscReferences, ChecksumReferencesMatchPublishedCheckValues) {
  // Spelled as single characters so that sizeof gives 9. A string literal would add a terminating
  // zero and change both checksums.
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(cdimg::edc(check, sizeof check), 0x6EC2EDC4u);
  // This is the CRC before inversion; q_with_crc inverts it afterwards. The subchannel tests take
  // their expected CRC from this helper, so an error in it would mislead them.
  EXPECT_EQ(cdimg::subq_crc16(check, sizeof check), 0x31C3u);
}

TEST(ISOReader, CookedImageReadsUserSectorsOnly) {
  TempDir dir;
  const auto iso = padded_iso(kIsoSectors);
  // Guards the premise of this test: with a size that is also whole raw sectors, it would exercise
  // a different decision, which CookedIsoWithARawLookingSizeStaysCooked covers.
  ASSERT_NE(iso.size() % kRaw, 0u);
  ASSERT_TRUE(kestrom_write_file(dir.file("game.iso"), iso));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("game.iso"))) << r.GetError();
  EXPECT_TRUE(r.IsOpen());
  EXPECT_EQ(r.GetSectorCount(), static_cast<int32_t>(kIsoSectors));
  // The label is given to genisoimage as "MY DISC" and is expected back without its space.
  EXPECT_EQ(r.GetVolumeID(), "MYDISC");
  EXPECT_EQ(r.GetBinPath(), dir.file("game.iso"));
  EXPECT_EQ(r.TrackCount(), 1);
  EXPECT_EQ(r.TrackStartLBA(1), 0);
  EXPECT_FALSE(r.TrackIsAudio(1));
  uint32_t root_lba = 0, root_size = 0;
  r.GetRootDirectory(&root_lba, &root_size);
  // The root record of the volume descriptor: extent at 156 + 2, length at 156 + 10.
  EXPECT_EQ(root_lba, uint32_t(iso[16 * kUser + 158]) | uint32_t(iso[16 * kUser + 159]) << 8);
  // Combining the low two bytes of each little-endian field is enough here, since the extent lies
  // below sector 300 and this small root directory is shorter than 65,536 bytes.
  EXPECT_EQ(root_size, uint32_t(iso[16 * kUser + 166]) | uint32_t(iso[16 * kUser + 167]) << 8);
  for (uint32_t lba = 0; lba < kIsoSectors; ++lba) {
    ASSERT_EQ(read_user(r, lba), sector_of(iso, kUser, lba)) << lba;
  }
  // Valid LBAs run from 0 to 299, so 300 is the first one past the end.
  EXPECT_TRUE(read_user(r, kIsoSectors).empty());
  // LBA 16 is in range, so this failure comes from the image kind: a cooked file stores no sync,
  // header or error-correction bytes to return.
  EXPECT_TRUE(read_raw(r, 16).empty());
}

// The parameter is the CD-ROM sector mode, 1 or 2, in which the raw image is built.
class RawImage : public ::testing::TestWithParam<int> {};

TEST_P(RawImage, SectorsAndRawSectorsMatchTheGeneratedImage) {
  const int mode = GetParam();
  TempDir dir;
  const auto iso = padded_iso(kIsoSectors);
  auto raw = cdimg::cooked_to_raw(iso, mode);
  // A Mode 2 Form 2 sector in the padding: raw reads give it whole.
  const auto form2_user = cdimg::random_bytes(cdimg::kForm2UserBytes, 7);
  // Overwrites LBA 250 in the raw image alone. `iso` keeps its old contents there, so the loop
  // below needs a separate expectation for that sector.
  if (mode == 2) cdimg::mode2_form2_sector(250, form2_user.data(), raw.data() + 250 * kRaw);
  ASSERT_TRUE(kestrom_write_file(dir.file("game.bin"), raw));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("game.bin"))) << r.GetError();
  EXPECT_EQ(r.GetSectorCount(), static_cast<int32_t>(kIsoSectors));
  EXPECT_EQ(r.GetVolumeID(), "MYDISC");
  for (uint32_t lba = 0; lba < kIsoSectors; ++lba) {
    ASSERT_EQ(read_raw(r, lba), sector_of(raw, kRaw, lba)) << lba;
    if (mode == 2 && lba == 250) {
      // A user read of the Form 2 sector gives the first 2,048 bytes after the 24 bytes of sync,
      // header and subheader. The rest of its larger payload is reached through the raw read.
      EXPECT_EQ(read_user(r, lba), sector_of(raw, kRaw, lba, 24, kUser));
    } else {
      ASSERT_EQ(read_user(r, lba), sector_of(iso, kUser, lba)) << lba;
    }
  }
  // Header address of LBA 16 is 00:02:16; EDC as the rules give it.
  const auto s16 = read_raw(r, 16);
  // Bytes 12-14 hold the address in BCD, with 75 frames to the second and a 150-frame offset: 16 +
  // 150 = 166 = 2 seconds and 16 frames, hence 0x16 and not 0x10. Byte 15 is the mode.
  EXPECT_EQ(s16[12], 0x00);
  EXPECT_EQ(s16[13], 0x02);
  EXPECT_EQ(s16[14], 0x16);
  EXPECT_EQ(s16[15], mode);
  EXPECT_TRUE(read_raw(r, kIsoSectors).empty());
  EXPECT_TRUE(read_user(r, kIsoSectors).empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, RawImage, ::testing::Values(1, 2));

TEST(ISOReader, RandomAndInterleavedReadsGiveTheRightSectors) {
  TempDir dir;
  const auto raw = cdimg::cooked_to_raw(padded_iso(kIsoSectors), 2);
  ASSERT_TRUE(kestrom_write_file(dir.file("game.bin"), raw));
  // Both readers have the same file open and take turns, so a read through one must not disturb
  // the position or buffered data of the other.
  PS1::ISOReader a, b;
  ASSERT_TRUE(a.Open(dir.file("game.bin")));
  ASSERT_TRUE(b.Open(dir.file("game.bin")));
  std::vector<uint32_t> order(kIsoSectors);
  for (uint32_t i = 0; i < kIsoSectors; ++i) order[i] = i;
  // The fixed seed repeats the same order on each run with a given standard library, so a failure
  // can be reproduced.
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  for (size_t i = 0; i < order.size(); ++i) {
    // Reader a jumps around; reader b scans in order with the odd step back.
    ASSERT_EQ(read_raw(a, order[i]), sector_of(raw, kRaw, order[i]));
    // At i = 6 this reads LBA 3, then goes on at 7, so the scan contains both a step back and a
    // jump forward. The smallest i that steps back is 6, so the subtraction cannot wrap.
    const uint32_t seq = static_cast<uint32_t>(i % 7 == 6 ? i - 3 : i);
    // User and raw reads of the same sector follow each other on one reader, so neither kind may
    // leave state that spoils the other. The user data starts at byte 24 in Mode 2.
    ASSERT_EQ(read_user(b, seq), sector_of(raw, kRaw, seq, 24, kUser)) << seq;
    ASSERT_EQ(read_raw(b, seq), sector_of(raw, kRaw, seq)) << seq;
  }
}

// Two FILE lines: a 300-sector raw data track and a 200-sector CD-DA track
// with a two-second pregap.
struct TwoFileDisc {
  // The folder must outlive any use of the cue and image files, so keep the struct alive while a
  // reader works on them. It is declared first because the constructor writes into it.
  TempDir dir;
  std::vector<uint8_t> data;
  std::vector<uint8_t> audio;
  std::string cue;
  // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
  // allow. A failed write is therefore reported and the test carries on.
  TwoFileDisc() {
    data = cdimg::cooked_to_raw(padded_iso(kIsoSectors), 2);
    audio = cdimg::cdda(200, 11);
    EXPECT_TRUE(kestrom_write_file(dir.file("Game (Track 1).bin"), data));
    EXPECT_TRUE(kestrom_write_file(dir.file("Game (Track 2).bin"), audio));
    cue = dir.file("Game.cue");
    // The sheet uses bare file names, so they must resolve against its own folder; the quotes are
    // needed for the spaces. INDEX 01 at 00:02:00 is 150 frames into the second file, giving LBA
    // 300 + 150 = 450.
    EXPECT_TRUE(kestrom_write_file(cue, std::string("FILE \"Game (Track 1).bin\" BINARY\n"
                                                    "  TRACK 01 MODE2/2352\n"
                                                    "    INDEX 01 00:00:00\n"
                                                    "FILE \"Game (Track 2).bin\" BINARY\n"
                                                    "  TRACK 02 AUDIO\n"
                                                    "    INDEX 00 00:00:00\n"
                                                    "    INDEX 01 00:02:00\n")));
  }
};

TEST(ISOReader, TwoFileCueGivesSegmentsTracksAndSectors) {
  TwoFileDisc disc;
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(disc.cue)) << r.GetError();
  EXPECT_EQ(r.GetSectorCount(), 500);
  // For a cue sheet the reported path is that of the first image, not of the sheet.
  EXPECT_EQ(r.GetBinPath(), disc.dir.file("Game (Track 1).bin"));
  EXPECT_EQ(r.GetVolumeID(), "MYDISC");
  ASSERT_EQ(r.TrackCount(), 2);
  EXPECT_EQ(r.TrackStartLBA(1), 0);
  EXPECT_EQ(r.TrackPregapLBA(1), 0);
  EXPECT_FALSE(r.TrackIsAudio(1));
  // INDEX times count from the start of their own file, so INDEX 00 at 00:00:00 of the second file
  // becomes LBA 300.
  EXPECT_EQ(r.TrackPregapLBA(2), 300);
  EXPECT_EQ(r.TrackStartLBA(2), 450);
  EXPECT_TRUE(r.TrackIsAudio(2));
  // An unknown track number gives 0 and false, the same answers as for track 1 here. A caller must
  // compare with TrackCount to tell them apart.
  EXPECT_EQ(r.TrackStartLBA(3), 0);
  EXPECT_EQ(r.TrackPregapLBA(3), 0);
  EXPECT_FALSE(r.TrackIsAudio(3));

  // 299 and 300 are the two sides of the file boundary, where an off-by-one in the segment lookup
  // would show.
  const PS1::BinSegment* first = r.SegmentForLBA(299);
  const PS1::BinSegment* second = r.SegmentForLBA(300);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->start_lba, 0u);
  EXPECT_EQ(first->sector_count, 300u);
  EXPECT_TRUE(first->raw);
  EXPECT_EQ(second->start_lba, 300u);
  EXPECT_EQ(second->sector_count, 200u);
  EXPECT_EQ(second->path, disc.dir.file("Game (Track 2).bin"));
  EXPECT_EQ(r.SegmentForLBA(500), nullptr);

  for (uint32_t lba = 0; lba < 300; ++lba) {
    ASSERT_EQ(read_raw(r, lba), sector_of(disc.data, kRaw, lba)) << lba;
  }
  for (uint32_t lba = 300; lba < 500; ++lba) {
    // Disc LBAs continue across files, so the second file's first LBA is subtracted to find the
    // sector within it.
    ASSERT_EQ(read_raw(r, lba), sector_of(disc.audio, kRaw, lba - 300)) << lba;
  }
  // Audio has no sync pattern: its "user data" is taken after 24 bytes.
  EXPECT_EQ(read_user(r, 460), sector_of(disc.audio, kRaw, 160, 24, kUser));
  EXPECT_TRUE(read_raw(r, 500).empty());
}

TEST(ISOReader, SubchannelQFollowsTheTrackList) {
  TwoFileDisc disc;
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(disc.cue)) << r.GetError();
  struct Row {
    uint32_t lba;
    // Byte 0 is 0x41 for data and 0x01 for audio, followed by track and index. Bytes 3-5 are the
    // time relative to the track start, 6-8 the absolute time (LBA + 150), and byte 9 is zero.
    // Numbers are BCD.
    std::vector<uint8_t> q10;
  };
  const Row rows[] = {
      // data track 1, relative 00:00:00, absolute 00:02:00
      {0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}},
      // 449 = 00:05:74 into track 1 (the pregap of track 2 still reports
      // track 1); absolute 599 = 00:07:74
      {449, {0x41, 0x01, 0x01, 0x00, 0x05, 0x74, 0x00, 0x07, 0x74, 0x00}},
      // audio track 2 starts at 450: absolute 600 = 00:08:00
      {450, {0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00}},
      // 499: relative 49 frames, absolute 649 = 00:08:49
      {499, {0x01, 0x02, 0x01, 0x00, 0x00, 0x49, 0x00, 0x08, 0x49, 0x00}},
      // past the image: relative 9,550 = 02:07:25, absolute 10,150 = 02:15:25
      {10000, {0x01, 0x02, 0x01, 0x02, 0x07, 0x25, 0x02, 0x15, 0x25, 0x00}},
  };
  for (const Row& row : rows) {
    // Sector reads fail past the image, yet the Q row at LBA 10,000 is still expected to succeed
    // and to report the last track.
    EXPECT_EQ(read_q(r, row.lba), q_with_crc(row.q10)) << row.lba;
  }
}

TEST(ISOReader, SubchannelQOfOneTrackDataImage) {
  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("game.iso"), padded_iso(kIsoSectors)));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("game.iso")));
  // Without a cue sheet the image counts as one data track starting at LBA 0, so the result equals
  // that of LBA 0 on the two-file disc.
  EXPECT_EQ(read_q(r, 0), q_with_crc({0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}));
  // 4,500 sectors in: relative 01:00:00, absolute 4,650 = 01:02:00.
  EXPECT_EQ(read_q(r, 4500),
            q_with_crc({0x41, 0x01, 0x01, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00}));
}

TEST(ISOReader, SubchannelQBeforeTheFirstTrackReportsTrackOneAtZero) {
  // A disc whose only track starts 150 sectors into its file.
  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("a.bin"), cdimg::cdda(300, 5)));
  ASSERT_TRUE(kestrom_write_file(dir.file("a.cue"),
                                 std::string("FILE a.bin BINARY\nTRACK 01 AUDIO\n"
                                             "INDEX 00 00:00:00\nINDEX 01 00:02:00\n")));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("a.cue"))) << r.GetError();
  // INDEX 00 puts the pregap at LBA 0, while the track itself starts at 150.
  EXPECT_EQ(r.TrackPregapLBA(1), 0);
  // LBA 10 lies 140 sectors before the track start. The relative time is held at zero instead of
  // going negative, while the absolute time still counts: 10 + 150 = 160 = 00:02:10.
  EXPECT_EQ(read_q(r, 10), q_with_crc({0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x10, 0x00}));
  // One sector past the start: relative 00:00:01, absolute 151 + 150 = 301 = 00:04:01.
  EXPECT_EQ(read_q(r, 151),
            q_with_crc({0x01, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x04, 0x01, 0x00}));
}

TEST(ISOReader, CookedIsoWithARawLookingSizeStaysCooked) {
  // 294 cooked sectors are 602,112 bytes = 256 raw sectors.
  TempDir dir;
  const auto iso = padded_iso(294);
  ASSERT_EQ(iso.size() % kRaw, 0u);
  ASSERT_TRUE(kestrom_write_file(dir.file("game.iso"), iso));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("game.iso"))) << r.GetError();
  // 256 here would mean that the file had been taken for raw.
  EXPECT_EQ(r.GetSectorCount(), 294);
  EXPECT_EQ(r.GetVolumeID(), "MYDISC");
  EXPECT_TRUE(read_raw(r, 0).empty());
  for (uint32_t lba = 0; lba < 294; ++lba) {
    ASSERT_EQ(read_user(r, lba), sector_of(iso, kUser, lba)) << lba;
  }
}

TEST(ISOReader, RawImageStaysRawWhenTheCookedPositionLooksLikeAVolume) {
  // 2,048 raw sectors: a size that is also whole cooked sectors, with a
  // volume-descriptor signature planted at byte 32,768 of the raw file.
  TempDir dir;
  const auto iso = padded_iso(2048);
  auto raw = cdimg::cooked_to_raw(iso, 2);
  const uint8_t sig[] = {1, 'C', 'D', '0', '0', '1'};
  // 32,768 = 16 * 2,048 is where a cooked image keeps its volume descriptor. In the raw file it
  // falls at byte 2,192 of sector 13, beyond the user data that ends at 2,072, so the planted
  // bytes leave the volume itself intact.
  std::copy(sig, sig + 6, raw.begin() + 32768);
  ASSERT_TRUE(kestrom_write_file(dir.file("game.bin"), raw));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("game.bin"))) << r.GetError();
  // Read as cooked, the same 4,816,896 bytes would give 2,352 sectors.
  EXPECT_EQ(r.GetSectorCount(), 2048);
  EXPECT_EQ(read_user(r, 16), sector_of(iso, kUser, 16));
  EXPECT_EQ(r.GetVolumeID(), "MYDISC");
}

TEST(ISOReader, SizeDecidesSectorKindAndPartialSectorsAreDropped) {
  TempDir dir;
  const auto raw = cdimg::random_bytes(kRaw * 1000, 1);
  // 2,048,100 bytes is a multiple of neither sector size. Opened directly, such a file counts as
  // cooked and loses its tail, whereas a ragged raw file named by a cue sheet is an error (see
  // kBadCases).
  const auto cooked = cdimg::random_bytes(kUser * 1000 + 100, 2);
  ASSERT_TRUE(kestrom_write_file(dir.file("raw.bin"), raw));
  ASSERT_TRUE(kestrom_write_file(dir.file("cooked.img"), cooked));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("raw.bin")));
  EXPECT_EQ(r.GetSectorCount(), 1000);
  EXPECT_EQ(read_raw(r, 999), sector_of(raw, kRaw, 999));
  EXPECT_EQ(r.GetVolumeID(), "");  // no ISO 9660 volume: still opens
  // Opens a second image on the same reader without closing it first; the checks below show that
  // the raw kind of the first image does not carry over.
  ASSERT_TRUE(r.Open(dir.file("cooked.img")));
  EXPECT_EQ(r.GetSectorCount(), 1000);
  EXPECT_TRUE(read_raw(r, 0).empty());
  EXPECT_EQ(read_user(r, 999), sector_of(cooked, kUser, 999));
  EXPECT_TRUE(read_user(r, 1000).empty());  // the 100 trailing bytes
}

TEST(ISOReader, ImageTruncatedWhileOpenFailsReadsPastTheNewEnd) {
  TempDir dir;
  const auto raw = cdimg::cooked_to_raw(padded_iso(kIsoSectors), 2);
  ASSERT_TRUE(kestrom_write_file(dir.file("game.bin"), raw));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("game.bin")));
  // Leaves sectors 0-99 whole and 500 bytes of sector 100. The reader learned the old size at
  // Open, so each read has to notice missing bytes itself.
  ASSERT_EQ(truncate(dir.file("game.bin").c_str(), 100 * kRaw + 500), 0);
  EXPECT_EQ(read_raw(r, 50), sector_of(raw, kRaw, 50));
  EXPECT_TRUE(read_raw(r, 100).empty());  // only 500 bytes of it remain
  EXPECT_TRUE(read_user(r, 200).empty());
  // A sequential scan stops cleanly at the cut.
  uint32_t readable = 0;
  // The LBA bound ends the loop even if no read fails, in which case the count would be 300 and
  // the check below would report it.
  for (uint32_t lba = 0; lba < kIsoSectors && !read_user(r, lba).empty(); ++lba) ++readable;
  EXPECT_EQ(readable, 100u);
}

TEST(ISOReader, ClosedReaderAndNullBuffersFail) {
  PS1::ISOReader r;
  uint8_t buf[kRaw];
  bool generated = false;
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.GetSectorCount(), 0);
  // A closed reader has 0 tracks, unlike iso_track_count, which answers 1 for a null handle.
  EXPECT_EQ(r.TrackCount(), 0);
  EXPECT_FALSE(r.ReadSector(0, buf));
  EXPECT_FALSE(r.ReadRawSector(0, buf));
  EXPECT_FALSE(r.ReadSubChannelQ(0, buf, &generated));
  r.Close();  // safe when closed

  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("game.iso"), padded_iso(kIsoSectors)));
  ASSERT_TRUE(r.Open(dir.file("game.iso")));
  // The image is open and LBA 0 is valid, so the null pointer is the sole reason for these
  // failures.
  EXPECT_FALSE(r.ReadSector(0, nullptr));
  EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &generated));
  EXPECT_FALSE(r.ReadSubChannelQ(0, buf, nullptr));
  r.Close();
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.GetSectorCount(), 0);
  EXPECT_EQ(r.TrackCount(), 0);
  EXPECT_EQ(r.GetVolumeID(), "");
  EXPECT_EQ(r.GetBinPath(), "");
  EXPECT_FALSE(r.ReadSector(0, buf));
}

// Damaged and mistyped images: Open fails, the reader is closed, and the
// error names the file and the reason.
struct BadCase {
  // Printed with a failure through SCOPED_TRACE, because the generated test names carry just an
  // index.
  const char* label;
  const char* open;      // file to open, relative to the folder
  const char* cue;       // text of "disc.cue", or null
  const char* names;     // file the error must name
  const char* reason;    // words the error must contain
};

class BadImage : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadImage, FailsWithAClearError) {
  const BadCase& c = GetParam();
  SCOPED_TRACE(c.label);
  TempDir dir;
  // The same files are made for each case, so a row selects its fault by name alone. ten.bin is
  // also the good image opened first.
  ASSERT_TRUE(kestrom_write_file(dir.file("ten.bin"), cdimg::cdda(10, 1)));
  ASSERT_TRUE(kestrom_write_file(dir.file("five.bin"), cdimg::cdda(5, 2)));
  ASSERT_TRUE(kestrom_write_file(dir.file("empty.bin"), std::string()));
  // Three raw sectors plus 7 bytes, 7,063 in total.
  ASSERT_TRUE(kestrom_write_file(dir.file("ragged.bin"), cdimg::random_bytes(kRaw * 3 + 7, 3)));
  fs::create_directories(dir.path() / "folder.bin");
  fs::create_directories(dir.path() / "folder.cue");
  // Nothing opens the writing end of these pipes, so a plain blocking open for reading would hang
  // the test. The reader has to reject them without waiting.
  ASSERT_EQ(mkfifo(dir.file("pipe.bin").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("pipe.cue").c_str(), 0600), 0);
  if (c.cue) {
    ASSERT_TRUE(kestrom_write_file(dir.file("disc.cue"), std::string(c.cue)));
  }

  PS1::ISOReader r;
  // A good image first: a failed Open must leave nothing of it behind.
  ASSERT_TRUE(r.Open(dir.file("ten.bin")));
  EXPECT_FALSE(r.Open(dir.file(c.open)));
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.GetSectorCount(), 0);
  EXPECT_EQ(r.TrackCount(), 0);
  uint8_t buf[kRaw];
  EXPECT_FALSE(r.ReadSector(0, buf));
  // The full path must appear in the error, not just the file name.
  EXPECT_NE(r.GetError().find(dir.file(c.names)), std::string::npos) << r.GetError();
  EXPECT_NE(r.GetError().find(c.reason), std::string::npos) << r.GetError();
}

// Errors name the image when the file is at fault, and the cue sheet when its text is. An INDEX of
// 00:02:00 needs sector 150 of a 10-sector file, so that row blames ten.bin. The absurd time,
// 99,999,999 minutes, is about 450 billion frames, more than 32 bits can hold.
const BadCase kBadCases[] = {
    {"missing image", "absent.bin", nullptr, "absent.bin", "no such file"},
    {"folder given as the image", "folder.bin", nullptr, "folder.bin", "directory"},
    {"folder given as the cue sheet", "folder.cue", nullptr, "folder.cue", "directory"},
    {"FIFO given as the image", "pipe.bin", nullptr, "pipe.bin", "not a regular file"},
    {"FIFO given as the cue sheet", "pipe.cue", nullptr, "pipe.cue", "is not a regular file"},
    {"empty image", "empty.bin", nullptr, "empty.bin", "empty"},
    {"cue with no FILE", "disc.cue", "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", "disc.cue",
     "names no FILE"},
    {"cue naming a missing file", "disc.cue",
     "FILE \"ten.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
     "FILE \"gone.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
     "gone.bin", "cannot open"},
    {"cue naming a WAVE file", "disc.cue",
     "FILE \"ten.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
     "FILE \"five.bin\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
     "disc.cue", "five.bin\" is not of type BINARY"},
    {"cue naming a folder", "disc.cue", "FILE \"folder.bin\" BINARY\n", "folder.bin",
     "directory"},
    {"cue naming a FIFO", "disc.cue", "FILE \"pipe.bin\" BINARY\n", "pipe.bin",
     "not a regular file"},
    {"cue naming a file that ends inside a sector", "disc.cue",
     "FILE \"ragged.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", "ragged.bin",
     "not a whole number"},
    {"track number above 99", "disc.cue",
     "FILE \"ten.bin\" BINARY\nTRACK 100 MODE2/2352\nINDEX 01 00:00:00\n", "disc.cue",
     "track 100 is outside"},
    {"track numbers going down", "disc.cue",
     "FILE \"ten.bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n"
     "TRACK 01 AUDIO\nINDEX 01 00:00:05\n",
     "disc.cue", "must increase"},
    {"INDEX past the end of its file (truncated image)", "disc.cue",
     "FILE \"ten.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
     "TRACK 02 AUDIO\nINDEX 01 00:02:00\n",
     "ten.bin", "holds only 10 sectors"},
    {"negative INDEX time", "disc.cue",
     "FILE \"ten.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 -1:00:00\n", "disc.cue",
     "negative INDEX"},
    {"absurd INDEX time", "disc.cue",
     "FILE \"ten.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 99999999:00:00\n", "disc.cue",
     "track 1"},
    {"INDEX 00 after INDEX 01", "disc.cue",
     "FILE \"ten.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:05\nINDEX 01 00:00:02\n",
     "disc.cue", "INDEX 00 after INDEX 01"},
    {"second track starting before the first", "disc.cue",
     "FILE \"ten.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\n"
     "TRACK 02 AUDIO\nINDEX 01 00:00:02\n",
     "disc.cue", "starts before track 1"},
};

INSTANTIATE_TEST_SUITE_P(Images, BadImage, ::testing::ValuesIn(kBadCases));

TEST(ISOReader, UnreadableFileFailsWithTheSystemReason) {
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not stop root";
  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("locked.bin"), cdimg::cdda(4, 1)));
  // Mode 0 takes read permission from the owner too. Deleting the file later depends on the
  // folder's permissions, so the mode need not be restored.
  ASSERT_EQ(chmod(dir.file("locked.bin").c_str(), 0), 0);
  PS1::ISOReader r;
  EXPECT_FALSE(r.Open(dir.file("locked.bin")));
  EXPECT_NE(r.GetError().find("Permission denied"), std::string::npos) << r.GetError();
}

TEST(ISOReader, AudioOnlyImageOpensWithoutAVolume) {
  TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("music.bin"), cdimg::cdda(40, 9)));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("music.bin")));
  EXPECT_EQ(r.GetVolumeID(), "");
  // Start at 1 so that the zeros below prove the call writes both values when there is no volume.
  uint32_t lba = 1, size = 1;
  r.GetRootDirectory(&lba, &size);
  EXPECT_EQ(lba, 0u);
  EXPECT_EQ(size, 0u);
  PS1::ISOFileEntry e;
  EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
  // A missing volume is not an error: Open succeeds, and a failed FindFile leaves the error text
  // empty. Callers must go by the return value.
  EXPECT_TRUE(r.GetError().empty());
}

}  // namespace
