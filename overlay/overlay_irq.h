#pragma once
// Interrupt checks from shard code (callback slots 1 and 2): the core's check
// behind a gate that skips it inside native functions called as a unit from
// the interpreter and when nothing could be delivered, counting every outcome.
// Switches can suppress, rate-limit or space out the checks, hold back the
// CD-ROM interrupt, and check once more after every native dispatch.
#include <cstdint>

struct CPUState;

// Slot 1: the check without a resume address.
void overlay_ci_wrapper(CPUState* ctx);
// Slot 2: the check at a block end whose next address is next_pc.
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t next_pc);
// After every native call of the dispatcher (while the pump is on).
void overlay_post_dispatch_irq_pump(CPUState* ctx);

// Reads the six PSX_OVERLAY_IRQ_* switches (the loader's start does, once);
// each that applies leaves its message as the loader's last message.
void overlay_irq_configure_from_env(void);
// Every switch off and every counter zero.
void overlay_irq_reset(void);

// Suppression (flag) with every rate-limit-th call checked (0: none): the
// stored flag. Zeroes the call count and the suppressed count.
int overlay_loader_set_irq_suppress(int flag, uint32_t ratelimit);
void overlay_loader_get_irq_suppress(int* flag, uint32_t* ratelimit, uint64_t* suppressed);

// What a shadow comparison run saves and puts back: the suppression switch
// alone (rate limit and counts untouched when it is set), and the call and
// suppressed counts.
struct OverlayIrqShadowSave {
  int suppress;
  uint32_t callcount;
  uint64_t suppressed;
};
OverlayIrqShadowSave overlay_irq_shadow_save(void);
void overlay_irq_set_suppress_switch(int on);
// A shadow run begins (1) or ends (0): no check delivers while one runs.
void overlay_irq_note_shadow_run(int on);
void overlay_irq_restore_counts(const OverlayIrqShadowSave& saved);

// Outcome counters: skipped inside a call unit, suppressed, nothing pending,
// masked by the status register, no delivery needed, entered (each may be null).
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none, uint64_t* status_masked,
                                     uint64_t* no_delivery, uint64_t* entered);
