// The CD-ROM controller's section of the state snapshot: 4,931 little-endian
// bytes, no version field. Deadlines are stored as distances from the saved
// cycle and re-anchored at the loading cycle. Only the guest's current sector
// slot is kept; on load it becomes slot 0 of an otherwise empty ring.
//
// The walk runs over a copy of the controller record: a write walks a copy
// prepared the way the section stores it, a check walks the section into a
// copy and checks that, and only the commit that follows walks the accepted
// bytes into the controller, so a refused section leaves it exactly as it was
// and a load touches only what the section holds.
#include <algorithm>
#include <cstring>

#include "core/section_walker.h"
#include "disc/cdrom_internal.h"

namespace cdr {

namespace {

constexpr uint32_t kSectionBytes = 4931;

// Where a slot's bytes start when it holds the 2,340-byte form.
constexpr int32_t kSlotOffset = 12;

// What the section holds in another form than the record: deadlines as
// distances from the saving cycle, and the current slot's unread mark (only
// written; a load works it out from the read position).
struct Distances {
  uint32_t present_in;          // 0 = reached or unset
  uint32_t pending_in;          // 0 = not active or already due
  uint32_t dataready_rearm_in;  // cycles until the re-arm plus one, 0 = none
  int32_t slot_unread;
};

// One walk over the fields serves counting, writing, checking and loading;
// the guest's current sector slot travels as slot 0, the byte arrays as they
// stand, the decoder's history word by word.
void walk(SectionWalker* w, CdromController& c, Distances& d) {
  SectorSlot& slot = c.sector_ring[0];
  sw_u8(w, "index_reg", &c.index_reg);
  sw_u8(w, "stat_reg", &c.stat_reg);
  sw_u8(w, "request_reg", &c.request_reg);
  sw_u8(w, "irq_enable", &c.irq_enable);
  sw_u8(w, "irq_flag", &c.irq_flag);
  sw_i32(w, "intc_latched", &c.cdrom_intc_request_latched);
  sw_u32(w, "irq_generation", &c.cdrom_irq_generation);
  sw_u32(w, "intc_latched_generation", &c.cdrom_intc_latched_generation);
  sw_u32(w, "present_in", &d.present_in);
  sw_bytes(w, "param_fifo", c.param_fifo, sizeof c.param_fifo);
  sw_i32(w, "param_count", &c.param_count);
  sw_bytes(w, "response_fifo", c.response_fifo, sizeof c.response_fifo);
  sw_i32(w, "response_read", &c.response_read);
  sw_i32(w, "response_count", &c.response_count);
  sw_bytes(w, "slot", slot.raw + kSlotOffset, kSlotBytes);
  sw_i32(w, "slot_pos", &slot.pos);
  sw_i32(w, "slot_unread", &d.slot_unread);
  sw_i32(w, "slot_size", &slot.size);
  sw_bytes(w, "last_buffer", c.last_sector_buffer, sizeof c.last_sector_buffer);
  sw_i32(w, "last_lba", &c.last_sector_lba);
  sw_i32(w, "last_size", &c.last_sector_size);
  // In space that used to be reserved: sections holding zeros there load as
  // a seek from where the drive stands, nothing released, no deferred
  // data-ready re-armed and no acceleration wait under way.
  sw_i32(w, "seek_distance", &c.setloc_seek_distance);
  sw_i32(w, "pending_released", &c.pending.released);
  sw_u32(w, "dataready_rearm_in", &d.dataready_rearm_in);
  sw_i32(w, "accel_block_accum", &c.lasting.accel_block_accum);
  sw_u32(w, "last_frame", &c.last_sector_frame);
  sw_u8(w, "last_mode", &c.last_sector_mode);
  sw_u8(w, "last_have_raw", &c.last_sector_have_raw);
  sw_u8(w, "last_raw_mode", &c.last_sector_raw_mode);
  sw_u8(w, "last_xa_file", &c.last_sector_xa_file);
  sw_u8(w, "last_xa_channel", &c.last_sector_xa_channel);
  sw_u8(w, "last_xa_submode", &c.last_sector_xa_submode);
  sw_u8(w, "last_xa_coding", &c.last_sector_xa_coding);
  sw_u8(w, "seek_min", &c.seek_min);
  sw_u8(w, "seek_sec", &c.seek_sec);
  sw_u8(w, "seek_sect", &c.seek_sect);
  sw_i32(w, "setloc_lba", &c.setloc_lba);
  sw_i32(w, "setloc_seek_far", &c.setloc_seek_far);
  sw_i32(w, "reading", &c.reading);
  sw_i32(w, "read_min", &c.read_min);
  sw_i32(w, "read_sec", &c.read_sec);
  sw_i32(w, "read_sect", &c.read_sect);
  sw_u8(w, "mode_reg", &c.mode_reg);
  sw_u8(w, "read_cmd", &c.read_cmd);
  sw_i32(w, "read_delay", &c.read_delay);
  sw_u8(w, "filter_file", &c.filter_file);
  sw_u8(w, "filter_channel", &c.filter_channel);
  sw_u8(w, "cd_muted", &c.cd_muted);
  sw_i32(w, "cdda_playing", &c.cdda_playing);
  sw_i32(w, "cdda_track", &c.cdda_track);
  sw_i32(w, "cdda_lba", &c.cdda_lba);
  sw_i32(w, "cdda_delay", &c.cdda_delay);
  sw_i32(w, "cdda_data_end_pending", &c.cdda_data_end_pending);
  sw_u64(w, "cdda_sectors_played", &c.cdda_sectors_played);
  for (int32_t& h : c.xa_hist_l) sw_i32(w, "xa_hist", &h);
  for (int32_t& h : c.xa_hist_r) sw_i32(w, "xa_hist", &h);
  sw_u8(w, "xa_file", &c.xa_stream_file);
  sw_u8(w, "xa_channel", &c.xa_stream_channel);
  sw_u8(w, "xa_coding", &c.xa_stream_coding);
  sw_i32(w, "xa_active", &c.xa_stream_active);
  sw_i32(w, "divisor", &c.disc_speed_divisor);
  sw_i32(w, "game_divisor", &c.lasting.game_divisor);
  sw_i32(w, "instant_max", &c.lasting.instant_max_per_frame);
  sw_u8(w, "pending_cmd", &c.pending.cmd);
  sw_i32(w, "pending_active", &c.pending.active);
  sw_u32(w, "pending_in", &d.pending_in);
  sw_i32(w, "pending_second", &c.pending.second);
  sw_u8(w, "queued_cmd", &c.queued_cmd.cmd);
  sw_bytes(w, "queued_params", c.queued_cmd.params, sizeof c.queued_cmd.params);
  sw_i32(w, "queued_count", &c.queued_cmd.count);
  sw_i32(w, "queued_busy", &c.queued_cmd.busy);
  sw_u8(w, "pending_dataready", &c.pending_dataready);
  sw_u8(w, "pending_dataready_stat", &c.pending_dataready_stat);
}

// The copy a write walks, a check loads into; and the last bytes a check
// accepted, waiting for their commit.
CdromController s_copy;
uint8_t s_staged[kSectionBytes];
bool s_staged_valid;

// The controller as the section stores it: the guest's current slot as slot
// 0, the last sector's bytes in the buffer wherever they live, a zero word
// for the sector's frame, and the deadlines as distances.
void capture(CdromController& c, Distances& d) {
  const CdromController& g = g_cdrom;
  c = g;
  const SectorSlot& cur = g.sector_ring[g.ring_read];
  SectorSlot& slot = c.sector_ring[0];
  slot_copy(g.ring_read, slot.raw + kSlotOffset);
  slot.pos = cur.pos;
  slot.size = cur.size;
  d.slot_unread = cur.pos < cur.size ? 1 : 0;
  last_sector_copy(c.last_sector_buffer);
  c.last_sector_frame = 0;
  d.present_in = g.cdrom_irq_present_due ? clamp_distance(g.cdrom_irq_present_due) : 0;
  d.pending_in = g.pending.active ? clamp_distance(g.pending.due) : 0;
  d.dataready_rearm_in = g.pending_dataready && g.pending_present_due
                             ? std::min(clamp_distance(g.pending_present_due), 0x7FFFFFFEu) + 1
                             : 0;
}

// A section no controller could have written is refused rather than let a
// later register access or sector step run off an array or overflow: the
// FIFO counts index 16-byte arrays, the read position is an MSF address that
// is turned into an LBA and stepped, the sector addresses and track number
// are offset and incremented, and the delays count down by whole slices.
// Anything the controller itself can reach loads: Setloc takes any byte as
// BCD (up to 0xFF = 165), the stream's minutes wrap after 99, and CD-DA
// started beyond the disc stops one sector later.
constexpr int32_t kMaxMsf = 165;
constexpr int32_t kMaxLba = kMaxMsf * 4500 + kMaxMsf * 75 + kMaxMsf - 150;
constexpr int32_t kMaxDelay = 1 << 28;      // some eight seconds of guest time
bool plausible(const CdromController& c) {
  auto fits = [](int32_t n) { return n >= 0 && n <= 16; };
  auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  // The decoder's history holds 16-bit samples; the flag register has five
  // bits (more would hold every later command).
  for (int ch = 0; ch < 2; ch++) {
    if (!in(c.xa_hist_l[ch], -32768, 32767) || !in(c.xa_hist_r[ch], -32768, 32767)) return false;
  }
  return fits(c.param_count) && fits(c.response_count) && fits(c.response_read) && fits(c.queued_cmd.count) &&
         c.irq_flag <= 0x1F && in(c.read_min, 0, kMaxMsf) && in(c.read_sec, 0, kMaxMsf) &&
         in(c.read_sect, 0, kMaxMsf) && in(c.lasting.accel_block_accum, 0, kSectorSingle) &&
         in(c.setloc_lba, -150, kMaxLba) && in(c.cdda_lba, -150, kMaxLba + 1) &&
         in(c.last_sector_lba, -150, kMaxLba) && in(c.last_sector_size, 0, kSlotBytes) &&
         in(c.cdda_track, 0, 99) && in(c.read_delay, -kMaxDelay, kMaxDelay) &&
         in(c.cdda_delay, -kMaxDelay, kMaxDelay) && in(c.setloc_seek_distance, 0, kMaxLba + 150) &&
         in(c.pending.released, 0, 1);
}

// After the accepted section has been walked into the controller: the saved
// slot is slot 0 of an otherwise empty ring, the last sector's bytes are in
// the buffer, the deadlines are re-anchored at the loading cycle, and the
// timing records (which describe the run before the load) are closed.
void settle(const Distances& d) {
  CdromController& g = g_cdrom;
  const uint64_t t = now();
  g.cdrom_irq_present_due = d.present_in ? t + d.present_in : 0;
  g.last_sector_slot = -1;

  for (int i = 1; i < kRingSlots; i++) g.sector_ring[i].size = g.sector_ring[i].pos = 0;
  for (SectorSlot& s : g.sector_ring) s.borrowed = nullptr;  // slot 0's bytes came with the section
  SectorSlot& slot = g.sector_ring[0];
  slot.offset = kSlotOffset;
  if (slot.size > kSlotBytes || slot.size < 0) slot.size = 0;
  if (slot.pos < 0 || slot.pos > slot.size) slot.pos = 0;
  g.ring_read = g.ring_write = 0;
  // The restored slot is the one a deferred data-ready belongs to.
  slot.lba = g.last_sector_lba;
  g.pending_dataready_slot = 0;
  g.pending_dataready_lba = g.last_sector_lba;
  g.pending_present_due = g.pending_dataready && d.dataready_rearm_in ? t + d.dataready_rearm_in - 1 : 0;

  g.setloc_pending = 0;
  g.pending.due = g.pending.active ? t + d.pending_in : 0;
  if (!g.pending.active) g.pending.released = 0;
  g.cd_timing_pending_seq = kNoRecord;
  g.lasting.cd_timing_irq_seq = kNoRecord;

  cdrom_resync_deadlines_after_restore();  // next-sector stamp; lid closed
  if (iso_handle && (g.stat_reg & 0x11) == 0x11) {
    // Saved with the lid open: it opens again for the full two seconds, with
    // no second lid interrupt (the saved one is still in the registers).
    g.lid.open = 1;
    g.lid.shell_clear = 1;
    g.lid.close_deadline = t + kLidOpenCycles;
  } else if (iso_handle && (g.stat_reg & 0x10)) {
    g.lid.shell_clear = 1;
  }
}

}  // namespace

}  // namespace cdr

using namespace cdr;

uint32_t cdrom_snapshot_bytes(void) {
  Distances d{};
  SectionWalker w = section_counter();
  walk(&w, s_copy, d);
  return w.count;
}

void cdrom_snapshot_write(uint8_t* buf) {
  if (!buf) return;
  Distances d{};
  capture(s_copy, d);
  SectionWalker w = section_writer(buf, kSectionBytes);
  walk(&w, s_copy, d);
}

int cdrom_snapshot_check(const uint8_t* data, uint32_t size) {
  if (!data || size != kSectionBytes) return 0;
  Distances d{};
  SectionWalker w = section_reader(data, size);
  walk(&w, s_copy, d);
  if (!section_walk_complete(&w) || !plausible(s_copy)) return 0;
  std::memcpy(s_staged, data, kSectionBytes);
  s_staged_valid = true;
  return 1;
}

void cdrom_snapshot_commit(void) {
  if (!s_staged_valid) return;
  Distances d{};
  SectionWalker w = section_reader(s_staged, kSectionBytes);
  walk(&w, g_cdrom, d);
  settle(d);
}

int cdrom_snapshot_read(const uint8_t* data, uint32_t size) {
  if (!cdrom_snapshot_check(data, size)) return 0;
  cdrom_snapshot_commit();
  return 1;
}
