// The gpu's entries in the core's execution-hook table.
#include "core/exec_hooks.h"
#include "gpu/gpu.h"
#include "gpu/ws_interp.h"

void gpu_register_exec_hooks(void) {
  g_exec_hooks.present_flush = gpu_vblank_flush_present;
  g_exec_hooks.present_clear_deferred = gpu_vblank_clear_deferred_present;
  gpu_ws_register_exec_hooks();
}
