#pragma once
// Diagnostics for a game that hangs or loops: the PC-probe table, the cycle
// watch, the bus's ring of stores to one RAM word, the freeze mark and the
// freeze check. Not for use outside debug_server/.
#include <cstdint>

struct CPUState;

// The freeze frame capture_freeze stores (0 until set).
extern uint32_t g_capture_freeze_frame;

// Splits the first 511 characters of text at commas, blanks, tabs and line
// feeds; each token (strtoul base 0) masked to 29 bits goes into the next
// free probe slot unless it is 0 or already there, while fewer than 16 slots
// are in use.
void pc_probe_parse_list(const char* text);
// Arms the PC probes from PSX_ZQ_INTRO_PROBE / PSX_PC_PROBE when the server
// starts.
void debug_probes_start(void);

// The cycle watch's recorder, run first by debug_server_dirty_break_maybe_pause
// at every PC it is given.
void cyc_watch_observe(uint32_t pc);
// The observation hook of the execution core: nothing in the system feeds it.
void debug_server_cyc_observe(void);

void cmd_pc_probe_arm(int id, const char* req);
void cmd_pc_probe_dump(int id, const char* req);
void cmd_pc_probe_clear(int id, const char* req);
void cmd_cyc_watch(int id, const char* req);
void cmd_cyc_watch_dump(int id, const char* req);
void cmd_cyc_watch_clear(int id, const char* req);
void cmd_d44_ring(int id, const char* req);
void cmd_capture_freeze(int id, const char* req);
void cmd_freeze_check(int id, const char* req);
