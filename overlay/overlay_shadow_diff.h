#pragma once
// Shadow-diff mode: a selected candidate's function runs in the interpreter
// on the live CPU state with every guest load and store recorded; then its
// native code runs on a copy of the starting state with those accesses
// replayed, and the two end states are compared field by field. The
// interpreter's result is the one that stays. A candidate that diverges or
// escapes the comparison is marked device-touch and never runs natively
// again; one that matched 32 times runs natively from then on (while no
// diff address is set).
#include <cstdint>

struct CPUState;

// The geometry side paths a shadow run must keep out of the comparison: the
// replay sandbox (begin answers 1 when it opened it) and the precision
// timeline's speculative bracket. They belong to the GTE, above this
// library: start-up fills this table before the loader starts.
struct OverlayGteSandboxHooks {
  int (*sandbox_begin)(void);
  void (*sandbox_end)(void);
  void (*speculative_end)(void);
};
// Keeps the table (null: none; the sandbox then counts as open, so nothing
// is compared).
void overlay_set_gte_sandbox_hooks(const OverlayGteSandboxHooks* hooks);

// The first difference between the two end states, in comparison order.
enum ShadowDivergenceKind : int32_t {
  SHADOW_DIV_PC = 1,
  SHADOW_DIV_GPR = 2,
  SHADOW_DIV_HI = 3,
  SHADOW_DIV_LO = 4,
  SHADOW_DIV_COP0 = 5,
  SHADOW_DIV_GTE_DATA = 6,
  SHADOW_DIV_GTE_CTRL = 7,
  SHADOW_DIV_MULDIV_READY = 8,
  SHADOW_DIV_GTE_READY = 9,
  SHADOW_DIV_LOAD_DELAY = 10,
  SHADOW_DIV_LOAD_DELAY_CUR = 11,
  SHADOW_DIV_LOAD_DELAY_LAST = 12,
  SHADOW_DIV_LOAD_DELAY_PENDING = 13,
  SHADOW_DIV_LOAD_DELAY_WAIT = 14,
  SHADOW_DIV_CYCLES = 15,
  SHADOW_DIV_REPLAY = 16,  // the replay could not start or did not match
  SHADOW_DIV_THREAD_SWITCH = 18,
};

struct ShadowDivergence {
  uint64_t seq;  // shadow calls at the time
  uint32_t addr;  // candidate entry
  int32_t kind;
  int32_t index;  // register or slot for kinds 2, 5, 6, 7 and 10, else -1
  int64_t cycle_native;  // from the start cycle
  int64_t cycle_interp;
  uint32_t trace_ops;   // accesses recorded
  uint32_t replay_ops;  // accesses replayed
  uint32_t trace_kind;  // the replay's first mismatch
  uint32_t trace_pc;
  uint32_t trace_addr;
  uint32_t trace_expected;
  uint32_t trace_actual;
  int32_t reg;  // register for kind 2, else -1
  uint32_t reg_native;
  uint32_t reg_interp;
  int32_t hi;  // 1 for kind 3
  int32_t lo;  // 1 for kind 4
  int64_t ram_off;  // -1
  uint32_t ram_native;
  uint32_t ram_interp;
};
static_assert(sizeof(ShadowDivergence) == 104, "divergence records are 104 bytes");

enum : int { kShadowDivergenceCap = 512, kShadowDivergencesPerEntry = 16, kShadowPassesTrusted = 32 };

// The switch (the stored flag, 0 or 1) and the diff address (0: every
// candidate).
int overlay_loader_set_diff_mode(int flag);
int overlay_shadow_diff_mode(void);
uint32_t overlay_shadow_diff_addr(void);
void overlay_shadow_set_diff_addr(uint32_t address);
// Reads PSX_OVERLAY_DIFF and PSX_OVERLAY_DIFF_ADDR (the loader's start does).
void overlay_shadow_configure_from_env(void);

// 1 when the candidate is to be shadow-run: every candidate without a diff
// address; with one, the candidate at it, one whose ranges hold it, and one
// whose ranges overlap those of a candidate at it.
int cand_selected_for_diff(int candidate);
// 1 when a dispatch of pc at the candidate is for shadow-diff mode: the mode
// on, the candidate selected, pc above 0xFFFF, and a diff address set or
// fewer than 32 passes.
int overlay_shadow_gate(int candidate, uint32_t pc);

// The comparison run of the candidate at pc; the CPU state ends as the
// interpreter left it.
void run_shadow_diff(CPUState* ctx, int candidate, uint32_t pc);

// 1 while a shadow run is in progress; the candidate whose native part runs
// now, or -1.
int overlay_shadow_in_progress(void);
int overlay_shadow_candidate(void);

// Jumps that leave a native part without returning: an exception unwind to
// the handler run of epoch, and the thread scheduler's set-jump. Each runs
// the pending flush of shard cycles first.
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
// 1 (with the call bail set) when a thread switch must not happen because a
// shadow run's native part is running.
int overlay_loader_shadow_native_thread_switch_bail(void);

struct OverlayShadowStats {
  uint64_t calls;
  uint64_t divergences;
  uint64_t skipped_device;  // runs left uncompared
  uint32_t escapes;
  uint32_t escapes_native;
};
const OverlayShadowStats& overlay_shadow_stats(void);

// The first divergence's detail: both register sets, HI and LO.
struct OverlayShadowDetail {
  int captured;
  uint32_t addr;
  uint32_t native_gpr[32];
  uint32_t interp_gpr[32];
  uint32_t native_hi, native_lo;
  uint32_t interp_hi, interp_lo;
};
const OverlayShadowDetail& overlay_shadow_detail(void);

int overlay_shadow_divergence_count(void);
const ShadowDivergence* overlay_shadow_divergence_at(int index);

// Calls, divergences and the captured address (0 when nothing was captured);
// each output may be null.
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* captured_addr);

// A new run: mode off, no diff address, no run in progress, counters,
// records and detail empty.
void overlay_shadow_reset(void);
