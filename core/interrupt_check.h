#pragma once
// Interrupt check and exception delivery: the safe point at every block
// boundary. The check commits the cycle batch, runs the host polls, completes
// a deferred guest-thread switch and delivers a pending interrupt as a MIPS
// exception by running the BIOS handler nested inside the current native
// call, under a set-jump that RFE, a whole-context reload or a thread switch
// use to leave the nested run.
#include <csetjmp>
#include <cstdint>

#include "core/cpu_state.h"
#include "core/psx_fiber.h"

// Why a handler run ended.
enum : uint32_t {
  PSX_EXC_REASON_RETURN = 0,          // the handler's dispatch returned
  PSX_EXC_REASON_RFE = 1,             // left by RFE
  PSX_EXC_REASON_CONTEXT_RELOAD = 2,  // a routine reloaded a whole context
  PSX_EXC_REASON_SENTINEL = 3,        // EPC was the exception-return sentinel
};

extern int32_t dispatch_count;  // checks outside an exception since the last vblank
extern uint32_t g_rfe_escape_pending;
extern uint32_t g_exc_escape_reason;
extern uint32_t g_exception_real_epc;  // EPC written at the latest delivery
extern jmp_buf exception_jmpbuf;
extern uint64_t g_exc_setjmp_epoch;
extern PsxFiber g_exception_owner_fiber;     // the fiber that armed exception_jmpbuf
extern uint32_t g_pending_exception_longjmp; // status of a jump handed to the owner

void psx_check_interrupts(CPUState* ctx);
// The check after its commit of the cycle batch (the caller has committed it).
void psx_check_interrupts_committed(CPUState* ctx);

// Safe-point polls: host features that act where the CPU record is consistent
// (save states, netplay snapshots, the self-check, rewind capture, the debug
// server). Each registers its poll when its module is initialised; the check
// calls the list in rank order at its maintenance points, with the resume pc.
typedef void (*PsxSafePointPoll)(CPUState* ctx, uint32_t pc);
enum PsxSafePointRank : uint32_t {
  PSX_POLL_RANK_SAVESTATE = 10,
  PSX_POLL_RANK_NETPLAY = 20,
  PSX_POLL_RANK_SELFCHECK = 30,
  PSX_POLL_RANK_REWIND = 40,
  PSX_POLL_RANK_DEBUG_SERVER = 50,
  PSX_SAFE_POINT_POLLS_MAX = 16,
};
// 1 when poll is listed (a second registration changes nothing), 0 when the
// list is full or poll is null. Polls of equal rank run in registration order.
int psx_safe_point_poll_register(PsxSafePointPoll poll, uint32_t rank);
// Takes poll off the list (nothing when it is not listed).
void psx_safe_point_poll_unregister(PsxSafePointPoll poll);
// Runs every listed poll in rank order.
void psx_safe_point_polls_run(CPUState* ctx, uint32_t pc);
// The check with next_pc as the compiled resume point for its duration.
void psx_check_interrupts_at(CPUState* ctx, uint32_t next_pc);
// The same, skipped when the last full check was at this cycle and pc.
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
// 1 when the last full check happened at the current cycle and at pc (low 29 bits).
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
// 1 when a delivery must happen now (a deferred switch counts).
int psx_interrupt_delivery_needed(CPUState* ctx);

// RFE of generated code and the interpreter; returns in_exception.
uint32_t psx_rfe_mark_escape(void);
// Called by the dispatcher after every call: leaves a handler run after RFE.
void psx_rfe_escape_check(CPUState* ctx);
// Leaves the running handler with status 1 (the sentinel, a context resume).
[[noreturn]] void psx_exception_longjmp(void);
// After a routine that reloads a whole register context: 0 outside a
// handler, otherwise leaves the handler run with status 2.
uint32_t psx_restore_state_escape(void);
// Performs a handler-run jump handed to the running fiber, if any.
void psx_exception_take_handed_jump(void);

// Resume latches: where the check now running resumes and where the last
// full check happened.
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);
// A long jump into the scheduler loop left interrupt checks unfinished: the
// interpreter's published resume pc and the load/store record suppression
// those checks held are dropped.
void psx_irq_checks_abandoned(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint32_t psx_last_irq_check_pc(void);
uint64_t psx_last_irq_check_cycle(void);

// Save-state safety against the interpreter's resume-context snapshot.
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);
uint32_t psx_irq_resume_context_snapshot_site(void);  // 0 when none is held
uint32_t psx_irq_resume_context_snapshot_pc(void);

uint32_t psx_get_in_exception(void);
uint64_t psx_exception_setjmp_epoch(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
// Every out-parameter may be null.
void psx_get_freeze_diag(uint64_t* total_checks, int32_t* dispatch_cnt, uint32_t* in_exc,
                         uint64_t* cooldown_left, uint64_t* deliveries, uint64_t* reentry_blocks);
void psx_interrupt_delivery_diag(uint64_t* deferred_switch, uint64_t* needed, uint64_t* nothing_pending,
                                 uint64_t* sr_masked, uint64_t* cooldown, uint64_t* nested);
void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_sr_masked, uint64_t* fast_nothing,
                                   uint64_t* total_checks, uint64_t* evaluations, uint64_t* deliveries);

// Clears the delivery state (boot) and resynchronises it after a state load.
void psx_interrupt_check_reset(void);
void psx_interrupt_check_resync_after_restore(void);
