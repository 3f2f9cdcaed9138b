#pragma once
// The one fatal-stop path and the run report "psx_last_run_report.json" that
// every kind of ending leaves behind (fatal stop, crash signal, abort, normal
// exit), plus the unknown-dispatch ring the report and the debug commands read.
#include <atomic>
#include <csignal>
#include <cstdint>

struct CPUState;

// Reason of the fatal stop; null until one happened. Set by psx_fatal_halt and,
// when still null, by the crash and abort handlers. The freeze heartbeat reads
// it from its own thread as its fatal flag.
extern std::atomic<const char*> g_psx_fatal_reason;

// What a crash-signal handler saw: the stand-in for the exception record and
// thread context pair an exception filter receives.
struct PsxExceptionRecord {
  int signo;
  const siginfo_t* info;  // may be null
  const void* context;    // ucontext_t*, may be null
};

// The fatal stop: writes the report (first call only), asks for one fatal
// freeze dump, then exits with code 1 unless the debug server is listening, in
// which case it keeps serving debug requests for ever. reason may be null.
[[noreturn]] void psx_fatal_halt(const char* reason);

// Composes and writes psx_last_run_report.json in the working folder.
// exception may be null. Returns 0 when the file was written and closed
// cleanly, -1 when it could not be opened or written.
int psx_crash_trace_dump(const char* reason, const PsxExceptionRecord* exception);

// Names what ended the process ("sdl_window_close", "netplay_escape",
// "tcp_quit"); the text must outlive the process; null is ignored.
void psx_crash_trace_set_exit_origin(const char* tag);

// A termination signal (Ctrl-C, SIGTERM) ends the program through exit(0).
// The main thread makes that call at its next frame, through this poll, so
// the exit handlers never tear the window down under a frame in progress;
// a main thread that reaches no frame within a short grace is ended by the
// signal's watcher thread instead.
void psx_soft_exit_poll(void);
// For a main thread that ends by returning from main (the launcher's frame
// loop): true, once, when a termination signal has asked the program to end;
// the exit is then the main thread's own (status 0 by its return), the
// watcher makes none and psx_soft_exit_settle lets main return.
bool psx_soft_exit_claim(void);
// Called by the main thread on its way out. Once a termination signal has
// asked the program to end, that exit (status 0) is the only one: made here,
// or, when the watcher thread is already making it (its exit handlers end
// the dialogs the main thread was waiting on), waited for, never raced by a
// second exit with another status.
void psx_soft_exit_settle(void);

// Installs the termination, abort and crash-signal handlers and the exit
// handler. Called once by start-up before anything else is set up. Returns the
// result of registering the exit handler (0 on success).
int psx_crash_trace_install_handlers(void);

// Unknown-dispatch ring: every dispatch to an address with no code.
enum : uint32_t {
  kUnknownRingSize = 65536,
  kUnknownUniqueSlots = 1024,
  kDispatchRingSize = 65536,
  kRecentFnSize = 64,
};

struct UnknownDispatchEntry {
  uint64_t seq;
  uint32_t addr;   // guest address dispatched
  uint32_t phys;   // its physical form as the core computed it
  uint32_t ra;     // r31
  uint32_t a0;     // r4
  uint32_t a1;     // r5
  uint32_t frame;  // low 32 bits of the host frame counter
};

struct UnknownTargetSlot {
  uint32_t target;  // physical address, 0 = empty slot
  uint64_t hits;
};

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0,
                                 uint32_t a1);
// Copies entry (index modulo 65,536), whatever it holds; returns out.
UnknownDispatchEntry* crash_trace_unknown_get(UnknownDispatchEntry* out, uint32_t index);
uint64_t crash_trace_unknown_seq_get(void);

// Table of distinct unknown targets, for the debug commands' summary: slot
// access, the occupied count, emptying it, and counting one physical target
// exactly as a new unknown dispatch counts it (1 when counted, 0 when every
// slot holds another target).
uint32_t crash_trace_unknown_unique_count(void);
UnknownTargetSlot* crash_trace_unknown_unique_slot(uint32_t slot);
void crash_trace_unknown_unique_clear(void);
int crash_trace_unknown_unique_count_target(uint32_t phys);

// Dispatch-target ring: nothing writes it, its sequence is always 0.
uint32_t crash_trace_dispatch_ring_get(uint32_t index);
uint64_t crash_trace_dispatch_seq_get(void);

// Declared with the report; nothing writes them, so the report shows zero.
extern uint32_t g_psx_recent_fn[kRecentFnSize];
extern uint32_t g_psx_recent_fn_i;
extern uint32_t g_psx_recursion_func;
