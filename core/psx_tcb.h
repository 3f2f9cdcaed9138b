#pragma once
// Guest thread control blocks (TCBs) as the BIOS kernel keeps them in RAM, and
// the saves and restores of the CPU record into them.
#include <cstdint>

#include "core/cpu_state.h"

enum : uint32_t {
  // Kernel words: pointer to the word holding the current TCB, TCB array and
  // its size in bytes.
  PSX_KERNEL_CUR_TCB_PTR = 0x00000108u,
  PSX_KERNEL_TCB_ARRAY = 0x00000110u,
  PSX_KERNEL_TCB_ARRAY_SIZE = 0x00000114u,
  PSX_TCB_BYTES = 192u,
  PSX_TCB_IN_USE = 0x4000u,
  PSX_TCB_FREE = 0x1000u,
  // Field offsets.
  PSX_TCB_STATUS = 0x00u,
  PSX_TCB_GPR = 0x08u,  // + 4 x register
  PSX_TCB_EPC = 0x88u,
  PSX_TCB_HI = 0x8Cu,
  PSX_TCB_LO = 0x90u,
  PSX_TCB_SR = 0x94u,
  PSX_TCB_CAUSE = 0x98u,
};

// The current TCB (0 when the kernel pointer is 0); the setter writes nothing
// while the pointer is 0.
uint32_t psx_sched_current_tcb(CPUState* ctx);
void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb);
// 1 when tcb lies on a 192-byte slot inside the kernel's TCB array.
int psx_tcb_valid(CPUState* ctx, uint32_t tcb);
uint32_t psx_tcb_status(CPUState* ctx, uint32_t tcb);

// Writes r1-r25 and r27-r31 (k0 is not kept), resume_pc, HI, LO, SR with its
// mode bits pushed, and Cause. A resume pc equal to the exception-return
// sentinel stops the run.
void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
// Reads the same fields back (SR with its mode bits popped), refreshes Cause
// bit 10, puts the resume pc into k0 and returns it. A saved resume pc equal
// to the sentinel stops the run.
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb);
// The stop for a TCB whose resume pc is the sentinel; where names the caller.
[[noreturn]] void psx_tcb_sentinel_stop(uint32_t tcb, const char* where);

// Ring of TCB saves (kind 0) and restores (kind 1).
struct PsxThreadCtxEntry {
  uint32_t seq;
  uint32_t frame;
  uint32_t tcb;
  uint32_t resume_pc;
  uint32_t sp;
  uint32_t ra;
  uint32_t sr;
  uint32_t epc;
  uint32_t kind;
};
enum : uint32_t { PSX_THREAD_CTX_RING_SIZE = 256 };
extern PsxThreadCtxEntry g_thread_ctx_ring[PSX_THREAD_CTX_RING_SIZE];  // index = seq % 256
extern uint32_t g_thread_ctx_ring_seq;

// Low 32 bits of the host frame counter (0 while no host frame runs).
uint32_t psx_sched_frame_stamp(void);
