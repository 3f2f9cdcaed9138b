#pragma once
// State of the lockstep checks, shared with their tests.
#include <cstdint>

#include "core/cpu_state.h"
#include "core/ls_shadow.h"

enum : uint32_t { LS_DIV_TRACE_KEEP = 48 };  // log entries kept with a divergence

// The first divergence of the block-level check, with its counters.
struct LsBlockDivergence {
  int found;
  int kind;  // index into the block check's kind names
  uint32_t frame;
  uint32_t block;  // leader address of the block
  uint32_t pc;
  uint32_t addr;
  uint32_t interp_value;
  uint32_t compiled_value;
  int reg;  // always 0: the block check compares accesses only
  uint64_t blocks_checked;
  int cursor;  // replay cursor at the divergence
};

// The first divergence of the function-level check, with its counters.
struct LsFuncDivergence {
  int found;
  int kind;  // index into the function check's kind names
  uint32_t frame;
  uint32_t entry;  // first leader, KSEG0
  uint32_t pc;
  uint32_t addr;
  uint32_t interp_value;
  uint32_t compiled_value;
  int reg;
  uint32_t steps;       // instructions replayed
  uint32_t trace_ops;   // log entries
  uint32_t replay_ops;  // replay cursor
  uint64_t segments_checked;
  uint64_t skipped_irq;
  uint64_t skipped_overflow;
  uint64_t skipped_unhandled;
  uint64_t skipped_conflict;
  uint64_t skipped_disabled;  // outside the frame window
};

// Both checks' settings and findings, one record shared by the checks and
// their tests. The arming flags (previous block valid, function check
// active, recording, saw an interrupt) are with the log's state.
struct LockstepState {
  // Block-level check.
  uint32_t frame_lo = 0;
  uint32_t frame_hi = 0;  // 0: off
  int record_only = 0;
  uint32_t block = 0;
  CPUState R0 = {};  // the record at the block's leader
  LsBlockDivergence div = {};
  LsTraceEntry div_trace[LS_DIV_TRACE_KEEP] = {};
  int div_trace_n = 0;
  int div_idx = 0;
  // Function-level check.
  uint32_t func_frame_lo = 0;
  uint32_t func_frame_hi = 0;  // 0: off
  int func_record_only = 0;
  uint32_t func_dispatch_entry = 0;  // address given at entry
  uint32_t func_entry = 0;           // first leader with bit 31 set
  uint32_t func_frame = 0;
  CPUState func_R0 = {};  // the record at the first leader
  LsFuncDivergence func_div = {};
  LsTraceEntry func_div_trace[LS_DIV_TRACE_KEEP] = {};
  int func_div_trace_n = 0;
  int func_div_idx = 0;
};
extern LockstepState g_lockstep;

