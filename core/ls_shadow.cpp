#include "core/ls_shadow.h"

int g_ls_mode = 0;
int g_ls_replay_active = 0;
int g_ls_suppress_record = 0;

// No log exists until the shadow log is built: reads keep their value.
uint32_t ls_read_hook(uint32_t, int, uint32_t value) { return value; }
void ls_write_hook(uint32_t, int, uint32_t) {}

// No lockstep check is armed until the checks are built.
void ls_func_enter(uint32_t, CPUState*) {}
void ls_func_exit(uint32_t, CPUState*, int) {}
void ls_note_exception_entry(void) {}
