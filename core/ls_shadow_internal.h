#pragma once
// State of the load/store shadow log shared by the log itself and the
// lockstep checks that drive it (and read by their tests).
#include <cstdint>

#include "core/ls_shadow.h"

// The log and its replay cursor, one record shared by the log, the checks
// and their tests.
struct LsShadowLog {
  LsTraceEntry trace[LS_TRACE_CAPACITY] = {};
  int trace_n = 0;    // entries recorded
  int trace_idx = 0;  // replay cursor
  int overflow = 0;   // an access arrived with the log full
  int mismatch = 0;   // a mismatch was found; later ones are ignored
  int m_kind = LS_MISMATCH_NONE;  // LS_MISMATCH_*
  uint32_t m_pc = 0;
  uint32_t m_addr = 0;
  uint32_t m_exp = 0;
  uint32_t m_act = 0;
  int replay_done = 0;  // the replay asked for more accesses than were logged
  uint32_t cur_pc = 0;  // instruction the replaying interpreter executes
  int shadow_owner = 0;  // shadow run: 0 none, 1 recording, 2 replaying
  int shadow_saw_exception = 0;
};
extern LsShadowLog g_ls_shadow;

// What the lockstep checks have armed (owned by them, read by the log).
struct LsCheckArm {
  int prev_valid = 0;     // a block is being recorded
  int func_active = 0;    // a function entry is armed
  int func_recording = 0;  // ... and its log is being filled
  int func_saw_irq = 0;
};
extern LsCheckArm g_ls_arm;

// An empty log for a new recording.
inline void ls_log_restart() {
  g_ls_shadow.trace_n = 0;
  g_ls_shadow.trace_idx = 0;
  g_ls_shadow.overflow = 0;
  g_ls_shadow.mismatch = 0;
  g_ls_shadow.m_kind = LS_MISMATCH_NONE;
}

// The cursor back to the start of the log for a replay.
inline void ls_replay_restart() {
  g_ls_shadow.trace_idx = 0;
  g_ls_shadow.mismatch = 0;
  g_ls_shadow.m_kind = LS_MISMATCH_NONE;
  g_ls_shadow.replay_done = 0;
}
