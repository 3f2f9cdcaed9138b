#pragma once
// Cooperative fibers: one host stack per guest thread, switched explicitly.
// Only the thread that converted itself may create and switch fibers.
#include <cstddef>

struct PlatFiber;
typedef void (*PlatFiberEntry)(void* arg);

// Turns the calling thread into a fiber (idempotent) and returns it.
PlatFiber* plat_fiber_convert_thread();
// Creates a fiber that runs entry(arg) on a fresh stack of at least
// stack_size bytes (rounded up to whole pages, with a guard page below).
// When entry returns, control goes back to the fiber that created it.
// Returns null when the stack cannot be mapped.
PlatFiber* plat_fiber_create(size_t stack_size, PlatFiberEntry entry, void* arg);
// Suspends the current fiber and resumes `to`.
void plat_fiber_switch(PlatFiber* to);
// The fiber now running, or null before plat_fiber_convert_thread.
PlatFiber* plat_fiber_current();
// True once the fiber's entry function has returned.
bool plat_fiber_finished(const PlatFiber* fiber);
// Frees a fiber created by plat_fiber_create; never the running one.
void plat_fiber_delete(PlatFiber* fiber);
// Usable stack bytes of a created fiber (0 for a converted thread).
size_t plat_fiber_stack_size(const PlatFiber* fiber);
// One past the highest byte of a created fiber's stack (null for a converted
// thread, whose stack is the thread's own).
void* plat_fiber_stack_top(const PlatFiber* fiber);
