#pragma once
// Child processes started from an argument vector (never through a shell),
// with their output captured.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PlatProcessOptions {
  // Variables set (or, with an empty optional-like flag, removed) in the
  // child's environment on top of the parent's.
  std::vector<std::pair<std::string, std::string>> set_env;
  std::vector<std::string> unset_env;
  std::string working_dir;   // empty: the parent's
  uint32_t timeout_ms = 0;   // 0: wait without limit; else the child is killed
  bool capture_stderr = true;
  int nice = 0;              // added to the child's niceness (lower priority)
};

struct PlatProcessResult {
  bool started = false;   // false: the program could not be run at all
  int exit_code = -1;     // the child's exit status, -1 when it died by a signal
  int term_signal = 0;    // the signal that ended it, 0 when it exited
  bool timed_out = false; // killed because timeout_ms passed
  std::string out;        // everything written to standard output
  std::string err;        // everything written to standard error (when captured)
  std::string error;      // why it could not be started
};

// Runs argv[0] (looked up on PATH when it holds no '/') with the arguments,
// standard input from /dev/null, in its own process group, and waits for it.
PlatProcessResult plat_process_run(const std::vector<std::string>& argv,
                                   const PlatProcessOptions& options = {});

// True when the program name is an executable file on PATH (or a path to one).
bool plat_program_on_path(const std::string& program);
// The full path of the executable file plat_program_on_path finds (the name
// itself when it holds a '/'); empty when there is none.
std::string plat_program_path(const std::string& program);

// Ends every process the program started that still runs, whether started
// here or by a library (SDL's message boxes run zenity): each is killed with
// the process group it leads. Runs as the program ends, so no dialog or tool
// outlives it; afterwards plat_process_run starts nothing more.
void plat_process_end_children(void);
// True once plat_process_end_children has run.
bool plat_process_ending(void);

// A child started without waiting: it leads its own process group, and its
// standard output and standard error share one pipe whose read end is
// out_fd. While it runs its group is registered, so plat_process_kill_groups
// ends it and everything it started.
struct PlatChild {
  int pid = -1;
  int out_fd = -1;
};

// Starts argv like plat_process_run (timeout_ms and capture_stderr are not
// used) and returns at once; false with the reason when nothing started.
bool plat_process_start(const std::vector<std::string>& argv, const PlatProcessOptions& options,
                        PlatChild* child, std::string* error);
// Reads the merged output: the byte count, 0 at its end, -1 on failure.
long plat_child_read(PlatChild* child, char* buffer, size_t size);
// True when output (or its end) can be read without blocking, waiting at
// most timeout_ms for it. A descendant that left the child's process group
// may hold the pipe open long after the child has ended.
bool plat_child_readable(const PlatChild* child, int timeout_ms);
// True once the child itself has ended; it stays unreaped for plat_child_wait.
bool plat_child_exited(const PlatChild* child);
// Closes the pipe, waits for the child to end and reaps it, first killing
// what it left running in its group (the group ends with its leader): its
// exit status, or -1 with the signal in *term_signal (when given) when a
// signal ended it.
int plat_child_wait(PlatChild* child, int* term_signal);
// SIGKILL to the child's whole process group while it is registered; safe
// from any thread, also while another waits for the child.
void plat_child_kill(const PlatChild* child);

// SIGKILL to every registered child group: the children being waited for by
// plat_process_run and those of plat_process_start. Async-signal-safe, so
// fatal-signal and termination handlers call it; plat_process_end_children
// calls it too.
void plat_process_kill_groups(void);

// Starts argv (looked up on PATH, never through a shell) in a process group
// of its own with standard input, output and error on /dev/null, and does
// not wait: a background thread reaps it. The child is not registered, so
// neither plat_process_kill_groups nor the end of the program ends it (a
// browser a link opened stays open). False with the reason when nothing
// started.
bool plat_process_spawn_detached(const std::vector<std::string>& argv, std::string* error);
