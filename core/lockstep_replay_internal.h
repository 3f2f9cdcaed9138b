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

// Block-level check (s_ls_prev_valid is with the log's state).
extern uint32_t s_ls_frame_lo;
extern uint32_t s_ls_frame_hi;  // 0: off
extern int s_ls_record_only;
extern uint32_t s_ls_block;
extern CPUState s_ls_R0;  // the record at the block's leader
extern LsBlockDivergence s_ls_div;
extern LsTraceEntry s_ls_div_trace[LS_DIV_TRACE_KEEP];
extern int s_ls_div_trace_n;
extern int s_ls_div_idx;

// Function-level check (s_lsf_active, s_lsf_recording and s_lsf_saw_irq are
// with the log's state).
extern uint32_t s_lsf_frame_lo;
extern uint32_t s_lsf_frame_hi;  // 0: off
extern int s_lsf_record_only;
extern uint32_t s_lsf_dispatch_entry;  // address given at entry
extern uint32_t s_lsf_entry;           // first leader with bit 31 set
extern uint32_t s_lsf_frame;
extern CPUState s_lsf_R0;  // the record at the first leader
extern LsFuncDivergence s_lsf_div;
extern LsTraceEntry s_lsf_div_trace[LS_DIV_TRACE_KEEP];
extern int s_lsf_div_trace_n;
extern int s_lsf_div_idx;
