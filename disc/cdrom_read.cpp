// CD-ROM read stream: sector timing, fetching through the disc-image
// interface, the 8-slot sector ring read by the CPU and by DMA channel 3,
// deferred data-ready interrupts, load bursts and the device service.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/env_switch.h"
#include "core/interrupts.h"
#include "debug/diag_hooks.h"
#include "debug/event_ring.h"
#include "disc/cdrom_internal.h"
#include "disc/cdrom_ports.h"
#include "disc/iso_reader.h"
#include "disc/iso_reader_c.h"
#include "platform/clock.h"

namespace cdr {

namespace {

constexpr uint32_t kBurstGapFrames = 30;

void note_burst() {
  const uint32_t frame = (uint32_t)diag_frame_count();
  // Host time is stamped only for the debugger: a clock read per sector.
  const uint64_t tick = diag_records_on() ? plat_ticks_ms() : 0;
  CdromLasting& l = g_cdrom.lasting;
  LoadBurst* b = nullptr;
  if (l.burst_count > 0) {
    LoadBurst& last = l.bursts[(l.burst_count - 1) % kBurstSlots];
    if ((uint64_t)last.last_frame + kBurstGapFrames >= frame) b = &last;
  }
  if (!b) {
    b = &l.bursts[l.burst_count % kBurstSlots];
    *b = LoadBurst{};
    b->start_frame = frame;
    b->start_tick = tick;
    l.burst_count++;
  }
  b->sectors++;
  b->last_frame = frame;
  b->last_tick = tick;
  if (g_cdrom.warm_route_active) {
    b->rate = (uint32_t)warm_route_rate();
    b->divisor = 0;
    g_cdrom.warm_route_sectors++;
  } else {
    b->rate = (uint32_t)l.instant_max_per_frame;
    b->divisor = (uint32_t)g_cdrom.disc_speed_divisor;
  }
}

// Minutes wrap after 99 as the disc clock does, so a stream that runs on
// past the disc (or starts from a Setloc with non-BCD bytes) keeps its
// position within what Setloc can name.
void advance_position() {
  if (++g_cdrom.read_sect >= 75) {
    g_cdrom.read_sect = 0;
    if (++g_cdrom.read_sec >= 60) {
      g_cdrom.read_sec = 0;
      if (++g_cdrom.read_min >= 100) g_cdrom.read_min = 0;
    }
  }
}

// Set by read_sector_at when the image holds the sector but cannot deliver
// it.
bool s_unreadable = false;

bool take_unreadable() {
  const bool was = s_unreadable;
  s_unreadable = false;
  return was;
}

// A sector the disc cannot give up ends the read as the drive does: the
// stream stops and INT5 answers with the seek-error bit and error code 0x04.
void fail_read() {
  stop_read_stream();
  g_cdrom.stat_reg &= (uint8_t)~STAT_READ;
  const uint8_t response[2] = {(uint8_t)(g_cdrom.stat_reg | STAT_SEEK_ERROR), 0x04};
  set_response(INT_ERROR, response, 2);
  offer_irq(true);
}

void deliver_due_sector() {
  const int min = g_cdrom.read_min, sec = g_cdrom.read_sec, sect = g_cdrom.read_sect;
  const uint64_t rec = timing_open(msf_to_lba(min, sec, sect));
  // While an earlier interrupt waits, an unreadable sector is tried again
  // at the next sector time; the error is reported once it can be.
  if (g_cdrom.irq_flag != 0 && g_cdrom_device_ports.dma_cdrom_transfer_active()) {
    if (read_sector_at(min, sec, sect)) {
      drop_deferred_dataready();
      g_cdrom.ring_read = g_cdrom.ring_write;
      timing_flag(rec, CD_TIMING_DATA | CD_TIMING_DMA);
    }
    if (!take_unreadable()) advance_position();
  } else if (g_cdrom.irq_flag != 0) {
    const bool delivered = read_sector_at(min, sec, sect);
    if (!take_unreadable()) advance_position();
    if (delivered) {
      drop_deferred_dataready();
      g_cdrom.ring_read = g_cdrom.ring_write;
      timing_flag(rec, CD_TIMING_DATA | CD_TIMING_PENDED);
      g_cdrom.pending_dataready = 1;
      g_cdrom.pending_dataready_stat = g_cdrom.stat_reg;
      g_cdrom.pending_dataready_slot = g_cdrom.ring_write;
      g_cdrom.pending_dataready_lba = g_cdrom.sector_ring[g_cdrom.ring_write].lba;
      g_cdrom.cd_timing_pending_seq = rec;
      g_cdrom.lasting.int1_pended++;
    }
  } else {
    const SectorSlot& cur = g_cdrom.sector_ring[g_cdrom.ring_read];
    if (cur.pos < cur.size) trace('O', 0, (uint32_t)cur.pos);
    const bool delivered = read_sector_at(min, sec, sect);
    if (take_unreadable()) {
      fail_read();
      return;
    }
    advance_position();
    if (delivered) {
      // An older sector's deferred data-ready must not follow this one.
      drop_deferred_dataready();
      g_cdrom.ring_read = g_cdrom.ring_write;
      set_response(INT_DATA_READY, &g_cdrom.stat_reg, 1);
      g_cdrom.lasting.dataready_fires++;
      timing_flag(rec, CD_TIMING_DATA);
      timing_int1(rec);
      offer_irq(true);
    }
  }
  const int32_t period = console_sector_period();
  const int32_t per_sector = console_timed_read() ? period : accel_sector_delay(period);
  g_cdrom.read_delay += per_sector;
  if (g_cdrom.read_delay <= 0) g_cdrom.read_delay = per_sector;
  g_cdrom.cd_timing_next_due = now() + (uint64_t)g_cdrom.read_delay;
  g_cdrom.lasting.accel_block_accum = 0;
}

}  // namespace

bool console_timed_read() {
  return g_cdrom.xa_stream_active || (g_cdrom.mode_reg & (MODE_XA_FILTER | MODE_XA_ADPCM)) != 0;
}

int32_t console_sector_period() { return (g_cdrom.mode_reg & MODE_DOUBLE) ? kSectorDouble : kSectorSingle; }

bool guest_mid_sector() {
  const SectorSlot& cur = g_cdrom.sector_ring[g_cdrom.ring_read];
  return (g_cdrom.request_reg & 0x80) && cur.pos < cur.size;
}

void drop_deferred_dataready() {
  if (g_cdrom.pending_dataready) {
    g_cdrom.lasting.int1_lost++;
    trace('P', 0, (uint32_t)g_cdrom.last_sector_lba);
    timing_flag(g_cdrom.cd_timing_pending_seq, CD_TIMING_LOST);
  }
  g_cdrom.pending_dataready = 0;
  g_cdrom.pending_present_due = 0;
  g_cdrom.cd_timing_pending_seq = kNoRecord;
}

void reset_sector_ring() {
  if (g_cdrom.last_sector_slot >= 0) {
    uint8_t keep[kSlotBytes];
    slot_copy(g_cdrom.last_sector_slot, keep);
    last_sector_set(keep);
  }
  for (SectorSlot& s : g_cdrom.sector_ring) {
    s.size = 0;
    s.pos = 0;
  }
  g_cdrom.ring_read = g_cdrom.ring_write = 0;
  g_cdrom.pending_dataready = 0;
  g_cdrom.pending_dataready_stat = 0;
  g_cdrom.pending_dataready_slot = 0;
  g_cdrom.pending_dataready_lba = -1;
  g_cdrom.pending_present_due = 0;
  g_cdrom.cd_timing_pending_seq = kNoRecord;
}

void stop_read_stream() {
  g_cdrom.reading = 0;
  g_cdrom.read_delay = 0;
  g_cdrom.cd_timing_next_due = 0;
  g_cdrom.pending_dataready = 0;
  g_cdrom.pending_present_due = 0;
  g_cdrom.cd_timing_pending_seq = kNoRecord;
  g_cdrom.cdda_data_end_pending = 0;
}

void start_read_stream(uint8_t cmd) {
  g_cdrom.request_reg &= 0x7F;
  cdda_stop();
  g_cdrom.stat_reg &= (uint8_t)~STAT_PLAY;
  reset_sector_ring();
  if (g_cdrom.mode_reg & MODE_XA_ADPCM) {
    xa_reset();
    g_cdrom_device_ports.spu_cd_audio_reset();
  }
  g_cdrom.read_cmd = cmd;
  g_cdrom.setloc_pending = 0;
  g_cdrom.read_min = g_cdrom.seek_min;
  g_cdrom.read_sec = g_cdrom.seek_sec;
  g_cdrom.read_sect = g_cdrom.seek_sect;
  int32_t d = (g_cdrom.mode_reg & MODE_DOUBLE) ? kFirstDouble : kFirstSingle;
  if (!console_timed_read()) d = accel_first_delay(d);
  g_cdrom.read_delay = d;
  g_cdrom.cd_timing_next_due = now() + (uint64_t)d;
  g_cdrom.stat_reg |= STAT_READ;
  g_cdrom.reading = 1;
  g_cdrom.lasting.cd_probe_read_start_count++;
  g_cdrom.lasting.cd_probe_read_start_cycles += (uint64_t)d;
  g_cdrom.lasting.cd_timing_stream_starts++;
  event_ring_record_aux(EVRING_ENQ, 18, (uint32_t)d);
  static int bisect = -1;
  if (psx_env_set_not_0(bisect, "PSX_RB_CD_BISECT")) {
    const uint64_t t = now();
    const int present = g_cdrom.cdrom_irq_present_due > t
                            ? (int)std::min<uint64_t>(g_cdrom.cdrom_irq_present_due - t, 0x7FFFFFFF)
                            : 0;
    std::fprintf(stderr,
                 "kestrom: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 (unsigned long long)t, interrupts_get_cycles_since_vblank(), d, g_cdrom.mode_reg,
                 g_cdrom.disc_speed_divisor, cmd, read_position_lba(), g_cdrom.read_min, g_cdrom.read_sec,
                 g_cdrom.read_sect, g_cdrom.irq_flag, present);
    std::fflush(stderr);
  }
}

bool read_sector_at(int min, int sec, int sect) {
  const int32_t lba = msf_to_lba(min, sec, sect);
  // The sector is read into the slot it will be delivered to; that slot is
  // never the one the guest reads from.
  const int32_t s = (g_cdrom.ring_write + 1) % kRingSlots;
  SectorSlot& slot = g_cdrom.sector_ring[s];
  const bool had_unread = slot.pos < slot.size;
  slot.size = slot.pos = 0;
  slot.borrowed = nullptr;
  // A raw sector the disc reader's window holds is left there; any other
  // read may move the window, so the slots borrowing it take their copies
  // first.
  const uint8_t* in_place = nullptr;
  if (iso_handle && lba >= 0) {
    if (!iso_holds_raw_sector(iso_handle, (uint32_t)lba)) keep_borrowed_sectors();
    in_place = iso_peek_raw_sector(iso_handle, (uint32_t)lba);
    if (!in_place) keep_borrowed_sectors();
  }
  const uint8_t* raw = in_place ? in_place : slot.raw;
  const uint8_t* user = raw + 24;
  int32_t user_offset = 24;
  bool have_raw = false;
  uint8_t header[5] = {0, 0, 0, 0, 0};  // mode byte, file, channel, submode, coding
  if (in_place ||
      (iso_handle && lba >= 0 && iso_read_raw_sector(iso_handle, (uint32_t)lba, slot.raw, sizeof slot.raw))) {
    have_raw = true;
    header[0] = raw[15];
    if (header[0] == 2) std::memcpy(header + 1, raw + 16, 4);
    user_offset = (int32_t)PS1::RawUserDataOffset(raw);
    user = raw + user_offset;
  } else if (!(iso_handle && lba >= 0 && iso_read_sector(iso_handle, (uint32_t)lba, slot.raw + 24))) {
    if (iso_read_failed_on_media(iso_handle)) {
      s_unreadable = true;
      return false;
    }
    std::memset(slot.raw + 24, 0, 2048);
  }
  const bool realtime_audio = header[0] == 2 && (header[3] & 0x44) == 0x44;
  bool consumed = have_raw && maybe_deliver_xa_audio(raw, lba, header);
  const bool delivered = !consumed && !((g_cdrom.mode_reg & MODE_XA_FILTER) && realtime_audio);

  g_cdrom.last_sector_mode = g_cdrom.mode_reg;
  g_cdrom.last_sector_have_raw = have_raw ? 1 : 0;
  g_cdrom.last_sector_raw_mode = header[0];
  g_cdrom.last_sector_xa_file = header[1];
  g_cdrom.last_sector_xa_channel = header[2];
  g_cdrom.last_sector_xa_submode = header[3];
  g_cdrom.last_sector_xa_coding = header[4];
  g_cdrom.last_sector_frame = (uint32_t)diag_frame_count();
  trace('S', 0, (uint32_t)lba);
  if (!delivered) {
    std::memcpy(g_cdrom.last_sector_buffer, user, 2048);
    std::memset(g_cdrom.last_sector_buffer + 2048, 0, sizeof g_cdrom.last_sector_buffer - 2048);
    g_cdrom.last_sector_slot = -1;
    g_cdrom.last_sector_size = 2048;
    g_cdrom.last_sector_lba = lba;
    trace('s', 0,
          (uint32_t)header[1] << 24 | (uint32_t)header[2] << 16 | (uint32_t)header[3] << 8 |
              header[4]);
    sector_history_record(lba, user, 2048, false, consumed);
    return false;
  }

  if (had_unread) g_cdrom.lasting.ring_dropped++;
  if (!(g_cdrom.mode_reg & MODE_WHOLE_SECTOR)) {
    slot.offset = user_offset;
    slot.size = 2048;
  } else if (have_raw) {
    slot.offset = 12;
    slot.size = kSlotBytes;
  } else {
    // A cooked image has no header: made up from the read position.
    const uint8_t head[12] = {bcd(min), bcd(sec), bcd(sect), 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(slot.raw + 12, head, sizeof head);
    slot.offset = 12;
    slot.size = 2060;
  }
  slot.pos = 0;
  slot.lba = lba;
  slot.borrowed = in_place;
  g_cdrom.ring_write = s;
  // The slot is the last sector's buffer until a newer sector replaces it.
  g_cdrom.last_sector_slot = s;
  g_cdrom.last_sector_size = slot.size;
  note_burst();
  g_cdrom.last_sector_lba = lba;
  sector_history_record(lba, slot.data(), slot.size, true, false);
  return true;
}

void keep_borrowed_sectors() {
  for (SectorSlot& s : g_cdrom.sector_ring) {
    if (!s.borrowed) continue;
    std::memcpy(s.raw, s.borrowed, sizeof s.raw);
    s.borrowed = nullptr;
  }
}

void slot_copy(int slot, uint8_t out[kSlotBytes]) {
  const SectorSlot& sl = g_cdrom.sector_ring[slot];
  const int32_t n = std::clamp<int32_t>(sl.size, 0, kSlotBytes);
  std::memcpy(out, sl.data(), (size_t)n);
  std::memset(out + n, 0, (size_t)(kSlotBytes - n));
}

uint8_t data_fifo_byte() {
  SectorSlot& slot = g_cdrom.sector_ring[g_cdrom.ring_read];
  if (!(g_cdrom.request_reg & 0x80) || slot.size <= 0) return 0;
  if (slot.pos < slot.size) return slot.data()[slot.pos++];
  // Read past its end, the decoder repeats one byte near the end: 8 before
  // the end of a 2,048-byte sector, 4 before the end of a whole one.
  const int32_t at = slot.size - (slot.size == 2048 ? 8 : 4);
  return at >= 0 ? slot.data()[at] : 0;
}

void last_sector_copy(uint8_t out[kSlotBytes]) {
  if (g_cdrom.last_sector_slot >= 0) {
    slot_copy(g_cdrom.last_sector_slot, out);
  } else {
    std::memcpy(out, g_cdrom.last_sector_buffer, kSlotBytes);
  }
}

void last_sector_set(const uint8_t* bytes) {
  std::memcpy(g_cdrom.last_sector_buffer, bytes, sizeof g_cdrom.last_sector_buffer);
  g_cdrom.last_sector_slot = -1;
}

void deferred_dataready_step() {
  if (g_cdrom.pending_present_due == 0 || now() < g_cdrom.pending_present_due) return;
  g_cdrom.pending_present_due = 0;
  if (!g_cdrom.pending_dataready || g_cdrom.irq_flag != 0) return;
  const SectorSlot& slot = g_cdrom.sector_ring[g_cdrom.pending_dataready_slot];
  if (g_cdrom.pending_dataready_slot != g_cdrom.ring_read || slot.lba != g_cdrom.pending_dataready_lba ||
      slot.size <= 0) {
    drop_deferred_dataready();  // its sector is gone
    return;
  }
  set_response(INT_DATA_READY, &g_cdrom.pending_dataready_stat, 1);
  g_cdrom.pending_dataready = 0;
  g_cdrom.lasting.dataready_fires++;
  timing_int1(g_cdrom.cd_timing_pending_seq);
  g_cdrom.cd_timing_pending_seq = kNoRecord;
  offer_irq(true);
}

void advance_read(uint32_t cycles) {
  g_cdrom.read_delay -= (int32_t)std::min<uint32_t>(cycles, 0x7FFFFFFF);
  if (g_cdrom.read_delay <= 0 && delivery_hold_cycles() == 0) deliver_due_sector();
}

}  // namespace cdr

using namespace cdr;

void cdrom_advance(uint32_t n) {
  lid_step();
  offer_irq(false);
  const bool second_due = g_cdrom.pending.active && now() >= g_cdrom.pending.due;
  if (!(second_due && g_cdrom.irq_flag != 0)) {
    if (second_due) process_pending();
    run_queued_command();
  }
  deferred_dataready_step();
  if (g_cdrom.reading && !accel_consumer_wait(n)) advance_read(n);
  process_cdda_stream(n);
  lid_step();
  offer_irq(false);
}

void cdrom_tick(void) { cdrom_advance(33868); }

int cdrom_advance_is_idle(void) {
  return !g_cdrom.reading && !g_cdrom.cdda_playing && !g_cdrom.cdda_data_end_pending &&
         !g_cdrom.lid_irq_pending && g_cdrom.lid.close_deadline == 0 && !g_cdrom.queued_cmd.busy &&
         !g_cdrom.pending.active && g_cdrom.pending_present_due == 0;
}

uint32_t cdrom_cycles_to_irq(uint32_t mask) {
  if (!(mask & (1u << 2))) return kNoEvent;
  const uint64_t t = now();
  auto dist = [t](uint64_t due) -> uint32_t {
    if (due <= t) return 0;
    return (uint32_t)std::min<uint64_t>(due - t, 0x7FFFFFFF);
  };
  uint32_t r = kNoEvent;
  const bool second_future = g_cdrom.pending.active && g_cdrom.pending.due > t;
  // An interrupt already raised has no further presentation event.
  if ((g_cdrom.irq_flag & g_cdrom.irq_enable & 7) && !g_cdrom.cdrom_intc_request_latched) {
    r = g_cdrom.cdrom_irq_present_due == 0 ? 0 : dist(g_cdrom.cdrom_irq_present_due);
    if (second_future) r = std::min(r, dist(g_cdrom.pending.due));
  } else if (g_cdrom.pending.active) {
    if (second_future) {
      r = dist(g_cdrom.pending.due);
    } else if (g_cdrom.irq_flag == 0) {
      r = 0;
    }
  }
  if (g_cdrom.pending_present_due != 0) r = std::min(r, dist(g_cdrom.pending_present_due));
  if (g_cdrom.reading && !warm_route_wait_holds()) {
    if (g_cdrom.read_delay > 0 && (uint32_t)g_cdrom.read_delay < r) r = (uint32_t)g_cdrom.read_delay;
    if (g_cdrom.read_delay <= 0) r = std::min(r, delivery_hold_cycles());
  }
  return r;
}

namespace {
bool dma_trace_on() {
  static int cache = -1;
  return psx_env_set_not_0(cache, "PSX_CD_DMA_TRACE");
}
}  // namespace

uint32_t cdrom_dma_read(void) {
  SectorSlot& slot = g_cdrom.sector_ring[g_cdrom.ring_read];
  uint32_t w = 0;
  if ((g_cdrom.request_reg & 0x80) && slot.pos + 4 <= slot.size) {
    std::memcpy(&w, slot.data() + slot.pos, 4);  // little-endian host
    slot.pos += 4;
  } else {
    // The word is four reads of the data FIFO, as the bus splits it.
    for (int i = 0; i < 4; i++) w |= (uint32_t)data_fifo_byte() << (8 * i);
  }
  if (dma_trace_on()) trace('D', 0, w, 4);
  return w;
}

namespace {
// Up to max_words whole words of the current slot, taken as read: their
// bytes in the slot, *words of them (null when none).
const uint8_t* take_words(uint32_t max_words, uint32_t* words) {
  SectorSlot& slot = g_cdrom.sector_ring[g_cdrom.ring_read];
  *words = 0;
  if (!(g_cdrom.request_reg & 0x80) || slot.pos + 4 > slot.size || max_words == 0) return nullptr;
  const uint32_t n = std::min<uint32_t>(max_words, (uint32_t)(slot.size - slot.pos) / 4);
  const uint8_t* p = slot.data() + slot.pos;
  slot.pos += (int32_t)(n * 4);
  *words = n;
  if (dma_trace_on()) {
    for (uint32_t i = 0; i < n; i++) {
      uint32_t w;
      std::memcpy(&w, p + 4 * i, 4);
      trace('D', 0, w, 4);
    }
  }
  return p;
}
}  // namespace

uint32_t cdrom_dma_read_block(uint32_t* out, uint32_t max_words) {
  uint32_t words = 0;
  const uint8_t* p = out ? take_words(max_words, &words) : nullptr;
  if (p) std::memcpy(out, p, (size_t)words * 4);
  return words;
}

const uint32_t* cdrom_dma_take_block(uint32_t max_words, uint32_t* taken) {
  const SectorSlot& slot = g_cdrom.sector_ring[g_cdrom.ring_read];
  if ((reinterpret_cast<uintptr_t>(slot.data() + slot.pos) & 3) != 0) {
    *taken = 0;
    return nullptr;
  }
  return reinterpret_cast<const uint32_t*>(take_words(max_words, taken));
}

int cdrom_dma_ready(void) {
  const SectorSlot& slot = g_cdrom.sector_ring[g_cdrom.ring_read];
  if (!(g_cdrom.request_reg & 0x80)) return 0;
  if (slot.pos >= slot.size && g_cdrom.ring_read != g_cdrom.ring_write) g_cdrom.lasting.ring_starved++;
  return slot.pos + 3 < slot.size ? 1 : 0;
}

int32_t cdrom_dma_sector_word_count(void) {
  const SectorSlot& slot = g_cdrom.sector_ring[g_cdrom.ring_read];
  if (slot.size == 0) return (g_cdrom.mode_reg & MODE_WHOLE_SECTOR) ? 585 : 512;
  return (slot.size + 3) / 4;
}

int32_t cdrom_get_setloc_lba(void) { return g_cdrom.setloc_lba; }
int32_t cdrom_get_delivered_lba(void) { return g_cdrom.last_sector_lba; }
uint8_t cdrom_get_mode(void) { return g_cdrom.mode_reg; }
int cdrom_data_read_active(void) { return g_cdrom.reading && !g_cdrom.xa_stream_active ? 1 : 0; }

int cdrom_fmv_stream_pending(void) {
  if (g_cdrom.xa_stream_active) return 1;
  return g_cdrom.reading && (g_cdrom.mode_reg & (MODE_XA_FILTER | MODE_WHOLE_SECTOR | MODE_XA_ADPCM)) ? 1 : 0;
}

int cdrom_load_in_progress(void) {
  if (g_cdrom.xa_stream_active) return 0;
  if (g_cdrom.reading) return 1;
  const CdromLasting& l = g_cdrom.lasting;
  if (l.burst_count == 0) return 0;
  const LoadBurst& b = l.bursts[(l.burst_count - 1) % kBurstSlots];
  return (uint64_t)b.last_frame + kBurstGapFrames >= diag_frame_count() ? 1 : 0;
}

void cdrom_resync_deadlines_after_restore(void) {
  g_cdrom.cd_timing_next_due =
      g_cdrom.reading && g_cdrom.read_delay > 0 ? now() + (uint64_t)g_cdrom.read_delay : 0;
  g_cdrom.lid = LidState{};
  g_cdrom.lid_irq_pending = 0;
}

int32_t cdrom_get_bursts(CdromBurst* out, int32_t max) {
  if (!out || max <= 0) return 0;
  const CdromLasting& l = g_cdrom.lasting;
  const int32_t n = std::min({max, l.burst_count, (int32_t)kBurstSlots});
  for (int32_t i = 0; i < n; i++) out[i] = l.bursts[(l.burst_count - 1 - i) % kBurstSlots];
  return n;
}

int32_t cdrom_get_burst_total(void) { return g_cdrom.lasting.burst_count; }
uint64_t cdrom_get_dataready_fires(void) { return g_cdrom.lasting.dataready_fires; }

void cdrom_get_delivery_stats(CdromDeliveryStats* out) {
  if (!out) return;
  const CdromLasting& l = g_cdrom.lasting;
  *out = CdromDeliveryStats{l.ring_starved, l.ring_dropped, l.int1_pended, l.int1_lost, l.dataready_fires};
}
