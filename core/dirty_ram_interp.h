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
  RelaxedWord<int> phase;  // a PsxExecPhase; the phase sampler reads it
  int interp_active;  // 1 while either interpreter entry point runs
};
extern PsxExecMode g_exec_mode;
// The record's fields, for code that reads or sets one of them.
inline RelaxedWord<int>& g_exec_phase = g_exec_mode.phase;
inline int& g_dirty_interp_active = g_exec_mode.interp_active;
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
// Where interpreted execution hands over: to native code it calls, and to the
// interrupt check, which it publishes to while the check runs from
// interpreted code.
struct DirtyRamHandoff {
  int mixed_depth;   // nested calls from interpreted into native code
  int nl_exit_code;  // how the last nested call ended (a PsxNestedCallExit)
  // Where execution resumes and why the check happens there (1 after a
  // control transfer, 2 at the expected return, 3 leaving interpretable code,
  // 4 at the instruction guard, 5 after a call returned, 6 after a long run,
  // 7 slicing).
  uint32_t safe_resume_pc;
  uint32_t pump_site;
  // 1 while safe_resume_pc names a branch whose delay slot let an interrupt
  // in: the delivery then sets Cause.BD.
  uint32_t safe_resume_bd;
  uint32_t chain_target;  // where the last interpreted run left control
};
extern DirtyRamHandoff g_dirty_handoff;

// The interpreter's statistics since start and the records of its latest
// events.
struct DirtyRamStats {
  uint64_t insns_run;  // instructions interpreted
  uint64_t aborts;     // unsupported instructions met
  // The latest unsupported instruction.
  int unsupported_seen;
  const char* unsupported_reason;
  uint32_t unsupported_insn;
  uint32_t unsupported_pc;
  // Fallback dispatch.
  uint64_t window_dispatches;
  uint64_t blocks_run;
  uint64_t native_handoffs;
  uint64_t guard_yields;
  uint64_t pump_count;
  uint64_t pump_max_gap_insns;
  // Runs that met an unsupported instruction after their entry, and the latest.
  uint64_t unsupported_midblock;
  uint32_t last_unsupported_entry;
  uint32_t last_unsupported_entry_ra;
  uint32_t last_unsupported_entry_sp;
  uint32_t last_unsupported_insns;
  uint32_t last_unsupported_pc;
  uint32_t last_unsupported_insn;
  const char* last_unsupported_reason;
  // Dispatches that ended without a next address; the first is latched.
  uint32_t pczero_latched;
  uint64_t pczero_count;
  uint32_t pczero_addr;
  uint32_t pczero_ra;
  uint32_t pczero_in_exc;
  uint32_t pczero_dirty_safe;
  uint64_t sentinel_reach_dirty;
  uint64_t sentinel_reach_traps;
  uint64_t async_rfe_fire_count;
};
extern DirtyRamStats g_dirty_ram_stats;
const DirtyRamStats& dirty_ram_stats(void);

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

// Why the latest slice ended (g_slice_exit_reason; 0 while none has).
enum PsxSliceExit : uint32_t {
  PSX_SLICE_EXIT_RESUMABLE = 1,    // native code can resume
  PSX_SLICE_EXIT_UNSUPPORTED = 2,  // an unsupported instruction
  PSX_SLICE_EXIT_BAIL = 3,         // a call bail
  PSX_SLICE_EXIT_LIMIT = 4,        // the instruction limit
};
// Precise slicing: whether a slice runs, and the records of the latest one.
struct PsxSliceRecord {
  int precise_mode;  // 1 while a slice runs
  uint64_t fired;
  uint64_t irq_taken;
  uint32_t entry_deliverable;
  uint32_t last_block;
  uint32_t last_first_pc;
  uint32_t last_first_insn;
  uint32_t last_committed;
  uint32_t last_sr;
  uint32_t last_imask;
  uint32_t last_istat;
  uint32_t exit_reason;  // a PsxSliceExit, 0 while no slice has ended
  uint32_t exit_iter;
  uint32_t exit_pc;    // the last instruction run
  uint32_t exit_want;  // where execution continues
  uint32_t exit_dispatchable;
  uint32_t exit_dirty;
  uint32_t exit_in_text;
};
extern PsxSliceRecord g_slice_record;
const PsxSliceRecord& psx_slice_record(void);

// The records' fields under the names by which the diagnostics, the debug
// server and the other units read or set them.
inline int& g_mixed_depth = g_dirty_handoff.mixed_depth;
inline uint32_t& g_dirty_safe_resume_pc = g_dirty_handoff.safe_resume_pc;
inline uint32_t& g_cosim_dirty_pump_site = g_dirty_handoff.pump_site;
inline uint32_t& g_dirty_safe_resume_bd = g_dirty_handoff.safe_resume_bd;
inline uint32_t& g_dirty_interp_chain_target = g_dirty_handoff.chain_target;
inline uint64_t& g_dirty_ram_insns_run = g_dirty_ram_stats.insns_run;
inline uint64_t& g_dirty_ram_aborts = g_dirty_ram_stats.aborts;
inline int& g_unsupported_seen = g_dirty_ram_stats.unsupported_seen;
inline const char*& g_unsupported_reason = g_dirty_ram_stats.unsupported_reason;
inline uint32_t& g_unsupported_insn = g_dirty_ram_stats.unsupported_insn;
inline uint32_t& g_unsupported_pc = g_dirty_ram_stats.unsupported_pc;
inline uint64_t& g_dirty_window_dispatches = g_dirty_ram_stats.window_dispatches;
inline uint64_t& g_dirty_ram_blocks_run = g_dirty_ram_stats.blocks_run;
inline uint64_t& g_dirty_ram_native_handoffs = g_dirty_ram_stats.native_handoffs;
inline uint64_t& g_dirty_ram_guard_yields = g_dirty_ram_stats.guard_yields;
inline uint64_t& g_dirty_pump_count = g_dirty_ram_stats.pump_count;
inline uint64_t& g_dirty_pump_max_gap_insns = g_dirty_ram_stats.pump_max_gap_insns;
inline uint64_t& g_dirty_ram_unsupported_midblock = g_dirty_ram_stats.unsupported_midblock;
inline uint32_t& g_dirty_ram_last_unsupported_entry = g_dirty_ram_stats.last_unsupported_entry;
inline uint32_t& g_dirty_ram_last_unsupported_entry_ra = g_dirty_ram_stats.last_unsupported_entry_ra;
inline uint32_t& g_dirty_ram_last_unsupported_entry_sp = g_dirty_ram_stats.last_unsupported_entry_sp;
inline uint32_t& g_dirty_ram_last_unsupported_insns = g_dirty_ram_stats.last_unsupported_insns;
inline uint32_t& g_dirty_ram_last_unsupported_pc = g_dirty_ram_stats.last_unsupported_pc;
inline uint32_t& g_dirty_ram_last_unsupported_insn = g_dirty_ram_stats.last_unsupported_insn;
inline const char*& g_dirty_ram_last_unsupported_reason = g_dirty_ram_stats.last_unsupported_reason;
inline uint32_t& g_pczero_latched = g_dirty_ram_stats.pczero_latched;
inline uint64_t& g_pczero_count = g_dirty_ram_stats.pczero_count;
inline uint32_t& g_pczero_addr = g_dirty_ram_stats.pczero_addr;
inline uint32_t& g_pczero_ra = g_dirty_ram_stats.pczero_ra;
inline uint32_t& g_pczero_in_exc = g_dirty_ram_stats.pczero_in_exc;
inline uint32_t& g_pczero_dirty_safe = g_dirty_ram_stats.pczero_dirty_safe;
inline uint64_t& g_sentinel_reach_dirty = g_dirty_ram_stats.sentinel_reach_dirty;
inline uint64_t& g_sentinel_reach_traps = g_dirty_ram_stats.sentinel_reach_traps;
inline uint64_t& g_async_rfe_fire_count = g_dirty_ram_stats.async_rfe_fire_count;
inline int& g_precise_mode = g_slice_record.precise_mode;
inline uint64_t& g_slice_fired = g_slice_record.fired;
inline uint64_t& g_slice_irq_taken = g_slice_record.irq_taken;
inline uint32_t& g_slice_entry_deliverable = g_slice_record.entry_deliverable;
inline uint32_t& g_slice_last_block = g_slice_record.last_block;
inline uint32_t& g_slice_last_first_pc = g_slice_record.last_first_pc;
inline uint32_t& g_slice_last_first_insn = g_slice_record.last_first_insn;
inline uint32_t& g_slice_last_committed = g_slice_record.last_committed;
inline uint32_t& g_slice_last_sr = g_slice_record.last_sr;
inline uint32_t& g_slice_last_imask = g_slice_record.last_imask;
inline uint32_t& g_slice_last_istat = g_slice_record.last_istat;
inline uint32_t& g_slice_exit_reason = g_slice_record.exit_reason;
inline uint32_t& g_slice_exit_iter = g_slice_record.exit_iter;
inline uint32_t& g_slice_exit_pc = g_slice_record.exit_pc;
inline uint32_t& g_slice_exit_want = g_slice_record.exit_want;
inline uint32_t& g_slice_exit_dispatchable = g_slice_record.exit_dispatchable;
inline uint32_t& g_slice_exit_dirty = g_slice_record.exit_dirty;
inline uint32_t& g_slice_exit_in_text = g_slice_record.exit_in_text;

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
