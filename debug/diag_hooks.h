#pragma once
// What the diagnostics read from and call into the rest of the runtime. The
// owning subsystems fill their slots when they start (a plain assignment into
// g_diag_hooks); an empty slot reads as zero, null or "not running" and a call
// through it does nothing. This keeps the diagnostics free of link-time
// dependencies on every subsystem they report on, and lets the crash report
// run from a signal handler without touching anything but plain reads.
#include <cstdint>

struct CPUState;

// The fallback interpreter's record of the last instruction it failed to run
// in the middle of a block.
struct DiagInterpUnsupported {
  uint64_t midblock_count;
  uint32_t pc;
  uint32_t insn;
  const char* reason;  // null when none
  uint32_t block_entry;
  uint32_t entry_ra;
  uint32_t entry_sp;
  uint32_t insns_into_block;
};

// The one record of the interpreter's dirty-block log with its sequence.
struct DiagDirtyBlockLog {
  uint64_t total;  // g_dirty_ram_block_log_seq
  uint64_t seq;
  uint32_t target;
  uint32_t ra;
  uint32_t a0;
  uint32_t a1;
  uint32_t frame;
};

// Native overlay loader status and counters, with the netplay re-simulation flag.
struct DiagOverlayStatus {
  uint32_t inprogress;  // overlay function being loaded / running
  int load_freeze;
  int resimulating;
  int active;
  int valid_count;
  int registered;
  int regions_checked;
  uint32_t last_crc;
  int last_file_found;
  uint32_t loads;
  uint32_t invalidations;
  uint32_t revalidations;
  uint64_t stale_blocked;
  uint64_t disp_native;
  uint64_t disp_interp;
};

// One device's save-state section as the state digests read it: its size,
// and a writer filling buf with that many bytes (non-zero when written).
struct DiagSection {
  uint32_t (*bytes)(void);
  int (*write)(uint8_t* buf);
};

// What the freeze heartbeat samples each tick and a freeze dump prints: the
// execution core's stall counters, the serial port's and root counter 1's
// state, the wild-jump ledger, the interrupt counters and the debug server's
// send stalls. The host fills it (it names every owner), reading the
// emulation's words with relaxed atomic loads.
struct DiagFreezeValues {
  uint64_t frame, cycle;
  uint32_t current_func, last_store_pc, i_stat, i_mask;
  uint64_t total_checks;
  int32_t dispatch_count;
  uint32_t in_exception;
  uint64_t cooldown_left, exception_entries, reentry_blocks;
  int32_t sio_irq_pending, sio_irq_countdown;
  uint16_t sio_stat, sio_ctrl;
  int32_t sio_card_active;
  uint32_t mc_max_state, tx_writes;
  uint64_t dirty_ram_blocks, dirty_ram_insns, dirty_pump_max_gap_insns, dirty_pump_count;
  uint16_t t1_count, t1_target;
  uint32_t t1_mode;
  uint64_t t1_irq_fired;
  uint32_t bail_top_site_ra, bail_top_wild_pc, bail_top_site_sp, bail_top_guest_sp;
  uint64_t bail_top_count;
  uint32_t bail_unique_keys;
  uint32_t bail_first_site_ra, bail_first_wild_pc, bail_first_frame, bail_first_in_exc;
  uint32_t ra_tw_latched, ra_tw_site, ra_tw_pc, ra_tw_prev_ra, ra_tw_frame, ra_tw_in_exc, ra_tw_sp;
  uint64_t vblank_raise_count, vblank_deliver_count, vblank_ack_count, irq_deliver_count;
  uint64_t tcp_stall_ms;
  uint32_t tcp_drops;
  uint64_t bail_first, bail_resolved, bail_flattened, bail_anomaly;
  uint32_t present_slow_count;
  int32_t present_vsync_disabled;
};

// A freeze dump's output file (debug/freeze_dump_out.h) and the debug
// server's ring exporters writing into it: the newest count entries of one
// ring as a JSON array, "[]" when there are none.
struct FreezeDumpFile;
typedef void (*DiagFreezeExporter)(FreezeDumpFile* f, uint32_t count);
struct DiagFreezeExporters {
  DiagFreezeExporter wtrace_all, wtrace, frame_history, sio_pc, thread_trace, restore_trace, fn_entry,
      dirty_block;
};

// Writes JSON text into buf (capacity cap) and returns its length (<= 0: none).
typedef int (*DiagJsonProducer)(char* buf, int cap);
// Word reader handed to the parity trace: (context, guest address) -> word.
typedef uint32_t (*DiagReadWordFn)(void* ctx, uint32_t addr);

struct DiagHooks {
  // Guest execution core.
  uint64_t (*cycle_count)(void);          // psx_get_cycle_count
  uint32_t (*last_store_pc)(void);        // g_debug_last_store_pc
  uint32_t (*current_func_addr)(void);    // g_debug_current_func_addr
  int (*dispatch_depth)(void);            // g_psx_dispatch_depth
  uint32_t (*i_stat)(void);               // interrupt status register
  uint32_t (*i_mask)(void);               // interrupt mask register
  int (*interp_active)(void);             // dirty_ram_interp_is_active
  const uint8_t* (*ram)(void);            // 2 MiB guest RAM, null before set-up
  const uint8_t* (*scratchpad)(void);     // 1 KiB scratchpad, null before set-up
  void (*interp_unsupported)(DiagInterpUnsupported* out);
  void (*dirty_block_log)(DiagDirtyBlockLog* out);
  int (*text_image_registered)(void);     // dirty_ram_text_image_registered
  int (*game_address_in_text)(uint32_t addr);   // psx_game_address_in_text
  int (*game_text_native_ok)(uint32_t addr);    // psx_game_text_native_ok
  void (*clear_image_baseline)(void);     // dirty_ram_clear_image_baseline
  void (*clear_low_boot_scratch)(void);   // memory_clear_low_boot_scratch
  uint64_t (*bail_flattened)(void);       // g_psx_bail_flattened
  void (*bail_record)(uint32_t func, uint32_t sp, uint32_t target, uint32_t ra);  // psx_bail_record
  int (*insn_log_frozen)(void);           // g_insn_log_frozen
  void (*freeze_insn_log)(void);          // g_insn_log_frozen = 1
  DiagJsonProducer re954_json;            // dirty_ram_re954_json (members with separators)
  DiagJsonProducer xprobe_json;           // dirty_ram_xprobe_json

  // Host front end.
  uint64_t (*frame_count)(void);          // s_frame_count
  void (*boot_state_capture)(CPUState* cpu);  // boot_state_trigger_capture

  // CD-ROM.
  void (*cdrom_game_started)(void);       // cdrom_notify_game_started

  // Overlay pipeline.
  uint32_t (*overlay_inprogress)(void);   // overlay_loader_get_inprogress
  void (*overlay_status)(DiagOverlayStatus* out);
  const char* (*autocompile_degraded_reason)(void);

  // Mod runtime.
  void (*mod_on_dispatch)(uint32_t addr);  // mod_runtime_on_dispatch

  // Machine state for the state digests (filled by the host, which names
  // every device).
  DiagSection cdrom_section;
  DiagSection gpu_section;
  DiagSection spu_section;
  DiagSection mdec_section;
  DiagSection dma_section;
  DiagSection sio_section;
  void (*sio_section_ends)(uint32_t out5[5]);  // sio_snapshot_section_ends
  const uint16_t* (*vram)(void);               // 1 MiB video memory
  const uint8_t* (*spu_ram)(uint32_t* bytes);  // SPU RAM and its size
  void (*timers_snapshot)(uint16_t counter[3], uint32_t mode[3], uint16_t target[3], uint32_t irq_line[3],
                          uint32_t frac[3]);
  uint32_t (*cycles_since_vblank)(void);       // interrupts_get_cycles_since_vblank
  const uint32_t* (*icache_tv)(void);          // g_psx_icache_tv (1,024 words)
  uint32_t (*dirty_bitmap_word_count)(void);
  uint32_t (*dirty_bitmap_word)(uint32_t i);

  // Diagnostics built elsewhere.
  int (*parity_armed)(void);              // parity_trace_is_armed
  void (*parity_record)(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value,
                        DiagReadWordFn reader, void* ctx);  // parity_trace_record
  DiagJsonProducer stack_profile_json;
  DiagJsonProducer ce_profile_json;
  int (*server_listening)(int* port);     // debug_server_get_status: 1 while listening
  void (*server_poll)(void);              // debug_server_poll
  void (*ram_read_watch)(uint32_t offset, uint32_t value);  // debug_server_trace_ram_read_watch
  void (*fatal_dump)(const char* reason); // freeze_heartbeat_fatal_dump
  // The debug server's write and I/O traces behind the bus's feeds.
  void (*trace_write_check)(uint32_t addr, uint32_t old_value, uint32_t new_value,
                            uint32_t width);                             // debug_server_trace_write_check
  void (*trace_mmio_read)(uint32_t addr, uint32_t value, uint32_t width);   // debug_server_trace_mmio_read
  void (*trace_mmio_write)(uint32_t addr, uint32_t value, uint32_t width);  // debug_server_trace_mmio_write
  // Freeze heartbeat and dumps: the sampled values (filled by the host) and
  // the ring exporters (filled by the debug server when it starts).
  void (*freeze_values)(DiagFreezeValues* out);
  DiagFreezeExporters freeze_exporters;
};

extern DiagHooks g_diag_hooks;

// The host frame counter and the guest clock as the diagnostics stamp them:
// 0 until their owners fill the slots.
inline uint64_t diag_frame_count() { return g_diag_hooks.frame_count ? g_diag_hooks.frame_count() : 0; }
inline uint64_t diag_cycle_count() { return g_diag_hooks.cycle_count ? g_diag_hooks.cycle_count() : 0; }

// Guest memory as the diagnostics read it: straight from RAM (2 MiB, mirrored
// over the addresses whose bits 0x1F800000 are clear) or the 1 KiB
// scratchpad, never through the memory bus, so a read is not logged as the
// guest's and a wild pointer reaches no device register. `len` is clipped at
// the end of the area; empty (null, 0) for any other address or while the
// memory is not set up.
struct DiagGuestBytes {
  const uint8_t* p;
  uint32_t len;
};
inline constexpr uint32_t kDiagRamBytes = 2 * 1024 * 1024;
inline constexpr uint32_t kDiagScratchBase = 0x1F800000;
inline constexpr uint32_t kDiagScratchBytes = 1024;
DiagGuestBytes diag_guest_bytes(uint32_t addr, uint32_t len);
// The little-endian word at addr read the same way; 0 unless all four bytes
// lie in one of those areas.
uint32_t diag_guest_word(uint32_t addr);
