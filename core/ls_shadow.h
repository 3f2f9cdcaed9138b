#pragma once
// Load/store shadow log: while native code runs, every guest load and store it
// makes can be logged; the same code then runs again in the interpreter with
// each load answered from the log and each store compared with the logged one
// instead of being performed, so a check leaves the machine as the native run
// left it. The bus, the timed loads and the interpreter consult the mode on
// every access; in mode 0 each hook costs one comparison.
#include <cstdint>

extern int g_ls_mode;             // 0 off, 1 record, 2 replay
extern int g_ls_replay_active;    // 1 while a replay runs
extern int g_ls_suppress_record;  // nest count; while positive nothing is logged

// One logged access.
struct LsTraceEntry {
  uint8_t kind;   // LS_KIND_LOAD or LS_KIND_STORE
  uint8_t width;  // bytes: 1, 2 or 4
  uint32_t addr;  // guest address as the access gave it
  uint32_t value; // the value loaded or stored
};
enum : uint32_t { LS_TRACE_CAPACITY = 65536, LS_KIND_LOAD = 0, LS_KIND_STORE = 1 };

// First mismatch of a replay. "Expected" is always the replaying
// interpreter's side, "actual" the recorded native side.
enum : int {
  LS_MISMATCH_NONE = 0,
  LS_MISMATCH_LOAD = 1,         // expected/actual: requested and logged address
  LS_MISMATCH_STORE_ORDER = 2,  // the same for a store in another order or place
  LS_MISMATCH_STORE_VALUE = 3,  // replayed and logged value at the logged address
};

// The memory paths' hooks. Record: the caller performed the load and passes
// its value, which is logged and returned; a store is logged before it is
// performed. Replay: the caller touches no memory; a load returns what the
// hook answers (value passed as 0) and a store goes to the hook instead.
uint32_t ls_read_hook(uint32_t address, int width, uint32_t value);
void ls_write_hook(uint32_t address, int width, uint32_t value);
// An exception was delivered.
void ls_note_exception_entry(void);
// Bracket host-side guest reads so that they are not logged; the count never
// goes below 0.
void ls_suppress_begin(void);
void ls_suppress_end(void);

// Shadow runs: one recording followed by one replay, each with an explicit
// start and end. Every begin refuses (0, nothing changed) while another user
// owns the mode.
int ls_shadow_record_begin(void);
// 0 when no recording is open; else ends it and returns 1 unless the log
// overflowed. Either pointer may be null.
int ls_shadow_record_end(int* count, int* saw_exception);
// 0 when a shadow run, a mode or a replay is active, or the log overflowed.
int ls_shadow_replay_begin(void);
// 0 when no replay is open; else ends it and returns 1 only when nothing
// mismatched, the replay asked for no more accesses than were logged and it
// consumed them all. Null pointers are skipped.
int ls_shadow_replay_end(int* cursor, int* kind, uint32_t* pc, uint32_t* addr, uint32_t* expected,
                         uint32_t* actual);
// Back to no shadow run from anywhere.
void ls_shadow_abort(void);

// The lockstep checks that replay compiled blocks and functions.
#include "core/lockstep_replay.h"
