#include "core/stub_interpreter.h"

void interp_init(void) {}
int interp_step(void) { return 0; }
int interp_run(void) { return 0; }
int interp_hit_breakpoint(void) { return 0; }
int interp_break_add(void) { return -1; }
int interp_break_remove(void) { return 0; }
void interp_break_clear_all(void) {}
void interp_trace_enable(void) {}
uint32_t interp_trace_count(void) { return 0; }
uint32_t interp_trace_get(void) { return 0; }
