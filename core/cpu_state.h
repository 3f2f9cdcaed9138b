#pragma once
// The guest CPU record: the only argument of every generated function and the
// one place where the guest's register state lives. Exactly one instance
// exists for a run; start-up owns it.
#include <cstddef>
#include <cstdint>

#include "core/relaxed_word.h"

// Guest memory access held in the record: readers return the value
// zero-extended, writers store the low 32, 16 or 8 bits of value.
typedef uint32_t (*PsxReadFn)(uint32_t addr);
typedef void (*PsxWriteFn)(uint32_t addr, uint32_t value);

// Field order is part of the contract with the generated units.
struct CPUState {
  uint32_t gpr[32];  // r0 holds 0; r29 is sp, r31 is ra
  // Hand-over word: on entry a non-zero value is the resume point to continue
  // at; on return the next MIPS address to dispatch; 0 = nothing to dispatch.
  uint32_t pc;
  uint32_t hi;
  uint32_t lo;
  uint32_t cop0[32];
  uint32_t gte_data[32];
  uint32_t gte_ctrl[32];
  PsxReadFn read32;
  PsxWriteFn write32;
  PsxReadFn read16;
  PsxWriteFn write16;
  PsxReadFn read8;
  PsxWriteFn write8;
  uint64_t muldiv_ready_cycle;  // HI/LO readable from this cycle on
  uint64_t gte_ready_cycle;     // the GTE is free from this cycle on
  // Load-overlap credit per general register; slot 32 is the "no register" sink.
  uint8_t load_delay[33];
  uint8_t load_delay_cur;      // register whose credit is running down
  uint8_t load_delay_last;     // register armed by the latest step (32 = none)
  uint8_t load_delay_pending;  // destination still to be armed (32 = none)
  uint32_t load_delay_wait;    // credit to arm it with
};

enum : uint32_t {
  PSX_COP0_SR = 12,
  PSX_COP0_CAUSE = 13,
  PSX_COP0_EPC = 14,
  PSX_COP0_PRID = 15,
  PSX_CPU_PRID = 2,  // what the console's CPU answers in PRId (read-only)
  PSX_REG_SP = 29,
  PSX_REG_RA = 31,
  PSX_LOAD_DELAY_NONE = 32,
  PSX_RESET_VECTOR = 0xBFC00000u,
  PSX_SR_AT_RESET = 0x00400000u,  // BEV: exceptions vector to ROM
};

// Globals of the generated-code contract.
extern RelaxedWord<uint32_t> g_psx_last_fn_entry;   // last generated function entered
extern uint32_t g_debug_last_store_pc; // MIPS address of the latest store
extern int g_psx_precise_slice;        // precise block slicing on
extern int g_psx_cps_mode;             // set by the dispatch units' constructors

// Puts a record into its start-of-run state: zeroed, no pending load, the
// I-cache reset, the bus callbacks installed, pc at the reset vector with BEV
// set, SR/Cause/record handed to the bus, the interrupt controller and the
// debug server. Prints the "executing from" line.
void psx_cpu_state_init(CPUState* ctx);

// State-snapshot section 1: the 131 words gpr, pc, hi, lo, cop0, gte_data,
// gte_ctrl, little-endian.
enum : uint32_t { PSX_CPU_SECTION_ID = 1, PSX_CPU_SECTION_BYTES = 524 };
void psx_cpu_section_write(const CPUState* ctx, uint8_t out[PSX_CPU_SECTION_BYTES]);
// Accepts exactly PSX_CPU_SECTION_BYTES bytes with r0 = 0 and a word-aligned
// pc: 1 when loaded (the GTE words then made consistent), 0 when refused
// with the record unchanged.
int psx_cpu_section_read(CPUState* ctx, const uint8_t* data, size_t size);
// The read in two steps: check decodes and judges a section into a staging
// copy (1 when it would be accepted, nothing live changes); commit makes the
// latest accepted copy the record's.
int psx_cpu_section_check(const uint8_t* data, size_t size);
void psx_cpu_section_commit(CPUState* ctx);
// Why the latest check refused its section ("" when it did not say).
const char* psx_cpu_section_refusal(void);
// The pc of the copy the latest accepted check staged, for judging where the
// record would resume before anything is committed.
uint32_t psx_cpu_section_staged_pc(void);
