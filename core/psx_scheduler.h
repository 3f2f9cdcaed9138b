#pragma once
// The BIOS thread scheduler: the top-level loop inside which the whole run
// executes, thread switches (deterministic through the loop, or on host
// fibers), the SYSCALL trap, and the jumps back into the loop.
//
// Leaving nested guest execution never unwinds native frames one by one: a
// thread switch, a resume at a pc, the end of the run, a return to the lobby
// and a structured fatal stop long-jump to g_scheduler_jmpbuf with an escape
// code. A jump raised on another host fiber is handed to the loop's fiber.
#include <csetjmp>
#include <cstdint>

#include "core/cpu_state.h"

enum PsxSchedEscapeCode : uint32_t {
  PSX_SCHED_ESC_NONE = 0,
  PSX_SCHED_ESC_THREAD_SWITCH = 1,
  PSX_SCHED_ESC_RESUME_AT = 2,
  PSX_SCHED_ESC_END = 3,
  PSX_SCHED_ESC_LOBBY = 4,
  PSX_SCHED_ESC_FATAL = 5,
};

struct PsxSchedEscape {
  uint32_t code;
  uint32_t thread;
  uint32_t pc;
};

// Why pc was left 0 (diagnostics).
enum : uint32_t {
  PSX_PC0_SAME_THREAD = 1,
  PSX_PC0_FROM_FIBER = 2,
  PSX_PC0_CRITICAL_SECTION = 3,
  PSX_PC0_UNKNOWN_DISPATCH = 4,
};

extern jmp_buf g_scheduler_jmpbuf;
extern PsxSchedEscape g_sched_escape;
extern uint32_t g_in_scheduler_run;
extern uint32_t g_sched_return_tcb;       // TCB to go back to when the switched-to thread ends
extern uint32_t g_sched_top_level_resume; // the loop resumed at an arbitrary pc
extern uint32_t g_return_to_lobby_req;
extern uint32_t g_pc0_reason;

// Ring of thread switches made by the scheduler.
struct PsxSchedEscapeEntry {
  uint32_t seq;
  uint32_t frame;
  uint32_t code;
  uint32_t current_tcb;
  uint32_t other_tcb;
  uint32_t zero;
  uint32_t pc;
  uint32_t ra;
  uint32_t sp;
};
enum : uint32_t { PSX_SCHED_ESCAPE_RING_SIZE = 256 };
extern PsxSchedEscapeEntry g_sched_escape_ring[PSX_SCHED_ESCAPE_RING_SIZE];  // index = seq % 256
extern uint32_t g_sched_escape_seq;
void psx_sched_escape_ring_record(CPUState* ctx, uint32_t code, uint32_t current_tcb, uint32_t other_tcb);

// The top-level loop: runs from the current thread's TCB (or the record's pc
// when there is none) until the top-level dispatch ends (escape code 3) or
// the lobby is requested (4).
void psx_scheduler_run(CPUState* ctx);
// The SYSCALL trap, by a0: 1/2 enter/leave a critical section, 3 ChangeThread
// to the TCB in a1, anything else a MIPS system-call exception (or a stop when
// no handler is installed). The record's pc holds the SYSCALL's own address.
// Non-zero: the caller must leave at once and continue at pc.
int psx_syscall(CPUState* ctx);
// A change-thread request that does not switch: the current thread's saved
// context is resumed (leaving a handler run when one is open). Returns 1.
int psx_sched_context_resume(CPUState* ctx);

// 1 unless pc is 0 or the exception-return sentinel.
int psx_is_dispatchable(uint32_t pc);

// Jumps back into the loop with the escape code (thread and pc as the code
// needs them). Outside the loop there is nothing to jump to and the run
// stops. From another fiber the jump is handed to the loop's fiber.
[[noreturn]] void psx_scheduler_escape(uint32_t code, uint32_t thread, uint32_t pc);
// After a state load: resume the loop at pc (0 or the sentinel stops the run).
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
uint32_t psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
// Performs a scheduler jump handed to the running fiber, if any.
void psx_scheduler_take_handed_jump(void);
// A fiber of the loop that was resumed after handing its jump away: its
// frames are abandoned, so the loop restarts the current thread.
[[noreturn]] void psx_scheduler_restart_current_thread(void);
// 1 when the running fiber is the one the loop runs on.
int psx_scheduler_on_loop_fiber(void);

// Scheduler mode: deterministic (1) or host fibers (0). PSX_HLE_SCHEDULER set
// and non-empty decides (off when it begins with '0'), else the default (on).
void psx_hle_scheduler_set_default(int on);
int psx_hle_scheduler_enabled(void);

void psx_request_return_to_lobby(void);
uint32_t psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);

// The guest word reader handed to the parity trace (ctx is the CPU record).
uint32_t traps_parity_rw(void* ctx, uint32_t address);
