// CD-ROM reading: sector timing at both speeds, data through the data
// register and DMA channel 3, deferred and lost data-ready interrupts,
// whole-sector mode on raw and cooked images, the disc-patch hook, and images
// that vanish or shrink while they are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/memory.h"
#include "debug/diag_hooks.h"
#include "disc/cdrom.h"
#include "tests/disc/cdrom_harness.h"

namespace {

using namespace cdtest;
using Bytes = std::vector<uint8_t>;

class CdromRead : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_clock();
    g_patch_lba = -1;
  }
  void TearDown() override {
    g_patch_lba = -1;
    g_dma_active = false;
    cdrom_init("/nonexistent/no-disc");
  }
  // Setloc to lba (below 4,350), Setmode, ReadN; INT3 acknowledged.
  static void start_read(uint32_t lba, uint8_t mode) {
    int irq1 = 0;
    EXPECT_EQ(cdtest::start_read((int32_t)lba, mode, &irq1), (Bytes{0x22}));
    EXPECT_EQ(irq1, 3);
  }
  // Takes the data-ready interrupt and reads n bytes through the data register.
  static Bytes take_sector(size_t n = 2048) {
    EXPECT_EQ(irq(), 1);
    EXPECT_EQ(response(), (Bytes{0x22}));
    ack();
    reg_write(3, 0, 0x80);
    cdrom_write(0x1F801800, 0);
    Bytes out;
    for (size_t i = 0; i < n; i++) out.push_back((uint8_t)cdrom_read(0x1F801802));
    return out;
  }
  static Bytes sector(uint32_t lba) {
    Bytes b(2048);
    for (uint32_t i = 0; i < 2048; i++) b[i] = user_byte(lba, i);
    return b;
  }
  static CdromDeliveryStats stats() {
    CdromDeliveryStats s{};
    cdrom_get_delivery_stats(&s);
    return s;
  }
  TempDir dir_;
};

struct SpeedCase {
  const char* name;
  uint8_t mode;
  uint64_t first;
  uint64_t period;
};

TEST_F(CdromRead, ReadNDeliversSectorsOnConsoleTiming) {
  const SpeedCase cases[] = {
      {"single speed", 0x00, 903168, 451584},
      {"double speed", 0x80, 451584, 225792},
  };
  for (const SpeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    cdrom_init(write_raw_image(dir_, 40).c_str());
    start_read(16, c.mode);
    EXPECT_EQ(run_until_irq(2000000), c.first);
    EXPECT_EQ(take_sector(), sector(16));
    EXPECT_EQ(cdrom_read(0x1F801800) & 0x40, 0u) << "no data bytes remain";
    EXPECT_EQ(cdrom_read(0x1F801802), user_byte(16, 2040)) << "reads past the sector repeat its byte 2,040";
    EXPECT_EQ(cdrom_read(0x1F801802), user_byte(16, 2040));
    for (uint32_t lba = 17; lba <= 18; lba++) {
      EXPECT_EQ(run_until_irq(2000000), c.period);
      EXPECT_EQ(take_sector(), sector(lba));
    }
    EXPECT_EQ(cdrom_get_delivered_lba(), 18);
  }
}

TEST_F(CdromRead, SectorDuringUnacknowledgedInt3IsDeferredUntil500AfterTheAcknowledge) {
  cdrom_init(write_raw_image(dir_, 40).c_str());
  exchange(0x02, {0x00, 0x02, 0x16});
  command(0x06);  // INT3 stays unacknowledged
  const uint64_t pended = stats().int1_pended;
  run(903168);
  EXPECT_EQ(irq(), 3);
  EXPECT_EQ(stats().int1_pended, pended + 1);
  run(10000);
  ack();
  i_stat = 0;
  run(499);
  EXPECT_EQ(irq(), 0);
  run(1);
  EXPECT_EQ(irq(), 1);
  run(4999);
  EXPECT_FALSE(cdrom_irq_raised());
  run(1);
  EXPECT_TRUE(cdrom_irq_raised());
  EXPECT_EQ(take_sector(), sector(16));
}

TEST_F(CdromRead, CpuThatDoesNotAcknowledgeLosesASector) {
  cdrom_init(write_raw_image(dir_, 40).c_str());
  start_read(16, 0x00);
  ASSERT_EQ(run_until_irq(2000000), 903168u);
  const CdromDeliveryStats before = stats();
  run(451584);  // sector 17 arrives with INT1 outstanding: deferred
  EXPECT_EQ(stats().int1_pended, before.int1_pended + 1);
  EXPECT_EQ(stats().int1_lost, before.int1_lost);
  run(451584);  // sector 18 replaces it: one lost
  EXPECT_EQ(stats().int1_pended, before.int1_pended + 2);
  EXPECT_EQ(stats().int1_lost, before.int1_lost + 1);
  EXPECT_EQ(response(), (Bytes{0x22}));
  ack();
  EXPECT_EQ(run_until_irq(1000), 500u);
  EXPECT_EQ(take_sector(), sector(18)) << "the newest sector is the one offered";
}

TEST_F(CdromRead, ClearingTheRequestBitRewindsTheSector) {
  cdrom_init(write_raw_image(dir_, 40).c_str());
  start_read(20, 0x80);
  run_until_irq(1000000);
  const Bytes want = sector(20);
  EXPECT_EQ(take_sector(10), Bytes(want.begin(), want.begin() + 10));
  reg_write(3, 0, 0x00);
  cdrom_write(0x1F801800, 0);
  EXPECT_EQ(cdrom_read(0x1F801802), 0u) << "no data without the request bit";
  reg_write(3, 0, 0x80);
  cdrom_write(0x1F801800, 0);
  EXPECT_EQ(cdrom_read(0x1F801800) & 0x40, 0x40u);
  EXPECT_EQ(cdrom_read(0x1F801802), want[0]);
}

struct DmaCase {
  const char* name;
  bool raw_image;
  uint8_t mode;
  int32_t words;
  Bytes head;  // the first bytes of the slot
  size_t user_at;
  // Past the end the decoder repeats one byte: 8 before the end of a
  // 2,048-byte sector, 4 before the end of a whole one; this is its offset
  // in the image file's sector (raw) or user data (cooked).
  size_t pad_at;
};

TEST_F(CdromRead, DmaWordsInDataAndWholeSectorModes) {
  const DmaCase cases[] = {
      {"raw, data only", true, 0x80, 512, {}, 0, 24 + 2040},
      // Sync stripped: BCD 00:02:16, mode 2, the form-1 data subheader twice.
      {"raw, whole sector", true, 0xA0, 585,
       {0x00, 0x02, 0x16, 0x02, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00}, 12, 12 + 2336},
      {"cooked, data only", false, 0x80, 512, {}, 0, 2040},
      // Made-up header: BCD MSF, mode 2, eight zero subheader bytes; 2,060
      // bytes, so its byte 2,056 is user byte 2,044.
      {"cooked, whole sector", false, 0xA0, 515,
       {0x00, 0x02, 0x16, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, 12, 2044},
  };
  for (const DmaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = c.raw_image ? write_raw_image(dir_, 40) : write_cooked_image(dir_, 40);
    cdrom_init(image.c_str());
    exchange(0x0E, {c.mode});
    EXPECT_EQ(cdrom_dma_sector_word_count(), (c.mode & 0x20) ? 585 : 512) << "empty slot";
    start_read(16, c.mode);
    run_until_irq(1000000);
    ack();
    EXPECT_EQ(cdrom_dma_ready(), 0) << "no request bit";
    EXPECT_EQ(cdrom_dma_read(), 0u);
    reg_write(3, 0, 0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), c.words);
    Bytes got;
    for (int32_t w = 0; w < c.words; w++) {
      ASSERT_EQ(cdrom_dma_ready(), 1);
      const uint32_t v = cdrom_dma_read();
      for (int k = 0; k < 4; k++) got.push_back((uint8_t)(v >> (8 * k)));
    }
    EXPECT_EQ(cdrom_dma_ready(), 0);
    std::ifstream file(image, std::ios::binary);
    file.seekg((std::streamoff)(16 * (c.raw_image ? 2352 : 2048) + c.pad_at));
    const uint32_t pad = (uint32_t)file.get();
    EXPECT_EQ(cdrom_dma_read(), pad * 0x01010101u) << "past the end: the padding byte, four times";
    EXPECT_EQ(cdrom_dma_read(), pad * 0x01010101u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + (long)c.head.size()), c.head);
    EXPECT_EQ(Bytes(got.begin() + (long)c.user_at, got.begin() + (long)c.user_at + 2048), sector(16));
  }
}

// DMA channel 3's block path takes whole words where the slot holds them:
// the same words, in order, as word-by-word reads, up to the sector's end;
// a read position off a word boundary (bytes taken through the data
// register) is left to the word path.
TEST_F(CdromRead, DmaBlocksAreTheSlotsWordsInPlace) {
  struct Case {
    const char* name;
    uint32_t register_bytes;      // read through the data register first
    std::vector<uint32_t> takes;  // words asked for, in turn
    std::vector<uint32_t> taken;  // words given
  } cases[] = {
      {"whole sector in pieces", 0, {3, 600, 1}, {3, 509, 0}},
      {"one block", 0, {512, 512}, {512, 0}},
      {"after a word's worth of bytes", 4, {511, 1}, {511, 0}},
      {"after two bytes", 2, {4}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cdrom_init(write_raw_image(dir_, 40).c_str());
    start_read(16, 0x80);
    run_until_irq(1000000);
    Bytes got = take_sector(c.register_bytes);
    for (size_t i = 0; i < c.takes.size(); i++) {
      uint32_t n = 99;
      const uint32_t* words = cdrom_dma_take_block(c.takes[i], &n);
      ASSERT_EQ(n, c.taken[i]) << "take " << i;
      EXPECT_EQ(words == nullptr, n == 0);
      for (uint32_t w = 0; w < n; w++)
        for (int k = 0; k < 4; k++) got.push_back((uint8_t)(words[w] >> (8 * k)));
    }
    // What is left comes word by word, as before.
    while (got.size() + 4 <= 2048) {
      const uint32_t v = cdrom_dma_read();
      for (int k = 0; k < 4; k++) got.push_back((uint8_t)(v >> (8 * k)));
    }
    while (got.size() < 2048) got.push_back((uint8_t)cdrom_read(0x1F801802));
    EXPECT_EQ(got, sector(16));
  }
}

// Sectors of a raw image are left in the disc reader's read-ahead window
// while the window holds them: a stream long enough to move the window
// (256 sectors) gives every sector whole, however it is drained.
TEST_F(CdromRead, SectorsReadInPlaceStayWholeAcrossTheReadersWindow) {
  cdrom_init(write_raw_image(dir_, 600).c_str());
  start_read(200, 0x80);
  for (uint32_t lba = 200; lba < 500; lba++) {
    ASSERT_LT(run_until_irq(1000000), 1000000u) << lba;
    // 0, 2, 4 or 6 bytes through the data register, then whole words where
    // they can be taken, then the rest word by word and byte by byte.
    Bytes got = take_sector(2 * (lba % 4));
    uint32_t n = 0;
    if (const uint32_t* words = cdrom_dma_take_block(256, &n)) {
      for (uint32_t w = 0; w < n; w++)
        for (int k = 0; k < 4; k++) got.push_back((uint8_t)(words[w] >> (8 * k)));
    }
    while (got.size() + 4 <= 2048) {
      const uint32_t v = cdrom_dma_read();
      for (int k = 0; k < 4; k++) got.push_back((uint8_t)(v >> (8 * k)));
    }
    while (got.size() < 2048) got.push_back((uint8_t)cdrom_read(0x1F801802));
    ASSERT_EQ(got, sector(lba)) << lba;
  }
}

// A real-time audio sector the XA filter drops is still read from the disc,
// and that read may move the reader's window while the guest is half-way
// through the data sector before it. Every other sector is such an audio
// sector, once the odd ones and once the even ones, so whichever sector the
// window moves on, one of the two runs drops it mid-sector.
TEST_F(CdromRead, ADroppedSectorThatMovesTheWindowLeavesTheHalfReadSectorWhole) {
  constexpr uint64_t kPeriod = 451584;  // single speed
  for (uint32_t audio_parity = 0; audio_parity < 2; audio_parity++) {
    SCOPED_TRACE(audio_parity);
    const std::string path = write_raw_image(dir_, 800);
    {
      // Subheader (both copies): file 1, channel 1, submode real-time |
      // form 2 | audio, coding 0.
      std::fstream image(path, std::ios::in | std::ios::out | std::ios::binary);
      const uint8_t sub[8] = {1, 1, 0x64, 0, 1, 1, 0x64, 0};
      for (uint32_t lba = audio_parity; lba < 800; lba += 2) {
        image.seekp((std::streamoff)lba * 2352 + 16);
        image.write((const char*)sub, sizeof sub);
      }
      ASSERT_TRUE(image.good());
    }
    cdrom_init(path.c_str());
    const uint32_t first = 200 + (audio_parity ^ 1);
    start_read(first, 0x08);  // XA filter on, ADPCM off: audio sectors are dropped
    for (uint32_t lba = first; lba < 700; lba += 2) {
      ASSERT_LT(run_until_irq(3 * kPeriod), 3 * kPeriod) << lba;
      Bytes got = take_sector(1024);
      // The dropped audio sector comes one period later, the next data
      // sector one period after that.
      run(kPeriod + kPeriod / 2);
      ASSERT_EQ(irq(), 0) << lba;
      for (int i = 0; i < 1024; i++) got.push_back((uint8_t)cdrom_read(0x1F801802));
      ASSERT_EQ(got, sector(lba)) << lba;
    }
  }
}

TEST_F(CdromRead, DiscPatchReachesTheGuest) {
  cdrom_init(write_raw_image(dir_, 40).c_str());
  g_patch_lba = 17;
  start_read(16, 0x80);
  run_until_irq(1000000);
  EXPECT_EQ(take_sector(), sector(16));
  run_until_irq(1000000);
  Bytes want = sector(17);
  want[0] = 0xEE;
  EXPECT_EQ(take_sector(), want);
}

TEST_F(CdromRead, VanishedImageKeepsReadingAndShrunkImageGivesZeroSectors) {
  const std::string path = write_raw_image(dir_, 40);
  cdrom_init(path.c_str());
  start_read(16, 0x80);
  run_until_irq(1000000);
  EXPECT_EQ(take_sector(), sector(16));
  std::filesystem::remove(path);  // the open image stays readable
  run_until_irq(1000000);
  EXPECT_EQ(take_sector(), sector(17));

  const std::string path2 = write_raw_image(dir_, 40, "second.bin");
  cdrom_init(path2.c_str());
  start_read(16, 0x80);
  run_until_irq(1000000);
  EXPECT_EQ(take_sector(), sector(16));
  std::filesystem::resize_file(path2, 17 * 2352 + 1000);  // sector 17 cut short
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(run_until_irq(1000000), 225792u) << "the stream goes on";
    EXPECT_EQ(take_sector(), Bytes(2048, 0));
  }
}

TEST_F(CdromRead, ReadPastTheEndOfTheDiscDeliversZeros) {
  cdrom_init(write_raw_image(dir_, 20).c_str());
  start_read(19, 0x80);
  run_until_irq(1000000);
  EXPECT_EQ(take_sector(), sector(19));
  run_until_irq(1000000);
  EXPECT_EQ(take_sector(), Bytes(2048, 0));
}

TEST_F(CdromRead, ReadNAtTheCurrentPositionContinuesTheStream) {
  cdrom_init(write_raw_image(dir_, 40).c_str());
  start_read(16, 0x80);
  run(100000);
  EXPECT_EQ(exchange(0x06), (Bytes{0x22}));
  EXPECT_EQ(run_until_irq(1000000), 451584u - 100000u) << "first delay not restarted";
  EXPECT_EQ(take_sector(), sector(16));
}

TEST_F(CdromRead, PauseWhileReadingUsesThePositionForItsDelay) {
  cdrom_init(write_raw_image(dir_, 1200).c_str());
  start_read(999, 0x00);
  run_until_irq(2000000);
  take_sector(0);
  // The read position is now LBA 1,000: 2 * (1,000 * 42,596 / 4,500 + 1,124,584).
  EXPECT_EQ(exchange(0x09), (Bytes{0x02}));
  EXPECT_EQ(run_until_irq(3000000), 2268098u);
  EXPECT_EQ(response(), (Bytes{0x02}));
  ack();
  run(2000000);
  EXPECT_EQ(irq(), 0) << "reading stopped";
}

TEST_F(CdromRead, GetlocAfterADeliveredSectorAndANearSeek) {
  cdrom_init(write_raw_image(dir_, 40).c_str());
  start_read(20, 0x80);  // ReadS behaves the same; see below
  run_until_irq(1000000);
  take_sector(0);
  // LBA 20 + 150 = 00:02:20; mode 2 with the form-1 data subheader.
  EXPECT_EQ(exchange(0x10), (Bytes{0x00, 0x02, 0x20, 0x02, 0x00, 0x00, 0x08, 0x00}));
  // Reading: track 1, relative = read position LBA 21, absolute 00:02:21.
  EXPECT_EQ(exchange(0x11), (Bytes{0x01, 0x01, 0x00, 0x00, 0x21, 0x00, 0x02, 0x21}));
  exchange(0x09);
  run_until_irq(3000000);
  ack();
  // Setloc within 16 sectors of the last delivered one: a near seek.
  exchange(0x02, {0x00, 0x02, 0x30});
  EXPECT_EQ(exchange(0x15), (Bytes{0x42}));
  // 10 sectors: 135,475 + 1,670,861 * 10 / 9,000.
  EXPECT_EQ(run_until_irq(3000000), 137331u);
  EXPECT_EQ(response(), (Bytes{0x22}));
  ack();
}

TEST_F(CdromRead, ReadSStartsAStreamLikeReadN) {
  cdrom_init(write_raw_image(dir_, 40).c_str());
  exchange(0x02, {0x00, 0x02, 0x05});
  exchange(0x0E, {0x80});
  EXPECT_EQ(exchange(0x1B), (Bytes{0x22}));
  EXPECT_EQ(run_until_irq(1000000), 451584u);
  EXPECT_EQ(take_sector(), sector(5));
}

TEST_F(CdromRead, StoppingCommandsEmptyTheCdAudioInput) {
  cdrom_init(write_raw_image(dir_, 40).c_str());
  const struct {
    uint8_t cmd;
    Bytes params;
  } cases[] = {{0x08, {}}, {0x09, {}}, {0x0A, {}}, {0x0E, {0x00}}, {0x15, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int(c.cmd));
    const int before = g_audio.resets;
    exchange(c.cmd, c.params);
    EXPECT_EQ(g_audio.resets, before + 1);
    run_until_irq(40000000);
    ack();
  }
  const int before = g_audio.resets;
  exchange(0x0E, {0x40});
  EXPECT_EQ(g_audio.resets, before) << "Setmode with XA-ADPCM keeps the input";
}

TEST_F(CdromRead, SectorDuringARunningDmaBecomesCurrentWithoutAnInterrupt) {
  cdrom_init(write_raw_image(dir_, 40).c_str());
  start_read(16, 0x80);
  ASSERT_EQ(run_until_irq(1000000), 451584u);  // INT1 for sector 16 left outstanding
  reg_write(3, 0, 0x80);
  g_dma_active = true;
  const CdromDeliveryStats before = stats();
  run(225792);
  EXPECT_EQ(stats().int1_pended, before.int1_pended) << "nothing deferred";
  EXPECT_EQ(irq(), 1);
  Bytes got;
  for (int w = 0; w < 512; w++) {
    const uint32_t v = cdrom_dma_read();
    for (int k = 0; k < 4; k++) got.push_back((uint8_t)(v >> (8 * k)));
  }
  EXPECT_EQ(got, sector(17)) << "the DMA reads the newer sector";
  g_dma_active = false;
  ack();
  run(1000);
  EXPECT_EQ(irq(), 0) << "no data-ready interrupt for sector 17";
}

uint64_t g_frame = 0;

TEST_F(CdromRead, LoadBurstsAndLoadQueries) {
  const DiagHooks saved = g_diag_hooks;
  g_diag_hooks.frame_count = [] { return g_frame; };
  cdrom_init(write_raw_image(dir_, 40).c_str());
  const int32_t total = cdrom_get_burst_total();
  g_frame = 100;
  EXPECT_EQ(cdrom_data_read_active(), 0);
  start_read(16, 0x80);
  EXPECT_EQ(cdrom_data_read_active(), 1);
  EXPECT_EQ(cdrom_load_in_progress(), 1) << "reading";
  EXPECT_EQ(cdrom_fmv_stream_pending(), 0);
  for (int i = 0; i < 3; i++) {
    run_until_irq(1000000);
    take_sector(0);
  }
  exchange(0x09);
  run_until_irq(3000000);
  ack();
  EXPECT_EQ(cdrom_data_read_active(), 0);
  g_frame = 130;
  EXPECT_EQ(cdrom_load_in_progress(), 1) << "30 frames after the last sector";
  g_frame = 131;
  EXPECT_EQ(cdrom_load_in_progress(), 0);
  g_frame = 200;
  start_read(30, 0xA0);  // whole-sector mode counts as a movie-style stream
  EXPECT_EQ(cdrom_fmv_stream_pending(), 1);
  run_until_irq(1000000);
  ack();
  EXPECT_EQ(cdrom_get_burst_total(), total + 2);
  CdromBurst b[4] = {};
  ASSERT_EQ(cdrom_get_bursts(b, 4), std::min(total + 2, 4));
  EXPECT_EQ(b[0].start_frame, 200u);
  EXPECT_EQ(b[0].sectors, 1u);
  EXPECT_EQ(b[1].start_frame, 100u);
  EXPECT_EQ(b[1].last_frame, 100u);
  EXPECT_EQ(b[1].sectors, 3u);
  EXPECT_EQ(b[1].rate, 32u) << "instant budget";
  EXPECT_EQ(b[1].divisor, 1u) << "console speed";
  EXPECT_EQ(cdrom_get_bursts(b, 0), 0);
  g_diag_hooks = saved;
}

}  // namespace
