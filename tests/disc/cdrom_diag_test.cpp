// CD-ROM diagnostics: the register and event trace ring, the command and
// sector histories, the last-sector copy, the per-sector timing records and
// the statistics line with its exact key order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/diag_records.h"
#include "disc/cdrom.h"
#include "tests/disc/cdrom_harness.h"

namespace {

using namespace cdtest;
using Bytes = std::vector<uint8_t>;

class CdromDiag : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_clock();
    cdrom_init(write_raw_image(dir_, 40).c_str());
  }
  void TearDown() override {
    cdrom_set_instant_rate(32);
    cdrom_init("/nonexistent/no-disc");
  }
  static std::string stats() {
    char buf[2048];
    const int n = cdrom_timing_stats_json(buf, sizeof buf);
    EXPECT_EQ((size_t)n, std::string(buf).size());
    return buf;
  }
  static std::string trace_kinds(uint64_t from) {
    const CdTraceEntry* ring = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&ring);
    std::string k;
    for (uint64_t s = from; s < n; s++) k += (char)ring[s % kCdTraceEntries].kind;
    return k;
  }
  TempDir dir_;
};

TEST_F(CdromDiag, TraceRingKeepsTheLast65536AccessesAndCountsThemAll) {
  cdrom_debug_clear_trace();
  for (int i = 0; i < 70000; i++) cdrom_read(0x1F801800);
  const CdTraceEntry* ring = nullptr;
  ASSERT_EQ(cdrom_debug_get_trace(&ring), 70000u);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(cdrom_debug_get_trace(nullptr), 70000u);
  // 70,000 - 65,536 = 4,464: the oldest entry held sits at its own index,
  // the newest (69,999) just before it.
  EXPECT_EQ(ring[4464].seq, 4464u);
  EXPECT_EQ(ring[4463].seq, 69999u);
  EXPECT_EQ(ring[4463].kind, 'R');
  EXPECT_EQ(ring[4463].address, 0x1F801800u);
  EXPECT_EQ(ring[4463].extra, 1);
  EXPECT_EQ(ring[4463].value, 0x18u) << "index 0, parameter FIFO empty and not full";
  CdromDebugSnapshot s{};
  EXPECT_EQ(cdrom_debug_snapshot(&s), &s);
  EXPECT_EQ(s.trace_seq, 70000u);
  EXPECT_EQ(cdrom_debug_snapshot(nullptr), nullptr);
  cdrom_debug_clear_trace();
  EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
  // Counting starts again at slot 0.
  cdrom_read(0x1F801800);
  EXPECT_EQ(cdrom_debug_get_trace(nullptr), 1u);
  EXPECT_EQ(ring[0].seq, 0u);
  EXPECT_EQ(ring[0].kind, 'R');
}

struct KindCase {
  const char* name;
  uint8_t enable;
  std::string on_command;  // the command's entries
  std::string later;       // 5,000 cycles on
};

TEST_F(CdromDiag, TraceKindsOfACommandAndItsInterrupt) {
  const KindCase cases[] = {
      // index write, command write, executed, INT3 set; raised once due.
      {"enabled", 0x1F, "WWCI", "F"},
      // INT3 masked: offered and refused at once, never raised.
      {"masked", 0x00, "WWCIf", ""},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    cdrom_init(write_raw_image(dir_, 40).c_str());
    reg_write(2, 1, c.enable);
    const uint64_t from = cdrom_debug_get_trace(nullptr);
    command(0x01);
    EXPECT_EQ(trace_kinds(from), c.on_command);
    const CdTraceEntry* ring = nullptr;
    cdrom_debug_get_trace(&ring);
    const CdTraceEntry& executed = ring[(from + 2) % kCdTraceEntries];
    EXPECT_EQ(executed.value, 0x01u);
    EXPECT_EQ(executed.irq_enable, c.enable);
    const uint64_t mid = cdrom_debug_get_trace(nullptr);
    run(5000);
    EXPECT_EQ(trace_kinds(mid), c.later);
    ack();
  }
}

// Run twice by CTest: as is, and with PSX_CD_DMA_TRACE=1.
TEST_F(CdromDiag, DmaWordsAreTracedOnlyWithTheSwitch) {
  const char* sw = std::getenv("PSX_CD_DMA_TRACE");
  const bool on = sw != nullptr && sw[0] != '\0' && sw[0] != '0';
  start_read(16, 0x80);
  ASSERT_EQ(run_until_irq(1000000), 451584u);
  ack();
  reg_write(3, 0, 0x80);
  const uint64_t from = cdrom_debug_get_trace(nullptr);
  const uint32_t first = cdrom_dma_read();
  uint32_t block[3];
  ASSERT_EQ(cdrom_dma_read_block(block, 3), 3u);
  const std::string kinds = trace_kinds(from);
  EXPECT_EQ(kinds, on ? "DDDD" : "");
  if (on) {
    const CdTraceEntry* ring = nullptr;
    cdrom_debug_get_trace(&ring);
    const uint32_t want[4] = {first, block[0], block[1], block[2]};
    // The slot position each entry saw: after the one word, then after the block.
    const uint32_t pos[4] = {4, 16, 16, 16};
    for (int i = 0; i < 4; i++) {
      const CdTraceEntry& e = ring[(from + (uint64_t)i) % kCdTraceEntries];
      EXPECT_EQ(e.value, want[i]);
      EXPECT_EQ(e.extra, 4);
      EXPECT_EQ(e.sector_read_pos, pos[i]);
    }
  }
  // The first word is the sector's first four user bytes, little-endian.
  EXPECT_EQ(first, (uint32_t)user_byte(16, 0) | (uint32_t)user_byte(16, 1) << 8 |
                       (uint32_t)user_byte(16, 2) << 16 | (uint32_t)user_byte(16, 3) << 24);
}

TEST_F(CdromDiag, CommandHistoryRecordsExecutedAndHeldCommands) {
  cdrom_debug_clear_command_history();
  psx_cycle_count = 1234;
  exchange(0x02, {0x00, 0x02, 0x16});
  command(0x01);            // INT3 outstanding
  command(0x0E, {0x80});    // held
  ack();                    // the held Setmode runs
  const CdCommandRecord* ring = nullptr;
  ASSERT_EQ(cdrom_debug_get_command_history(&ring), 4u);
  const CdCommandRecord& setloc = ring[0];
  EXPECT_EQ(setloc.kind, 'C');
  EXPECT_EQ(setloc.cmd, 0x02);
  EXPECT_EQ(setloc.cycle, 1234u);
  EXPECT_EQ(setloc.param_count, 3);
  const uint8_t params[16] = {0x00, 0x02, 0x16};
  EXPECT_EQ(std::memcmp(setloc.params, params, 16), 0);
  EXPECT_EQ(setloc.seek_sec, 2);
  EXPECT_EQ(setloc.seek_sect, 16);
  EXPECT_EQ(setloc.stat, 0x02);
  EXPECT_EQ(setloc.irq_flag, 3);
  const CdCommandRecord& held = ring[2];
  EXPECT_EQ(held.kind, 'Q');
  EXPECT_EQ(held.cmd, 0x0E);
  EXPECT_EQ(held.param_count, 1);
  EXPECT_EQ(held.params[0], 0x80);
  EXPECT_EQ(held.queued_cmd, 0x0E);
  EXPECT_EQ(held.queued_busy, 1);
  const CdCommandRecord& ran = ring[3];
  EXPECT_EQ(ran.kind, 'C');
  EXPECT_EQ(ran.cmd, 0x0E);
  EXPECT_EQ(ran.param_count, 1);
  EXPECT_EQ(ran.params[0], 0x80);
  EXPECT_EQ(ran.mode, 0x80);
  EXPECT_EQ(ran.queued_busy, 0);
  cdrom_debug_clear_command_history();
  EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 0u);
}

struct SectorCase {
  const char* name;
  uint8_t mode;
  int32_t length;
  Bytes head;
};

TEST_F(CdromDiag, SectorHistoryAndLastSectorCopy) {
  const SectorCase cases[] = {
      {"data only", 0x80, 2048, {user_byte(16, 0), user_byte(16, 1), user_byte(16, 2)}},
      // BCD 00:02:16, mode 2: the header the slot starts with.
      {"whole sector", 0xA0, 2340, {0x00, 0x02, 0x16, 0x02}},
  };
  for (const SectorCase& c : cases) {
    SCOPED_TRACE(c.name);
    cdrom_init(write_raw_image(dir_, 40).c_str());
    start_read(16, c.mode);
    ASSERT_EQ(run_until_irq(1000000), 451584u);
    const CdSectorRecord* ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&ring), 1u);
    const CdSectorRecord& r = ring[0];
    EXPECT_EQ(r.lba, 16);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.have_raw, 1);
    EXPECT_EQ(r.raw_mode, 2);
    EXPECT_EQ(r.xa_submode, 0x08);
    EXPECT_EQ(r.delivered, 1);
    EXPECT_EQ(r.not_delivered, 0);
    EXPECT_EQ(r.preview_len, 128);
    EXPECT_EQ(Bytes(r.preview, r.preview + c.head.size()), c.head);

    uint8_t out[200] = {};
    CdromLastSectorInfo info{};
    // 100 bytes asked for 40 before the end: 40 copied.
    const uint32_t at = (uint32_t)c.length - 40;
    EXPECT_EQ(cdrom_debug_copy_last_sector(at, 100, out, &info), 40u);
    EXPECT_EQ(info.has_unread, 1u);
    EXPECT_EQ(info.read_pos, 0u);
    EXPECT_EQ(info.size, (uint32_t)c.length);
    EXPECT_EQ(info.last_lba, 16u);
    EXPECT_EQ(info.last_size, (uint32_t)c.length);
    EXPECT_EQ(info.last_mode, c.mode);
    EXPECT_EQ(info.last_have_raw, 1);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 4, out, nullptr), 4u);
    EXPECT_EQ(Bytes(out, out + 3), Bytes(c.head.begin(), c.head.begin() + 3));
    EXPECT_EQ(cdrom_debug_copy_last_sector((uint32_t)c.length, 4, out, nullptr), 0u);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 4, nullptr, &info), 0u);
    ack();
  }
  cdrom_init(nullptr);
  EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u) << "a reset empties the history";
  uint8_t out[4];
  EXPECT_EQ(cdrom_debug_copy_last_sector(0, 4, out, nullptr), 0u) << "no last sector after a reset";
}

TEST_F(CdromDiag, TimingStatisticsOfThreePresentedSectorsAndTheDrivesDelays) {
  EXPECT_EQ(cdrom_timing_reset(), 0u);
  start_read(16, 0x00);
  for (int i = 0; i < 3; i++) {
    run_until_irq(1000000);
    run(5000);  // raised 5,000 cycles after it was set
    ack();
  }
  // At LBA 19 and single speed: 2 * (19 * 42,596 / 4,500 + 1,124,584).
  exchange(0x09);
  exchange(0x08);  // 30,000 at console speed
  ASSERT_EQ(cdtest::clock(), 1811336u);
  // Sectors due (and arriving) at 903,168, 1,354,752 and 1,806,336.
  EXPECT_EQ(stats(),
            "\"stream_starts\":1,\"records\":3,\"dropped\":0,\"data_sectors\":3,\"schedule_exact\":3,"
            "\"schedule_early\":0,\"schedule_late\":0,\"late_cycles_avg\":0,\"late_cycles_max\":0,"
            "\"late_bins\":[3,0,0,0,0],\"irq_armed\":3,\"arm_delay_avg\":0,\"arm_delay_max\":0,"
            "\"intc_exposed\":3,\"exposure_delay_avg\":5000,\"exposure_delay_max\":5000,"
            "\"exposure_over_1x_sector\":0,\"pended\":0,\"lost\":0,\"dma_refills\":0,"
            "\"data_span_cycles\":903168,\"window_cycles\":1811336,\"read_start_count\":1,"
            "\"read_start_cycles\":903168,\"pause_count\":1,\"pause_cycles\":2249526,\"seek_count\":0,"
            "\"seek_cycles\":0,\"motor_count\":0,\"motor_cycles\":0,\"stop_count\":1,\"stop_cycles\":30000,"
            "\"latency_upper_cycles\":3182694");
  const uint64_t total = cdrom_timing_total();
  CdTimingRecord r{};
  ASSERT_EQ(cdrom_timing_record(total - 1, &r), 1);
  EXPECT_EQ(r.seq, total - 1);
  EXPECT_EQ(r.lba, 18);
  EXPECT_EQ(r.due_cycle, 1806336u);
  EXPECT_EQ(r.actual_cycle, 1806336u);
  EXPECT_EQ(r.int1_cycle, 1806336u);
  EXPECT_EQ(r.present_cycle, 1811336u);
  EXPECT_EQ(r.flags, CD_TIMING_DATA | CD_TIMING_INT1 | CD_TIMING_PRESENTED);
  EXPECT_EQ(cdrom_timing_record(total, &r), 0) << "not written yet";

  char small[8];
  EXPECT_EQ(cdrom_timing_stats_json(small, sizeof small), (int)stats().size()) << "snprintf's count";
  EXPECT_STREQ(small, "\"stream");
  EXPECT_EQ(cdrom_timing_stats_json(nullptr, 100), 0);
}

TEST_F(CdromDiag, DriveDelaysAreCountedByKind) {
  cdrom_timing_reset();
  exchange(0x02, setloc_params(3000));  // more than 16 sectors from 00:00:00
  exchange(0x15);                       // 3,150 sectors: 135,475 + 1,670,861 * 3,150 / 9,000
  exchange(0x08);                       // Stop: 30,000, drops the seek's answer
  ASSERT_EQ(run_until_irq(100000), 30000u);
  ack();
  exchange(0x07);  // the motor is off now: MotorOn, 30,000
  exchange(0x1A);  // GetID is no drive mechanics
  const std::string s = stats();
  EXPECT_NE(s.find("\"pause_count\":0,\"pause_cycles\":0,\"seek_count\":1,\"seek_cycles\":720276,"
                   "\"motor_count\":1,\"motor_cycles\":30000,\"stop_count\":1,\"stop_cycles\":30000,"
                   "\"latency_upper_cycles\":780276"),
            std::string::npos)
      << s;
}

TEST_F(CdromDiag, LateSectorsFallIntoTheirBinsAndAResetStartsAFreshWindow) {
  cdrom_timing_reset();
  start_read(16, 0x00);
  // Each service lands `late` cycles after the due sector; the following
  // sector stays due on the 451,584-cycle grid.
  const uint64_t lates[] = {0, 64, 65, 1024, 1025, 5000, 5001};
  uint64_t due = 903168;
  for (uint64_t late : lates) {
    const uint64_t step = due + late - cdtest::clock();
    psx_cycle_count += step;
    cdrom_advance((uint32_t)step);
    ASSERT_EQ(irq(), 1) << late;
    ack();
    due += 451584;
  }
  const std::string s = stats();
  // (64 + 65 + 1,024 + 1,025 + 5,000 + 5,001) / 6 = 2,029.
  EXPECT_NE(s.find("\"records\":7,\"dropped\":0,\"data_sectors\":7,\"schedule_exact\":1,\"schedule_early\":0,"
                   "\"schedule_late\":6,\"late_cycles_avg\":2029,\"late_cycles_max\":5001,"
                   "\"late_bins\":[1,1,2,2,1],\"irq_armed\":7,\"arm_delay_avg\":0,\"arm_delay_max\":0,"
                   "\"intc_exposed\":0,"),
            std::string::npos)
      << s;
  // Due 903,168 first; the last arrives 6 periods and 5,001 cycles later.
  EXPECT_NE(s.find("\"data_span_cycles\":2714505,"), std::string::npos) << s;

  const uint64_t at = cdtest::clock();
  EXPECT_EQ(cdrom_timing_reset(), at);
  EXPECT_NE(stats().find("\"stream_starts\":0,\"records\":0,\"dropped\":0,\"data_sectors\":0,"),
            std::string::npos);
  EXPECT_EQ(run_until_irq(1000000), 451584u - 5001u);
  ack();
  const std::string after = stats();
  EXPECT_NE(after.find("\"records\":1,\"dropped\":0,\"data_sectors\":1,\"schedule_exact\":1,"), std::string::npos)
      << after;
  EXPECT_NE(after.find("\"late_bins\":[1,0,0,0,0],"), std::string::npos) << after;
  EXPECT_NE(after.find("\"window_cycles\":446583,\"read_start_count\":0,"), std::string::npos) << after;
}

TEST_F(CdromDiag, DeferredAndLostDataReadyAreFlagged) {
  cdrom_timing_reset();
  start_read(16, 0x00);
  ASSERT_EQ(run_until_irq(1000000), 903168u);
  const uint64_t first = cdrom_timing_total();
  run(451584);  // arrives behind the outstanding INT1: deferred
  run(451584);  // replaces it: the first deferral is lost
  ack();
  ASSERT_EQ(run_until_irq(1000), 500u);
  CdTimingRecord r{};
  ASSERT_EQ(cdrom_timing_record(first, &r), 1);
  EXPECT_EQ(r.flags, CD_TIMING_DATA | CD_TIMING_PENDED | CD_TIMING_LOST);
  ASSERT_EQ(cdrom_timing_record(first + 1, &r), 1);
  EXPECT_EQ(r.flags, CD_TIMING_DATA | CD_TIMING_PENDED | CD_TIMING_INT1);
  EXPECT_EQ(r.int1_cycle, cdtest::clock());
  EXPECT_NE(stats().find("\"pended\":2,\"lost\":1,\"dma_refills\":0,"), std::string::npos) << stats();
}

TEST_F(CdromDiag, OnlyTheNewest4096TimingRecordsAreHeld) {
  cdrom_set_speed(0);
  cdrom_set_instant_rate(4096);
  cdrom_timing_reset();
  const uint64_t base = cdrom_timing_total();
  start_read(16, 0x80);
  // 4,200 sectors, 500 cycles apart; those past the image's end arrive as zeros.
  for (int i = 0; i < 4200; i++) {
    ASSERT_EQ(run_until_irq(1000), 500u);
    ack();
  }
  const uint64_t total = cdrom_timing_total();
  ASSERT_EQ(total - base, 4200u);
  CdTimingRecord r{};
  EXPECT_EQ(cdrom_timing_record(total - 4097, &r), 0);
  EXPECT_EQ(cdrom_timing_record(total - 4096, &r), 1);
  EXPECT_EQ(r.seq, total - 4096);
  EXPECT_NE(stats().find("\"records\":4200,\"dropped\":104,\"data_sectors\":4096,"), std::string::npos);
}

// Three sectors as the guest takes them: each data-ready's wait and response,
// then the sector's words through the channel-3 block path.
struct GuestView {
  std::vector<uint64_t> waits;
  std::vector<Bytes> responses;
  std::vector<uint32_t> words;
};

TEST_F(CdromDiag, DebuggersRecordsOffKeepNothingAndTheGuestSeesTheSame) {
  const struct Restore {
    ~Restore() { diag_records_set(1); }
  } restore;
  const auto read = [this](bool records) {
    diag_records_set(records ? 1 : 0);
    reset_clock();
    cdrom_init(write_raw_image(dir_, 40).c_str());
    GuestView v;
    start_read(16, 0x80);
    for (int s = 0; s < 3; s++) {
      v.waits.push_back(run_until_irq(1000000));
      v.responses.push_back(response());
      ack();
      reg_write(3, 0, 0x80);
      uint32_t block[512];
      EXPECT_EQ(cdrom_dma_read_block(block, 512), 512u);
      v.words.insert(v.words.end(), block, block + 512);
    }
    return v;
  };
  const uint64_t timing_before = cdrom_timing_total();
  const GuestView on = read(true);
  EXPECT_GT(cdrom_debug_get_trace(nullptr), 0u);
  EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 3u);
  EXPECT_EQ(cdrom_timing_total(), timing_before + 3);
  const int32_t bursts = cdrom_get_burst_total();
  CdromBurst before{};
  ASSERT_EQ(cdrom_get_bursts(&before, 1), 1);

  const GuestView off = read(false);
  EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u) << "the reset emptied it and nothing was added";
  EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u);
  EXPECT_EQ(cdrom_timing_total(), timing_before + 3);
  // The load bursts the runtime reads still count every sector; only the
  // host time is left out.
  CdromBurst after{};
  ASSERT_EQ(cdrom_get_bursts(&after, 1), 1);
  EXPECT_EQ(cdrom_get_burst_total(), bursts) << "the same frame: the burst goes on";
  EXPECT_EQ(after.sectors, before.sectors + 3);
  EXPECT_EQ(after.last_tick, 0u);

  // At double speed: the first sector after the spin-up, then one a period.
  const std::vector<uint64_t> waits = {451584, 225792, 225792};
  for (const GuestView* v : {&on, &off}) {
    EXPECT_EQ(v->waits, waits);
    EXPECT_EQ(v->responses, std::vector<Bytes>(3, Bytes{0x22}));
    ASSERT_EQ(v->words.size(), 3u * 512);
    for (uint32_t s = 0; s < 3; s++) {
      for (uint32_t i = 0; i < 512; i++) {
        const uint32_t w = v->words[s * 512 + i];
        for (uint32_t b = 0; b < 4; b++) ASSERT_EQ((uint8_t)(w >> (8 * b)), user_byte(16 + s, 4 * i + b));
      }
    }
  }
}

}  // namespace
