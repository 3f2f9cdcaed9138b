#include "host/selfcheck_ports.h"

#include <cinttypes>
#include <cstdio>

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/frame_count.h"
#include "core/idle_skip.h"
#include "core/interrupt_check.h"
#include "core/interrupts.h"
#include "core/irq_context_ring.h"
#include "core/kernel_bless.h"
#include "core/ls_shadow.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_scheduler.h"
#include "debug/diag_hooks.h"
#include "debug/psx_selfcheck.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "host/boot_state.h"
#include "host/psx_netplay.h"
#include "host/savestate.h"
#include "host/savestate_frontend.h"
#include "overlay/overlay_publish.h"
#include "overlay/overlay_region_load.h"

namespace {

void resync_after_load(CPUState* cpu, uint32_t cycles_since_vblank, uint64_t host_frame) {
  psx_cycles_resync_after_restore(cpu);
  interrupts_resync_after_restore();
  interrupts_set_cycles_since_vblank(cycles_since_vblank);
  s_frame_count = host_frame;
  overlay_loader_clear_lazy_miss();
  spu_cd_audio_reset();
  psx_frontend_on_rb_snap_loaded();
  gpu_vblank_release_present_flush_guard();
  gpu_vblank_clear_deferred_present();
}

void load_diag_text(char* buf, size_t cap) {
  PsxKernelBlessStats kb = {};
  psx_kernel_bless_stats(&kb);
  DiagOverlayStatus ov = {};
  if (g_diag_hooks.overlay_status) g_diag_hooks.overlay_status(&ov);
  snprintf(buf, cap,
           "dirty_resume=%08x irq_resume=%08x irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u "
           "stores=%llu irqctx=%llu ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu",
           g_dirty_safe_resume_pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
           (unsigned long long)psx_last_irq_check_cycle(), (unsigned long long)psx_interrupt_total_checks(),
           psx_interrupt_fast_maintenance(), g_dirty_ram_code_gen, (unsigned long long)g_guest_store_count,
           (unsigned long long)g_irqctx_seq, g_ls_suppress_record, g_ls_mode, g_idle_skip_enabled, ov.registered,
           dirty_ram_text_diverged_pages(), (unsigned long long)kb.rows_verified,
           (unsigned long long)kb.rows_mismatched);
}

}  // namespace

void host_fill_selfcheck_ports(void) {
  SelfcheckPorts p = {};
  p.hle_scheduler_enabled = psx_hle_scheduler_enabled;
  p.idle_skip_get = [] { return g_idle_skip_enabled > 0 ? 1 : 0; };
  p.idle_skip_set = [](int on) { g_idle_skip_enabled = on; };
  p.netplay_active = psx_netplay_active;
  p.display_depth24 = [] { return gpu_display_is_depth24() != 0 ? 1 : 0; };
  p.savestate_pending = savestate_pending;
  p.set_overlay_load_freeze = overlay_loader_set_load_freeze;
  p.top_level_resume_clear = psx_scheduler_top_level_resume_clear;
  p.pad_on_multitap = [](int slot) { return sio_pad_on_multitap(slot / 4, slot % 4); };
  p.set_pad_config_capable = sio_set_pad_config_capable;
  p.set_pad_state_slot = sio_set_pad_state_slot;
  p.set_pad_sticks = sio_set_pad_sticks;
  p.request_pad_type = sio_request_pad_type;
  p.log_last_vblank = interrupts_log_last_vblank_irqctx;
  p.last_irq_check_pc = psx_last_irq_check_pc;
  p.compiled_irq_resume_pc = psx_compiled_irq_resume_pc;
  p.dispatchable = psx_is_dispatchable;
  p.save = boot_state_save_buffer_raw;
  p.load = boot_state_load_buffer;
  p.resync_after_load = resync_after_load;
  p.load_diag_text = load_diag_text;
  p.resume_at = psx_scheduler_resume_at;
  psx_selfcheck_set_ports(&p);
}
