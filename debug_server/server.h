#pragma once
// The debug server: the loopback TCP server that answers one request line per
// connection. Socket work runs on the "psx-dbg-io" thread; every command but
// the liveness probe runs on the emulation thread inside debug_server_poll
// (debug/debug_server.h), which reaches the server through g_diag_hooks once
// it has started.
#include <cstddef>
#include <cstdint>

struct CPUState;

// --- Server life cycle -----------------------------------------------------

// What the save-state commands call in the host, which sits above the server:
// the host fills the table before it starts the server
// (debug_server_connect_host, host/debug_server_host.h). While a slot is empty
// its command is refused.
// One present of the host's present ring as the present_ring command lists it.
struct DebugPresentRingEntry {
  uint32_t frame;
  const char* kind_name;  // "blank", "native43", "wide", "canonical", "?"
  uint32_t width, height, present_width;
  uint32_t nw_offset;  // twice the native-wide offset
  uint32_t gameplay, native_43;
  int32_t since_tag;
  uint32_t gte_prev_verts, ovh_prev;
};

// One load-transition edge of the host frame.
struct DebugLoadTransition {
  uint32_t frame, host_ms;
  uint32_t read, load, turbo;  // CD data read, loading, load-accelerated (0/1)
  uint32_t load_run;           // frames of the loading run, at most 65,535
};
// The host's FMV-skip settings; config_path is null without an active
// configuration.
struct DebugFmvConfig {
  const char* config_path;
  int auto_skip_fmv, fmv_skip_no_xa_hold;
  uint32_t fmv_skip_total_table, fmv_skip_movie_id;
};

struct DebugServerHostPorts {
  int (*netplay_is_host)(void);             // psx_netplay_is_host
  int (*netplay_request_save)(int slot);    // psx_netplay_request_save
  int (*netplay_request_load)(int slot);    // psx_netplay_request_load
  int (*savestate_request_save)(int slot);  // savestate_request_save
  int (*savestate_request_load)(int slot);  // savestate_request_load
  int (*savestate_status_json)(char* buffer, size_t capacity);  // savestate_status_json
  int (*present_shot_request)(const char* path);  // present_shot_request
  uint32_t (*present_shot_seq)(void);             // present_shot_seq
  int (*present_shot_ok)(void);                   // present_shot_ok
  // The host's present ring and the presentation switches of the widescreen
  // and scanline commands.
  uint64_t (*present_ring_total)(void);                                    // present_ring_total
  int (*present_ring_get)(uint64_t n, struct DebugPresentRingEntry* out);  // present_ring_get
  int (*video_get_scanlines)(float* strength);                             // psx_video_get_scanlines
  void (*video_set_scanlines)(int on, float strength);                     // psx_video_set_scanlines
  int (*ws_get_native_wide)(void);                                         // psx_ws_get_native_wide
  void (*ws_set_native_wide)(int on);                                      // psx_ws_set_native_wide
  // Disc loading speed, the audio output and the FMV skip (the disc-speed,
  // audio and FMV commands): the load-transition ring, the output statistics,
  // the two turbo switches (a set_* call with n 0 or 1 sets the switch, any
  // other n leaves it; both return the switch) and the FMV-skip settings.
  uint64_t (*load_transition_total)(void);                                   // load_transition_total
  int (*load_transition_get)(uint64_t seq, struct DebugLoadTransition* out);  // load_transition_get
  int (*audio_out_stats)(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                         double* correction, int32_t* legacy, int32_t* host_rate);  // psx_audio_out_stats
  int (*turbo_loads_set)(int n);                // g_turbo_loads_enabled
  uint64_t (*turbo_loads_frames)(void);         // g_turbo_loads_frames
  int (*turbo_audio_sink_set)(int n);           // g_turbo_audio_sink_enabled
  int (*turbo_audio_sink_active)(void);         // g_turbo_audio_sink_active
  uint64_t (*turbo_audio_sink_frames)(void);    // g_turbo_audio_sink_frames
  void (*fmv_config)(struct DebugFmvConfig* out);  // debug_get_fmv_config
};
// Installs the table (copied); null empties it.
void debug_server_set_host_ports(const DebugServerHostPorts* ports);

enum : int { kDebugServerDefaultPort = 4370 };

// Starts the server on 127.0.0.1: port (4370 when port <= 0). Prints
// "kestrom: debug server LISTENING on 127.0.0.1:<port>" or the socket()/bind()
// FAILED line on standard output; a failure leaves the server absent and the
// game running.
void debug_server_init(int port);
// Start-up's entry: debug_server_init, then 1 when the port listens (the
// debugger's records, debug/diag_records.h, are then on), else 0.
int debug_server_start(int port);
// Stops the server. Inside a command (quit) the answer built so far is handed
// to the waiting client first. Safe to call when the server never started.
int debug_server_shutdown(void);
// Each pointer may be null: 1 while listening, the port, errno of the last
// failed socket()/bind().
void debug_server_get_status(int* listening, int* port, int* last_error);
// The one place the running guest lets the server work: its safe-point poll
// (core/interrupt_check.h, rank PSX_POLL_RANK_DEBUG_SERVER), which start-up
// lists. Runs at most one queued request; the CPU record is not needed.
void debug_server_safe_point_poll(CPUState* ctx, uint32_t pc);

// The call-entry profile's report (the profile holds no entries): one JSON
// object written into buf; returns its length. Start-up also hands it to the
// crash report (g_diag_hooks.ce_profile_json).
int ce_profile_json(char* buf, int size);

// Answer lines of the running command (ignored outside a command).
void debug_server_send_line(const char* line);
void debug_server_send_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Request scanners: the request is searched as text for "key".
int json_get_int(const char* req, const char* key, int fallback);
// Copies the value (at most cap - 1 characters) into out and returns out;
// null when the key is absent. A bare all-decimal value becomes "0x..." hex.
char* json_get_str(const char* req, const char* key, char* out, size_t cap);
// Escapes text into out (1,024 bytes, always terminated).
void json_escape_string(char* out, const char* text);
// Appends a JSON array of "0x%08X" texts at *pos and advances *pos.
void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* values, unsigned count);

uint64_t debug_server_get_tcp_stall_ms(void);
uint64_t debug_server_get_tcp_drops(void);  // always 0
// The transport never opens a persistent client: always 0.
int debug_server_is_connected(void);
// The turbo flag the debug command sets; nothing else reads it.
int debug_server_turbo_enabled(void);

// --- Guest address range lists ---------------------------------------------

struct DebugTraceRange {
  uint32_t lo;  // physical (29-bit), lo < hi
  uint32_t hi;
};
// Parses "lo, hi" ranges separated by ';' (numbers as strtoul base 0 reads
// them, no '-', blanks around every item) into out, masking both ends to 29
// bits. Returns the count stored; 0 for an empty or blank text; -1 for a null
// text or out, a negative max, a malformed list (also lo >= hi or a trailing
// ';'); -2 when more than max ranges are given. Ranges before a fault stay in
// out.
int psx_debug_parse_trace_ranges(const char* text, DebugTraceRange* out, int max);

// --- Input injection (read once per emulated frame by the pad sampling) -----

// The pad word for this frame, or -1; each call consumes one frame.
int debug_server_get_input_override(void);
// 1 with the four stick bytes in *out (left X lowest) while sticks are
// overridden, else 0.
int debug_server_get_axis_override(uint32_t* out);

// --- Per-frame records, watchpoints and the PC-range break ------------------

// Once per emulated frame: fills the frame history and the fingerprint ring
// and advances the frame counter.
void debug_server_record_frame(void);
// Emits a watchpoint event per changed byte; returns the number emitted.
uint32_t debug_server_check_watchpoints(void);
// 1 when the one-shot PC-range break fired at this pc, else 0.
int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState* cpu);

// --- Test control ----------------------------------------------------------

// The I/O thread waits for an answer in slices that each count as one second
// of the 30 s busy limit; tests shorten the real length of a slice. Returns
// the previous length.
int debug_server_set_wait_slice_ms(int ms);
// Slices that ended by time-out since start.
uint64_t debug_server_wait_timeouts(void);
// Receive limit for one request line in milliseconds (2,000 unless changed),
// counted from the connection's accept: a connection whose line is not
// complete by then is closed without an answer; it never delays the others.
int debug_server_set_recv_limit_ms(int ms);
// Time limit for sending one answer in milliseconds (15,000 unless changed);
// an answer not sent whole by then is broken off with a connection reset.
// Returns the previous limit.
int debug_server_set_send_limit_ms(int ms);
