#pragma once
// Native overlay loader: its entries in the interpreter's execution-hook table
// (the hand-off of calls, code-write notes, the escape fix-ups of shadow runs)
// and the notes the tests read. The run-time state it shares with the core
// (the pending-cycle flush, the open call units, the shadow MMIO watch) lives
// in that table.
#include <cstdint>

#include "core/exec_hooks.h"

// Starts the loader on the overlay cache of one game: keeps the cache folder
// (511 characters), the game id (63) and the code-generation configuration
// hash, fills the shard callback table and scans the cache. Called once by
// the overlay set-up worker, after the machine is wired (the table takes the
// GTE port and the widescreen hooks as they are then).
void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash);
// 1 once overlay_loader_init has run.
int overlay_loader_active(void);
// The machine's power-on cleared RAM, the write watch and the page
// generations the loader's checks rest on (the loader starts before it):
// they are rebuilt, every function is hashed again at its next use. Nothing
// when the loader has not started.
void overlay_loader_power_on(void);

// The loader's latest note: each message replaces this 256-character text.
// Refusals of files are also printed (overlay_refusals.h).
const char* overlay_loader_last_msg(void);
void overlay_loader_set_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Puts the loader's entries into the execution-hook table; start-up calls it
// once, as does every test that runs overlay hand-offs through the core.
void overlay_register_exec_hooks(void);

// Guest code was overwritten: advances the loader's code-write generation.
void overlay_loader_note_code_write(void);
uint32_t overlay_loader_code_write_gen(void);
// Marks native candidates whose code overlaps the written bytes as self-modified.
void overlay_loader_active_write_check(uint32_t offset, uint32_t width);
// After a state load: every candidate is checksummed again before native use.
void overlay_loader_resync_validation_after_restore(void);

struct CPUState;

// Native execution of code in RAM: 1 when a validated native shard function
// for pc ran (pc then holds the next address), 0 to let the interpreter run it.
int overlay_loader_dispatch(CPUState* ctx, uint32_t pc);
// 1 when the native function registered for target ran as a call from
// interpreted code.
int overlay_loader_call_native(CPUState* ctx, uint32_t target);
// 1 when the RAM word address is marked as a capture candidate entry.
int overlay_loader_is_candidate(uint32_t offset);

// The fingerprints of native calls and the shadow comparison runs, whose
// escape fix-ups and thread-switch bail are the loader's hook entries.
#include "overlay/overlay_fingerprint.h"
#include "overlay/overlay_shadow_diff.h"
