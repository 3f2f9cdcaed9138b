#pragma once
// The interface a debugger front end links against to drive an interpreter.
// The runtime keeps its own interpreter (core/dirty_ram_interp.h) and nothing
// drives this one: every call does nothing and answers "nothing happened".
#include <cstdint>

void interp_init(void);
int interp_step(void);               // 0: no instruction run
int interp_run(void);                // 0: no instruction run
int interp_hit_breakpoint(void);     // 0: none hit
int interp_break_add(void);          // -1: no breakpoint added
int interp_break_remove(void);       // 0: none removed
void interp_break_clear_all(void);
void interp_trace_enable(void);
uint32_t interp_trace_count(void);   // 0: nothing traced
uint32_t interp_trace_get(void);     // 0
