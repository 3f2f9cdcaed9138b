#pragma once
// State of the load/store shadow log shared by the log itself and the
// lockstep checks that drive it (and read by their tests).
#include <cstdint>

#include "core/ls_shadow.h"

extern LsTraceEntry s_ls_trace[LS_TRACE_CAPACITY];
extern int s_ls_trace_n;    // entries recorded
extern int s_ls_trace_idx;  // replay cursor
extern int s_ls_overflow;   // an access arrived with the log full

extern int s_ls_mismatch;   // a mismatch was found; later ones are ignored
extern int s_ls_m_kind;     // LS_MISMATCH_*
extern uint32_t s_ls_m_pc;
extern uint32_t s_ls_m_addr;
extern uint32_t s_ls_m_exp;
extern uint32_t s_ls_m_act;
extern int s_ls_replay_done;  // the replay asked for more accesses than were logged
extern uint32_t s_ls_cur_pc;  // instruction the replaying interpreter executes

extern int s_ls_shadow_owner;  // shadow run: 0 none, 1 recording, 2 replaying
extern int s_ls_shadow_saw_exception;

// Owned by the lockstep checks.
extern int s_ls_prev_valid;  // a block is being recorded
extern int s_lsf_active;     // a function entry is armed
extern int s_lsf_recording;  // ... and its log is being filled
extern int s_lsf_saw_irq;

// An empty log for a new recording.
inline void ls_log_restart() {
  s_ls_trace_n = 0;
  s_ls_trace_idx = 0;
  s_ls_overflow = 0;
  s_ls_mismatch = 0;
  s_ls_m_kind = LS_MISMATCH_NONE;
}

// The cursor back to the start of the log for a replay.
inline void ls_replay_restart() {
  s_ls_trace_idx = 0;
  s_ls_mismatch = 0;
  s_ls_m_kind = LS_MISMATCH_NONE;
  s_ls_replay_done = 0;
}
