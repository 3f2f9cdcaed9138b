/*
 * Gathers the core's entry points into one static callback table that shard code calls back
 * through, and keeps the record of bad entry addresses. The widescreen hooks have to be set before
 * the fill, because the fill copies the pointers held at that moment; later changes to the hooks
 * or ports reach the table only through another fill. Shard calls to other guest functions go
 * through the probed dispatcher wrapper. A bad entry updates a small record and raises a global
 * flag.
 */
#include "overlay/overlay_callbacks.h"

#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/exec_probes.h"
#include "core/interrupt_check.h"
#include "core/machine_ports.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_latency.h"
#include "core/psx_scheduler.h"
#include "core/timed_loads.h"
#include "core/traps.h"
#include "overlay/overlay_irq.h"

int g_native_bad_entry = 0;

namespace {

OverlayCallbacks s_callbacks{};
OverlayPgxpHooks s_pgxp_hooks{};
OverlayWsHooks s_ws{};

// Holds only the latest owner and address, while the count is cumulative. A zero count is what
// tells "none yet" apart from a real report with owner 0 and address 0.
struct BadEntryNote {
  uint64_t count;
  int32_t owner;
  uint32_t address;
};
BadEntryNote s_bad_entry{};

// The core keeps these inline for its own step; the table needs an address
// that takes its arguments the way a shard passes them. A shard flushes at
// every block end, and shard code leaves no batch open: that case commits
// without a taken branch.
void advance_cycles(uint32_t cycles) {
  if (g_psx_cyc_batch == 0) [[likely]]
    psx_cyc_commit(cycles);
  else
    psx_advance_cycles(cycles);
}
uint32_t mult_latency_s(int32_t operand) { return psx_mult_latency_s(operand); }
uint32_t mult_latency_u(uint32_t operand) { return psx_mult_latency_u(operand); }

}  // namespace

void overlay_set_ws_hooks(const OverlayWsHooks* hooks) { s_ws = hooks != nullptr ? *hooks : OverlayWsHooks{}; }

void overlay_callbacks_fill(void) {
  const ExecHookState& h = g_exec_hooks;
  // The precision hooks are copied into static storage because the table stores a pointer to them,
  // which must stay valid after this function returns.
  s_pgxp_hooks = OverlayPgxpHooks{
      .load = h.pgxp_load, .store = h.pgxp_store, .alu = h.pgxp_alu, .muldiv = h.pgxp_muldiv, .cop2 = h.pgxp_cop2};
  const PsxGtePort& gte = g_psx_machine_ports.gte;
  // The assignment replaces the whole table, so no slot keeps a value from an earlier fill. The
  // three bail slots hold addresses of core variables, so a shard reads their current values,
  // whereas the function slots are fixed here.
  s_callbacks = OverlayCallbacks{
      .dispatch_call_probed = overlay_dispatch_call_probed,
      .ci = overlay_ci_wrapper,
      .ci_at = overlay_ci_at_wrapper,
      .advance_cycles = advance_cycles,
      .gte_execute = gte.execute,
      .syscall = psx_syscall,
      .unknown_dispatch = psx_unknown_dispatch,
      .reserved = nullptr,
      .restore_state_escape = psx_restore_state_escape,
      .call_bail = &g_psx_call_bail,
      .bail_first = &g_psx_bail_first,
      .bail_resolved = &g_psx_bail_resolved,
      .ws_backdrop_x = s_ws.backdrop_x,
      .ws_x_margin = s_ws.x_margin,
      .ws_sprite_tag = s_ws.sprite_tag,
      .ws_backdrop_value = s_ws.backdrop_value,
      .native_bad_entry = psx_native_bad_entry,
      .load_word_slow = psx_cyc_load_word_slow,
      .load_half_slow = psx_cyc_load_half_slow,
      .load_byte = psx_cyc_load_byte,
      .lwc2_read = psx_cyc_lwc2_read,
      .icache_fetch = psx_icache_fetch_fn,
      .muldiv_set = psx_muldiv_set,
      .muldiv_stall = psx_muldiv_stall,
      .mult_latency_s = mult_latency_s,
      .mult_latency_u = mult_latency_u,
      .gte_stall = psx_gte_stall,
      .gte_read = psx_gte_read,
      .slice_block = psx_slice_block_impl,
      .gte_read_data = gte.read_data,
      .gte_read_ctrl = gte.read_ctrl,
      .gte_write_data = gte.write_data,
      .gte_write_ctrl = gte.write_ctrl,
      .rfe_mark_escape = psx_rfe_mark_escape,
      .ws_player_x_bound = s_ws.player_x_bound,
      .precision_store_word = h.precision_store_word,
      .ws_depth_bound = s_ws.depth_bound,
      .ws_plane_nx = s_ws.plane_nx,
      .ws_xclip_bound = s_ws.xclip_bound,
      .ws_cull_keep_result = s_ws.cull_keep_result,
      .ws_aspect_cone_result = s_ws.aspect_cone_result,
      .ws_angle_widen = s_ws.angle_widen,
      .pgxp_hooks = &s_pgxp_hooks,
  };
}

const OverlayCallbacks* overlay_callbacks(void) { return &s_callbacks; }

// The last argument of the note tells the two sides of the call apart: 0 before, 1 after. The
// previous execution phase is kept in a local, so nested calls each restore their own caller's
// phase as they unwind.
void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_pc) {
  dirty_ram_xprobe_call_note(ctx, target, return_pc, 0);
  const int saved = psx_exec_phase_enter(PSX_EXEC_PHASE_NESTED_CALL);
  psx_dispatch_call(ctx, target, return_pc);
  psx_exec_phase_leave(saved);
  dirty_ram_xprobe_call_note(ctx, target, return_pc, 1);
}

void psx_native_bad_entry(CPUState*, int32_t owner, uint32_t address) {
  s_bad_entry.count++;
  s_bad_entry.owner = owner;
  s_bad_entry.address = address;
  g_native_bad_entry = 1;
}

void overlay_loader_bad_entry_stats(int32_t* owner, uint32_t* address, uint64_t* count) {
  if (owner != nullptr) *owner = s_bad_entry.owner;
  if (address != nullptr) *address = s_bad_entry.address;
  if (count != nullptr) *count = s_bad_entry.count;
}
