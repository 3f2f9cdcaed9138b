#pragma once
// Load/store shadow log: the mode the bus, the timed loads and the interpreter
// consult on every access.

extern int g_ls_mode;            // 0 off, 1 record, 2 replay
extern int g_ls_replay_active;   // 1 while a replay runs

#include <cstdint>

extern int g_ls_suppress_record;  // nest count; while positive nothing is logged

// The memory paths' hooks. Record: the access is logged, the read hook returns
// value. Replay: the read is answered by the hook and the store goes to it
// instead of memory.
uint32_t ls_read_hook(uint32_t address, int width, uint32_t value);
void ls_write_hook(uint32_t address, int width, uint32_t value);

struct CPUState;
// Function-level lockstep hooks around native game code entered from the
// interpreter or the fallback dispatcher.
void ls_func_enter(uint32_t target, CPUState* ctx);
void ls_func_exit(uint32_t target, CPUState* ctx, int result);
// An exception was delivered (the shadow log notes it).
void ls_note_exception_entry(void);
