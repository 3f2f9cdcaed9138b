// The dispatcher's fallback for addresses the generated tables cannot serve
// directly: translated game code whose text is intact, then a native overlay
// shard, and otherwise the interpreter, which follows the code from block to
// block until control reaches code that can run natively again.
#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/dispatch_tables.h"
#include "core/env_switch.h"
#include "core/exec_hooks.h"
#include "core/exec_probes.h"
#include "core/interp_internal.h"
#include "core/interrupt_check.h"
#include "core/machine_ports.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "debug/fntrace.h"

PsxExecMode g_exec_mode = {};
DirtyRamHandoff g_dirty_handoff = {};
DirtyRamStats g_dirty_ram_stats = {};
InterpPumpState g_interp_pump = {};
DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];

namespace {

enum : uint32_t {
  kSiteA954 = 0x0001A954u,
  kSite6264 = 0x00046264u,
  kRecursionLimitDefault = 256,
  kRecursionLimitMin = 32,
  kPollEvery = 64,
  kWordAllOnes = 0xFFFFFFFFu,
  kWordAllOnesButOne = 0xFFFFFFFDu,
};

int s_rec_limit = -1;
int s_rec_guard = 0;
int s_entry_poll_enabled = -1;

// PSX_RECURSION_LIMIT: unset or empty 256; below 32 counts as 32.
int recursion_limit() {
  return psx_env_count(s_rec_limit, "PSX_RECURSION_LIMIT", (int)kRecursionLimitDefault,
                       (int)kRecursionLimitMin);
}

// PSX_DIRTY_ENTRY_POLL: on unless it begins with "0".
bool entry_poll_enabled() { return psx_env_on_unless_0(s_entry_poll_enabled, "PSX_DIRTY_ENTRY_POLL"); }

DirtyRamPcEntry* pc_table_slot(uint32_t offset, bool claim) {
  if (offset == 0) return nullptr;
  const uint32_t h = offset * 0x9E3779B1u;
  for (uint32_t k = 0; k < DIRTY_RAM_PC_TABLE_PROBES; k++) {
    DirtyRamPcEntry& e = g_dirty_ram_pc_table[(h + k) & (DIRTY_RAM_PC_TABLE_SIZE - 1)];
    if (e.offset == offset) return &e;
    if (e.offset == 0) {
      if (!claim) return nullptr;
      e.offset = offset;
      return &e;
    }
  }
  return nullptr;
}

// Flags and records put back when a dispatch ends.
struct DispatchFrame {
  PsxExecMode mode;
  uint32_t pump_site;
};

// The end of every dispatch that handled its target.
int finish(CPUState* ctx, uint32_t target, const DispatchFrame& saved, bool fp_log,
           const ExecRegSnap& snap) {
  if (fp_log) g_exec_hooks.overlay_trace_log(target, &snap, ctx, 0);
  if (ctx->pc == 0) {
    g_dirty_ram_stats.pczero_count++;
    if (!g_dirty_ram_stats.pczero_latched) {
      g_dirty_ram_stats.pczero_latched = 1;
      g_dirty_ram_stats.pczero_addr = target;
      g_dirty_ram_stats.pczero_ra = ctx->gpr[kRegRa];
      g_dirty_ram_stats.pczero_in_exc = psx_get_in_exception();
      g_dirty_ram_stats.pczero_dirty_safe = g_dirty_handoff.safe_resume_pc;
    }
  }
  const uint64_t gap = g_dirty_ram_stats.insns_run - g_interp_pump.last_dirty_irq_pump_insns;
  if (gap > g_dirty_ram_stats.pump_max_gap_insns) g_dirty_ram_stats.pump_max_gap_insns = gap;
  if (gap > DIRTY_RAM_PUMP_GAP) {
    g_dirty_ram_stats.pump_count++;
    interp_pump_long_gap(ctx, 6);
  }
  g_dirty_handoff.pump_site = saved.pump_site;
  g_exec_mode = saved.mode;
  return 1;
}

// Bookkeeping of a run that ended with pc holding where control goes.
void end_run(CPUState* ctx, DirtyRamPcEntry* entry, uint64_t n, bool handoff) {
  g_dirty_ram_stats.blocks_run++;
  if (entry) entry->insns += n;
  g_dirty_handoff.chain_target = ctx->pc;
  interp_ld_commit(ctx);
  if (handoff) g_dirty_ram_stats.native_handoffs++;
}

// The diagnostics read the interpreter's state through their hook table.
void diag_interp_unsupported(DiagInterpUnsupported* out) {
  out->midblock_count = g_dirty_ram_stats.unsupported_midblock;
  out->pc = g_dirty_ram_stats.last_unsupported_pc;
  out->insn = g_dirty_ram_stats.last_unsupported_insn;
  out->reason = g_dirty_ram_stats.last_unsupported_reason;
  out->block_entry = g_dirty_ram_stats.last_unsupported_entry;
  out->entry_ra = g_dirty_ram_stats.last_unsupported_entry_ra;
  out->entry_sp = g_dirty_ram_stats.last_unsupported_entry_sp;
  out->insns_into_block = g_dirty_ram_stats.last_unsupported_insns;
}

struct InstallInterpHooks {
  InstallInterpHooks() {
    g_diag_hooks.interp_active = dirty_ram_interp_is_active;
    g_diag_hooks.interp_unsupported = diag_interp_unsupported;
  }
} s_install_interp_hooks;

}  // namespace

const DirtyRamPcEntry* dirty_ram_pc_table_find(uint32_t offset) { return pc_table_slot(offset, false); }

int dirty_ram_interprets_everything(void) { return dispatch_table_count == 0 ? 1 : 0; }

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }

int dirty_ram_dispatch(CPUState* ctx, uint32_t target, uint32_t expected_return) {
  const uint32_t offset = target & kPhysMask;
  const bool everything = dirty_ram_interprets_everything() != 0;
  const bool in_text = psx_game_address_in_text(target) != 0;
  // Without a translated BIOS unit, native game code may be reached from
  // anywhere the interpreter runs, not only from inside the game text.
  const bool try_native = in_text || everything;

  if (!s_rec_guard && g_psx_dispatch_depth > recursion_limit()) {
    s_rec_guard = 1;
    psx_fatal_halt(
        "dispatch recursion guard tripped — runaway self-call (see dispatch_depth + dirty_block cycle for "
        "the "
        "recursing PC)");
  }

  fntrace_maybe_mark_game_started(ctx, target);
  DispatchFrame saved = {g_exec_mode, g_dirty_handoff.pump_site};
  if (g_psx_dispatch_depth <= 1) {
    // Nothing interprets below the outermost dispatcher: frames that a thread
    // switch or a handler escape jumped over may have left the flags set.
    saved.mode.interp_active = 0;
    if (!psx_get_in_exception()) saved.mode.phase = 0;
  }
  if (offset == kSiteA954) dirty_ram_site_count(&g_site_dd954);
  if (offset == kSite6264) dirty_ram_site_count(&g_site_dd264);
  g_exec_mode = {PSX_EXEC_PHASE_INTERPRETING, 1};
  bool fp_log = false;
  ExecRegSnap snap{};
  auto decline = [&]() {
    g_exec_mode = saved.mode;
    return 0;
  };

  // The address an exception returns to when it had nowhere to resume.
  if (target == PSX_EXC_RETURN_SENTINEL) {
    const bool in_exc = psx_get_in_exception() != 0;
    g_dirty_ram_stats.sentinel_reach_dirty++;
    if (!in_exc) g_dirty_ram_stats.sentinel_reach_traps++;
    ctx->pc = 0;
    if (in_exc) psx_exception_longjmp();
    return finish(ctx, target, saved, fp_log, snap);
  }

  if (psx_game_text_native_ok(target) && interp_run_translated(ctx, target)) {
    return finish(ctx, target, saved, fp_log, snap);
  }

  // Native overlay shards.
  const ExecHookState& hooks = g_exec_hooks;
  if (hooks.overlay_dispatch == nullptr) {
    // No overlay loader: every address stays with the interpreter.
  } else if (hooks.overlay_trace_enabled()) {
    const bool dirty = dirty_ram_is_dirty(offset) != 0;
    if (!dirty && offset >= kKernelAreaEnd && offset < g_overlay_region_floor) {
      if (hooks.overlay_dispatch(ctx, target)) return finish(ctx, target, saved, fp_log, snap);
    } else if (hooks.overlay_is_candidate(offset)) {
      hooks.overlay_trace_snap(&snap, ctx);
      dirty_ram_insn_freeze_note(target);
      if (hooks.overlay_dispatch(ctx, target)) {
        hooks.overlay_trace_log(target, &snap, ctx, 1);
        return finish(ctx, target, saved, false, snap);
      }
      fp_log = true;
    }
  } else if (hooks.overlay_dispatch(ctx, target)) {
    return finish(ctx, target, saved, fp_log, snap);
  }

  // Whether the interpreter takes the target at all.
  if ((target & 3) != 0 || interp_code_ptr(target) == nullptr) return decline();
  if (!everything && !in_text && !dirty_ram_is_dirty(offset)) {
    if (offset > PSX_RAM_MASK || offset < kKernelAreaEnd ||
        (offset >= g_text_image_lo && offset < g_overlay_region_floor)) {
      return decline();
    }
    const uint32_t w = fetch_word(target);
    if (w == kWordAllOnes || w == kWordAllOnesButOne || !dirty_ram_word_looks_decodable(w)) return decline();
    dirty_ram_mark_executable_range(offset, 4);
  }

  // Entry bookkeeping.
  if (offset < kKernelAreaEnd || offset >= g_overlay_region_floor || dirty_ram_is_dirty(offset)) {
    g_dirty_ram_stats.window_dispatches++;
  }
  g_dirty_ram_stats.unsupported_seen = 0;
  DirtyRamPcEntry* entry = pc_table_slot(offset, true);
  if (entry) {
    entry->dispatches++;
    if (target != g_dirty_handoff.chain_target) entry->noncontinuations++;
  }
  // Function entries for the capture come from the call-entry listeners: a
  // dispatch here may be a resume point inside a function.
  g_dirty_handoff.chain_target = 0;

  // Entry poll: a deliverable interrupt, or every 64th entry.
  if (entry_poll_enabled()) {
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    const bool irq =
        (i_stat & i_mask) != 0 && (sr & kSrIEc) != 0 && (sr & kSrIm2) != 0 && psx_get_in_exception() == 0;
    if (irq || (++g_interp_pump.entry_poll & (kPollEvery - 1)) == 0) {
      ctx->pc = target;
      g_interp_pump.last_dirty_irq_pump_insns = g_dirty_ram_stats.insns_run;
      psx_check_interrupts_at(ctx, target);
      if (ctx->pc == 0) {
        ctx->pc = target;
      } else if (ctx->pc != target) {
        end_run(ctx, nullptr, 0, false);
        return finish(ctx, target, saved, fp_log, snap);
      }
    }
  }

  InterpRun run = {target,
                   expected_return,
                   everything,
                   try_native,
                   offset < kKernelAreaEnd,
                   k_psx_game_dispatch_count != 0,
                   0,
                   false};
  if (interp_run(ctx, &run) == kInterpUnsupported) return decline();
  end_run(ctx, entry, run.n, run.handoff);
  return finish(ctx, target, saved, fp_log, snap);
}

const DirtyRamStats& dirty_ram_stats(void) { return g_dirty_ram_stats; }
