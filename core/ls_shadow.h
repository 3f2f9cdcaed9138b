#pragma once
// Load/store shadow log: the mode the bus, the timed loads and the interpreter
// consult on every access.

extern int g_ls_mode;            // 0 off, 1 record, 2 replay
extern int g_ls_replay_active;   // 1 while a replay runs
