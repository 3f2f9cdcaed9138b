#include "overlay/overlay_shard_call.h"

#include "core/dirty_ram_interp.h"
#include "core/exec_hooks.h"

void overlay_shard_call(CPUState* ctx, OverlayShardFn fn, OverlayFlushFn owner_flush) {
  // Saved in plain locals: a long jump out of the shard leaves them to the
  // code that catches it, so nothing here may need a destructor.
  void (*const saved_flush)(void) = g_exec_hooks.overlay_flush_pending_cycles;
  if (saved_flush != nullptr) saved_flush();
  g_exec_hooks.overlay_flush_pending_cycles = owner_flush;
  const int saved_phase = psx_exec_phase_enter(PSX_EXEC_PHASE_OVERLAY_SHARD);
  fn(ctx);
  if (g_exec_hooks.overlay_flush_pending_cycles != nullptr) g_exec_hooks.overlay_flush_pending_cycles();
  psx_exec_phase_leave(saved_phase);
  g_exec_hooks.overlay_flush_pending_cycles = saved_flush;
}
