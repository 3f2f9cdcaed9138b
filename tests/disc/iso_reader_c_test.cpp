// The C interface of the disc-image reader: neutral answers without a disc,
// and the mod disc-patch hook applied to every successful read through it
// but never to reads made on a reader directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/iso_reader.h"
#include "disc/iso_reader_c.h"
#include "mods/mod_runtime.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/fixtures.h"

namespace {

struct PatchCall {
  uint32_t lba;
  int raw;
  int length;
};
std::vector<PatchCall> s_calls;

}  // namespace

// Stands in for the mod runtime (the link wraps the real hook, see
// tests/disc/CMakeLists.txt): records the call and marks the buffer the way a
// disc patch would.
extern "C" void __wrap__Z29mod_runtime_patch_disc_sectorjiPhi(uint32_t lba, int raw,
                                                              uint8_t* buffer, int length) {
  s_calls.push_back({lba, raw, length});
  if (buffer && length > 0) buffer[0] ^= 0xFF;
}

namespace {
constexpr size_t kRaw = cdimg::kRawBytes;
constexpr size_t kUser = cdimg::kUserBytes;

class IsoC : public ::testing::Test {
 protected:
  void SetUp() override { s_calls.clear(); }
  TempDir dir_;
};

TEST_F(IsoC, NullHandleGivesNeutralAnswers) {
  uint8_t buf[kRaw];
  int32_t generated = 7;
  EXPECT_EQ(iso_sector_count(nullptr), 0);
  EXPECT_EQ(iso_track_count(nullptr), 1);
  EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0);
  EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0);
  EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
  EXPECT_EQ(iso_read_sector(nullptr, 0, buf), 0);
  EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, kRaw), 0);
  EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &generated), 0);
  EXPECT_EQ(generated, 7);
  iso_close(nullptr);
  EXPECT_TRUE(s_calls.empty());
}

TEST_F(IsoC, FailedOpenGivesNullAndNamesTheFile) {
  EXPECT_EQ(iso_open(dir_.file("absent.cue").c_str()), nullptr);
  EXPECT_NE(std::string(iso_open_error()).find(dir_.file("absent.cue")), std::string::npos);
  EXPECT_EQ(iso_open(nullptr), nullptr);
}

TEST_F(IsoC, UserReadsArePatchedRawReadsFailOnCookedImages) {
  const auto image = cdimg::random_bytes(20 * kUser, 5);
  ASSERT_TRUE(kestrom_write_file(dir_.file("game.iso"), image));
  void* h = iso_open(dir_.file("game.iso").c_str());
  ASSERT_NE(h, nullptr) << iso_open_error();
  EXPECT_STREQ(iso_open_error(), "");
  EXPECT_EQ(iso_sector_count(h), 20);
  EXPECT_EQ(iso_track_count(h), 1);
  EXPECT_EQ(iso_track_is_audio(h, 1), 0);

  uint8_t buf[kRaw];
  ASSERT_EQ(iso_read_sector(h, 3, buf), 1);
  ASSERT_EQ(s_calls.size(), 1u);
  EXPECT_EQ(s_calls[0].lba, 3u);
  EXPECT_EQ(s_calls[0].raw, 0);
  EXPECT_EQ(s_calls[0].length, 2048);
  EXPECT_EQ(buf[0], image[3 * kUser] ^ 0xFF);  // the patch reached the caller
  EXPECT_EQ(std::memcmp(buf + 1, &image[3 * kUser + 1], kUser - 1), 0);

  // A reader of its own sees the stock disc.
  PS1::ISOReader direct;
  ASSERT_TRUE(direct.Open(dir_.file("game.iso")));
  ASSERT_TRUE(direct.ReadSector(3, buf));
  EXPECT_EQ(buf[0], image[3 * kUser]);

  // No raw sectors in a cooked image, and no patch for failed reads.
  EXPECT_EQ(iso_read_raw_sector(h, 3, buf, kRaw), 0);
  EXPECT_EQ(iso_read_sector(h, 20, buf), 0);
  EXPECT_EQ(s_calls.size(), 1u);
  iso_close(h);
}

TEST_F(IsoC, RawReadsSubchannelAndTracksOfACueImage) {
  const auto data = cdimg::cooked_to_raw(cdimg::random_bytes(10 * kUser, 6), 2);
  const auto audio = cdimg::cdda(200, 8);
  ASSERT_TRUE(kestrom_write_file(dir_.file("t1.bin"), data));
  ASSERT_TRUE(kestrom_write_file(dir_.file("t2.bin"), audio));
  ASSERT_TRUE(kestrom_write_file(dir_.file("d.cue"),
                                 std::string("FILE t1.bin BINARY\nTRACK 01 MODE2/2352\n"
                                             "INDEX 01 00:00:00\nFILE t2.bin BINARY\n"
                                             "TRACK 02 AUDIO\nINDEX 00 00:00:00\n"
                                             "INDEX 01 00:02:00\n")));
  void* h = iso_open(dir_.file("d.cue").c_str());
  ASSERT_NE(h, nullptr) << iso_open_error();
  EXPECT_EQ(iso_sector_count(h), 210);
  EXPECT_EQ(iso_track_count(h), 2);
  EXPECT_EQ(iso_track_start_lba(h, 2), 160);
  EXPECT_EQ(iso_track_pregap_lba(h, 2), 10);
  EXPECT_EQ(iso_track_is_audio(h, 2), 1);
  EXPECT_EQ(iso_track_is_audio(h, 1), 0);

  uint8_t buf[kRaw];
  EXPECT_EQ(iso_read_raw_sector(h, 12, buf, kRaw - 1), 0);  // buffer too small
  EXPECT_TRUE(s_calls.empty());
  ASSERT_EQ(iso_read_raw_sector(h, 12, buf, kRaw), 1);
  ASSERT_EQ(s_calls.size(), 1u);
  EXPECT_EQ(s_calls[0].lba, 12u);
  EXPECT_EQ(s_calls[0].raw, 1);
  EXPECT_EQ(s_calls[0].length, 2352);
  EXPECT_EQ(buf[0], audio[2 * kRaw] ^ 0xFF);
  EXPECT_EQ(std::memcmp(buf + 1, &audio[2 * kRaw + 1], kRaw - 1), 0);
  EXPECT_EQ(iso_read_raw_sector(h, 210, buf, kRaw), 0);
  EXPECT_EQ(s_calls.size(), 1u);

  // Audio track 2 at LBA 160: relative 00:00:00, absolute 310 = 00:04:10.
  uint8_t q[12];
  int32_t generated = 0;
  EXPECT_EQ(iso_read_subq(h, 160, q, 11, &generated), 0);
  EXPECT_EQ(iso_read_subq(h, 160, nullptr, 12, &generated), 0);
  EXPECT_EQ(iso_read_subq(h, 160, q, 12, nullptr), 0);
  ASSERT_EQ(iso_read_subq(h, 160, q, 12, &generated), 1);
  EXPECT_EQ(generated, 1);
  const uint8_t want[10] = {0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x10, 0x00};
  EXPECT_EQ(std::memcmp(q, want, 10), 0);
  const uint16_t crc = static_cast<uint16_t>(~cdimg::subq_crc16(want, 10));
  EXPECT_EQ(q[10], crc >> 8);
  EXPECT_EQ(q[11], crc & 0xFF);
  EXPECT_EQ(s_calls.size(), 1u);  // subchannel data is never patched
  iso_close(h);
}

}  // namespace
