#pragma once
// CD-ROM controller: the disc drive as the guest sees it (four byte
// registers at 0x1F801800-0x1F801803, parameter and response FIFOs, interrupt
// flag and enable, commands with timed second responses), the read stream
// that delivers sectors through the data register or DMA channel 3, and the
// XA-ADPCM and CD-DA audio fed to the SPU's CD input. All times are guest CPU
// cycles; everything runs on the main thread.
#include <cstdint>

// Resets the controller; with a non-null path closes any open image and
// opens `path`. Without a mountable image the drive reports an open shell.
void cdrom_init(const char* path);
// 1 when an image is open and the lid is closed.
int cdrom_has_disc(void);
// Opens the lid for a simulated disc swap; it closes two seconds later.
void debug_force_cd_reinsert(void);

// The four byte registers 0x1F801800-0x1F801803, selected by the index
// register; reads return the byte zero-extended, writes use the low byte.
uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);

// Advances the controller by n CPU cycles: interrupt presentation, second
// responses, held commands, sector delivery and CD-DA.
void cdrom_advance(uint32_t n);
// Cycles until the next CD-ROM event (0xFFFFFFFF when none, or when mask bit
// 2 is clear), capped at 0x7FFFFFFF.
uint32_t cdrom_cycles_to_irq(uint32_t mask);
// 1 when the controller does nothing but, at most, present an interrupt at
// its due cycle: no read, CD-DA, held command or response, pending data-ready
// or lid change. cdrom_advance then acts only at cdrom_cycles_to_irq's event.
int cdrom_advance_is_idle(void);
// cdrom_advance(33,868).
void cdrom_tick(void);

// DMA channel 3: the next little-endian word of the data FIFO (the current
// sector's bytes, then its padding byte repeated; 0 unless the host asked
// for data), whether a whole word of the sector is readable (the drive's
// data request), and the current sector's size in words (512, or 585 in
// whole-sector mode, when it is empty).
uint32_t cdrom_dma_read(void);
// Up to max_words such words at once into out; returns how many were moved.
uint32_t cdrom_dma_read_block(uint32_t* out, uint32_t max_words);
// The same words taken where the sector slot holds them, for DMA channel 3:
// *taken words at the pointer, valid until the controller next runs; 0 and
// null when none is there or the read position is not on a word boundary
// (single bytes were read through the data register).
const uint32_t* cdrom_dma_take_block(uint32_t max_words, uint32_t* taken);
int cdrom_dma_ready(void);
int32_t cdrom_dma_sector_word_count(void);

// Queries for the host, the DMA side and the load heuristics.
int32_t cdrom_get_setloc_lba(void);
int32_t cdrom_get_delivered_lba(void);
uint8_t cdrom_get_mode(void);  // the mode register (Setmode)
int cdrom_data_read_active(void);   // a data read runs without an XA stream
int cdrom_fmv_stream_pending(void); // an XA stream, or a read in XA/whole-sector mode
// Non-zero while a data read (not an XA stream) runs or within 30 frames
// after the last read burst.
int cdrom_load_in_progress(void);
int cdrom_xa_stream_active(void);
// After a state restore: the next-sector stamp from the read delay, lid closed.
void cdrom_resync_deadlines_after_restore(void);

// One load burst: sectors delivered with no gap of more than 30 host frames.
struct CdromBurst {
  uint32_t start_frame, last_frame;
  uint64_t start_tick, last_tick;  // host milliseconds
  uint32_t sectors, rate, divisor;
};
// Copies up to min(max, bursts started, 128) records, newest first.
int32_t cdrom_get_bursts(CdromBurst* out, int32_t max);
int32_t cdrom_get_burst_total(void);
uint64_t cdrom_get_dataready_fires(void);

// Delivery counters: reads that found nothing while a newer sector waited,
// sectors overwritten unread, data-ready interrupts deferred and lost.
struct CdromDeliveryStats {
  uint64_t ring_starved, ring_dropped, int1_pended, int1_lost, dataready_fires;
};
void cdrom_get_delivery_stats(CdromDeliveryStats* out);

// ---- Load acceleration -------------------------------------------------
// Data reads run at console speed until the game proper starts; the game
// divisor (N > 1 = N times faster, 0 = instant mode with a budget of sectors
// per 60 Hz frame) takes over then. XA-ADPCM streams and the XA modes keep
// console timing.
void cdrom_set_speed(int32_t divisor);       // the active divisor, at once
void cdrom_set_game_speed(int32_t divisor);  // the divisor for after game start
// Makes the game divisor active and returns it.
int32_t cdrom_notify_game_started(void);
// Instant-mode budget in sectors per frame, clamped to 1-4,096.
void cdrom_set_instant_rate(int32_t sectors_per_frame);
int32_t cdrom_get_instant_rate(void);
// A warm route: once a Setloc to arm_lba is followed by Setlocs to lbas[0],
// lbas[1], ... in order, the reads run at sectors_per_frame (1-4,096). At
// most 16 routes of 1-64 entries; anything else is ignored.
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t entries,
                               int32_t sectors_per_frame);
// Turns route matching on or off (off forgets any armed or active route);
// returns the new flag.
int cdrom_warm_route_set_enabled(int on);
// After a state load: for 180 presented frames, second responses, the read
// delay and interrupt presentation are pulled in to at most 4,096 cycles.
void cdrom_accelerate_after_savestate(void);
void cdrom_savestate_boost_vblank(void);  // once per presented frame
// Boost frames remain and a second response or a data read is under way.
int cdrom_savestate_cd_wait_active(void);
int32_t cdrom_savestate_boost_vblanks_remaining(void);

// ---- State section -----------------------------------------------------
// The controller's section of the state snapshot (4,931 little-endian bytes).
uint32_t cdrom_snapshot_bytes(void);
void cdrom_snapshot_write(uint8_t* buf);
// Decodes a section into a staging copy and checks it, changing nothing
// live: 1 when it would load, 0 when data is null, size is not
// cdrom_snapshot_bytes() or no controller could have written it.
int cdrom_snapshot_check(const uint8_t* data, uint32_t size);
// Loads the section the last accepted check decoded (nothing without one).
void cdrom_snapshot_commit(void);
// Check, then commit: 1, or 0 with nothing changed.
int cdrom_snapshot_read(const uint8_t* data, uint32_t size);

// ---- Diagnostics -------------------------------------------------------
struct CdromDebugSnapshot {
  uint64_t trace_seq;
  uint8_t index, stat, request, irq_enable, irq_flag, mode, seek_min, seek_sec, seek_sect,
      pending_cmd, queued_cmd, queued_busy, queued_count;
  int32_t disc_ready, param_count, response_read, response_count;
  int32_t sector_read_pos, sector_available, sector_size;
  int32_t reading;
  int32_t read_min, read_sec, read_sect;
  uint8_t read_cmd, filter_file, filter_channel, muted;
  int32_t read_delay;
  uint32_t irq_present_in;
  int32_t pending_active;
  uint32_t pending_in;
  int32_t pending_flag2;
  int32_t divisor;
  uint32_t i_stat;
  int32_t last_lba, last_size;
  uint32_t last_frame;
  uint8_t last_mode, last_have_raw;
  uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, accel_consumer_waits,
      accel_consumer_wait_cycles;
  uint8_t pending_dataready;
};
// Fills out; null gives null.
CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* out);

// One register access or controller event (kind letters: R W C Q X I F f S s
// A a O P N w D).
struct CdTraceEntry {
  uint64_t seq;
  uint32_t address, value, func, store_pc, frame, i_stat;
  uint8_t kind, extra;
  uint8_t index_reg, stat_reg, irq_enable, irq_flag, param_count, response_read, response_count,
      sector_available, request_reg, mode_reg, pending_cmd, pending_active, reading, read_cmd;
  uint32_t sector_read_pos, sector_size, pending_in;
  int32_t read_delay;
};
constexpr uint32_t kCdTraceEntries = 65536;

// One command executed ('C') or held ('Q').
struct CdCommandRecord {
  uint64_t seq, cycle;
  uint32_t frame, func, store_pc, i_stat;
  uint8_t kind, cmd, param_count;
  uint8_t params[16];
  uint8_t stat, request, irq_enable, irq_flag, mode, seek_min, seek_sec, seek_sect, read_min,
      read_sec, read_sect, read_cmd, reading, pending_cmd, pending_active, queued_cmd, queued_busy;
  uint8_t zero[4];
};
constexpr uint32_t kCdCommandEntries = 8192;

// One sector fetched by the read stream.
struct CdSectorRecord {
  uint64_t seq;
  int32_t lba, length;
  uint32_t frame;
  uint8_t mode, have_raw, raw_mode, xa_file, xa_channel, xa_submode, xa_coding, delivered,
      xa_played, not_delivered;
  uint16_t preview_len;
  uint8_t preview[128];
};
constexpr uint32_t kCdSectorEntries = 8192;

// Each getter stores the ring's base through out (when non-null) and returns
// the number of entries ever written; entry n lives at n modulo the size.
uint64_t cdrom_debug_get_trace(const CdTraceEntry** out);
uint64_t cdrom_debug_get_command_history(const CdCommandRecord** out);
uint64_t cdrom_debug_get_sector_history(const CdSectorRecord** out);
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);

struct CdromLastSectorInfo {
  uint32_t has_unread, read_pos, size, last_lba, last_size, last_frame;
  uint8_t last_mode, last_have_raw;
};
// Fills info (when non-null) and copies up to len bytes of the last sector
// from offset into dst; returns the bytes copied (0 when dst is null, there
// is no last sector or offset lies beyond it).
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t len, uint8_t* dst,
                                      CdromLastSectorInfo* info);

// Per-sector timing of the read stream.
enum : uint8_t {
  CD_TIMING_DATA = 0x01,      // delivered as data
  CD_TIMING_DMA = 0x02,       // straight into a running DMA transfer
  CD_TIMING_PENDED = 0x04,    // data-ready deferred
  CD_TIMING_LOST = 0x08,      // the deferred data-ready was replaced
  CD_TIMING_INT1 = 0x10,      // data-ready set
  CD_TIMING_PRESENTED = 0x20, // raised on the interrupt controller
};
struct CdTimingRecord {
  uint64_t seq, due_cycle, actual_cycle, int1_cycle, present_cycle;
  uint32_t frame;
  int32_t lba;
  uint8_t flags;
};
uint64_t cdrom_timing_total(void);
// Copies record seq while it is still held: 1, else 0.
int cdrom_timing_record(uint64_t seq, CdTimingRecord* out);
// Starts a statistics window; returns the current cycle.
uint64_t cdrom_timing_reset(void);
// The statistics as one line of "key":value pairs (snprintf semantics).
int cdrom_timing_stats_json(char* buf, int size);
// Warm-route state and counters in the same form.
int cdrom_warm_route_stats_json(char* buf, int size);

// CD-ROM interrupts raised on the interrupt controller.
extern uint64_t g_cdrom_deliver_count;
// Interrupt-overwrite counters: an interrupt replacing one the guest had not
// acknowledged. Nothing records such an overwrite, so they stay 0.
extern uint32_t g_cd_overwrite_count;
extern uint8_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new;
extern uint32_t g_cd_overwrite_first_frame;
extern uint8_t g_cd_overwrite_last_prev, g_cd_overwrite_last_new;
extern uint32_t g_cd_overwrite_last_frame;
