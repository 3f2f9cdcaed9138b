#include "overlay/overlay_loader.h"

static uint32_t s_code_write_gen = 0;

void overlay_loader_note_code_write(void) { s_code_write_gen++; }
uint32_t overlay_loader_code_write_gen(void) { return s_code_write_gen; }

// No native candidate is loaded until the loader is built: nothing to mark.
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}

// No shadow comparison runs until the loader is built: nothing to clean up.
void overlay_loader_shadow_escape_fixup(uint64_t) {}
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }

// No shard is loaded and no candidate captured until the loader is built:
// every RAM address stays with the interpreter and nothing is logged.
int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
int overlay_loader_is_candidate(uint32_t) { return 0; }
int overlay_fp_enabled(void) { return 0; }
void overlay_regs_snap(OverlayRegSnap*, const CPUState*) {}
void overlay_fp_log(uint32_t, const OverlayRegSnap*, const CPUState*, int) {}

namespace {

void code_write(uint32_t offset, uint32_t width) {
  overlay_loader_note_code_write();
  overlay_loader_active_write_check(offset, width);
}

void ram_restored(void) {
  overlay_loader_note_code_write();
  overlay_loader_resync_validation_after_restore();
}

}  // namespace

void overlay_register_exec_hooks(void) {
  ExecHookState& h = g_exec_hooks;
  h.overlay_is_candidate = overlay_loader_is_candidate;
  h.overlay_dispatch = overlay_loader_dispatch;
  h.overlay_call_native = overlay_loader_call_native;
  h.overlay_code_write = code_write;
  h.overlay_ram_restored = ram_restored;
  h.overlay_escape_fixup = overlay_loader_shadow_escape_fixup;
  h.overlay_scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup;
  h.overlay_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail;
  h.overlay_trace_enabled = overlay_fp_enabled;
  h.overlay_trace_snap = overlay_regs_snap;
  h.overlay_trace_log = overlay_fp_log;
}
