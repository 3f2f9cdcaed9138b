#include "overlay/overlay_irq.h"

#include <cstdlib>

#include "core/cpu_state.h"
#include "core/exec_hooks.h"
#include "core/idle_skip.h"
#include "core/interrupt_check.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_shadow_diff.h"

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

constexpr uint64_t kNoCheckYet = ~0ull;

struct IrqSettings {
  int suppress;
  uint32_t ratelimit;
  uint32_t callcount;
  uint32_t budget_cycles;
  uint64_t last_check_cycle;
  int suppress_cdrom_only;
  int defer_cdrom;
  int post_dispatch_pump;
};
IrqSettings s_irq{0, 0, 0, 0, kNoCheckYet, 0, 0, 0};
uint64_t s_irq_suppressed = 0;
int s_shadow_run = 0;
// 1 while only the pending interrupts can decide a check (no switch that
// holds checks back, no shadow run): shard code asks at every block end, and
// on this path nothing pending answers at once.
int s_irq_plain = 1;

void refresh_plain(void) {
  s_irq_plain = !(s_irq.suppress || s_irq.suppress_cdrom_only || s_irq.budget_cycles != 0 || s_shadow_run);
}

// IEc and IM2 together: without both nothing reaches the handler.
constexpr uint32_t kSrIrqLive = 0x401u;
constexpr uint32_t kCdromIrq = 1u << 2;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// Set, not empty and not beginning with "0".
bool env_on(const char* v) { return v != nullptr && v[0] != '\0' && v[0] != '0'; }
bool env_given(const char* v) { return v != nullptr && v[0] != '\0'; }

// The budget: 1 when fewer than budget cycles passed since the last check.
bool within_budget(void) {
  if (s_irq.budget_cycles == 0) return false;
  const uint64_t now = psx_get_cycle_count();
  if (s_irq.last_check_cycle != kNoCheckYet && now - s_irq.last_check_cycle < s_irq.budget_cycles) return true;
  s_irq.last_check_cycle = now;
  return false;
}

// Inside a call unit no check runs. Shard code asks at every block end: this
// answer costs the wrappers no stack frame.
[[gnu::always_inline]] inline bool in_call_unit(void) {
  if (g_exec_hooks.overlay_call_depth <= 0) return false;
  s_ci.unit++;
  return true;
}

// The gate's answer when nothing is pending on the plain path.
[[gnu::always_inline]] inline bool plain_nothing_pending(void) {
  if (!s_irq_plain || (i_stat & i_mask) != 0) return false;
  s_ci.none++;
  return true;
}

// 1 when the check is to run now (outside a call unit).
int ci_gate(CPUState* ctx) {
  // A shadow comparison run checks nothing: its interpreted half took no
  // interrupt either.
  const bool limited = overlay_shadow_in_progress() ||
                       (s_irq.suppress && (s_irq.ratelimit == 0 || ++s_irq.callcount % s_irq.ratelimit != 0));
  if (limited || (s_irq.suppress_cdrom_only && (i_stat & i_mask) == kCdromIrq) || within_budget()) {
    s_ci.suppressed++;
    s_irq_suppressed++;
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

// The check, with the CD-ROM interrupt hidden from it while deferral is on.
void check(CPUState* ctx, const uint32_t* next_pc) {
  const bool hide = s_irq.defer_cdrom && (i_stat & kCdromIrq) != 0;
  if (hide) i_stat &= ~kCdromIrq;
  if (next_pc != nullptr) psx_check_interrupts_at(ctx, *next_pc);
  else psx_check_interrupts(ctx);
  if (hide) i_stat |= kCdromIrq;
}

// A block end that returns to the caller, or stays inside the running
// function, is not an idle loop of its own.
bool inside_running_function(CPUState* ctx, uint32_t next_pc) {
  if (((next_pc ^ ctx->gpr[PSX_REG_RA]) & kPhysMask) == 0) return true;
  const OverlayCandidate* c = overlay_candidate_at(overlay_active_innermost());
  return c != nullptr && overlay_candidate_contains(*c, next_pc & kPhysMask);
}


[[gnu::noinline]] void ci_at_outside_unit(CPUState* ctx, uint32_t next_pc) {
  if (!ci_gate(ctx)) return;
  if (!inside_running_function(ctx, next_pc)) {
    check(ctx, &next_pc);
    return;
  }
  g_idle_note_suppress++;
  check(ctx, &next_pc);
  g_idle_note_suppress--;
}

}  // namespace

void overlay_ci_wrapper(CPUState* ctx) {
  if (!in_call_unit() && !plain_nothing_pending() && ci_gate(ctx)) check(ctx, nullptr);
}

void overlay_ci_at_wrapper(CPUState* ctx, uint32_t next_pc) {
  if (!in_call_unit() && !plain_nothing_pending()) ci_at_outside_unit(ctx, next_pc);
}

void overlay_post_dispatch_irq_pump(CPUState* ctx) {
  if (!s_irq.post_dispatch_pump || overlay_shadow_in_progress()) return;
  if (within_budget()) {
    s_irq_suppressed++;
    return;
  }
  if (ctx->pc != 0) psx_check_interrupts_at(ctx, ctx->pc);
  else psx_check_interrupts(ctx);
}

void overlay_irq_configure_from_env(void) {
  const char* suppress = std::getenv("PSX_OVERLAY_IRQ_SUPPRESS");
  const char* ratelimit = std::getenv("PSX_OVERLAY_IRQ_RATELIMIT");
  if (env_on(suppress)) {
    overlay_loader_set_irq_suppress(1, 0);
    overlay_loader_set_msg("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
  } else if (env_given(ratelimit)) {
    uint32_t n = (uint32_t)std::strtoul(ratelimit, nullptr, 0);
    if (n == 0) n = 1;
    overlay_loader_set_irq_suppress(1, n);
    overlay_loader_set_msg("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", n);
  }
  const char* budget = std::getenv("PSX_OVERLAY_IRQ_BUDGET");
  if (env_given(budget)) {
    s_irq.budget_cycles = (uint32_t)std::strtoul(budget, nullptr, 0);
    s_irq.last_check_cycle = kNoCheckYet;
    refresh_plain();
    overlay_loader_set_msg("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
                           s_irq.budget_cycles);
  }
  if (env_on(std::getenv("PSX_OVERLAY_IRQ_NO_CDROM"))) {
    s_irq.suppress_cdrom_only = 1;
    refresh_plain();
    overlay_loader_set_msg("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
  }
  if (env_on(std::getenv("PSX_OVERLAY_IRQ_DEFER_CDROM"))) {
    s_irq.defer_cdrom = 1;
    overlay_loader_set_msg("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
  }
  if (env_on(std::getenv("PSX_OVERLAY_IRQ_POST_PUMP"))) {
    s_irq.post_dispatch_pump = 1;
    s_irq.last_check_cycle = kNoCheckYet;
    overlay_loader_set_msg("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
  }
}

void overlay_irq_reset(void) {
  s_irq = IrqSettings{0, 0, 0, 0, kNoCheckYet, 0, 0, 0};
  s_irq_suppressed = 0;
  s_ci = CiSkipCounters{};
  s_shadow_run = 0;
  refresh_plain();
}

int overlay_loader_set_irq_suppress(int flag, uint32_t ratelimit) {
  s_irq.suppress = flag != 0;
  s_irq.ratelimit = ratelimit;
  s_irq.callcount = 0;
  s_irq_suppressed = 0;
  refresh_plain();
  return s_irq.suppress;
}

void overlay_loader_get_irq_suppress(int* flag, uint32_t* ratelimit, uint64_t* suppressed) {
  if (flag != nullptr) *flag = s_irq.suppress;
  if (ratelimit != nullptr) *ratelimit = s_irq.ratelimit;
  if (suppressed != nullptr) *suppressed = s_irq_suppressed;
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

OverlayIrqShadowSave overlay_irq_shadow_save(void) {
  return OverlayIrqShadowSave{s_irq.suppress, s_irq.callcount, s_irq_suppressed};
}

void overlay_irq_set_suppress_switch(int on) {
  s_irq.suppress = on != 0;
  refresh_plain();
}

void overlay_irq_note_shadow_run(int on) {
  s_shadow_run = on != 0;
  refresh_plain();
}

void overlay_irq_restore_counts(const OverlayIrqShadowSave& saved) {
  s_irq.callcount = saved.callcount;
  s_irq_suppressed = saved.suppressed;
}
