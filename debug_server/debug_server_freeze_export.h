#pragma once
// The freeze dumps' ring exporters: each writes the newest entries of one
// trace ring (at most count) into a dump file as a JSON array, oldest first,
// "[]" when the ring is not allocated, holds nothing or count is 0. The
// server offers them to the diagnostics when it starts; rings are read while
// the emulation thread may write them, entry by entry through relaxed word
// copies, so a dump is a snapshot whose entries need not agree.
#include <cstdint>

struct FreezeDumpFile;

// Fills g_diag_hooks.freeze_exporters.
void debug_freeze_export_start(void);

void debug_server_freeze_dump_wtrace_all_json(FreezeDumpFile* f, uint32_t count);  // debug_server_wtrace.cpp
void debug_server_freeze_dump_wtrace_json(FreezeDumpFile* f, uint32_t count);      // debug_server_wtrace.cpp
void debug_server_freeze_dump_frame_history_json(FreezeDumpFile* f, uint32_t count);  // debug_server_frames.cpp
void debug_server_freeze_dump_sio_pc_json(FreezeDumpFile* f, uint32_t count);
void debug_server_freeze_dump_thread_trace_json(FreezeDumpFile* f, uint32_t count);
void debug_server_freeze_dump_restore_trace_json(FreezeDumpFile* f, uint32_t count);
void debug_server_freeze_dump_fn_entry_json(FreezeDumpFile* f, uint32_t count);
void debug_server_freeze_dump_dirty_block_json(FreezeDumpFile* f, uint32_t count);
