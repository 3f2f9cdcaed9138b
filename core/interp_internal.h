#pragma once
// Shared by the interpreter's own files only (dirty_ram_interp, interp_calls,
// dirty_ram_dispatch, dirty_ram_slice).
#include <cstdint>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch_tables.h"
#include "core/memory.h"

enum : uint32_t {
  // Results of interp_exec: the public forms fold "unsupported" into 1.
  kInterpContinue = 0,
  kInterpTransfer = 1,
  kInterpUnsupported = 2,
  kInterpBranch = 3,  // run loop only: a branch whose delay slot runs next
  // Run loop only: go on at pc + 4, with the fast line's entry conditions
  // asked again (the step reached the devices or ran guest code nested).
  kInterpRecheck = 4,

  kPhysMask = 0x1FFFFFFFu,
  kKernelAreaEnd = 0x10000u,    // the kernel area: the first 64 KiB of RAM
  kRamWindowEnd = 0x00800000u,  // RAM and its mirrors, physical
  kRomBase = 0x1FC00000u,
  kKseg2 = 0xC0000000u,
  kSrIEc = 1u << 0,
  kSrIm2 = 1u << 10,
  kSrBev = 1u << 22,
  kSwIrqBits = 0x300u,
  kCop0BadVAddr = 8,
  kVectorRam = 0x80000080u,
  kVectorRom = 0xBFC00180u,
  kRegSp = 29,
  kRegRa = 31,
  kInterpWatchedEntry = 0x0001A954u,  // physical address of the watched game function
};

// Host bytes of the instruction word at pc, or null where the interpreter does
// not fetch. RAM is fetched through its 8 MiB mirror window, so the slot of a
// branch in the last RAM word wraps to the first word as the hardware does;
// BIOS ROM only while no translated BIOS unit exists.
inline const uint8_t* interp_code_ptr(uint32_t pc) {
  if (pc >= kKseg2) return nullptr;
  const uint32_t p = pc & kPhysMask;
  if (p < kRamWindowEnd) return ram + (p & (PSX_RAM_MASK & ~3u));
  if (p - kRomBase < PSX_BIOS_ROM_SIZE && dispatch_table_count == 0)
    return bios_rom + (p & (PSX_BIOS_ROM_SIZE - 4));
  return nullptr;
}

inline uint32_t interp_load_word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Code where loaded values become visible one instruction late: the kernel
// area and BIOS ROM.
inline bool interp_kernel_code(uint32_t pc) {
  const uint32_t p = pc & kPhysMask;
  return p < kKernelAreaEnd || p - kRomBase < PSX_BIOS_ROM_SIZE;
}

// An interrupt that the check would deliver now: pending (I_STAT & I_MASK or
// a requested software interrupt), outside a handler, IEc set, and IM2 set
// unless a software interrupt is what is pending.
bool interp_irq_deliverable(const CPUState* ctx);
// An interrupt or software interrupt is pending, whatever SR says.
inline bool interp_irq_pending(const CPUState* ctx) {
  return (i_stat & i_mask) != 0 || (ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & kSwIrqBits) != 0;
}

// Runs one instruction with the kernel-area load-delay value model;
// kInterpUnsupported when it could not be run.
uint32_t interp_exec(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out_next);
// The branch recorded by the instruction at pc takes effect after its delay
// slot ran; without the run loop, the slot is run first.
uint32_t interp_complete_branch(CPUState* ctx, uint32_t pc, uint32_t* out_next);
uint32_t interp_slot_then_branch(CPUState* ctx, uint32_t pc, uint32_t* out_next);
// Makes a pending kernel-area load visible now.
void interp_ld_commit(CPUState* ctx);
// A replay runs instructions through interp_exec on its own copy of the CPU
// record, with the same load-delay model: begin sets the live interpreter's
// pending load and branch aside (the replay starts with nothing pending),
// end puts them back.
void interp_replay_begin(void);
void interp_replay_end(void);

// The interpretation loop of one fallback dispatch: from target, instruction
// after instruction, until control reaches code that runs natively, leaves
// interpretable code, reaches the expected return, or the instruction guard
// yields. On return pc holds where control goes (0: the run gave up on an
// unsupported instruction).
struct InterpRun {
  uint32_t target;
  uint32_t expected_return;  // 0: none
  bool everything;           // no translated BIOS unit: all fetchable code is interpretable
  bool try_native;           // hand over to translated game code where it is valid
  bool low_target;           // the dispatch started in the kernel area
  bool game_rows;            // a translated game unit is linked
  uint64_t n;                // out: instructions of the run
  bool handoff;              // out: ended by entering native code
};
// kInterpUnsupported when the very first instruction could not be run (the
// dispatch then declines), else kInterpTransfer.
uint32_t interp_run(CPUState* ctx, InterpRun* run);
// The interrupt check of a run that went long without one (site 4 at the
// guard, 6 at the end); resumes at pc, which a zero pc afterwards gets back.
void interp_pump_long_gap(CPUState* ctx, uint32_t site);
// psx_check_interrupts with resume_pc as the safe resume pc and site as the
// pump site, both put back afterwards.
void interp_check_interrupts_at(CPUState* ctx, uint32_t resume_pc, uint32_t site);

// interp_enter_compiled for a run that knows whether a translated game unit is
// linked: without one no address has native code, and only the entry counter
// of the watched game function applies.
void interp_count_watched_entry(void);
inline int interp_enter_compiled_if_linked(CPUState* ctx, uint32_t target, bool game_rows) {
  if (game_rows) return interp_enter_compiled(ctx, target);
  if ((target & kPhysMask) == kInterpWatchedEntry) interp_count_watched_entry();
  return 0;
}
// Translated game code for target run as a nested call (no host-stack check).
int interp_run_translated(CPUState* ctx, uint32_t target);
// The call protocol of JAL/JALR after the delay slot (check_contract: verify
// sp and r31 when the callee returns).
uint32_t interp_call(CPUState* ctx, uint32_t pc, uint32_t target, bool is_jalr, bool check_contract,
                     uint32_t* out_next);

// RFE ran inside an interrupt handler since the last control transfer.
extern int g_interp_rfe_pending;
// The interpreter's interrupt-pump marks, one record shared by the
// interpreter files.
struct InterpPumpState {
  // g_dirty_ram_stats.insns_run at the last interrupt check from interpreted code.
  uint64_t last_dirty_irq_pump_insns;
  // Entry-poll counter (reset after a state load).
  uint32_t entry_poll;
};
extern InterpPumpState g_interp_pump;
