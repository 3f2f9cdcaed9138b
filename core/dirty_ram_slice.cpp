// Precise slicing: a generated game block that is about to run while an
// interrupt is deliverable, or while the next device event falls inside it,
// is run by the interpreter one instruction at a time instead, so that the
// interrupt is taken at the right instruction.
#include <cstdlib>

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/dispatch_tables.h"
#include "core/env_switch.h"
#include "core/interp_internal.h"
#include "core/interrupt_check.h"
#include "core/interrupts.h"

// Decides at the start of a game block whether to interpret it, then steps instructions until
// control can go back to native code. psx_slice_block_impl first applies its refusals, then loops:
// it checks for a deliverable interrupt, fetches, executes and follows the result. The loop works
// on a local pc and publishes it to ctx->pc before an interrupt check and on leaving.
// g_slice_record both blocks a nested slice and keeps the details of the latest one.
PsxSliceRecord g_slice_record = {};

namespace {

enum : uint32_t {
  kSitePrecise = 7,
};

int s_slice_always = -1;
int s_slice_margin = -1;

void read_env() {
  psx_env_begins_with_1(s_slice_always, "PSX_PRECISE_ALWAYS");
  psx_env_count(s_slice_margin, "PSX_PRECISE_MARGIN", 0, 0);
}

// Native code can take over at addr: it lies outside the game text, its code
// changed, or it is a function entry or resume point.
bool resumable(uint32_t addr) {
  return !psx_game_address_in_text(addr) || dirty_ram_is_dirty(addr & kPhysMask) ||
         psx_game_is_function_entry(addr);
}

}  // namespace

int psx_precise_slice_init_from_env(void) {
  const char* v = std::getenv("PSX_PRECISE_SLICE");
  g_psx_precise_slice = (v != nullptr && v[0] == '1') ? 1 : 0;
  return g_psx_precise_slice;
}

int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t instruction_count, int force) {
  // A set precise_mode means a slice is already running, so blocks reached from inside it run
  // natively instead of opening a second one.
  if (!g_psx_precise_slice || g_slice_record.precise_mode || psx_get_in_exception()) return 0;
  read_env();
  const uint32_t margin = (uint32_t)s_slice_margin;
  // The sum saturates: with margin 16 and a count of 0xFFFFFFF8 it gives 0xFFFFFFFF, where plain
  // addition would wrap to 8 and miss the event.
  const uint32_t window = instruction_count > 0xFFFFFFFFu - margin ? 0xFFFFFFFFu : instruction_count + margin;
  const bool deliverable = interp_irq_deliverable(ctx);
  // The comparison is strict, so an event exactly at the end of the window still causes a slice:
  // window 20 with 20 cycles left is sliced, with 21 left it runs natively.
  if (!deliverable && !s_slice_always && !force && window < cycles_to_next_event()) return 0;

  g_slice_record.fired++;
  g_slice_record.entry_deliverable = deliverable ? 1 : 0;
  g_slice_record.last_block = block_pc;
  g_slice_record.last_first_pc = block_pc;
  g_slice_record.last_first_insn = fetch_word(block_pc);
  ctx->pc = block_pc;
  const int saved_mode = g_slice_record.precise_mode;
  const PsxExecMode saved_exec = g_exec_mode;
  g_slice_record.precise_mode = 1;
  g_exec_mode = {PSX_EXEC_PHASE_INTERPRETING, 1};
  g_slice_record.exit_reason = g_slice_record.exit_iter = g_slice_record.exit_pc = g_slice_record.exit_want = 0;
  g_slice_record.exit_dispatchable = g_slice_record.exit_dirty = g_slice_record.exit_in_text = 0;

  uint32_t pc = block_pc;
  uint32_t last = block_pc;
  uint32_t iter = 0;
  uint32_t reason = 0;
  bool took_irq = false;
  for (;;) {
    if (iter >= DIRTY_RAM_SLICE_MAX_INSNS) {
      reason = PSX_SLICE_EXIT_LIMIT;
      break;
    }
    // After a check, took_irq forces one instruction to run before the next check. Without it, an
    // interrupt that stays deliverable would loop here for ever, because iter does not grow on
    // this path.
    if (!took_irq && interp_irq_deliverable(ctx)) {
      g_slice_record.last_committed = pc;
      g_slice_record.last_istat = i_stat;
      g_slice_record.last_imask = i_mask;
      g_slice_record.last_sr = ctx->cop0[PSX_COP0_SR];
      // A load still waiting in its delay must reach its register before a handler can see or save
      // the registers.
      interp_ld_commit(ctx);
      ctx->pc = pc;
      g_interp_pump.last_dirty_irq_pump_insns = g_dirty_ram_stats.insns_run;
      interp_check_interrupts_at(ctx, pc, kSitePrecise);
      g_slice_record.irq_taken++;
      // A pc of 0 names no new address, so the slice goes on at the local pc it had before the
      // check.
      if (ctx->pc == 0) {
        g_dirty_ram_stats.async_rfe_fire_count++;
      } else {
        pc = ctx->pc;
      }
      took_irq = true;
      if (resumable(pc)) {
        reason = PSX_SLICE_EXIT_RESUMABLE;
        break;
      }
      continue;
    }
    took_irq = false;
    const uint8_t* code = interp_code_ptr(pc);
    if (code == nullptr) {
      reason = PSX_SLICE_EXIT_RESUMABLE;
      break;
    }
    const uint32_t word = interp_load_word(code);
    uint32_t next = pc + 4;
    last = pc;
    const uint32_t r = interp_exec(ctx, pc, word, &next);
    g_dirty_ram_stats.insns_run++;
    iter++;
    if (r == kInterpUnsupported) {
      pc = next;
      reason = PSX_SLICE_EXIT_UNSUPPORTED;
      break;
    }
    // Tested before the transfer case, because a bail must unwind to the dispatcher even where pc
    // would allow the slice to continue.
    if (g_psx_call_bail) {
      pc = ctx->pc;
      reason = PSX_SLICE_EXIT_BAIL;
      break;
    }
    if (r == kInterpTransfer) {
      pc = ctx->pc;
      if (resumable(pc)) {
        reason = PSX_SLICE_EXIT_RESUMABLE;
        break;
      }
      continue;
    }
    // Falling through does not test resumable, so a slice runs straight past a function entry or
    // resume point and ends only at a later transfer, interrupt or other exit.
    pc = next;
  }

  interp_ld_commit(ctx);
  ctx->pc = pc;
  g_slice_record.exit_reason = reason;
  g_slice_record.exit_iter = iter;
  g_slice_record.exit_pc = last;
  g_slice_record.exit_want = pc;
  // Computed afresh, since the limit, a bail or an unsupported instruction can stop the slice at
  // an address native code cannot enter.
  g_slice_record.exit_dispatchable = resumable(pc) ? 1 : 0;
  g_slice_record.exit_dirty = dirty_ram_is_dirty(pc & kPhysMask) ? 1 : 0;
  g_slice_record.exit_in_text = psx_game_address_in_text(pc) ? 1 : 0;
  g_slice_record.precise_mode = saved_mode;
  g_exec_mode = saved_exec;
  return 1;
}

const PsxSliceRecord& psx_slice_record(void) { return g_slice_record; }
