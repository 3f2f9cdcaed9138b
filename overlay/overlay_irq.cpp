#include "overlay/overlay_irq.h"

#include "core/cpu_state.h"
#include "core/exec_hooks.h"
#include "core/idle_skip.h"
#include "core/interrupt_check.h"
#include "core/memory.h"

namespace {

struct CiSkipCounters {
  uint64_t unit;
  uint64_t suppressed;
  uint64_t none;
  uint64_t status_masked;
  uint64_t no_delivery;
  uint64_t entered;
};
CiSkipCounters s_ci{};

// IEc and IM2 together: without both nothing reaches the handler.
constexpr uint32_t kSrIrqLive = 0x401u;

// 1 when the check is to run now.
int ci_gate(CPUState* ctx) {
  if (g_exec_hooks.overlay_call_depth > 0) {
    s_ci.unit++;
    return 0;
  }
  if ((i_stat & i_mask) == 0) {
    s_ci.none++;
    return 0;
  }
  if ((ctx->cop0[PSX_COP0_SR] & kSrIrqLive) != kSrIrqLive) {
    s_ci.status_masked++;
    return 0;
  }
  if (psx_interrupt_delivery_needed(ctx) == 0) {
    s_ci.no_delivery++;
    return 0;
  }
  s_ci.entered++;
  return 1;
}

}  // namespace

void overlay_ci_wrapper(CPUState* ctx) {
  if (ci_gate(ctx)) psx_check_interrupts(ctx);
}

void overlay_ci_at_wrapper(CPUState* ctx, uint32_t next_pc) {
  if (!ci_gate(ctx)) return;
  // A block that ends by returning to the caller is not an idle loop of its own.
  if (((next_pc ^ ctx->gpr[31]) & 0x1FFFFFFFu) == 0) {
    g_idle_note_suppress++;
    psx_check_interrupts_at(ctx, next_pc);
    g_idle_note_suppress--;
    return;
  }
  psx_check_interrupts_at(ctx, next_pc);
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none, uint64_t* status_masked,
                                     uint64_t* no_delivery, uint64_t* entered) {
  if (unit != nullptr) *unit = s_ci.unit;
  if (suppressed != nullptr) *suppressed = s_ci.suppressed;
  if (none != nullptr) *none = s_ci.none;
  if (status_masked != nullptr) *status_masked = s_ci.status_masked;
  if (no_delivery != nullptr) *no_delivery = s_ci.no_delivery;
  if (entered != nullptr) *entered = s_ci.entered;
}
