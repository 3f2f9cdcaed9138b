#pragma once
// Shared state of the CD-ROM controller's modules (registers and interrupts,
// commands, the read stream, XA-ADPCM, CD-DA and speed control): one record,
// g_cdrom, one controller per process, used on the main thread only.
// Everything lives in namespace cdr so that the short names stay out of the
// global namespace; the state section and the diagnostics read the record.
#include <cstdint>

#include "debug/diag_records.h"
#include "disc/cdrom.h"

namespace cdr {

constexpr uint64_t kPresentDelay = 5000;      // cycles from setting to raising an interrupt
constexpr uint64_t kDataReadyRearm = 500;     // a deferred data-ready after the acknowledge
// The drive's controller notices an acknowledge only on a later pass of its
// loop: a second response already due follows this long after it, so a guest
// that acknowledges before it reads the answer still reads its own answer.
constexpr uint64_t kSecondAfterAck = 5000;
constexpr uint64_t kLidOpenCycles = 67737600; // two seconds with the lid open
constexpr int32_t kSectorSingle = 451584;     // one sector at single speed (75 per second)
constexpr int32_t kSectorDouble = 225792;
constexpr int32_t kFirstSingle = 903168;      // seek and spin-up before the first sector
constexpr int32_t kFirstDouble = 451584;
constexpr int32_t kSlotBytes = 2340;
constexpr int kRingSlots = 8;
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

enum : uint8_t {
  STAT_ERROR = 0x01,
  STAT_MOTOR = 0x02,
  STAT_SEEK_ERROR = 0x04,
  STAT_ID_ERROR = 0x08,
  STAT_SHELL_OPEN = 0x10,
  STAT_READ = 0x20,
  STAT_SEEK = 0x40,
  STAT_PLAY = 0x80,
};

enum : uint8_t {
  MODE_AUTOPAUSE = 0x02,
  MODE_REPORT = 0x04,
  MODE_XA_FILTER = 0x08,
  MODE_WHOLE_SECTOR = 0x20,
  MODE_XA_ADPCM = 0x40,
  MODE_DOUBLE = 0x80,
};

enum : int { INT_DATA_READY = 1, INT_COMPLETE = 2, INT_ACK = 3, INT_DATA_END = 4, INT_ERROR = 5 };

struct PendingResponse {
  uint8_t cmd;
  int32_t active;
  int32_t second;  // set with active; only saved and shown
  uint64_t due;
  // An acknowledge found it due: it comes on the controller's next pass,
  // ahead of any command written meanwhile (which is held).
  int32_t released;
};
struct QueuedCommand {
  uint8_t cmd;
  uint8_t params[16];
  int32_t count;
  int32_t busy;
};
struct LidState {
  uint64_t close_deadline;
  uint8_t open;
  uint8_t shell_clear;  // the next Getstat may clear the shell-open bit
};
// The open disc image (null: none); a reset keeps it, cdrom_init with a path
// replaces it.
extern void* iso_handle;

// A sector is read from the image straight into the slot that will hold it,
// or left where the disc reader's read-ahead window holds it (`borrowed`,
// null otherwise), so its bytes start at `offset` inside the raw sector:
// where the 2,048 user bytes begin (24 in a Mode 2 sector, 16 in a Mode 1
// one), 12 for the whole-sector forms. Bytes past `size` are not meaningful;
// the 2,340-byte zero-padded form is what slot_copy() gives.
struct SectorSlot {
  uint8_t raw[2352];
  int32_t lba;  // the sector held, so that a late event can tell it is gone
  int32_t offset;
  int32_t size;  // bytes held, 0 = empty
  int32_t pos;   // read position
  const uint8_t* borrowed = nullptr;
  const uint8_t* data() const { return (borrowed ? borrowed : raw) + offset; }
};
// Copies the bytes of every slot that borrows them into the slot itself:
// before any read of the disc that may move the reader's window.
void keep_borrowed_sectors();
void slot_copy(int slot, uint8_t out[kSlotBytes]);
// The next byte of the data FIFO (data register or DMA): the current slot's
// bytes, then the decoder's padding once they are read; 0 while no data is
// requested or no sector is held.
uint8_t data_fifo_byte();
void drop_deferred_dataready();
// The last sector's 2,340 bytes zero-padded, wherever they live; storing a
// copy makes the record's buffer hold them.
void last_sector_copy(uint8_t out[kSlotBytes]);
void last_sector_set(const uint8_t* bytes);

using LoadBurst = ::CdromBurst;
constexpr int kBurstSlots = 128;

// Guest time.
uint64_t now();
inline uint8_t bcd(int v) { return (uint8_t)(((v / 10) % 10) << 4 | (v % 10)); }
inline int from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 15); }
inline int32_t msf_to_lba(int m, int s, int f) { return m * 4500 + s * 75 + f - 150; }
int disc_ready();
int32_t read_position_lba();

// Diagnostic note of one controller event (kind letters as the trace uses
// them), kept while the debugger's records are on.
void trace_record(char kind, uint32_t address, uint32_t value, uint8_t extra);
inline void trace(char kind, uint32_t address, uint32_t value, uint8_t extra = 0) {
  if (diag_records_on()) trace_record(kind, address, value, extra);
}

// Responses and interrupts.
void set_response(int irq, const uint8_t* bytes, int count);
void offer_irq(bool immediate);
// A command written now waits: an interrupt is outstanding, or a released
// second response comes first.
bool command_must_wait();
void run_queued_command();
void lid_step();

// Commands.
void exec_command(uint8_t cmd);
void process_pending();
int read_continues_current_stream();
// The seek's console time for a distance in sectors (before acceleration).
int32_t seek_console_delay(int32_t distance);
// The fourth GetID letter from the disc's licence text ('E', 'I', 'A'), 0
// when the system area carries none that is recognised.
char licence_region_letter(const uint8_t* bytes, int32_t count);
char disc_licence_region();

// Read stream.
void start_read_stream(uint8_t cmd);
void stop_read_stream();
bool read_sector_at(int min, int sec, int sect);
void reset_sector_ring();
void advance_read(uint32_t cycles);
void deferred_dataready_step();
// Data reads keep console timing (an XA stream or the XA modes); the
// console's time per sector at the current speed.
bool console_timed_read();
int32_t console_sector_period();
// The guest has asked for the current sector and not yet taken all of it.
bool guest_mid_sector();

// Audio.
void xa_reset();
bool maybe_deliver_xa_audio(const uint8_t* raw_sector, int32_t lba, const uint8_t header[5]);
void cdda_start(int32_t track, int32_t lba);
void cdda_stop();
void process_cdda_stream(uint32_t cycles);
void apply_volume(int16_t* frames, int count);

// Delays shortened by the speed control.
int32_t accel_first_delay(int32_t console_first);
int32_t accel_sector_delay(int32_t console_period);
int32_t scaled_delay(int32_t d);
int32_t clamp_budget(int32_t n);  // sectors per frame, 1-4,096

// Warm routes.
constexpr int kWarmRoutesMax = 16;
constexpr int kWarmRouteEntries = 64;
struct WarmRoute {
  int32_t arm_lba;
  int32_t lbas[kWarmRouteEntries];
  int32_t entries;
  int32_t rate;  // sectors per frame
};
void warm_route_on_setloc(int32_t lba);
// The route rate of the burst record: the active route's, or the instant
// budget when the index names none.
int32_t warm_route_rate();

// Consumer waits: true when the countdown is held for this service.
bool accel_consumer_wait(uint32_t cycles);
bool warm_route_wait_holds();
// A sector due now waits while the guest is still taking the current one:
// 0 when it may be delivered, else the cycles to the next look.
uint32_t delivery_hold_cycles();

// Diagnostics recorders.
void trace_reset();
void command_history_record(char kind, uint8_t cmd, const uint8_t* params, int32_t count);
void command_history_reset();
// Kept while the debugger's records are on.
void sector_history_record(int32_t lba, const uint8_t* bytes, int32_t length, bool delivered,
                           bool xa_played);
void sector_history_reset();
uint32_t clamp_distance(uint64_t due);  // cycles until due, 0 when reached, at most 0x7FFFFFFF

// Per-sector timing records and probe counters.
constexpr uint64_t kNoRecord = ~0ull;
uint64_t timing_open(int32_t lba);
void timing_flag(uint64_t seq, uint8_t flags);
void timing_int1(uint64_t seq);
void timing_presented();
// ---- The controller's record --------------------------------------------

// What a reset leaves as it is: the host's speed settings, the volume matrix
// the guest last applied, the acceleration's bookkeeping and the counters the
// diagnostics read.
struct CdromLasting {
  // Speed control after game start: the divisor and the instant budget in
  // sectors per frame.
  int32_t game_divisor = 1;
  int32_t instant_max_per_frame = 32;
  uint8_t cd_pending_vol[4] = {0x80, 0x00, 0x00, 0x80};  // LL, LR, RL, RR
  uint8_t cd_decode_vol[4] = {0x80, 0x00, 0x00, 0x80};
  int32_t accel_block_accum;
  int32_t savestate_cd_boost_vblanks;  // post-load boost frames left
  uint64_t cd_timing_irq_seq = kNoRecord;
  // Counters.
  uint64_t ring_starved, ring_dropped, int1_pended, int1_lost, dataready_fires;
  uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
  LoadBurst bursts[kBurstSlots];
  int32_t burst_count;
  uint64_t cd_timing_stream_starts;
  uint64_t cd_probe_read_start_count, cd_probe_read_start_cycles, cd_probe_pause_count,
      cd_probe_pause_cycles, cd_probe_seek_count, cd_probe_seek_cycles, cd_probe_motor_count,
      cd_probe_motor_cycles, cd_probe_stop_count, cd_probe_stop_cycles;
};

// The whole controller. Its default value is the power-on value: cdrom_init
// assigns it, all but `lasting`, and then opens the media.
struct CdromController {
  // Registers and protocol.
  uint8_t index_reg, stat_reg, request_reg, irq_enable = 0x1F, irq_flag;
  uint8_t param_fifo[16];
  int32_t param_count;
  uint8_t response_fifo[16];
  int32_t response_count, response_read;
  uint8_t mode_reg, filter_file, filter_channel, cd_muted;
  uint8_t seek_min, seek_sec, seek_sect;
  int32_t setloc_lba = -1, setloc_pending, setloc_seek_far;
  // Sectors between the Setloc target and the position it was set from: what
  // the seek to it has to cross.
  int32_t setloc_seek_distance;
  PendingResponse pending;
  QueuedCommand queued_cmd;
  uint64_t cdrom_irq_present_due;
  uint32_t cdrom_irq_generation;
  int32_t cdrom_intc_request_latched;
  uint32_t cdrom_intc_latched_generation;
  LidState lid;
  int32_t lid_irq_pending;

  // Read stream.
  int32_t reading;
  uint8_t read_cmd;
  int32_t read_min, read_sec, read_sect;
  int32_t read_delay;
  uint64_t cd_timing_next_due;
  uint64_t cd_timing_pending_seq = kNoRecord;
  int32_t ring_write, ring_read;
  // A deferred data-ready belongs to the sector in pending_dataready_slot
  // (pending_dataready_lba); it is dropped once that sector is no longer the
  // guest's current one.
  uint8_t pending_dataready, pending_dataready_stat;
  int32_t pending_dataready_slot, pending_dataready_lba = -1;
  uint64_t pending_present_due;
  // The last sector's bytes live in its ring slot (last_sector_slot) until a
  // newer sector arrives; a sector not delivered as data, or one restored
  // from elsewhere, is kept in last_sector_buffer (slot -1).
  int32_t last_sector_lba = -1, last_sector_size;
  int32_t last_sector_slot = -1;
  uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
  uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
  uint32_t last_sector_frame;

  // XA stream and CD-DA.
  int32_t xa_stream_active;
  uint8_t xa_stream_file = 0xFF, xa_stream_channel = 0xFF, xa_stream_coding = 0xFF;
  int32_t xa_hist_l[2], xa_hist_r[2];
  int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
  uint64_t cdda_sectors_played;

  // Speed control: 1 = console speed, N > 1 = N times faster, 0 = instant.
  int32_t disc_speed_divisor = 1;

  // Warm routes and their matching.
  int32_t warm_routes_count;
  int32_t warm_route_configured, warm_route_enabled, warm_route_armed, warm_route_armed_lba = -1,
      warm_route_active, warm_route_active_index = -1, warm_route_next, warm_route_last_lba = -1;
  uint64_t warm_route_matches, warm_route_mismatches, warm_route_sectors, warm_route_consumer_waits,
      warm_route_consumer_wait_cycles;

  // The bulky parts last, after the fields every register access touches.
  uint8_t last_sector_buffer[kSlotBytes];
  SectorSlot sector_ring[kRingSlots];
  WarmRoute warm_routes[kWarmRoutesMax];

  CdromLasting lasting;
};

extern CdromController g_cdrom;

}  // namespace cdr
