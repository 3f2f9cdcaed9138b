#pragma once
// The MDEC and FMV commands, and the FMV-quiet flag with which the per-frame
// recorder and the watchpoint check stand aside during movie playback.
// Not for use outside debug_server/.

void handle_mdec_state(int id, const char* req);
void handle_mdec_trace(int id, const char* req);
void handle_mdec_trace_clear(int id, const char* req);
void handle_fmv_state(int id, const char* req);

// Sets the flag when on is non-zero and the PSX_DEBUG_FMV_QUIET gate is open
// (the variable absent or not beginning with '0'; read once), else clears
// it; returns the flag.
int debug_server_set_fmv_quiet(int on);
// 1 while the flag is set.
int debug_server_fmv_quiet(void);
