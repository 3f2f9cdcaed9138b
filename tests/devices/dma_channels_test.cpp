// Each channel's transfer: ordering-table clear, GPU block transfers both
// ways against the real GPU, SPU and PIO, the paced MDEC and CD-ROM channels
// through fake device ports, with their timing in cycles, MADR updates and
// completion flags; and the stop on an insane block length.
#include <string>
#include <vector>

#include "debug/diag_records.h"
#include "devices/dma_debug.h"
#include "devices/dma_state.h"
#include "tests/devices/dma_machine.h"

namespace {

using namespace dma_test;
using Dma = DmaMachine;

// What the fake devices saw and what they hand out.
struct Fakes {
  std::vector<uint32_t> mdec_in, spu_in;
  std::vector<std::pair<uint32_t, uint32_t>> mdec_in_end, mdec_out_end, overlay_before, overlay_on, audio;
  std::vector<uint32_t> mdec_in_start, mdec_out_start;
  int mdec_write_ready = 1, mdec_read_ready = 1;
  uint32_t mdec_take_max = 0xFFFFFFFF;  // words one bulk call takes
  uint32_t mdec_out_next = 0xB0, spu_out_next = 0xA0;
  std::vector<uint32_t> cd_words;  // what the drive still holds
  size_t cd_pos = 0;
  uint32_t cd_empty = 0xEEEEEEEE;  // what its data FIFO gives once they are read
  int32_t sector_words = 6;
  int32_t lba = 1234;  // the sector the drive holds
};
Fakes F;

DmaDevicePorts fake_ports() {
  DmaDevicePorts p = *dma_default_device_ports();
  p.mdec_in_start = [](uint32_t a) { F.mdec_in_start.push_back(a); };
  p.mdec_out_start = [](uint32_t a) { F.mdec_out_start.push_back(a); };
  p.mdec_in_end = [](uint32_t a, uint32_t n) { F.mdec_in_end.push_back({a, n}); };
  p.mdec_out_end = [](uint32_t a, uint32_t n) { F.mdec_out_end.push_back({a, n}); };
  p.mdec_write_ready = [] { return F.mdec_write_ready; };
  p.mdec_read_ready = [] { return F.mdec_read_ready; };
  p.mdec_write_words = [](const uint32_t* w, uint32_t n) {
    if (n > F.mdec_take_max) n = F.mdec_take_max;
    F.mdec_in.insert(F.mdec_in.end(), w, w + n);
    return n;
  };
  p.mdec_write_word = [](uint32_t w) { F.mdec_in.push_back(w); };
  p.mdec_read_word = [] { return F.mdec_out_next++; };
  p.cdrom_ready = [] { return F.cd_pos < F.cd_words.size() ? 1 : 0; };
  p.cdrom_read = [] { return F.cd_pos < F.cd_words.size() ? F.cd_words[F.cd_pos++] : F.cd_empty; };
  p.cdrom_take_block = [](uint32_t n, uint32_t* got) -> const uint32_t* {
    *got = (uint32_t)std::min<size_t>(n, F.cd_words.size() - F.cd_pos);
    const uint32_t* words = *got ? F.cd_words.data() + F.cd_pos : nullptr;
    F.cd_pos += *got;
    return words;
  };
  p.cdrom_sector_word_count = [] { return F.sector_words; };
  p.cdrom_probe = [](DmaCdromProbe* out) {
    *out = DmaCdromProbe{};
    out->lba = F.lba;
  };
  p.spu_write = [](uint32_t w) { F.spu_in.push_back(w); };
  p.spu_read = [] { return F.spu_out_next++; };
  p.overlay_before_dma = [](uint32_t a, uint32_t n) { F.overlay_before.push_back({a, n}); };
  p.overlay_on_dma = [](uint32_t a, uint32_t n, const uint8_t* host) {
    EXPECT_EQ(host, memory_get_ram_ptr() + a);
    F.overlay_on.push_back({a, n});
  };
  p.audio_event = [](unsigned type, int value, unsigned aux) {
    F.audio.push_back({type, aux + ((unsigned)value << 24)});
  };
  return p;
}

class DmaChannels : public DmaMachine {
 protected:
  void SetUp() override {
    DmaMachine::SetUp();
    F = Fakes{};
    const DmaDevicePorts p = fake_ports();
    dma_set_device_ports(&p);
  }
};

using P = std::pair<uint32_t, uint32_t>;

TEST_F(Dma, OrderingTableClear) {
  struct Case {
    uint32_t madr, bs;
    std::vector<P> words;  // address, value
  } cases[] = {
      {0x80100010, 4, {{0x100010, 0x0010000C}, {0x10000C, 0x00100008}, {0x100008, 0x00100004}, {0x100004, 0x00FFFFFF}}},
      // Wraps below address 0 to the top of RAM.
      {0x00000008, 4, {{0x000008, 0x00000004}, {0x000004, 0x00000000}, {0x000000, 0x00FFFFFC}, {0x1FFFFC, 0x00FFFFFF}}},
      {0x00000102, 1, {{0x000100, 0x00FFFFFF}}},  // MADR is word-aligned
  };
  for (const Case& c : cases) {
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
    dma_write(kDicr, 0x00C00000);
    kick(6, c.madr, c.bs, 0x10000002);
    for (const P& w : c.words) EXPECT_EQ(ram_word(w.first), w.second) << std::hex << w.first;
    EXPECT_EQ(ram_word(c.madr + 4), 0u);
    EXPECT_EQ(dma_read(madr(6)), c.madr & 0x00FFFFFFu);
    EXPECT_EQ(dma_read(chcr(6)), 0x00000002u);
    EXPECT_EQ(dma_read(kDicr), 0xC0C00000u);
    EXPECT_TRUE(dma_irq_raised());
    dma_write(kDicr, 0x40000000);
  }
}

// Fill 16 x 2 at (16, 8) in red: 0xFF red is 31 in five bits.
constexpr uint32_t kFill[] = {0x020000FF, 0x00080010, 0x00020010};
void expect_fill_drawn(bool drawn) {
  for (uint32_t y = 8; y < 10; y++)
    for (uint32_t x = 16; x < 32; x++) ASSERT_EQ(gpu_vram_peek(x, y), drawn ? 0x001F : 0) << x << "," << y;
  EXPECT_EQ(gpu_vram_peek(15, 8), 0);
  EXPECT_EQ(gpu_vram_peek(32, 8), 0);
  EXPECT_EQ(gpu_vram_peek(16, 10), 0);
}

TEST_F(Dma, GpuBlockTransferMovesAtOnceAndCompletesAWordPerCycleLater) {
  struct Case {
    uint32_t bcr, sync;
  } cases[] = {{0x00010003, kSyncBlock}, {0x00000003, 0}, {0x00000003, 3u << 9}};
  for (const Case& c : cases) {
    gpu_init();
    put_ram(0x1000, {kFill[0], kFill[1], kFill[2]});
    dma_write(kDicr, 0x00840000);
    dma_irq_raised();
    kick(2, 0x80001000, c.bcr, c.sync | kToDevice);
    expect_fill_drawn(true);
    EXPECT_EQ(dma_read(madr(2)), 0x100Cu);
    EXPECT_TRUE(busy(2));
    EXPECT_EQ(dma_cycles_to_irq(8), 3u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 3u);
    dma_advance(2);
    EXPECT_TRUE(busy(2));
    EXPECT_FALSE(dma_irq_raised());
    dma_advance(1);
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(dma_irq_raised());
    EXPECT_EQ(dma_cycles_to_irq(8), 0xFFFFFFFFu);
    dma_write(kDicr, 0x04840000);
  }
}

TEST_F(Dma, GpuBlockTransferOfZeroWordsCompletesAtOnce) {
  put_ram(0x1000, {kFill[0], kFill[1], kFill[2]});
  kick(2, 0x80001002, 0x00050000, kSyncBlock | kToDevice);  // BS 0 x BA 5
  expect_fill_drawn(false);
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(dma_read(madr(2)), 0x1000u);
}

TEST_F(Dma, GpuToRamReadsVramInBlockModeOnly) {
  for (uint32_t w : {0xA0000000u, 0x00640064u, 0x00010002u, 0x43211234u, 0xC0000000u, 0x00640064u, 0x00010002u})
    gpu_write_gp0(w);
  kick(2, 0x80002000, 0x00000001, 0);  // burst mode: nothing moves
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(dma_read(madr(2)), 0x00002000u);
  EXPECT_EQ(ram_word(0x2000), 0u);
  kick(2, 0x80002000, 0x00010001, kSyncBlock);
  EXPECT_EQ(ram_word(0x2000), 0x43211234u);
  EXPECT_EQ(dma_read(madr(2)), 0x2004u);
  EXPECT_EQ(dma_cycles_to_irq(8), 1u);
  dma_advance(1);
  EXPECT_FALSE(busy(2));
}

TEST_F(DmaChannels, SpuTransfersBothWaysAndStaysBusy48CyclesAWord) {
  for (uint32_t i = 0; i < 16; i++) put_ram(0x3000 + 4 * i, {i + 1});
  kick(4, 0x80003000, 16, kToDevice);
  ASSERT_EQ(F.spu_in.size(), 16u);
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(F.spu_in[i], i + 1);
  ASSERT_EQ(F.audio.size(), 1u);
  EXPECT_EQ(F.audio[0], (P{8, 0x3000 + (16u << 24)}));
  EXPECT_EQ(dma_read(madr(4)), 0x3040u);
  EXPECT_EQ(dma_cycles_to_irq(8), 768u);
  dma_advance(767);
  EXPECT_TRUE(busy(4));
  dma_advance(1);
  EXPECT_FALSE(busy(4));

  kick(4, 0x80004000, 0x00020004, kSyncBlock);  // 8 words from the SPU
  for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(ram_word(0x4000 + 4 * i), 0xA0 + i);
  EXPECT_EQ(ram_word(0x4020), 0u);
  EXPECT_EQ(F.audio[1], (P{11, 0x4000 + (8u << 24)}));
  EXPECT_EQ(dma_cycles_to_irq(8), 384u);

  dma_write(chcr(4), 0);  // cancelled: no flag, nothing pending
  EXPECT_EQ(dma_cycles_to_irq(8), 0xFFFFFFFFu);
  kick(4, 0x80004000, 0, kToDevice);  // BS 0: 0x10000 words
  EXPECT_EQ(dma_cycles_to_irq(8), 0x300000u);
}

TEST_F(Dma, PioWritesZerosAndCompletesAtOnce) {
  put_ram(0x4000, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
  kick(5, 0x4000, 2, 0);
  EXPECT_EQ(ram_word(0x4000), 0u);
  EXPECT_EQ(ram_word(0x4004), 0u);
  EXPECT_EQ(ram_word(0x4008), 0xFFFFFFFFu);
  EXPECT_EQ(dma_read(madr(5)), 0x4008u);
  EXPECT_FALSE(busy(5));
}

TEST_F(DmaChannels, MdecInputTakesAWordPerCycleInRuns) {
  for (uint32_t i = 0; i < 16; i++) put_ram(0x5000 + 4 * i, {0x100 + i});
  F.mdec_take_max = 4;
  dma_write(kDicr, 0x00810000);
  kick(0, 0x80005000, 0x00020008, kSyncBlock | kToDevice);
  EXPECT_EQ(F.mdec_in_start, std::vector<uint32_t>{0x5000});
  EXPECT_EQ(dma_cycles_to_irq(8), 16u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(10);
  ASSERT_EQ(F.mdec_in.size(), 10u);
  EXPECT_EQ(dma_read(madr(0)), 0x5028u);
  EXPECT_EQ(dma_cycles_to_irq(8), 6u);
  // Re-writing the busy bit mid-transfer changes nothing but the trigger.
  dma_write(chcr(0), kBusy | kSyncBlock | kToDevice | kTrigger);
  EXPECT_EQ(dma_read(chcr(0)), kBusy | kSyncBlock | kToDevice);
  EXPECT_EQ(dma_cycles_to_irq(8), 6u);
  // A decoder that is not ready takes nothing and gets no credit.
  F.mdec_write_ready = 0;
  dma_advance(100);
  EXPECT_EQ(F.mdec_in.size(), 10u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  F.mdec_write_ready = 1;
  dma_advance(5);
  EXPECT_TRUE(busy(0));
  dma_advance(1);
  EXPECT_FALSE(busy(0));
  ASSERT_EQ(F.mdec_in.size(), 16u);
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(F.mdec_in[i], 0x100 + i);
  EXPECT_EQ(F.mdec_in_end, (std::vector<P>{{0x5040, 16}}));
  EXPECT_EQ(dma_read(madr(0)), 0x5040u);
  EXPECT_EQ(dma_read(kDicr), 0x81810000u);
}

TEST_F(DmaChannels, MdecInputBackwardsGoesWordByWord) {
  put_ram(0x5038, {0x38, 0x3C, 0x40});
  kick(0, 0x5040, 3, kToDevice | kBackward);
  dma_advance(3);
  EXPECT_EQ(F.mdec_in, (std::vector<uint32_t>{0x40, 0x3C, 0x38}));
  EXPECT_EQ(dma_read(madr(0)), 0x5034u);
  EXPECT_FALSE(busy(0));
}

TEST_F(DmaChannels, MdecOutputTakes14CyclesAWord) {
  kick(1, 0x80006000, 4, 0);
  EXPECT_EQ(F.mdec_out_start, std::vector<uint32_t>{0x6000});
  EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
  EXPECT_EQ(dma_cycles_to_irq(8), 4u);  // early by design, never late
  dma_advance(13);
  EXPECT_EQ(ram_word(0x6000), 0u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(1);
  EXPECT_EQ(ram_word(0x6000), 0xB0u);
  EXPECT_EQ(dma_read(madr(1)), 0x6004u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
  dma_advance(41);
  EXPECT_TRUE(busy(1));
  EXPECT_EQ(ram_word(0x6008), 0xB2u);
  dma_advance(1);
  EXPECT_FALSE(busy(1));
  EXPECT_EQ(ram_word(0x600C), 0xB3u);
  EXPECT_EQ(F.mdec_out_end, (std::vector<P>{{0x6010, 4}}));
}

TEST_F(DmaChannels, MdecWrongDirectionCompletesWithoutData) {
  dma_write(kDicr, 0x00810000);
  kick(0, 0x5000, 4, 0);  // input channel set to read from the device
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(1);
  EXPECT_FALSE(busy(0));
  EXPECT_TRUE(F.mdec_in.empty());
  EXPECT_EQ(F.mdec_in_end, (std::vector<P>{{0x5000, 4}}));
  EXPECT_EQ(dma_read(kDicr), 0x81810000u);
}

TEST_F(DmaChannels, CancelledMdecTransferLeavesNoFlag) {
  dma_write(kDicr, 0x00810000);
  kick(0, 0x5000, 16, kToDevice);
  dma_advance(4);
  dma_write(chcr(0), kToDevice);
  EXPECT_EQ(dma_cycles_to_irq(8), 0xFFFFFFFFu);
  dma_advance(100);
  EXPECT_EQ(F.mdec_in.size(), 4u);
  EXPECT_EQ(dma_read(kDicr), 0x00810000u);
}

TEST_F(DmaChannels, CdromTakesTheSectorLengthAndMovesWhileTheDriveHasData) {
  F.cd_words = {0xC0, 0xC1, 0xC2, 0xC3};
  const uint32_t logged = cd_dma_log_get_total();  // the log outlives dma_init
  dma_write(kDicr, 0x00880000);
  kick(3, 0x80010000, 0, 0);  // BS 0: the current sector's 6 words
  EXPECT_EQ(dma_cdrom_transfer_active(), 1);
  const DMATraceEntry* t = nullptr;
  ASSERT_EQ(dma_debug_get_trace(&t), 2u);
  EXPECT_EQ(t[1].words, 6u);
  dma_advance(10);  // four words, then the drive runs dry
  EXPECT_EQ(dma_read(madr(3)), 0x10010u);
  EXPECT_EQ(F.overlay_before, (std::vector<P>{{0x10000, 24}}));
  EXPECT_EQ(dma_cycles_to_irq(8), 0u);  // six cycles credited cover the two left
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  F.cd_words.insert(F.cd_words.end(), {0xC4, 0xC5, 0xC6});
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(1);
  EXPECT_FALSE(busy(3));
  EXPECT_EQ(dma_cdrom_transfer_active(), 0);
  EXPECT_EQ(F.cd_pos, 6u);
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(ram_word(0x10000 + 4 * i), 0xC0 + i);
  EXPECT_EQ(ram_word(0x10018), 0u);
  EXPECT_EQ(dma_read(madr(3)), 0x10018u);
  EXPECT_EQ(dma_read(kDicr), 0x88880000u);
  EXPECT_EQ(F.overlay_before.size(), 1u);
  EXPECT_EQ(F.overlay_on, (std::vector<P>{{0x10000, 24}}));

  ASSERT_EQ(cd_dma_log_get_total(), logged + 1);
  int32_t lba = 0;
  uint32_t dest = 0, size = 0;
  cd_dma_log_get_entry(logged, &lba, &dest, &size);
  EXPECT_EQ(lba, 1234);
  EXPECT_EQ(dest, 0x10000u);
  EXPECT_EQ(size, 24u);
  cd_dma_log_get_entry(logged + 1, &lba, &dest, &size);
  EXPECT_EQ(lba, -1);
  EXPECT_EQ(dest, 0x10000u);

  const CDDMACapture* h = nullptr;
  ASSERT_EQ(dma_debug_get_cdrom_history(&h), 1u);
  EXPECT_EQ(h[0].start_addr, 0x10000u);
  EXPECT_EQ(h[0].final_addr, 0x10018u);
  EXPECT_EQ(h[0].requested_words, 6u);
  EXPECT_EQ(h[0].moved_words, 6u);
  EXPECT_EQ(h[0].completed, 1);
  EXPECT_EQ(h[0].first_count, 6);
  EXPECT_EQ(h[0].first_words[5], 0xC5u);
  EXPECT_EQ(h[0].last_count, 6);
  EXPECT_EQ(h[0].dicr_start, 0x00880000u);
  EXPECT_EQ(h[0].dicr_end, 0x00880000u);  // closed just before the channel completes
}

// A manual start (bit 28) in burst mode runs through at once without the
// drive's data request, taking what the data FIFO gives; a start without it,
// or in block mode, waits for the request.
TEST_F(DmaChannels, CdromManualBurstDoesNotWaitForTheDrive) {
  const struct {
    const char* name;
    uint32_t chcr;
    bool waits;
  } cases[] = {
      {"manual burst", kTrigger, false},
      {"burst without the trigger", 0, true},
      {"block mode with the trigger", kSyncBlock | kTrigger, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dma_init();
    dma_write(kDpcr, kAllEnabled);
    F.cd_words.clear();
    F.cd_pos = 0;
    dma_write(kDicr, 0x00880000);
    put_ram(0x10000, {0, 0, 0, 0});
    kick(3, 0x10000, 0x00010004, c.chcr);  // 4 words, nothing requested
    EXPECT_EQ(dma_cycles_to_internal_event(), c.waits ? 0xFFFFFFFFu : 1u);
    dma_advance(3);
    EXPECT_TRUE(busy(3));
    dma_advance(1);
    EXPECT_EQ(busy(3), c.waits);
    EXPECT_EQ(ram_word(0x1000C), c.waits ? 0u : 0xEEEEEEEEu) << "the empty FIFO's words";
    if (c.waits) {
      dma_write(chcr(3), 0);
      continue;
    }
    EXPECT_EQ(dma_read(kDicr), 0x88880000u) << "completed and flagged";
    // The next start moves the drive's words.
    dma_write(kDicr, 0x08880000);
    F.cd_words = {0xC0, 0xC1, 0xC2, 0xC3};
    kick(3, 0x20000, 0x00010004, c.chcr);
    dma_advance(4);
    EXPECT_FALSE(busy(3));
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(ram_word(0x20000 + 4 * i), 0xC0 + i);
  }
}

// A start while the channel still waits for its first word begins afresh with
// the registers as they are now; the first one is closed as not completed.
TEST_F(DmaChannels, CdromStartWaitingForTheDriveGivesWayToALaterStart) {
  kick(3, 0x10000, 0x00010004, 0);
  dma_advance(100);
  EXPECT_TRUE(busy(3));
  kick(3, 0x20000, 0x00010002, 0);
  F.cd_words = {1, 2, 3};
  dma_advance(10);
  EXPECT_FALSE(busy(3));
  EXPECT_EQ(F.cd_pos, 2u) << "the second start's two words";
  EXPECT_EQ(ram_word(0x20000), 1u);
  EXPECT_EQ(ram_word(0x20004), 2u);
  EXPECT_EQ(ram_word(0x10000), 0u);
  const CDDMACapture* h = nullptr;
  ASSERT_EQ(dma_debug_get_cdrom_history(&h), 2u);
  EXPECT_EQ(h[0].completed, 0);
  EXPECT_EQ(h[0].moved_words, 0u);
  EXPECT_EQ(h[1].completed, 1);
  EXPECT_EQ(h[1].moved_words, 2u);
  EXPECT_EQ(h[1].start_addr, 0x20000u);
}

TEST_F(DmaChannels, CdromBeforeAnySectorLogsNothingButStillCaptures) {
  F.lba = -1;
  F.cd_words.assign(40, 7);
  const uint32_t logged = cd_dma_log_get_total();
  kick(3, 0x00020000, 0x00030004, kSyncBlock);  // 4 x 3 words
  dma_advance(100);
  EXPECT_FALSE(busy(3));
  EXPECT_EQ(F.cd_pos, 12u);
  EXPECT_EQ(cd_dma_log_get_total(), logged);
  EXPECT_EQ(F.overlay_on, (std::vector<P>{{0x20000, 48}}));
  const CDDMACapture* h = nullptr;
  ASSERT_EQ(dma_debug_get_cdrom_history(&h), 1u);
  EXPECT_EQ(h[0].last_count, 12);
}

TEST_F(DmaChannels, CdromFromRamIsDroppedSilently) {
  dma_write(kDicr, 0x00880000);
  kick(3, 0x10000, 4, kToDevice | kTrigger);
  EXPECT_EQ(dma_read(chcr(3)), (uint32_t)kToDevice);
  EXPECT_EQ(dma_read(kDicr), 0x00880000u);
  EXPECT_EQ(dma_cdrom_transfer_active(), 0);
  EXPECT_FALSE(dma_irq_raised());
}

TEST_F(DmaChannels, CancelledCdromTransferClosesItsCaptureIncomplete) {
  F.cd_words = {1, 2};
  kick(3, 0x10000, 0, 0);
  dma_advance(5);
  dma_write(chcr(3), 0);
  EXPECT_EQ(dma_cdrom_transfer_active(), 0);
  const CDDMACapture* h = nullptr;
  ASSERT_EQ(dma_debug_get_cdrom_history(&h), 1u);
  EXPECT_EQ(h[0].completed, 0);
  EXPECT_EQ(h[0].moved_words, 2u);
  EXPECT_EQ(h[0].final_addr, 0x10008u);
}

TEST_F(Dma, CdromLogKeepsTheNewest65536EntriesAcrossInit) {
  const uint32_t base = cd_dma_log_get_total();
  for (uint32_t i = 0; i < 65536 + 3; i++) dma_cd_log_append((int32_t)i, 0x1000 + i, 2048);
  dma_init();  // the log survives a restart of the controller
  ASSERT_EQ(cd_dma_log_get_total(), base + 65539);
  struct Case {
    uint32_t index;
    int32_t lba;
  } cases[] = {
      {base + 2, -1}, {base + 3, 3}, {base + 65538, 65538}, {base + 65539, -1},
  };
  for (const Case& c : cases) {
    int32_t lba = 77;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(c.index, &lba, &dest, &size);
    EXPECT_EQ(lba, c.lba) << c.index;
    if (c.lba >= 0) {
      EXPECT_EQ(dest, 0x1000u + (uint32_t)c.lba);
      EXPECT_EQ(size, 2048u);
    }
  }
}

TEST_F(DmaChannels, InsaneBlockLengthStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(kick(1, 0x80000000, 0x01001000, kSyncBlock), ::testing::ExitedWithCode(1),
              "DMA ch1 insane transfer length 0x100000 words \\(MADR=0x00000000 BCR=0x01001000 "
              "CHCR=0x01000200\\)");
  F.sector_words = 0x80001;
  EXPECT_EXIT(kick(3, 0x10000, 0, 0), ::testing::ExitedWithCode(1),
              "DMA ch3 insane transfer length 0x80001 words \\(MADR=0x00010000 BCR=0x00000000 "
              "CHCR=0x01000000\\)");
  // Exactly 0x80000 words is accepted.
  kick(1, 0x80000000, 0x00801000, kSyncBlock);
  EXPECT_TRUE(busy(1));
  DMADebugState s{};
  dma_debug_get_state(&s);
  EXPECT_EQ(s.ch[1].active, 1u);
  EXPECT_EQ(s.ch[1].remaining_words, 0x80000u);
}

// With the debugger's records off the channel moves the same words with the
// same flags; the trace, the transfer records and the load log keep nothing.
// Turned on during a transfer, they take up with its completion and record
// no transfer that opened without them.
TEST_F(DmaChannels, CdromWithTheDebuggersRecordsOffMovesTheSameAndRecordsNothing) {
  const struct Restore {
    ~Restore() { diag_records_set(1); }
  } restore;
  const uint32_t logged = cd_dma_log_get_total();
  diag_records_set(0);
  dma_write(kDicr, 0x00880000);
  F.cd_words = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
  kick(3, 0x80010000, 0, 0);  // BS 0: the current sector's 6 words
  dma_advance(6);
  EXPECT_FALSE(busy(3));
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(ram_word(0x10000 + 4 * i), 0xC0 + i);
  EXPECT_EQ(dma_read(madr(3)), 0x10018u);
  EXPECT_EQ(dma_read(kDicr), 0x88880000u);
  EXPECT_EQ(F.overlay_on, (std::vector<P>{{0x10000, 24}}));
  EXPECT_EQ(dma_debug_get_trace(nullptr), 0u);
  EXPECT_EQ(dma_debug_get_cdrom_history(nullptr), 0u);
  EXPECT_EQ(cd_dma_log_get_total(), logged);

  F.cd_words.insert(F.cd_words.end(), {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5});
  kick(3, 0x80011000, 0, 0);
  dma_advance(4);
  diag_records_set(1);
  dma_advance(2);
  EXPECT_FALSE(busy(3));
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(ram_word(0x11000 + 4 * i), 0xD0 + i);
  const DMATraceEntry* t = nullptr;
  ASSERT_EQ(dma_debug_get_trace(&t), 1u);
  EXPECT_EQ(t[0].kind, (uint32_t)DMA_TRACE_COMPLETE);
  EXPECT_EQ(t[0].ch, 3);
  const CDDMACapture* h = nullptr;
  ASSERT_EQ(dma_debug_get_cdrom_history(&h), 0u);
  // A clear leaves the slots as they were; this transfer's record would end at 0x11018.
  EXPECT_NE(h[0].final_addr, 0x11018u) << "no record written for the transfer that opened without one";
  EXPECT_EQ(cd_dma_log_get_total(), logged + 1);

  F.cd_words.insert(F.cd_words.end(), {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5});
  kick(3, 0x80012000, 0, 0);
  dma_advance(6);
  EXPECT_EQ(dma_debug_get_trace(nullptr), 3u);
  ASSERT_EQ(dma_debug_get_cdrom_history(&h), 1u);
  EXPECT_EQ(h[0].start_addr, 0x12000u);
  EXPECT_EQ(h[0].moved_words, 6u);
  EXPECT_EQ(h[0].completed, 1);
  EXPECT_EQ(cd_dma_log_get_total(), logged + 2);
}

}  // namespace
