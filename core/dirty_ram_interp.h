#pragma once
// The MIPS interpreter and the two entry points that decide when guest code
// runs in it instead of natively: the dispatcher's fallback for code with no
// valid translation (dirty_ram_dispatch) and precise slicing of generated game
// blocks (psx_slice_block_impl).
//
// Without a translated BIOS unit (an empty BIOS table) the interpreter is the
// only way to run anything that no generated table covers: it then also
// fetches from BIOS ROM, takes every such address the dispatcher hands it
// (ROM, the kernel area and the static image alike, clean or not), and keeps
// running until control reaches code that a generated table does cover. With
// a translated BIOS unit it runs only changed or unknown RAM code.
#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"

// ---- shared state -------------------------------------------------------------

// What the main thread is executing, for the diagnostics (g_exec_phase).
enum PsxExecPhase : int {
  PSX_EXEC_PHASE_NATIVE = 0,         // translated code, or nothing in particular
  PSX_EXEC_PHASE_INTERPRETING = 1,   // the interpreter (fallback dispatch or a slice)
  PSX_EXEC_PHASE_OVERLAY_SHARD = 2,  // a native overlay shard
  PSX_EXEC_PHASE_NESTED_CALL = 3,    // code called from a handler or from interpreted code
  PSX_EXEC_PHASE_GPU_COMMANDS = 4,   // GPU command processing
};
// How the last nested dispatch call from interpreted code ended (g_nl_exit_code).
enum PsxNestedCallExit : int {
  PSX_NESTED_CALL_BAIL = 11,      // a bail unwinds
  PSX_NESTED_CALL_LEFT = 12,      // control left elsewhere
  PSX_NESTED_CALL_RETURNED = 13,  // the callee returned to the return address
};
// What the main thread executes now. Every nested run saves the record and
// puts it back by hand (a longjmp may leave such frames, so no guard object
// could do it).
struct PsxExecMode {
  int phase;          // a PsxExecPhase
  int interp_active;  // 1 while either interpreter entry point runs
};
extern PsxExecMode g_exec_mode;
// The record's fields, for code that reads or sets one of them.
inline int& g_exec_phase = g_exec_mode.phase;
inline int& g_dirty_interp_active = g_exec_mode.interp_active;
extern int g_mixed_depth;          // nested calls from interpreted into native code
extern int g_nl_exit_code;         // a PsxNestedCallExit
// Work outside the interpreter (GPU command processing) marks its phase
// through these: enter returns the phase to hand back to leave. A longjmp
// across such work leaves the phase to whoever catches it, as for every
// other phase change.
inline int psx_exec_phase_enter(int phase) {
  const int saved = g_exec_mode.phase;
  g_exec_mode.phase = phase;
  return saved;
}
inline void psx_exec_phase_leave(int saved) { g_exec_mode.phase = saved; }
// Published to the interrupt check while it runs from interpreted code: where
// execution resumes and why the check happens there (1 after a control
// transfer, 2 at the expected return, 3 leaving interpretable code, 4 at the
// instruction guard, 5 after a call returned, 6 after a long run, 7 slicing).
extern uint32_t g_dirty_safe_resume_pc;
extern uint32_t g_cosim_dirty_pump_site;
// 1 while g_dirty_safe_resume_pc names a branch whose delay slot let an
// interrupt in: the delivery then sets Cause.BD.
extern uint32_t g_dirty_safe_resume_bd;
extern uint64_t g_async_rfe_fire_count;

// Unsupported instructions: the record of the latest one and the counters.
extern int g_unsupported_seen;
extern const char* g_unsupported_reason;
extern uint32_t g_unsupported_insn;
extern uint32_t g_unsupported_pc;
extern uint64_t g_dirty_ram_aborts;     // unsupported instructions met
extern uint64_t g_dirty_ram_insns_run;  // instructions interpreted

// Fallback dispatch counters and records.
extern uint32_t g_dirty_interp_chain_target;  // where the last interpreted run left control
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_insns;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;
extern uint32_t g_pczero_latched;  // the first dispatch that ended without a next address
extern uint64_t g_pczero_count;
extern uint32_t g_pczero_addr;
extern uint32_t g_pczero_ra;
extern uint32_t g_pczero_in_exc;
extern uint32_t g_pczero_dirty_safe;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;

// One row of the per-entry table: physical entry address (0 = free slot),
// dispatches, instructions interpreted from it, dispatches that did not
// continue the previous interpreted run.
struct DirtyRamPcEntry {
  uint32_t offset;
  uint64_t dispatches;
  uint64_t insns;
  uint64_t noncontinuations;
};
enum : uint32_t {
  DIRTY_RAM_PC_TABLE_SIZE = 262144,
  DIRTY_RAM_PC_TABLE_PROBES = 128,
  DIRTY_RAM_INSN_GUARD = 1000000,  // instructions of one run before it yields
  DIRTY_RAM_PUMP_GAP = 4095,       // instructions without an interrupt check
  DIRTY_RAM_SLICE_MAX_INSNS = 200000,
  PSX_EXC_RETURN_SENTINEL = 0x80000048u,
};
extern DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];
// The row of a physical entry address, or null when it has none.
const DirtyRamPcEntry* dirty_ram_pc_table_find(uint32_t offset);

// Precise slicing: mode and the records of the latest slice.
extern int g_precise_mode;  // 1 while a slice runs
extern uint64_t g_slice_fired;
extern uint64_t g_slice_irq_taken;
extern uint32_t g_slice_entry_deliverable;
extern uint32_t g_slice_last_block;
extern uint32_t g_slice_last_first_pc;
extern uint32_t g_slice_last_first_insn;
extern uint32_t g_slice_last_committed;
extern uint32_t g_slice_last_sr;
extern uint32_t g_slice_last_imask;
extern uint32_t g_slice_last_istat;
// Why the latest slice ended (g_slice_exit_reason; 0 while none has).
enum PsxSliceExit : uint32_t {
  PSX_SLICE_EXIT_RESUMABLE = 1,    // native code can resume
  PSX_SLICE_EXIT_UNSUPPORTED = 2,  // an unsupported instruction
  PSX_SLICE_EXIT_BAIL = 3,         // a call bail
  PSX_SLICE_EXIT_LIMIT = 4,        // the instruction limit
};
extern uint32_t g_slice_exit_reason;
extern uint32_t g_slice_exit_iter;
extern uint32_t g_slice_exit_pc;    // the last instruction run
extern uint32_t g_slice_exit_want;  // where execution continues
extern uint32_t g_slice_exit_dispatchable;
extern uint32_t g_slice_exit_dirty;
extern uint32_t g_slice_exit_in_text;

// ---- fallback dispatch and slicing -------------------------------------------

// The dispatcher's fallback: 0 when it declines, 1 when it handled target
// (pc then holds the next address, or 0 when this dispatch ended).
// expected_return is the return address the caller waits for (0: none).
int dirty_ram_dispatch(CPUState* ctx, uint32_t target, uint32_t expected_return);
// Start of every game block while slicing is on: 1 when the interpreter ran
// from block_pc (pc says where to go on), 0 to run the block natively.
int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t instruction_count, int force);
// PSX_PRECISE_SLICE beginning with "1" turns slicing on; returns the switch.
int psx_precise_slice_init_from_env(void);
// 1 while the interpreter has no translated BIOS unit to hand back to.
int dirty_ram_interprets_everything(void);

// ---- the interpreter -----------------------------------------------------------

// Runs one instruction already fetched from pc. 0: continue at *out_next
// (pc + 4 unless a call returned). 1: control left the straight line and pc
// holds the next address, or the instruction was unsupported (pc untouched,
// the unsupported record set).
uint32_t exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out_next);
// The same without the kernel-area load-delay value model.
uint32_t exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out_next);
// Runs the delay-slot instruction of a branch or jump at slot_pc.
void exec_delay_slot(CPUState* ctx, uint32_t slot_pc);
// 1 when translated game code for target ran as a nested call (or the call
// was refused for lack of host stack, with the bail raised); 0 when target has
// no valid translation.
int interp_enter_compiled(CPUState* ctx, uint32_t target);
// 0 when the callee returned to return_pc (*out_next = return_pc), else 1.
uint32_t dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t return_pc, uint32_t* out_next);
// 0 when a call returned as a call should, 1 when control must unwind.
uint32_t psx_call_contract(CPUState* ctx, uint32_t return_pc, uint32_t sp_at_call);
// Interrupt check at a safe point: 0 to go on at pc, 1 when an interrupt or a
// bail redirected control. pc must hold pc (or 0) on entry.
uint32_t dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, uint32_t site);
// 1 when the word is an encoding the interpreter knows.
int dirty_ram_word_looks_decodable(uint32_t word);
// The instruction word at a guest address the interpreter can fetch from
// (RAM, and BIOS ROM while no translated BIOS unit exists); 0 elsewhere.
uint32_t fetch_word(uint32_t addr);

// Kernel-area load-delay value: commit a pending load into gpr (returns its
// register, 0 when none), or forget it after a state load.
uint32_t dirty_ram_ld_delay_flush(uint32_t* gpr);
void dirty_ram_ld_delay_discard(void);
// After a state load: entry-poll counter and pump bookkeeping resynchronised.
void dirty_ram_irq_ambient_resync_after_restore(void);

int dirty_ram_interp_is_active(void);
// Bytes of host stack in use on the running stack (a guest-thread fiber's own,
// or the thread's).
size_t psx_host_stack_in_use(void);
int psx_exec_phase(void);
