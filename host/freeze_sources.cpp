#include "host/freeze_sources.h"

#include "core/cpu_state.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/frame_count.h"
#include "core/interrupt_check.h"
#include "core/interrupt_check_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/traps.h"
#include "debug/diag_hooks.h"
#include "debug/freeze_dump_out.h"
#include "debug_server/server.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "host/present_cadence.h"

// The words the emulation thread writes are read with relaxed atomic loads:
// the heartbeat runs on its own thread and takes a snapshot whose values need
// not agree with one another, never a torn or undefined read. The owners'
// getters below read their own plain words.
void freeze_sources_read(DiagFreezeValues* out) {
  DiagFreezeValues v = {};
  v.frame = diag_relaxed(s_frame_count);
  v.cycle = diag_relaxed(psx_cycle_count) + diag_relaxed(g_psx_cyc_batch);
  v.current_func = diag_relaxed(g_debug_current_func_addr);
  v.last_store_pc = diag_relaxed(g_debug_last_store_pc);
  v.i_stat = diag_relaxed(i_stat);
  v.i_mask = diag_relaxed(i_mask);
  psx_get_freeze_diag(&v.total_checks, &v.dispatch_count, &v.in_exception, &v.cooldown_left, &v.exception_entries,
                      &v.reentry_blocks);
  int pending = 0, countdown = 0, card_active = 0;
  sio_get_freeze_diag(&pending, &countdown, &v.sio_stat, &v.sio_ctrl, &card_active);
  v.sio_irq_pending = pending;
  v.sio_irq_countdown = countdown;
  v.sio_card_active = card_active;
  v.mc_max_state = sio_get_mc_max_state();
  v.tx_writes = sio_get_tx_writes();
  v.dirty_ram_blocks = diag_relaxed(g_dirty_ram_blocks_run);
  v.dirty_ram_insns = diag_relaxed(g_dirty_ram_insns_run);
  v.dirty_pump_max_gap_insns = diag_relaxed(g_dirty_pump_max_gap_insns);
  v.dirty_pump_count = diag_relaxed(g_dirty_pump_count);
  timers_get_debug(1, &v.t1_count, &v.t1_target, &v.t1_mode, &v.t1_irq_fired);
  psx_bail_ledger_top(&v.bail_top_site_ra, &v.bail_top_wild_pc, &v.bail_top_site_sp, &v.bail_top_guest_sp,
                      &v.bail_top_count, &v.bail_unique_keys);
  v.bail_first_site_ra = diag_relaxed(g_bail_first_site_ra);
  v.bail_first_wild_pc = diag_relaxed(g_bail_first_wild_pc);
  v.bail_first_frame = diag_relaxed(g_bail_first_frame);
  v.bail_first_in_exc = diag_relaxed(g_bail_first_in_exc);
  v.ra_tw_latched = diag_relaxed(g_ra_tw_latched);
  v.ra_tw_site = diag_relaxed(g_ra_tw_site);
  v.ra_tw_pc = diag_relaxed(g_ra_tw_pc);
  v.ra_tw_prev_ra = diag_relaxed(g_ra_tw_prev_ra);
  v.ra_tw_frame = diag_relaxed(g_ra_tw_frame);
  v.ra_tw_in_exc = diag_relaxed(g_ra_tw_in_exc);
  v.ra_tw_sp = diag_relaxed(g_ra_tw_sp);
  // Nothing in this build counts bail anomalies: that member reads 0.
  v.vblank_raise_count = diag_relaxed(g_vblank_raise_count);
  v.vblank_deliver_count = diag_relaxed(g_irqchk.deliveries_vblank);
  v.irq_deliver_count = diag_relaxed(g_irqchk.deliveries);
  v.vblank_ack_count = diag_relaxed(g_vblank_ack_count);
  v.tcp_stall_ms = debug_server_get_tcp_stall_ms();
  v.tcp_drops = (uint32_t)debug_server_get_tcp_drops();
  v.bail_first = diag_relaxed(g_psx_bail_first);
  v.bail_resolved = diag_relaxed(g_psx_bail_resolved);
  v.bail_flattened = diag_relaxed(g_psx_bail_flattened);
  v.present_slow_count = (uint32_t)diag_relaxed(g_present_slow_count);
  v.present_vsync_disabled = diag_relaxed(g_present_vsync_disabled);
  *out = v;
}

void freeze_sources_install(void) { g_diag_hooks.freeze_values = freeze_sources_read; }
