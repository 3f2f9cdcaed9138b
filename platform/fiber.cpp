/*
 * Runs several stacks cooperatively on a thread by swapping ucontext records. The thread itself
 * gets a PlatFiber first, so there is a context to return to; a created fiber gets a mapped stack
 * and starts in trampoline. Control moves through switch_context, which updates the thread-local
 * s_current and returns once something switches back to the fiber that left. When an entry
 * function returns, its fiber is marked finished and control goes to its creator, which must
 * therefore still exist at that point.
 */
#include "platform/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define PLAT_FIBER_ASAN 1
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#endif

struct PlatFiber {
  ucontext_t context;
  PlatFiberEntry entry = nullptr;
  void* arg = nullptr;
  PlatFiber* creator = nullptr;
  void* mapping = nullptr;  // guard page + stack, null for a converted thread
  // Covers the guard page as well as the stack, as munmap needs; stack_size leaves the guard page
  // out.
  size_t mapping_size = 0;
  size_t stack_size = 0;
  bool finished = false;
#if PLAT_FIBER_ASAN
  void* fake_stack = nullptr;
  const void* asan_bottom = nullptr;  // the stack the sanitizer is told about
#endif
};

namespace {

thread_local PlatFiber* s_current = nullptr;
thread_local PlatFiber* s_thread_fiber = nullptr;
#if PLAT_FIBER_ASAN
thread_local PlatFiber* s_switch_from = nullptr;
#endif

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

void switch_context(PlatFiber* from, PlatFiber* to) {
  s_current = to;
#if PLAT_FIBER_ASAN
  s_switch_from = from;
  // A null save slot tells the sanitizer that this fiber is leaving for good, so it can release
  // the fake stack instead of keeping it for a return.
  __sanitizer_start_switch_fiber(from->finished ? nullptr : &from->fake_stack, to->asan_bottom,
                                 to->stack_size);
#endif
  swapcontext(&from->context, &to->context);
#if PLAT_FIBER_ASAN
  __sanitizer_finish_switch_fiber(from->fake_stack, nullptr, nullptr);
#endif
}

// makecontext passes int arguments only, so the fiber pointer is split.
void trampoline(unsigned int lo, unsigned int hi) {
  // For example, 0x7F0012345678 arrives as lo = 0x12345678 and hi = 0x7F00.
  PlatFiber* self = reinterpret_cast<PlatFiber*>(
      (static_cast<uintptr_t>(hi) << 32) | static_cast<uintptr_t>(lo));
#if PLAT_FIBER_ASAN
  __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
  self->entry(self->arg);
  // Must be set before the switch: from then on plat_fiber_switch refuses to resume this fiber.
  self->finished = true;
  switch_context(self, self->creator);
  abort();  // a finished fiber is never resumed
}

}  // namespace

PlatFiber* plat_fiber_convert_thread() {
  if (!s_thread_fiber) {
    s_thread_fiber = new PlatFiber();
#if PLAT_FIBER_ASAN
    // Switching back to the thread's own stack must name its real bounds, or
    // the sanitizer stops clearing the frames a long jump leaves behind there.
    pthread_attr_t attr;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &low, &size);
      pthread_attr_destroy(&attr);
    }
    s_thread_fiber->asan_bottom = low;
    s_thread_fiber->stack_size = size;
#endif
    s_current = s_thread_fiber;
  }
  return s_thread_fiber;
}

PlatFiber* plat_fiber_create(size_t stack_size, PlatFiberEntry entry, void* arg) {
  if (!entry) return nullptr;
  // Makes sure s_current is set, since it becomes the creator that the new fiber returns to.
  plat_fiber_convert_thread();
  const size_t page = page_size();
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192, and 0 is treated as 1 and
  // becomes 4096.
  const size_t stack = ((stack_size ? stack_size : 1) + page - 1) / page * page;
  const size_t total = stack + page;
  void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  // The lowest page stays inaccessible so an overflow faults instead of
  // silently writing into the neighbouring mapping.
  if (mprotect(mapping, page, PROT_NONE) != 0) {
    munmap(mapping, total);
    return nullptr;
  }
  PlatFiber* fiber = new (std::nothrow) PlatFiber();
  if (!fiber) {
    munmap(mapping, total);
    return nullptr;
  }
  fiber->entry = entry;
  fiber->arg = arg;
  // This is the fiber running now, which may itself be a created one rather than the thread's.
  fiber->creator = s_current;
  fiber->mapping = mapping;
  fiber->mapping_size = total;
  fiber->stack_size = stack;
#if PLAT_FIBER_ASAN
  fiber->asan_bottom = static_cast<char*>(mapping) + page;
#endif
  getcontext(&fiber->context);
  fiber->context.uc_stack.ss_sp = static_cast<char*>(mapping) + page;
  fiber->context.uc_stack.ss_size = stack;
  // With no successor context, returning from trampoline would end the thread, so trampoline
  // switches away itself.
  fiber->context.uc_link = nullptr;
  const uintptr_t bits = reinterpret_cast<uintptr_t>(fiber);
  makecontext(&fiber->context, reinterpret_cast<void (*)()>(trampoline), 2,
              static_cast<unsigned int>(bits & 0xFFFFFFFFu),
              static_cast<unsigned int>(bits >> 32));
  return fiber;
}

void plat_fiber_switch(PlatFiber* to) {
  PlatFiber* from = s_current;
  if (!to || !from || to == from || to->finished) return;
  switch_context(from, to);
}

PlatFiber* plat_fiber_current() { return s_current; }

bool plat_fiber_finished(const PlatFiber* fiber) { return fiber && fiber->finished; }

size_t plat_fiber_stack_size(const PlatFiber* fiber) { return fiber ? fiber->stack_size : 0; }

void* plat_fiber_stack_top(const PlatFiber* fiber) {
  if (!fiber || !fiber->mapping) return nullptr;
  return static_cast<char*>(fiber->mapping) + fiber->mapping_size;
}

void plat_fiber_delete(PlatFiber* fiber) {
  // The running fiber still needs its stack, and the thread's fiber has no mapping to release and
  // stays referenced by s_thread_fiber.
  if (!fiber || fiber == s_current || fiber == s_thread_fiber) return;
  munmap(fiber->mapping, fiber->mapping_size);
  delete fiber;
}
