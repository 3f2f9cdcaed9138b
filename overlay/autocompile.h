#pragma once
// The autocompile job: runs the external compile script on the capture store,
// reads its report lines and hands every shard library it publishes to the
// loader while the game runs (opened on a worker thread, committed on the
// main thread, one per frame). Runs are spaced out after failures; a setup
// that cannot work is recorded once as the degraded reason.
//
// The command is an argument vector: the child is started without a shell, so
// no path or value in it can inject shell syntax. A command given as text is
// split into words first (compile_command_split).
#include <cstdint>
#include <string>
#include <vector>

// Stores the command and the child's working folder (null = empty); the first
// call creates the lock. A non-empty command is checked at once: its program
// must resolve on PATH and its --recompiler and --runtime-include values must
// exist, else a degraded reason is recorded and a warning printed.
void autocompile_configure(const char* command, const char* working_folder);
void autocompile_configure(const std::vector<std::string>& command, const char* working_folder);
// The cache folder and capture store handed to every child's environment.
void autocompile_set_cache_paths(const char* cache_dir, const char* captures);

int autocompile_configured(void);  // 1 when a command is set
int autocompile_busy(void);        // 1 while a run is not finished
// 1 when gcc, cc or clang is a file in a PATH folder; computed once.
int autocompile_toolchain_available(void);
// The same search in a ':'-separated folder list (null: none).
int autocompile_toolchain_search(const char* path_list);
// Starts a run: 1 when a child was started.
int autocompile_request(void);
// Main thread, once per frame: commits at most one prepared shard, and
// finishes a run whose output has ended.
void autocompile_poll_main(void);
// Ends the child with its whole process group and both threads; returns the
// state it found (0 idle, 1 running, 2 done).
int autocompile_shutdown(void);
// The status object (JSON, no white space) into buffer; the formatted length.
int autocompile_status_json(char* buffer, int size);
// The degraded reason, or null when none was recorded.
const char* autocompile_degraded_reason(void);

// The millisecond clock the back-off reads (null: the host's monotonic clock).
void autocompile_set_clock(uint64_t (*now_ms)(void));
// Shuts down, then forgets everything, the process-wide counters and the
// degraded reason included: the state before the first configuration.
void autocompile_reset(void);
