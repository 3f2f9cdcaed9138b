#pragma once
// Lockstep replay checks: compiled game code compared with the interpreter
// while the game runs, through the load/store shadow log. The block-level
// check replays each compiled block at the next block leader; the
// function-level check replays a whole compiled function at its exit and also
// compares the exit PC, the general registers, HI and LO. Each is armed by a
// window of host frames and keeps only its first divergence, reported as JSON.
// Both start recording only at block leaders that native code reports through
// ls_at_leader.
#include <cstdint>

struct CPUState;

// Block-level check: frames lo..hi inclusive, hi = 0 switches it off.
void ls_set_window(int lo, int hi);
// Record and count blocks without replaying them.
void ls_set_record_only(int flag);
// Function-level check: the same.
void ls_func_set_window(int lo, int hi);
void ls_func_set_record_only(int flag);
// The reports; each returns the length written (at most size - 1).
int ls_get_diverge_json(char* buffer, int size);
int ls_get_func_json(char* buffer, int size);

// Native code reached a block leader; address is the leader's physical RAM
// address (the replays run it in KSEG0), cpu the live record.
void ls_at_leader(uint32_t address, CPUState* cpu);
// Around a compiled game function that the dispatcher or the interpreter runs
// as a nested call; handled is non-zero when compiled code was found and ran.
void ls_func_enter(uint32_t address, CPUState* cpu);
void ls_func_exit(uint32_t address, CPUState* cpu, int handled);
