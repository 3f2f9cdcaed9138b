// CD-ROM diagnostics: the register and event trace, the command and sector
// histories, the debug state record and the last-sector copy. The rings are
// fixed arrays indexed by a running sequence number; recording costs one
// slot write, and the trace and the sector history are kept only while the
// debugger's records are on. Emptying a ring at start-up only resets its
// count, so pages a run never reaches stay untouched.
#include <algorithm>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/memory.h"
#include "debug/diag_hooks.h"
#include "disc/cdrom_internal.h"

namespace cdr {

namespace {

alignas(64) CdTraceEntry cdrom_trace[kCdTraceEntries];  // one entry per cache line
uint64_t cdrom_trace_seq;
CdCommandRecord command_history[kCdCommandEntries];
uint64_t command_history_seq;
CdSectorRecord sector_history[kCdSectorEntries];
uint64_t sector_history_seq;

const SectorSlot& current_slot() { return g_cdrom.sector_ring[g_cdrom.ring_read]; }

}  // namespace

uint32_t clamp_distance(uint64_t due) {
  const uint64_t t = now();
  if (due <= t) return 0;
  return (uint32_t)std::min<uint64_t>(due - t, 0x7FFFFFFF);
}

void trace_record(char kind, uint32_t address, uint32_t value, uint8_t extra) {
  CdTraceEntry& e = cdrom_trace[cdrom_trace_seq & (kCdTraceEntries - 1)];
  const SectorSlot& slot = current_slot();
  e.seq = cdrom_trace_seq++;
  e.address = address;
  e.value = value;
  e.func = g_debug_current_func_addr;
  e.store_pc = g_debug_last_store_pc;
  e.frame = (uint32_t)diag_frame_count();
  e.i_stat = i_stat;
  e.kind = (uint8_t)kind;
  e.extra = extra;
  e.index_reg = g_cdrom.index_reg;
  e.stat_reg = g_cdrom.stat_reg;
  e.irq_enable = g_cdrom.irq_enable;
  e.irq_flag = g_cdrom.irq_flag;
  e.param_count = (uint8_t)g_cdrom.param_count;
  e.response_read = (uint8_t)g_cdrom.response_read;
  e.response_count = (uint8_t)g_cdrom.response_count;
  e.sector_available = slot.pos < slot.size ? 1 : 0;
  e.request_reg = g_cdrom.request_reg;
  e.mode_reg = g_cdrom.mode_reg;
  e.pending_cmd = g_cdrom.pending.cmd;
  e.pending_active = (uint8_t)g_cdrom.pending.active;
  e.reading = (uint8_t)g_cdrom.reading;
  e.read_cmd = g_cdrom.read_cmd;
  e.sector_read_pos = (uint32_t)slot.pos;
  e.sector_size = (uint32_t)slot.size;
  e.pending_in = g_cdrom.pending.active ? clamp_distance(g_cdrom.pending.due) : 0;
  e.read_delay = g_cdrom.read_delay;
}

void trace_reset() { cdrom_trace_seq = 0; }

void command_history_record(char kind, uint8_t cmd, const uint8_t* params, int32_t count) {
  CdCommandRecord& r = command_history[command_history_seq & (kCdCommandEntries - 1)];
  r = CdCommandRecord{};
  r.seq = command_history_seq++;
  r.cycle = now();
  r.frame = (uint32_t)diag_frame_count();
  r.func = g_debug_current_func_addr;
  r.store_pc = g_debug_last_store_pc;
  r.i_stat = i_stat;
  r.kind = (uint8_t)kind;
  r.cmd = cmd;
  r.param_count = (uint8_t)std::clamp(count, 0, 16);
  std::memcpy(r.params, params, r.param_count);
  r.stat = g_cdrom.stat_reg;
  r.request = g_cdrom.request_reg;
  r.irq_enable = g_cdrom.irq_enable;
  r.irq_flag = g_cdrom.irq_flag;
  r.mode = g_cdrom.mode_reg;
  r.seek_min = g_cdrom.seek_min;
  r.seek_sec = g_cdrom.seek_sec;
  r.seek_sect = g_cdrom.seek_sect;
  r.read_min = (uint8_t)g_cdrom.read_min;
  r.read_sec = (uint8_t)g_cdrom.read_sec;
  r.read_sect = (uint8_t)g_cdrom.read_sect;
  r.read_cmd = g_cdrom.read_cmd;
  r.reading = g_cdrom.reading ? 1 : 0;
  r.pending_cmd = g_cdrom.pending.cmd;
  r.pending_active = g_cdrom.pending.active ? 1 : 0;
  r.queued_cmd = g_cdrom.queued_cmd.cmd;
  r.queued_busy = g_cdrom.queued_cmd.busy ? 1 : 0;
}

void command_history_reset() { command_history_seq = 0; }

void sector_history_record(int32_t lba, const uint8_t* bytes, int32_t length, bool delivered,
                           bool xa_played) {
  if (!diag_records_on()) return;
  CdSectorRecord& r = sector_history[sector_history_seq & (kCdSectorEntries - 1)];
  r.seq = sector_history_seq++;
  r.lba = lba;
  r.length = length;
  r.frame = (uint32_t)diag_frame_count();
  r.mode = g_cdrom.mode_reg;
  r.have_raw = g_cdrom.last_sector_have_raw;
  r.raw_mode = g_cdrom.last_sector_raw_mode;
  r.xa_file = g_cdrom.last_sector_xa_file;
  r.xa_channel = g_cdrom.last_sector_xa_channel;
  r.xa_submode = g_cdrom.last_sector_xa_submode;
  r.xa_coding = g_cdrom.last_sector_xa_coding;
  r.delivered = delivered ? 1 : 0;
  r.xa_played = xa_played ? 1 : 0;
  r.not_delivered = delivered ? 0 : 1;
  r.preview_len = sizeof r.preview;
  std::memcpy(r.preview, bytes, sizeof r.preview);
}

void sector_history_reset() { sector_history_seq = 0; }

}  // namespace cdr

using namespace cdr;

uint64_t g_cdrom_deliver_count;
uint32_t g_cd_overwrite_count;
uint8_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new;
uint32_t g_cd_overwrite_first_frame;
uint8_t g_cd_overwrite_last_prev, g_cd_overwrite_last_new;
uint32_t g_cd_overwrite_last_frame;

CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* out) {
  if (!out) return nullptr;
  const SectorSlot& slot = current_slot();
  CdromDebugSnapshot& d = *out;
  d = CdromDebugSnapshot{};
  d.trace_seq = cdrom_trace_seq;
  d.index = g_cdrom.index_reg;
  d.stat = g_cdrom.stat_reg;
  d.request = g_cdrom.request_reg;
  d.irq_enable = g_cdrom.irq_enable;
  d.irq_flag = g_cdrom.irq_flag;
  d.mode = g_cdrom.mode_reg;
  d.seek_min = g_cdrom.seek_min;
  d.seek_sec = g_cdrom.seek_sec;
  d.seek_sect = g_cdrom.seek_sect;
  d.pending_cmd = g_cdrom.pending.cmd;
  d.queued_cmd = g_cdrom.queued_cmd.cmd;
  d.queued_busy = (uint8_t)g_cdrom.queued_cmd.busy;
  d.queued_count = (uint8_t)g_cdrom.queued_cmd.count;
  d.disc_ready = disc_ready();
  d.param_count = g_cdrom.param_count;
  d.response_read = g_cdrom.response_read;
  d.response_count = g_cdrom.response_count;
  d.sector_read_pos = slot.pos;
  d.sector_available = slot.pos < slot.size ? 1 : 0;
  d.sector_size = slot.size;
  d.reading = g_cdrom.reading;
  d.read_min = g_cdrom.read_min;
  d.read_sec = g_cdrom.read_sec;
  d.read_sect = g_cdrom.read_sect;
  d.read_cmd = g_cdrom.read_cmd;
  d.filter_file = g_cdrom.filter_file;
  d.filter_channel = g_cdrom.filter_channel;
  d.muted = g_cdrom.cd_muted;
  d.read_delay = g_cdrom.read_delay;
  d.irq_present_in = clamp_distance(g_cdrom.cdrom_irq_present_due);
  d.pending_active = g_cdrom.pending.active;
  d.pending_in = g_cdrom.pending.active ? clamp_distance(g_cdrom.pending.due) : 0;
  d.pending_flag2 = g_cdrom.pending.second;
  d.divisor = g_cdrom.disc_speed_divisor;
  d.i_stat = i_stat;
  d.last_lba = g_cdrom.last_sector_lba;
  d.last_size = g_cdrom.last_sector_size;
  d.last_frame = g_cdrom.last_sector_frame;
  d.last_mode = g_cdrom.last_sector_mode;
  d.last_have_raw = g_cdrom.last_sector_have_raw;
  d.int1_pended = g_cdrom.lasting.int1_pended;
  d.int1_lost = g_cdrom.lasting.int1_lost;
  d.ring_starved = g_cdrom.lasting.ring_starved;
  d.ring_dropped = g_cdrom.lasting.ring_dropped;
  d.accel_consumer_waits = g_cdrom.lasting.accel_consumer_waits;
  d.accel_consumer_wait_cycles = g_cdrom.lasting.accel_consumer_wait_cycles;
  d.pending_dataready = g_cdrom.pending_dataready;
  return out;
}

uint64_t cdrom_debug_get_trace(const CdTraceEntry** out) {
  if (out) *out = cdrom_trace;
  return cdrom_trace_seq;
}

uint64_t cdrom_debug_get_command_history(const CdCommandRecord** out) {
  if (out) *out = command_history;
  return command_history_seq;
}

uint64_t cdrom_debug_get_sector_history(const CdSectorRecord** out) {
  if (out) *out = sector_history;
  return sector_history_seq;
}

// 4 MiB of trace: a clear resets the sequence only (the listing never reads
// past it) rather than writing every slot on the emulation thread.
void cdrom_debug_clear_trace(void) { cdrom_trace_seq = 0; }

void cdrom_debug_clear_command_history(void) {
  std::memset(command_history, 0, sizeof command_history);
  command_history_seq = 0;
}

void cdrom_debug_clear_sector_history(void) {
  std::memset(sector_history, 0, sizeof sector_history);
  sector_history_seq = 0;
}

uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t len, uint8_t* dst,
                                      CdromLastSectorInfo* info) {
  if (info) {
    const SectorSlot& slot = current_slot();
    *info = CdromLastSectorInfo{};
    info->has_unread = slot.pos < slot.size ? 1 : 0;
    info->read_pos = (uint32_t)slot.pos;
    info->size = (uint32_t)slot.size;
    info->last_lba = (uint32_t)g_cdrom.last_sector_lba;
    info->last_size = (uint32_t)g_cdrom.last_sector_size;
    info->last_frame = g_cdrom.last_sector_frame;
    info->last_mode = g_cdrom.last_sector_mode;
    info->last_have_raw = g_cdrom.last_sector_have_raw;
  }
  if (!dst || g_cdrom.last_sector_size <= 0 || offset >= (uint32_t)g_cdrom.last_sector_size) return 0;
  uint8_t bytes[kSlotBytes];
  last_sector_copy(bytes);
  const uint32_t size = std::min<uint32_t>((uint32_t)g_cdrom.last_sector_size, kSlotBytes);
  if (offset >= size) return 0;
  const uint32_t n = std::min(len, size - offset);
  std::memcpy(dst, bytes + offset, n);
  return n;
}
