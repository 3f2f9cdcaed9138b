/*
 * Holds the storage for the call-trace rings, their sequence numbers and counters, and allocates
 * the three large rings on request; until then their pointers are null, so users must check them.
 */
#include "debug/call_rings.h"

#include <cstdlib>

FnEntryRecord* g_fn_entry = nullptr;
uint64_t g_fn_entry_seq = 0;
FnExitRecord* g_fn_exit = nullptr;
uint64_t g_fn_exit_seq = 0;
int32_t g_fn_stack_top = 0;
uint64_t g_fn_unmatched_returns = 0, g_fn_stack_overflows = 0, g_fn_tail_calls = 0;
uint64_t g_fn_direct_seen = 0, g_fn_direct_no_cpu = 0, g_fn_direct_filtered = 0;
uint32_t g_fn_trace_filter_lo = 0, g_fn_trace_filter_hi = 0xFFFFFFFFu;
int32_t g_fn_trace_active = 0;
CallFocusRecord* g_call_focus = nullptr;
uint64_t g_call_focus_seq = 0;
uint32_t g_dispatch_unique[kDispatchUniqueSlots];

void call_rings_alloc(void) {
  // calloc of this size maps fresh zero pages: nothing is touched here.
  if (!g_fn_entry) g_fn_entry = static_cast<FnEntryRecord*>(calloc(kFnEntryRingSize, sizeof(FnEntryRecord)));
  // Each ring is tested by itself, so a repeated call keeps the rings already held and retries
  // only those that failed.
  if (!g_fn_exit) g_fn_exit = static_cast<FnExitRecord*>(calloc(kFnExitRingSize, sizeof(FnExitRecord)));
  if (!g_call_focus)
    g_call_focus = static_cast<CallFocusRecord*>(calloc(kCallFocusRingSize, sizeof(CallFocusRecord)));
}
