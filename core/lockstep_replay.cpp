// Lockstep replay checks over the load/store shadow log. A replay runs the
// interpreter's single-step operation on a private copy of the register state
// saved at a block leader, with every load answered from the log and every
// store compared with it, so nothing in the machine changes. Only the first
// divergence of each check is kept. Main thread only.
#include "core/lockstep_replay.h"

#include "core/cpu_state.h"
#include "core/diag_text.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/interp_internal.h"
#include "core/interrupt_check.h"
#include "core/ls_shadow.h"
#include "core/ls_shadow_internal.h"
#include "core/lockstep_replay_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/diag_hooks.h"

namespace {

// (kPhysMask, kRamWindowEnd and kRomBase come with the interpreter's header.)
enum : uint32_t {
  kKseg0 = 0x80000000u,
  kLeaderLo = 0x00010000u,  // below: the kernel area, never checked
  kLeaderHi = 0x001FFFFFu,
  // Reaching this cap just ends a block replay, while reaching kFuncStepCap is recorded as a
  // path-cap divergence.
  kBlockInsnCap = 512,
  kFuncStepCap = 250000,
  kTraceReserve = 48,  // room a trace string needs before the closing text
};

// Block check divergence kinds.
enum : int { kBlkWriteVal = 4, kBlkReadAddr = 5, kBlkWriteAddr = 6 };
// Indexed by the kind, so the order must agree with the enumerators: kBlkWriteVal is 4 and entry 4
// is "write-val".
const char* const kBlockKindNames[] = {"none",      "reg",        "hi",
                                       "lo",        "write-val",  "read-addr",
                                       "write-addr", "trace-exhausted", "compiled-extra-ops",
                                       "path-cap"};

// Function check divergence kinds.
enum : int {
  kFnGpr = 1,
  kFnHi = 2,
  kFnLo = 3,
  kFnWriteVal = 5,
  kFnReadAddr = 6,
  kFnWriteAddr = 7,
  kFnTraceExhausted = 8,
  kFnPathCap = 10,
  kFnUnsupported = 11,
};
// The function check numbers its kinds differently, so a kind must be looked up in its own table:
// 5 is "write-val" here but "read-addr" in the block table.
const char* const kFuncKindNames[] = {"none",       "gpr",        "hi",
                                      "lo",         "pc",         "write-val",
                                      "read-addr",  "write-addr", "trace-exhausted",
                                      "trace-leftover", "path-cap", "unsupported"};

// N is deduced from the array, so the bound follows the table's size. A negative or too large kind
// gives "none".
template <size_t N>
const char* kind_name(const char* const (&names)[N], int kind) {
  return kind >= 0 && (size_t)kind < N ? names[kind] : "none";
}

uint64_t frame_now() { return diag_frame_count(); }

bool in_window(uint64_t frame, uint32_t lo, uint32_t hi) { return frame >= lo && frame <= hi; }

// The interpreter's unsupported-instruction record, which a replay must not
// leave changed.
struct InterpDiagSave {
  int seen;
  const char* reason;
  uint32_t insn;
  uint32_t pc;
  uint64_t aborts;
};

// Taken before replay_open and put back after replay_close, because replay_step clears the seen
// flag at every instruction.
InterpDiagSave interp_diag_save() {
  return {g_unsupported_seen, g_unsupported_reason, g_unsupported_insn, g_unsupported_pc, g_dirty_ram_aborts};
}

void interp_diag_restore(const InterpDiagSave& s) {
  g_unsupported_seen = s.seen;
  g_unsupported_reason = s.reason;
  g_unsupported_insn = s.insn;
  g_unsupported_pc = s.pc;
  g_dirty_ram_aborts = s.aborts;
}

// The instruction word at pc: RAM (through its mirror window) and BIOS ROM.
// Anything else cannot be replayed.
bool replay_fetch(const uint8_t* ram_ptr, uint32_t pc, uint32_t* word) {
  const uint32_t p = pc & kPhysMask & ~3u;
  const uint8_t* at = nullptr;
  if (p < kRamWindowEnd && ram_ptr != nullptr) {
    // Instructions come from memory as it is now, not from the log, so a fetch uses up no log
    // entry. The mask folds the RAM mirrors onto the one array.
    at = ram_ptr + (p & PSX_RAM_MASK);
  } else if (p - kRomBase < PSX_BIOS_ROM_SIZE) {
    // The subtraction is unsigned, so one comparison checks both ends: an address 4 below kRomBase
    // becomes 0xFFFFFFFC and misses the ROM range.
    at = bios_rom + (p - kRomBase);
  }
  if (at == nullptr) return false;
  *word = (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
  return true;
}

// One instruction through the interpreter, kernel-area load delay included
// (the live run's model). *unsupported tells an instruction the interpreter
// could not run.
uint32_t replay_step(CPUState* c, uint32_t pc, uint32_t word, uint32_t* next, bool* unsupported) {
  // Cleared first, so that the flag read afterwards belongs to this instruction and not to an
  // earlier one.
  g_unsupported_seen = 0;
  const uint32_t result = interp_exec(c, pc, word, next);
  *unsupported = g_unsupported_seen != 0;
  return result;
}

// The live cycle batch, set aside while a replay runs: the replay's charges
// go through the commit paths, which would otherwise drop it (and move the
// live clock back).
uint32_t s_live_batch = 0;
uint32_t s_live_batch_limit = 0;

// Pairs with replay_close. The live batch is kept in a single pair of statics, so replays cannot
// be nested: a second open would overwrite the saved values with zeros.
void replay_open() {
  ls_replay_restart();
  interp_replay_begin();
  s_live_batch = g_psx_cyc_batch;
  s_live_batch_limit = g_psx_cyc_batch_limit;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_ls_replay_active = 1;
  // Mode 0 is idle, 1 records and 2 answers from the log. ls_at_leader and ls_func_enter both
  // decline to start anything in mode 2.
  g_ls_mode = 2;
}

// Turns the log off before the live batch returns. Callers read the mismatch and the cursor from
// g_ls_shadow after this, so those must outlive the close.
void replay_close() {
  g_ls_mode = 0;
  g_ls_replay_active = 0;
  g_psx_cyc_batch = s_live_batch;
  g_psx_cyc_batch_limit = s_live_batch_limit;
  interp_replay_end();
}

// Copies from the start of the log, not from around the divergence. With 100 entries and a cursor
// of 60, entries 0 to 47 are kept and the saved index lies beyond them.
int keep_trace(LsTraceEntry* out) {
  const int n = g_ls_shadow.trace_n < (int)LS_DIV_TRACE_KEEP ? g_ls_shadow.trace_n : (int)LS_DIV_TRACE_KEEP;
  for (int i = 0; i < n; i++) out[i] = g_ls_shadow.trace[i];
  return n;
}

// Replays the recorded block up to the new leader (physical address).
void block_replay(uint32_t end_leader, uint32_t frame) {
  CPUState c = g_lockstep.R0;
  const InterpDiagSave diag = interp_diag_save();
  const uint8_t* ram_ptr = memory_get_ram_ptr();
  replay_open();
  // The block is stored as a physical address and runs in KSEG0, so 0x00012340 starts at
  // 0x80012340.
  uint32_t pc = g_lockstep.block | kKseg0;
  for (uint32_t i = 0; i < kBlockInsnCap && !g_ls_shadow.mismatch && !g_ls_shadow.replay_done; i++) {
    g_ls_shadow.cur_pc = pc;
    uint32_t word = 0;
    // An address that cannot be fetched ends the replay without counting as a divergence.
    if (!replay_fetch(ram_ptr, pc, &word)) break;
    uint32_t next = pc + 4;
    bool unsupported = false;
    // A non-zero result ends the block here, whereas func_replay goes on at c.pc.
    if (replay_step(&c, pc, word, &next, &unsupported) != 0) break;
    pc = next;
    // Tested after the step, so a block that branches back to its own leader is still replayed
    // once instead of stopping at once.
    if ((pc & kPhysMask) == (end_leader & kPhysMask)) break;
  }
  // Counts every replay, including one that was cut short.
  g_lockstep.div.blocks_checked++;
  replay_close();
  interp_diag_restore(diag);

  // Running out of log is no divergence at this level.
  if (!g_ls_shadow.mismatch || g_lockstep.div.found) return;
  g_lockstep.div_trace_n = keep_trace(g_lockstep.div_trace);
  g_lockstep.div_idx = g_ls_shadow.trace_idx;
  g_lockstep.div.found = 1;
  // Load mismatches become read-addr and store-order mismatches write-addr. Whatever else the log
  // reports is filed as write-val.
  g_lockstep.div.kind = g_ls_shadow.m_kind == LS_MISMATCH_LOAD          ? kBlkReadAddr
                  : g_ls_shadow.m_kind == LS_MISMATCH_STORE_ORDER ? kBlkWriteAddr
                                                           : kBlkWriteVal;
  g_lockstep.div.frame = frame;
  g_lockstep.div.block = g_lockstep.block;
  g_lockstep.div.reg = 0;
  g_lockstep.div.pc = g_ls_shadow.m_pc;
  g_lockstep.div.interp_value = g_ls_shadow.m_exp;
  g_lockstep.div.compiled_value = g_ls_shadow.m_act;
  g_lockstep.div.addr = g_ls_shadow.m_addr;
  g_lockstep.div.cursor = g_ls_shadow.trace_idx;
}

// Overwrites the earlier finding without asking, so the caller tests found first. The segment and
// skip counters in the same record stay as they are. What expected and actual hold depends on the
// kind: for trace-exhausted they are the log length and the cursor, for path-cap the wanted and
// the reached PC.
void func_record(int kind, uint32_t pc, uint32_t addr, uint32_t expected, uint32_t actual, int reg,
                 uint32_t steps) {
  LsFuncDivergence& d = g_lockstep.func_div;
  d.found = 1;
  d.kind = kind;
  d.frame = g_lockstep.func_frame;
  d.entry = g_lockstep.func_entry;
  d.pc = pc;
  d.addr = addr;
  d.interp_value = expected;
  d.compiled_value = actual;
  d.reg = reg;
  d.steps = steps;
  d.trace_ops = (uint32_t)g_ls_shadow.trace_n;
  d.replay_ops = (uint32_t)g_ls_shadow.trace_idx;
  g_lockstep.func_div_trace_n = keep_trace(g_lockstep.func_div_trace);
  g_lockstep.func_div_idx = g_ls_shadow.trace_idx;
}

// kLogStop covers both a mismatch and a used-up log; func_replay tells them apart by the flags in
// g_ls_shadow.
enum class FnStop { kAtExit, kPathCap, kLogStop, kUnsupported };

// Replays the recorded function from its first leader and compares it with
// the live record at the function's exit.
void func_replay(const CPUState* live) {
  CPUState c = g_lockstep.func_R0;
  const InterpDiagSave diag = interp_diag_save();
  // These two globals belong to the live run, so they are saved here and put back once the replay
  // is over.
  const uint32_t saved_store_pc = g_debug_last_store_pc;
  const uint32_t saved_func = g_debug_current_func_addr;
  const uint8_t* ram_ptr = memory_get_ram_ptr();
  replay_open();
  const uint32_t exit_pc = live->pc;
  // Starts at the first leader, where func_R0 was taken, and not at the address given to
  // ls_func_enter.
  uint32_t pc = g_lockstep.func_entry;
  uint32_t steps = 0;
  uint32_t bad_word = 0;
  FnStop stop;
  for (;;) {
    // Reaching the exit PC is not enough. At least one instruction must have run, in case entry
    // and exit are the same address, and the whole log must be used: at the exit PC with 5 of 9
    // entries consumed, the replay goes on. An exit PC of 0 never matches, so such a run ends by
    // one of the other stops.
    if (steps > 0 && exit_pc != 0 && ((pc ^ exit_pc) & kPhysMask) == 0 && g_ls_shadow.trace_idx == g_ls_shadow.trace_n) {
      stop = FnStop::kAtExit;
      break;
    }
    if (steps >= kFuncStepCap) {
      stop = FnStop::kPathCap;
      break;
    }
    if (g_ls_shadow.mismatch || g_ls_shadow.replay_done) {
      stop = FnStop::kLogStop;
      break;
    }
    g_ls_shadow.cur_pc = pc;
    uint32_t word = 0;
    if (!replay_fetch(ram_ptr, pc, &word)) {
      // bad_word stays 0 on this path, since there is no instruction word to report.
      stop = FnStop::kUnsupported;
      break;
    }
    uint32_t next = pc + 4;
    bool unsupported = false;
    const uint32_t result = replay_step(&c, pc, word, &next, &unsupported);
    steps++;
    if (unsupported) {
      bad_word = word;
      stop = FnStop::kUnsupported;
      break;
    }
    // A non-zero result means that the interpreter has set c.pc itself; otherwise next holds the
    // following address, branches included.
    pc = result != 0 ? c.pc : next;
  }
  g_lockstep.func_div.segments_checked++;
  replay_close();
  interp_diag_restore(diag);
  g_debug_last_store_pc = saved_store_pc;
  g_debug_current_func_addr = saved_func;

  if (g_lockstep.func_div.found) return;
  // The log's flags are tested before stop, so a mismatch is reported even if the exit was reached
  // in the same step. Registers are compared only after a replay that used the whole log without
  // one.
  if (g_ls_shadow.mismatch) {
    const int kind = g_ls_shadow.m_kind == LS_MISMATCH_LOAD          ? kFnReadAddr
                     : g_ls_shadow.m_kind == LS_MISMATCH_STORE_ORDER ? kFnWriteAddr
                                                              : kFnWriteVal;
    func_record(kind, g_ls_shadow.m_pc, g_ls_shadow.m_addr, g_ls_shadow.m_exp, g_ls_shadow.m_act, 0, steps);
  } else if (g_ls_shadow.replay_done) {
    func_record(kFnTraceExhausted, pc, 0, (uint32_t)g_ls_shadow.trace_n, (uint32_t)g_ls_shadow.trace_idx, 0, steps);
  } else if (stop == FnStop::kAtExit) {
    // Only the lowest-numbered difference is recorded: if registers 4 and 29 both differ, the
    // report names 4. HI and LO are looked at once all 32 agree.
    for (int r = 0; r < 32; r++) {
      if (c.gpr[r] != live->gpr[r]) {
        func_record(kFnGpr, pc, 0, c.gpr[r], live->gpr[r], r, steps);
        return;
      }
    }
    if (c.hi != live->hi) {
      func_record(kFnHi, pc, 0, c.hi, live->hi, 0, steps);
    } else if (c.lo != live->lo) {
      func_record(kFnLo, pc, 0, c.lo, live->lo, 0, steps);
    }
  } else if (stop == FnStop::kPathCap) {
    func_record(kFnPathCap, pc, 0, exit_pc, pc, 0, steps);
  } else {
    func_record(kFnUnsupported, pc, 0, 0, bad_word, 0, steps);
  }
}

// Continues the array that the caller's header opened, then closes both array and object. A store
// of width 4 with value 1 at 0x00012340 reads "W4:00012340=00000001". Entries stop while
// kTraceReserve characters remain, so a long trace is shortened rather than left unclosed.
void trace_json(DiagText& t, const LsTraceEntry* trace, int n) {
  for (int i = 0; i < n && t.len < t.size - (int)kTraceReserve; i++) {
    const LsTraceEntry& e = trace[i];
    t.add("%s\"%c%d:%08X=%08X\"", i == 0 ? "" : ",", e.kind == LS_KIND_STORE ? 'W' : 'R', (int)e.width, e.addr,
          e.value);
  }
  t.add("]}");
}

}  // namespace

LockstepState g_lockstep;
LsCheckArm g_ls_arm;

void ls_set_window(int lo, int hi) {
  // The casts make -1 the largest frame number, so a hi of -1 leaves the window open-ended instead
  // of switching it off.
  g_lockstep.frame_lo = (uint32_t)lo;
  g_lockstep.frame_hi = (uint32_t)hi;
  // Switched off with a block being recorded: no leader will end it, so end
  // it here rather than leave every access logged and the log's mode taken.
  if (g_lockstep.frame_hi == 0 && g_ls_arm.prev_valid) {
    g_ls_mode = 0;
    g_ls_arm.prev_valid = 0;
  }
}

void ls_set_record_only(int flag) { g_lockstep.record_only = flag; }

// A run already in progress needs no clean-up here, because ls_func_exit ends it without looking
// at the window.
void ls_func_set_window(int lo, int hi) {
  g_lockstep.func_frame_lo = (uint32_t)lo;
  g_lockstep.func_frame_hi = (uint32_t)hi;
}

void ls_func_set_record_only(int flag) { g_lockstep.func_record_only = flag; }

void ls_at_leader(uint32_t address, CPUState* cpu) {
  if (g_ls_arm.func_active) {
    // The function check owns the log: recording starts at its first leader.
    if (g_ls_arm.func_recording || g_lockstep.func_div.found || g_ls_mode != 0 || cpu == nullptr) return;
    // Registers are copied and the log restarted before the mode changes, so the first logged
    // access belongs to the code after this snapshot.
    g_lockstep.func_R0 = *cpu;
    ls_log_restart();
    g_lockstep.func_entry = address | kKseg0;
    g_ls_arm.func_recording = 1;
    g_ls_mode = 1;
    return;
  }
  // Mode 2 means a replay is running, and a leader reached then must not disturb the log it reads.
  if (g_lockstep.frame_hi == 0 || g_lockstep.div.found || cpu == nullptr || g_ls_mode == 2) return;
  const uint64_t frame = frame_now();
  if (!in_window(frame, g_lockstep.frame_lo, g_lockstep.frame_hi)) {
    if (g_ls_arm.prev_valid) {
      // Outside the window the pending block is dropped without being replayed or counted.
      g_ls_mode = 0;
      g_ls_arm.prev_valid = 0;
    }
    return;
  }
  if (g_ls_mode == 1 && g_ls_arm.prev_valid) {
    // This leader is the end of the previous block, so recording stops before anything else. The
    // same call may then start the next block.
    g_ls_mode = 0;
    if (g_lockstep.record_only) {
      g_lockstep.div.blocks_checked++;
    } else {
      block_replay(address, (uint32_t)frame);
      if (g_lockstep.div.found) {
        g_ls_arm.prev_valid = 0;
        return;
      }
    }
    g_ls_arm.prev_valid = 0;
  }
  // A shadow run owns the log while it is open.
  if (g_ls_mode != 0 || g_ls_shadow.shadow_owner != 0) return;
  // Expects a physical address: 0x80012340 would fail this test. A leader in the kernel area still
  // ends the previous block above but starts none.
  if (address >= kLeaderLo && address <= kLeaderHi) {
    g_lockstep.R0 = *cpu;
    ls_log_restart();
    g_lockstep.block = address;
    g_ls_arm.prev_valid = 1;
    g_ls_mode = 1;
  }
}

// Only arms the check; recording begins at the first leader that ls_at_leader reports. With the
// check off or a divergence already found, nothing is counted.
void ls_func_enter(uint32_t address, CPUState* cpu) {
  if (g_lockstep.func_frame_hi == 0 || g_lockstep.func_div.found || cpu == nullptr) return;
  // Tested before the window, so conflicts outside it are counted too. A block being recorded
  // holds the log and also lands here.
  if (g_ls_replay_active || g_ls_mode != 0 || g_ls_arm.func_active) {
    g_lockstep.func_div.skipped_conflict++;
    return;
  }
  if (psx_get_in_exception()) {
    g_lockstep.func_div.skipped_irq++;
    return;
  }
  const uint64_t frame = frame_now();
  if (!in_window(frame, g_lockstep.func_frame_lo, g_lockstep.func_frame_hi)) {
    g_lockstep.func_div.skipped_disabled++;
    return;
  }
  const uint32_t phys = address & kPhysMask;
  if (phys < kLeaderLo || phys > kLeaderHi) return;
  // Kept exactly as given, segment bits included, because ls_func_exit compares it for equality.
  g_lockstep.func_dispatch_entry = address;
  g_lockstep.func_frame = (uint32_t)frame;
  g_ls_arm.func_saw_irq = 0;
  g_ls_arm.func_recording = 0;
  g_ls_arm.func_active = 1;
}

// The first exit after arming ends the check, whichever function it belongs to. If A is armed and
// calls B through here, B's entry counts one conflict, B's exit disarms and counts another, and
// A's own exit then returns at once.
void ls_func_exit(uint32_t address, CPUState* cpu, int handled) {
  if (!g_ls_arm.func_active) return;
  g_ls_mode = 0;
  g_ls_arm.func_active = 0;
  const int was_recording = g_ls_arm.func_recording;
  g_ls_arm.func_recording = 0;
  if (address != g_lockstep.func_dispatch_entry) {
    g_lockstep.func_div.skipped_conflict++;
  } else if (!was_recording || !handled || cpu == nullptr) {
    // Also covers a function that reached no leader while armed, which leaves nothing recorded to
    // replay.
    g_lockstep.func_div.skipped_unhandled++;
  } else if (g_ls_arm.func_saw_irq) {
    g_lockstep.func_div.skipped_irq++;
  } else if (g_ls_shadow.overflow) {
    // An overflowed log lacks accesses, and a replay against it would report differences that are
    // not real.
    g_lockstep.func_div.skipped_overflow++;
  } else if (g_lockstep.func_record_only) {
    g_lockstep.func_div.segments_checked++;
  } else {
    func_replay(cpu);
  }
}

// The header ends with an open array that trace_json must close. div_idx is a position in the full
// log and may exceed the number of entries printed.
int ls_get_diverge_json(char* buffer, int size) {
  DiagText t(buffer, size);
  const LsBlockDivergence& d = g_lockstep.div;
  t.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"blocks_checked\":%llu,"
        "\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
        d.found, kind_name(kBlockKindNames, d.kind), d.frame, d.block, d.pc, d.addr, d.interp_value,
        d.compiled_value, d.reg, (unsigned long long)d.blocks_checked, g_lockstep.frame_lo, g_lockstep.frame_hi,
        g_lockstep.div_idx);
  trace_json(t, g_lockstep.div_trace, g_lockstep.div_trace_n);
  return t.len;
}

// The skip counters are reported even when nothing was found, and show why calls were left
// unchecked.
int ls_get_func_json(char* buffer, int size) {
  DiagText t(buffer, size);
  const LsFuncDivergence& d = g_lockstep.func_div;
  t.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,"
        "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
        "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,"
        "\"div_idx\":%d,\"trace\":[",
        d.found, kind_name(kFuncKindNames, d.kind), d.frame, d.entry, d.pc, d.addr, d.interp_value,
        d.compiled_value, d.reg, (unsigned long long)d.segments_checked, (unsigned long long)d.skipped_irq,
        (unsigned long long)d.skipped_overflow, (unsigned long long)d.skipped_unhandled,
        (unsigned long long)d.skipped_conflict, (unsigned long long)d.skipped_disabled, g_lockstep.func_frame_lo,
        g_lockstep.func_frame_hi, d.trace_ops, d.replay_ops, d.steps, g_lockstep.func_div_idx);
  trace_json(t, g_lockstep.func_div_trace, g_lockstep.func_div_trace_n);
  return t.len;
}
