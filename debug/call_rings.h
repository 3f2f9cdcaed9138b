#pragma once
// The function entry, exit and call-focus rings the debug commands list and
// the freeze exporter reads, and the set of dispatched addresses. Nothing in
// this build writes them: they stay empty until a writer is added. The large
// rings are allocated zeroed once, when the debug server starts, so their
// pages cost nothing until touched.
#include <cstdint>

enum : uint32_t {
  kFnEntryRingSize = 262144,
  kFnExitRingSize = 262144,
  kCallFocusRingSize = 1048576,
  kDispatchUniqueSlots = 4096,
};

struct FnEntryRecord {
  uint64_t seq;
  uint64_t exit_seq;  // sequence of the matching exit record
  uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3;
  uint32_t depth;
  uint32_t frame;
};

struct FnExitRecord {
  uint64_t seq;
  uint64_t entry_seq;  // sequence of the matching entry record
  uint32_t func, v0, v1;
  uint32_t depth;
  uint32_t frame;
};

struct CallFocusRecord {
  uint64_t seq;
  uint32_t func, ra, pc, frame, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3;
  uint32_t stk10, stk14, stk18, stk20, stk40;  // guest words at sp + offset
  uint32_t obj;                                // a guest object address
  uint32_t obj10, obj14, obj18, obj30, obj30_0, obj30_1, obj34, obj35, obj36, obj37, obj38, obj3c, obj40,
      obj44, obj45, obj46, obj49, obj4a, obj50, obje0, obje3, obje4, obje5, obje6, obje8, obje9, objea;
};

// Slot = sequence modulo the ring size; null until call_rings_alloc.
extern FnEntryRecord* g_fn_entry;
extern uint64_t g_fn_entry_seq;
extern FnExitRecord* g_fn_exit;
extern uint64_t g_fn_exit_seq;
extern int32_t g_fn_stack_top;
extern uint64_t g_fn_unmatched_returns, g_fn_stack_overflows, g_fn_tail_calls;
extern uint64_t g_fn_direct_seen, g_fn_direct_no_cpu, g_fn_direct_filtered;
// Guest address window [lo, hi) of the function trace and its switch.
extern uint32_t g_fn_trace_filter_lo, g_fn_trace_filter_hi;
extern int32_t g_fn_trace_active;
extern CallFocusRecord* g_call_focus;
extern uint64_t g_call_focus_seq;
extern uint32_t g_dispatch_unique[kDispatchUniqueSlots];  // 0 = empty slot

// Allocates the three rings zeroed when they are not yet; a failed
// allocation leaves that ring null.
void call_rings_alloc(void);
