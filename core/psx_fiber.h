#pragma once
// Host fibers for the BIOS's guest threads: one host stack per guest thread,
// kept in a 32-entry table, and the hand-over of long jumps whose buffer was
// armed on another fiber's stack (a jump never crosses stacks).
#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"
#include "platform/fiber.h"

typedef PlatFiber* PsxFiber;
typedef void (*PsxFiberEntry)(void* param);

// Wrappers over the platform fibers.
PsxFiber psx_fiber_convert_thread(void);  // the current fiber when already converted
PsxFiber psx_fiber_current(void);         // null before the thread was converted
PsxFiber psx_fiber_create(size_t stack_bytes, PsxFiberEntry entry, void* param);
void psx_fiber_switch(PsxFiber fiber);
void psx_fiber_destroy(PsxFiber fiber);  // nothing for null
// The running fiber, the main thread counting as one even before it was
// converted (it is converted on first use).
PsxFiber psx_fiber_self(void);

// One guest thread's host fiber.
struct PsxHostThread {
  uint32_t tcb;
  PsxFiber fiber;
  PsxFiber return_fiber;  // fiber to go back to when the thread's code ends
  uint32_t return_tcb;
  CPUState* ctx;
  uint32_t in_use;
  uint32_t owns_fiber;  // created here (not the converted main thread)
  uint32_t finished;    // the thread's code returned or its TCB was free
};
enum : uint32_t { PSX_HOST_THREAD_MAX = 32 };
// The host threads and the converted main thread, one record shared by the
// fiber code and its tests.
struct PsxFiberState {
  PsxHostThread host_threads[PSX_HOST_THREAD_MAX];
  PsxFiber main_fiber;
};
extern PsxFiberState g_psx_fibers;

// Fiber stack size in KiB: PSX_FIBER_STACK_KB (unset or empty 1,024; values
// below 256 become 256), read once.
uint32_t psx_fiber_stack_kb(void);

// ChangeThread in fiber mode from the current TCB cur to the valid TCB a1
// (which differs): switches to a1's fiber (created on first use) and returns
// the system call's result once some thread switches back here.
int psx_fiber_change_thread(CPUState* ctx, uint32_t cur, uint32_t a1);
// Body of every created fiber; param is its table entry.
void psx_thread_fiber_entry(void* param);

// Jump hand-over. A fiber that must long-jump into a buffer armed on another
// fiber's stack records the jump and switches to that fiber, which performs
// it when it regains control (psx_fiber_take_pending_jumps). The handing
// fiber never returns into its own abandoned frames: if it is ever resumed it
// continues its guest thread afresh from the thread's TCB.
// *pending is the hand-over flag the owner consumes; it is cleared when the
// owner can no longer run.
[[noreturn]] void psx_fiber_hand_over(PsxFiber owner, uint32_t* pending);
// Performs a jump handed to the running fiber, if any; returns otherwise.
void psx_fiber_take_pending_jumps(void);
