#pragma once
// The per-dispatch hook: mod and translation hooks, rings of recent function
// entries and stack-domain changes, the armed-PC trace, and the game-start
// detector that decides when the BIOS boot is over and the game's code runs.
#include <cstdint>

struct CPUState;

enum : uint32_t {
  kDispTailSize = 128,
  kSpDomainRingSize = 512,
  kFntraceRingSize = 4194304,
  kFntraceArmMax = 32,
};

struct DispTailEntry {
  uint64_t cycle;
  uint32_t pc;
  uint32_t ra;
  uint32_t sp;
};

struct SpDomainEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t prev_sp;
  uint32_t sp;
  uint32_t pc;
  uint32_t ra;
  uint32_t tcb;    // current thread-control block (word at guest word 0x108)
  uint32_t frame;  // low 32 bits of the host frame counter
};

struct FntraceEntry {
  uint32_t frame;
  uint32_t pc;
  uint32_t ra;
  uint32_t a0;
  uint32_t a1;
  uint32_t a2;
  uint32_t a3;
  uint32_t s3;
  uint32_t sp;
};

extern DispTailEntry g_disp_tail[kDispTailSize];
extern uint64_t g_disp_tail_seq;
extern SpDomainEntry g_spdom_ring[kSpDomainRingSize];
extern uint64_t g_spdom_seq;
extern FntraceEntry g_fntrace_ring[kFntraceRingSize];  // index = seq & 0x3FFFFF
extern uint64_t g_fntrace_seq;

// Game-start detector. set_game_range arms it with the entry's low 29 bits and
// clears the started flag (the second value is not used).
void fntrace_set_game_range(uint32_t entry, uint32_t ignored);
// 1 once the detector has fired since the last fntrace_set_game_range, else 0.
int fntrace_is_game_started(void);
// The game-start check alone, for the interpreter's dispatch path.
void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t address);
// Fires the game start unconditionally when it has not fired yet.
void fntrace_mark_game_started(CPUState* cpu);
// The armed game entry (physical) until the detector fires, then 0.
extern uint32_t g_fntrace_pending_entry;
// 1 when address is the armed game entry (low 29 bits) and the detector has
// not fired yet: the interpreter ends a run there so that the dispatcher
// sees the entry. Inline: the interpreter asks at every jump to another page.
inline int fntrace_is_pending_game_entry(uint32_t address) {
  return g_fntrace_pending_entry != 0 && (address & 0x1FFFFFFFu) == g_fntrace_pending_entry;
}

// Called by the dispatcher for every dispatch, before the target is routed.
void fntrace_record(CPUState* cpu, uint32_t address);

// Armed-PC list: 0 clears it and record-all, -1 sets record-all, any other
// address is appended unless present or the list is full.
void fntrace_arm(int address);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t index);  // 0 when index >= count
int fntrace_arm_record_all(void);
// Arms from an environment variable: addresses and "ALL" separated by blanks,
// tabs, line breaks, "," or ";".
void fntrace_arm_from_env(const char* name);
// Empties the armed-PC trace (its sequence back to 0).
void fntrace_clear(void);

// The word reader handed to the parity trace: RAM and scratchpad read directly
// (diag_guest_word), never through the bus, since its addresses come from
// guest memory; 0 elsewhere. The context is not used.
uint32_t parity_rw_cb(void* cpu, uint32_t addr);
