#pragma once
// Optional behaviours the interpreter and the dispatcher call: the PGXP shadow
// layer, the widescreen site hooks, the overlay hand-off and the call-entry
// listeners. Core owns the table; each subsystem that provides a
// behaviour fills its entries once at start-up through its own registration
// function, so core never names the subsystem. An entry left empty means
// the behaviour is absent.
//
// The run loop reads one word per instruction: while it is 0 the plain step
// runs, which holds the R3000 semantics and timing only; otherwise the hooked
// step runs and calls through the table. The word is recomputed whenever a
// switch or site table behind it changes, never per instruction.
#include <cstdint>

struct CPUState;

// The registers before a traced native call.
struct ExecRegSnap {
  uint32_t gpr[32];
  uint32_t hi;
  uint32_t lo;
};

enum ExecHookBits : uint32_t {
  EXEC_HOOK_PGXP = 1u << 0,      // the PGXP shadow layer follows every result
  EXEC_HOOK_WS_SITES = 1u << 1,  // widescreen site tables or automatic hooks are on
};

// Instruction forms at which some widescreen site may act; the hooked step
// asks the widescreen layer only for forms whose bit is set.
enum ExecWsForms : uint32_t {
  EXEC_WS_BACKDROP = 1u << 0,  // ADDU, OR, ADDI/ADDIU: automatic backdrop scaling
  EXEC_WS_NEGSUB = 1u << 1,    // SUB/SUBU from zero: negated screen bound
  EXEC_WS_SLT = 1u << 2,
  EXEC_WS_SLTU = 1u << 3,
  EXEC_WS_BLTZ = 1u << 4,  // automatic cull branches
  EXEC_WS_ADDI = 1u << 5,
  EXEC_WS_SLTI = 1u << 6,
  EXEC_WS_SLTIU = 1u << 7,
  EXEC_WS_LUI = 1u << 8,
  EXEC_WS_LW = 1u << 9,
  EXEC_WS_SH = 1u << 10,  // stored backdrop x
};

// Who listens to call entries (exec_hooks_set_call_entry).
enum ExecCallEntryListener : int {
  EXEC_CALL_ENTRY_MODS = 0,     // translation and function-entry plugins
  EXEC_CALL_ENTRY_CAPTURE = 1,  // overlay capture's function entries
  EXEC_CALL_ENTRY_LISTENERS = 2,
};

struct ExecHookState {
  uint32_t active;    // ExecHookBits now on
  uint32_t ws_forms;  // ExecWsForms now on
  // 1 while the PGXP layer follows results now (0 while off or suppressed);
  // written by the layer itself.
  int pgxp_live;

  // ---- PGXP shadow layer ----
  // 1 when the layer is switched on (even while suppressed: the hooked step
  // then asks pgxp_live).
  int (*pgxp_enabled)(void);
  void (*pgxp_alu)(CPUState* ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
  void (*pgxp_muldiv)(CPUState* ctx, uint32_t insn, uint32_t hi, uint32_t lo);
  void (*pgxp_load)(CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
  void (*pgxp_store)(CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
  void (*pgxp_cop2)(CPUState* ctx, uint32_t insn, uint32_t value, uint32_t address);
  // After every SWC2: the precise value of GTE data register reg follows the
  // word stored at address.
  void (*precision_store_word)(uint32_t address, uint32_t reg);

  // ---- widescreen sites ----
  // The forms with sites now (ExecWsForms), read by exec_hooks_refresh.
  uint32_t (*ws_site_forms)(void);
  // Each returns true (with the result in *out where there is one) when pc is
  // a site that decided the instruction's result.
  bool (*ws_backdrop)(CPUState* ctx, uint32_t pc, uint32_t word);
  bool (*ws_negsub)(uint32_t pc, uint32_t b, uint32_t* out);
  bool (*ws_slt)(CPUState* ctx, uint32_t pc, uint32_t word, bool is_unsigned, uint32_t plain, uint32_t* out);
  bool (*ws_addi)(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out);
  bool (*ws_slti)(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out);
  bool (*ws_sltiu)(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out);
  // The branch decision of a BLTZ on value.
  bool (*ws_bltz)(uint32_t pc, uint32_t word, int32_t value);
  // The value an LUI, LW or SH at pc produces (value itself away from sites).
  uint32_t (*ws_lui)(uint32_t pc, uint32_t word, uint32_t value);
  uint32_t (*ws_lw)(uint32_t pc, uint32_t value);
  uint32_t (*ws_sh)(uint32_t pc, uint32_t value);

  // ---- overlay hand-off ----
  // 1 when the RAM word offset is marked as a capture candidate entry.
  int (*overlay_is_candidate)(uint32_t offset);
  // 1 when a validated native shard function for pc ran (pc then holds the
  // next address), 0 to let the interpreter run it.
  int (*overlay_dispatch)(CPUState* ctx, uint32_t pc);
  // 1 when the native function registered for target ran as a call from
  // interpreted code.
  int (*overlay_call_native)(CPUState* ctx, uint32_t target);
  // The loader's bitmap of known entries, one bit per RAM word; set with the
  // three entries above. A clear bit answers a transfer or a call into RAM
  // without calling them.
  const uint32_t* overlay_entry_bits;
  // Guest code on a watched page was overwritten (offset, width in bytes).
  void (*overlay_code_write)(uint32_t offset, uint32_t width);
  // After a state load: every candidate is checksummed again before native use.
  void (*overlay_ram_restored)(void);
  // Before a jump leaves an exception-handler run (epoch of that run), and
  // when the thread scheduler regains control by a jump.
  void (*overlay_escape_fixup)(uint64_t epoch);
  void (*overlay_scheduler_escape_fixup)(void);
  // 1 when a shadow comparison run's native part must be abandoned because
  // the guest switched threads (the caller then skips its switch).
  int (*overlay_thread_switch_bail)(void);
  // Fingerprint log of native calls: 1 while on, the registers before a call,
  // the log line after it.
  int (*overlay_trace_enabled)(void);
  void (*overlay_trace_snap)(ExecRegSnap* snapshot, const CPUState* ctx);
  void (*overlay_trace_log)(uint32_t addr, const ExecRegSnap* snapshot, const CPUState* ctx, int native);
  // Set while a native overlay runs: the bus calls it before every store so
  // the cycles the shard charged are flushed first.
  void (*overlay_flush_pending_cycles)(void);
  // Native overlay call units open; the scheduler loop resets it.
  int32_t overlay_call_depth;
  // 1 while a shadow comparison runs; the bus adds it to its MMIO hit count.
  int overlay_shadow_mmio_watch;

  // ---- deferred host frames ----
  // Runs the host frames deferred to the interrupt check's safe points
  // (lockstep runs); drops them and the re-entry guard after a state load.
  void (*present_flush)(void);
  void (*present_clear_deferred)(void);

  // ---- netplay ----
  // When the scheduler loop finds nothing to resume: 1 with *out_pc when the
  // session's rollback layer names the pc to resume at.
  int (*netplay_recover_null_pc)(CPUState* ctx, uint32_t* out_pc);

  // ---- function entries ----
  // Runs where control enters a guest function by a call (a JAL/JALR the
  // interpreter executes, or psx_dispatch_call), before the callee's first
  // instruction; never where a run resumes inside a function. Null while no
  // listener is set, so a call costs one test.
  void (*call_entry)(CPUState* ctx, uint32_t target);
  void (*call_entry_listener[EXEC_CALL_ENTRY_LISTENERS])(CPUState* ctx, uint32_t target);
};
extern ExecHookState g_exec_hooks;

// Recomputes g_exec_hooks.active and ws_forms from the registered switches
// and site tables. Every writer of the PGXP switch, of the widescreen site
// counts or of the automatic widescreen hooks calls it after the change.
void exec_hooks_refresh(void);

// Sets (or clears, with null) one call-entry listener and points call_entry
// at what the set listeners need.
void exec_hooks_set_call_entry(ExecCallEntryListener which, void (*listener)(CPUState* ctx, uint32_t target));

// The call of target is about to run its first instruction.
inline void exec_hooks_call_entry(CPUState* ctx, uint32_t target) {
  if (g_exec_hooks.call_entry != nullptr) [[unlikely]]
    g_exec_hooks.call_entry(ctx, target);
}

// 0 when the physical address is a RAM word the loader knows no entry at;
// 1 otherwise (addresses outside RAM are the hooks' to judge). Only while
// the overlay entries are set.
inline bool exec_hooks_overlay_entry_possible(uint32_t offset) {
  if ((offset & 0x1FE00003u) != 0) return true;
  const uint32_t word = offset >> 2;
  return ((g_exec_hooks.overlay_entry_bits[word >> 5] >> (word & 31)) & 1u) != 0;
}

// The overlay's thread-switch bail-out, 0 without an overlay loader.
inline int exec_hooks_overlay_thread_switch_bail(void) {
  return g_exec_hooks.overlay_thread_switch_bail != nullptr ? g_exec_hooks.overlay_thread_switch_bail() : 0;
}
