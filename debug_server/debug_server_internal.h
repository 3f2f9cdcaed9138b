#pragma once
// What the debug server's files share: the command row type, the command
// handlers of each family, and helpers every handler uses. Not for use
// outside debug_server/.
#include <cstddef>
#include <cstdint>

// A command handler: (request id, whole request line). Everything it says
// goes through debug_server_send_fmt / debug_server_send_line.
typedef void (*DebugCommandHandler)(int id, const char* req);

struct DebugCommand {
  const char* name;  // null ends the table
  DebugCommandHandler handler;
};

// The command table in lookup order, ended by a row whose name is null.
const DebugCommand* debug_server_command_table(void);
// First row whose name equals name exactly; null when none.
DebugCommandHandler debug_server_find_command(const char* name);

// {"id":%d,"ok":false,"error":"%s"}
void debug_send_error(int id, const char* text);
// An address or value given as text: "0x"/"0X" skipped, the rest read as
// hexadecimal (a bare decimal number arrives already rewritten as hex text).
// Only a whole unsigned 32-bit number counts: at least one digit, nothing
// after the digits, no sign, at most 0xFFFFFFFF. 1 when read into *out, 0
// when the key is absent, -1 when its value is no such number (*out kept).
int debug_get_hex(const char* req, const char* key, uint32_t* out);
// A count or sequence number: a whole unsigned 64-bit number in C base 0
// (decimal, "0x" hex, leading-0 octal), nothing after it. 1 / 0 / -1 as
// debug_get_hex.
int debug_get_u64(const char* req, const char* key, uint64_t* out);
// Key readers that carry on past a bad value note its key here; the command
// then answers "invalid <key>" for the first one noted through
// debug_key_refused (1 when it did, 0 when every key was good). The note is
// cleared before each command.
void debug_keys_begin(void);
void debug_key_note_refused(const char* key);
int debug_key_refused(int id);
// debug_get_hex for a key the command needs: answers "missing <key>" or
// "invalid <key>" and returns 0 unless *out was set.
int debug_require_hex(int id, const char* req, const char* key, uint32_t* out);
// The host frame counter the commands print.
uint64_t debug_frame_counter(void);

// Set-up of the families' state when the server starts.
void debug_frames_start(void);
void debug_memory_start(void);

// Run control and settings.
void cmd_ping(int id, const char* req);
void cmd_data_shards(int id, const char* req);
void cmd_vsync_query_hle(int id, const char* req);
void cmd_warm_cd_route(int id, const char* req);
void cmd_idle_skip(int id, const char* req);
void cmd_lockstep(int id, const char* req);
void cmd_lockstep_func(int id, const char* req);
void cmd_xlate(int id, const char* req);
void cmd_game_options(int id, const char* req);
void cmd_kernel_bless(int id, const char* req);
void cmd_synth_recurse(int id, const char* req);
void cmd_savestate(int id, const char* req);
void cmd_savestate_status(int id, const char* req);
// The screenshot of the next present, written by the presenter.
void cmd_present_shot(int id, const char* req);
void cmd_present_shot_seq(int id, const char* req);
void cmd_turbo(int id, const char* req);
void cmd_turbo_state(int id, const char* req);
void cmd_pause(int id, const char* req);
void cmd_continue(int id, const char* req);
void cmd_step(int id, const char* req);
void cmd_run_to_frame(int id, const char* req);
void cmd_quit(int id, const char* req);

// Input injection.
void cmd_set_input(int id, const char* req);
void cmd_press(int id, const char* req);
void cmd_pad_status(int id, const char* req);
void cmd_clear_input(int id, const char* req);
void cmd_input_route_clear(int id, const char* req);
void cmd_input_route_append(int id, const char* req);
void cmd_input_route_start(int id, const char* req);
void cmd_input_route_stop(int id, const char* req);
void cmd_input_route_status(int id, const char* req);

// Registers, memory and watchpoints.
void cmd_get_registers(int id, const char* req);
void cmd_read_ram(int id, const char* req);
void cmd_write_ram(int id, const char* req);
void cmd_mem_words(int id, const char* req);
void cmd_watch(int id, const char* req);
void cmd_unwatch(int id, const char* req);
void cmd_dirty_break_range(int id, const char* req);
void cmd_dirty_break_clear(int id, const char* req);
void cmd_dirty_break_state(int id, const char* req);

// Device memory.
void cmd_vram_peek(int id, const char* req);
void cmd_spu_ram(int id, const char* req);

// Frame records.
void cmd_frame(int id, const char* req);
void cmd_frame_fingerprint(int id, const char* req);
void cmd_record_frame(int id, const char* req);
void cmd_record_frame_dump(int id, const char* req);
void cmd_record_reads_dump(int id, const char* req);
void cmd_history(int id, const char* req);
void cmd_get_frame(int id, const char* req);
void cmd_frame_range(int id, const char* req);
void cmd_frame_timeseries(int id, const char* req);
void cmd_first_failure(int id, const char* req);
void cmd_read_frame_ram(int id, const char* req);
void cmd_set_snapshot(int id, const char* req);
void cmd_get_snapshots(int id, const char* req);

// Overlay shadow-diff switch and fingerprint file.
void cmd_overlay_diff_on(int id, const char* req);
void cmd_overlay_diff_off(int id, const char* req);
void cmd_overlay_fp_dump(int id, const char* req);

// Interpreter and dirty-RAM commands.
void cmd_dirty_ram_stats(int id, const char* req);
void cmd_dirty_ram_unsupported(int id, const char* req);
void cmd_dirty_insn_log(int id, const char* req);
void cmd_dirty_flow_log(int id, const char* req);
void cmd_dirty_block_log(int id, const char* req);
void cmd_dirty_insn_dump_file(int id, const char* req);
void cmd_dirty_block_dump_file(int id, const char* req);
void cmd_insn_freeze(int id, const char* req);
void cmd_insn_freeze_status(int id, const char* req);
void cmd_insn_freeze_target(int id, const char* req);
void cmd_insn_freeze_snapshot(int id, const char* req);
void cmd_dirty_insn_gate(int id, const char* req);
void cmd_ra_load_watch(int id, const char* req);
void cmd_s3_smear_watch(int id, const char* req);

// A growing answer text in a fixed buffer: add() appends while room is left
// and cuts the last piece at the buffer's end (always terminated).
struct DebugText {
  char* buf;
  size_t cap;
  size_t len;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// A list answer in a buffer of its own, started empty; on a failed
// allocation answers the error text and returns 0.
int debug_text_open(int id, DebugText* t, size_t cap, const char* error);
// Sends the text as one line and frees its buffer.
void debug_text_send(DebugText* t);

// Interrupts, event ring, parity and device traces.
void cmd_irq_state(int id, const char* req);
void cmd_event_ring_tail(int id, const char* req);
void cmd_event_ring_dump(int id, const char* req);
void cmd_event_ring_clear(int id, const char* req);
void cmd_parity_ctl(int id, const char* req);
void cmd_parity_dump(int id, const char* req);
void cmd_devtrace_ctl(int id, const char* req);
void cmd_devtrace_dump(int id, const char* req);

// The host table the host filled (debug_server_set_host_ports); every slot
// may be null.
const struct DebugServerHostPorts* debug_host_ports(void);

// --- Files named by the client ---------------------------------------------
// The loopback port has no authentication, so every file a command reads or
// writes by a client-given path stays inside the working folder.

// 1 for a non-empty relative path without a ".." component, else 0.
int debug_path_inside_workdir(const char* path);
// Reads the path of key into out (fallback when absent; a null fallback
// answers "missing <key>"). A path that is absolute or climbs out with ".."
// is refused with an error answer. 1 when out holds a usable path, 0 when
// the command has answered.
int debug_require_path(int id, const char* req, const char* key, const char* fallback, char* out,
                       size_t cap);
// Writes a PNG of packed RGB rows to path: 1 when written whole; otherwise
// answers "cannot open file" or "png encode failed", leaves no file behind
// and returns 0.
int debug_write_png(int id, const char* path, const uint8_t* rgb, unsigned width, unsigned height);

// Set-up of the GPU ring family when the server starts (the GP1 trace).
void debug_gpu_rings_start(void);
// The display ring's per-frame record (called by debug_server_record_frame).
void debug_display_ring_record(uint32_t frame);

// GPU command rings, display ring and screenshots.
void cmd_screenshot(int id, const char* req);
void cmd_screenshot_file(int id, const char* req);
void cmd_screenshot_hires(int id, const char* req);
void cmd_wide_shot(int id, const char* req);
void cmd_wide_full(int id, const char* req);
void cmd_dump_buffer(int id, const char* req);
void cmd_display_ring_stats(int id, const char* req);
void cmd_display_ring_get(int id, const char* req);
void cmd_display_ring_aux(int id, const char* req);
void cmd_gpu_ring_stats(int id, const char* req);
void cmd_gpu_opcodes(int id, const char* req);
void cmd_gpu_frame_dump(int id, const char* req);
void cmd_gp1_dump(int id, const char* req);

// GPU state, GL diagnostics and timing.
void cmd_gpu_state(int id, const char* req);
void cmd_gl_fbo_peek(int id, const char* req);
void cmd_gl_vram_diff(int id, const char* req);
void cmd_gl_coh_ring(int id, const char* req);
void cmd_gl_present_ring(int id, const char* req);
void cmd_present_ring(int id, const char* req);
void cmd_gl_interp(int id, const char* req);
void cmd_capture_quads(int id, const char* req);
void cmd_get_quads(int id, const char* req);
void cmd_timers_state(int id, const char* req);
void cmd_cycles_to_next_event(int id, const char* req);
void cmd_vblank_rate(int id, const char* req);
void cmd_disp_ring(int id, const char* req);

// Widescreen and geometry.
void cmd_gl_wide_fast(int id, const char* req);
void cmd_gl_ws_ablate(int id, const char* req);
void cmd_krv8_freshfix(int id, const char* req);
void cmd_ws_dome(int id, const char* req);
void cmd_ws_dome_probe(int id, const char* req);
void cmd_ws_far_threshold(int id, const char* req);
void cmd_ws_dbg_stretch(int id, const char* req);
void cmd_ws_backdrop_stretch(int id, const char* req);
void cmd_ws_backdrop_margin(int id, const char* req);
void cmd_scanline(int id, const char* req);
void cmd_ws_nw(int id, const char* req);
void cmd_ws_margin(int id, const char* req);
void cmd_ws_hud_mode(int id, const char* req);
void cmd_ws_aspect(int id, const char* req);
void cmd_ws_aspect_cone_site(int id, const char* req);
void cmd_ws_census(int id, const char* req);
void cmd_ws_backdrop_ring(int id, const char* req);
void cmd_ws_ui_groups(int id, const char* req);
void cmd_pgxp(int id, const char* req);
void cmd_geom_correction(int id, const char* req);

// Pacing and profiling; the phase sampler thread starts with the server.
void debug_pacing_start(void);
void cmd_phase_profile(int id, const char* req);
void cmd_phase_hot(int id, const char* req);
void cmd_starv_ring(int id, const char* req);
void cmd_latency(int id, const char* req);
void cmd_vk_perf(int id, const char* req);
void cmd_stack_profile(int id, const char* req);
void cmd_xprobe(int id, const char* req);
void cmd_xprobe_arm(int id, const char* req);
void cmd_xprobe_watch(int id, const char* req);
void cmd_ce_profile(int id, const char* req);
void cmd_frame_perf(int id, const char* req);
void cmd_pace_state(int id, const char* req);

// BIOS calls and image, GPU transfer histories, call/return watch.
void cmd_bioscall_dump(int id, const char* req);
void cmd_hle_dump(int id, const char* req);
void cmd_bios_info(int id, const char* req);
void cmd_a0_history(int id, const char* req);
void cmd_c0_history(int id, const char* req);
void cmd_callret_watch(int id, const char* req);

// Interrupt-context ring, I_MASK writes and EvCB snapshots; the EvCB
// snapshot ring is allocated when the server starts.
void debug_evcb_start(void);
void cmd_irqctx_ring(int id, const char* req);
void cmd_imask_trace(int id, const char* req);
void cmd_evcb_snapshot(int id, const char* req);
void cmd_evcb_walk_dump(int id, const char* req);
void cmd_evcb_walk_stats(int id, const char* req);

// A list entry appended to t from entry_start is kept when it fits whole with
// closing more characters still free (1); otherwise it is taken back (0) and
// the list should stop, so that a full buffer never cuts an entry in half.
inline int debug_text_keep_entry(DebugText* t, size_t entry_start, size_t closing) {
  if (t->len + closing < t->cap - 1) return 1;
  t->len = entry_start;
  t->buf[entry_start] = '\0';
  return 0;
}
