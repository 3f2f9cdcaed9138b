// Per-sector timing of the CD-ROM read stream: when each sector was due, when
// it arrived, when its data-ready was set and when that was raised on the
// interrupt controller, with the delays the controller scheduled for reads,
// pauses, seeks and the motor, and the statistics over a window of records.
// The records are kept while the debugger's records are on; the delay
// counters always.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "debug/diag_hooks.h"
#include "disc/cdrom_internal.h"

namespace cdr {

namespace {

constexpr uint64_t kTimingEntries = 4096;
CdTimingRecord s_cd_timing[kTimingEntries];
uint64_t s_cd_timing_total;
uint64_t s_cd_timing_reset_seq, s_cd_timing_reset_cycle;

CdTimingRecord* held(uint64_t seq) {
  if (seq >= s_cd_timing_total || s_cd_timing_total - seq > kTimingEntries) return nullptr;
  CdTimingRecord& r = s_cd_timing[seq & (kTimingEntries - 1)];
  return r.seq == seq ? &r : nullptr;
}

struct Sum {
  uint64_t count = 0, total = 0, max = 0;
  void add(uint64_t v) {
    count++;
    total += v;
    max = std::max(max, v);
  }
  uint64_t avg() const { return count ? total / count : 0; }
};

}  // namespace

uint64_t timing_open(int32_t lba) {
  if (!diag_records_on()) return kNoRecord;
  const uint64_t seq = s_cd_timing_total++;
  CdTimingRecord& r = s_cd_timing[seq & (kTimingEntries - 1)];
  r = CdTimingRecord{};
  r.seq = seq;
  r.due_cycle = g_cdrom.cd_timing_next_due ? g_cdrom.cd_timing_next_due : now();
  r.actual_cycle = now();
  r.frame = (uint32_t)diag_frame_count();
  r.lba = lba;
  return seq;
}

void timing_flag(uint64_t seq, uint8_t flags) {
  if (CdTimingRecord* r = held(seq)) r->flags |= flags;
}

void timing_int1(uint64_t seq) {
  if (CdTimingRecord* r = held(seq)) {
    r->flags |= CD_TIMING_INT1;
    r->int1_cycle = now();
  }
  g_cdrom.lasting.cd_timing_irq_seq = seq;
}

void timing_presented() {
  if (CdTimingRecord* r = held(g_cdrom.lasting.cd_timing_irq_seq)) {
    r->flags |= CD_TIMING_PRESENTED;
    r->present_cycle = now();
  }
  g_cdrom.lasting.cd_timing_irq_seq = kNoRecord;
}

}  // namespace cdr

using namespace cdr;

uint64_t cdrom_timing_total(void) { return s_cd_timing_total; }

int cdrom_timing_record(uint64_t seq, CdTimingRecord* out) {
  const CdTimingRecord* r = held(seq);
  if (!r || !out) return 0;
  *out = *r;
  return 1;
}

uint64_t cdrom_timing_reset(void) {
  s_cd_timing_reset_seq = s_cd_timing_total;
  s_cd_timing_reset_cycle = now();
  CdromLasting& l = g_cdrom.lasting;
  l.cd_timing_stream_starts = 0;
  l.cd_probe_read_start_count = l.cd_probe_read_start_cycles = 0;
  l.cd_probe_pause_count = l.cd_probe_pause_cycles = 0;
  l.cd_probe_seek_count = l.cd_probe_seek_cycles = 0;
  l.cd_probe_motor_count = l.cd_probe_motor_cycles = 0;
  l.cd_probe_stop_count = l.cd_probe_stop_cycles = 0;
  return s_cd_timing_reset_cycle;
}

int cdrom_timing_stats_json(char* buf, int size) {
  const CdromLasting& l = g_cdrom.lasting;
  if (!buf || size <= 0) return 0;
  const uint64_t total = s_cd_timing_total;
  const uint64_t oldest = total > kTimingEntries ? total - kTimingEntries : 0;
  uint64_t exact = 0, early = 0, data = 0, pended = 0, lost = 0, dma = 0;
  uint64_t bins[5] = {0, 0, 0, 0, 0};
  uint64_t min_due = UINT64_MAX, max_actual = 0;
  Sum late, arm, exposure;
  uint64_t over_sector = 0;
  for (uint64_t seq = std::max(s_cd_timing_reset_seq, oldest); seq < total; seq++) {
    const CdTimingRecord* r = held(seq);
    if (!r || !(r->flags & CD_TIMING_DATA)) continue;
    data++;
    min_due = std::min(min_due, r->due_cycle);
    max_actual = std::max(max_actual, r->actual_cycle);
    if (r->actual_cycle < r->due_cycle) {
      early++;
    } else {
      const uint64_t l = r->actual_cycle - r->due_cycle;
      if (l == 0) {
        exact++;
      } else {
        late.add(l);
      }
      const int bin = l == 0 ? 0 : l <= 64 ? 1 : l <= 1024 ? 2 : l <= 5000 ? 3 : 4;
      bins[bin]++;
    }
    if (r->flags & CD_TIMING_INT1) {
      arm.add(r->int1_cycle >= r->actual_cycle ? r->int1_cycle - r->actual_cycle : 0);
    }
    if (r->flags & CD_TIMING_PRESENTED) {
      const uint64_t e = r->present_cycle >= r->actual_cycle ? r->present_cycle - r->actual_cycle : 0;
      exposure.add(e);
      if (e > (uint64_t)kSectorSingle) over_sector++;
    }
    if (r->flags & CD_TIMING_PENDED) pended++;
    if (r->flags & CD_TIMING_LOST) lost++;
    if (r->flags & CD_TIMING_DMA) dma++;
  }
  const uint64_t records = total - s_cd_timing_reset_seq;
  const uint64_t span = data && max_actual > min_due ? max_actual - min_due : 0;
  const uint64_t latency = l.cd_probe_read_start_cycles + l.cd_probe_pause_cycles +
                           l.cd_probe_seek_cycles + l.cd_probe_motor_cycles + l.cd_probe_stop_cycles;
  return std::snprintf(
      buf, (size_t)size,
      "\"stream_starts\":%" PRIu64 ",\"records\":%" PRIu64 ",\"dropped\":%" PRIu64
      ",\"data_sectors\":%" PRIu64 ",\"schedule_exact\":%" PRIu64 ",\"schedule_early\":%" PRIu64
      ",\"schedule_late\":%" PRIu64 ",\"late_cycles_avg\":%" PRIu64 ",\"late_cycles_max\":%" PRIu64
      ",\"late_bins\":[%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 "],\"irq_armed\":%" PRIu64
      ",\"arm_delay_avg\":%" PRIu64 ",\"arm_delay_max\":%" PRIu64 ",\"intc_exposed\":%" PRIu64
      ",\"exposure_delay_avg\":%" PRIu64 ",\"exposure_delay_max\":%" PRIu64
      ",\"exposure_over_1x_sector\":%" PRIu64 ",\"pended\":%" PRIu64 ",\"lost\":%" PRIu64
      ",\"dma_refills\":%" PRIu64 ",\"data_span_cycles\":%" PRIu64 ",\"window_cycles\":%" PRIu64
      ",\"read_start_count\":%" PRIu64 ",\"read_start_cycles\":%" PRIu64 ",\"pause_count\":%" PRIu64
      ",\"pause_cycles\":%" PRIu64 ",\"seek_count\":%" PRIu64 ",\"seek_cycles\":%" PRIu64
      ",\"motor_count\":%" PRIu64 ",\"motor_cycles\":%" PRIu64 ",\"stop_count\":%" PRIu64
      ",\"stop_cycles\":%" PRIu64 ",\"latency_upper_cycles\":%" PRIu64,
      l.cd_timing_stream_starts, records, records > kTimingEntries ? records - kTimingEntries : 0, data,
      exact, early, late.count, late.avg(), late.max, bins[0], bins[1], bins[2], bins[3], bins[4],
      arm.count, arm.avg(), arm.max, exposure.count, exposure.avg(), exposure.max, over_sector, pended,
      lost, dma, span, now() - s_cd_timing_reset_cycle, l.cd_probe_read_start_count,
      l.cd_probe_read_start_cycles, l.cd_probe_pause_count, l.cd_probe_pause_cycles,
      l.cd_probe_seek_count, l.cd_probe_seek_cycles, l.cd_probe_motor_count, l.cd_probe_motor_cycles,
      l.cd_probe_stop_count, l.cd_probe_stop_cycles, latency);
}
