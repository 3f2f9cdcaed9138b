// Hand-written BIOS units in exactly the form the recompiler emits (entry
// and resume switch, I-cache fetches, per-instruction steps, block-end commit
// and interrupt check, exits through psx_cyc_bb_defer_end), with the BIOS
// table that indexes them. They replace the empty table of the BIOS dispatch
// unit in the test programs that link this file. Each unit also notes, for
// the tests, how it was entered.
#include "tests/core/irq_units.h"

#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/interrupt_check.h"
#include "core/psx_runtime.h"
#include "core/psx_scheduler.h"
#include "tests/core/unit_form.h"

IrqUnitLog g_irq_log;

namespace {

using unit_form::leave;
using unit_form::R;
constexpr uint32_t kAt = 1, kV0 = 2, kA0 = 4, kA1 = 5, kT0 = 8, kT1 = 9, kS0 = 16, kS1 = 17, kS2 = 18,
                   kS3 = 19, kS4 = 20, kS5 = 21, kS6 = 22, kS7 = 23, kK0 = 26, kK1 = 27, kRa = 31;
constexpr uint32_t kSR = 12, kCause = 13, kEPC = 14;
constexpr uint32_t kCurTcbWord = 0x80006000u;  // the tests' kernel keeps the current TCB here

void note_entry(CPUState* ctx, UnitId id) {
  g_irq_log.entries[id]++;
  UnitEntrySnapshot& s = g_irq_log.last[id];
  s.sr = ctx->cop0[kSR];
  s.cause = ctx->cop0[kCause];
  s.epc = ctx->cop0[kEPC];
  s.k0 = ctx->gpr[kK0];
  s.sp = ctx->gpr[29];
  s.dispatch_depth = g_psx_dispatch_depth;
  s.in_exception = psx_get_in_exception();
  s.exec_phase = g_exec_phase;
}

uint64_t exit_fn(void) { return (uint64_t)psx_cyc_bb_defer_end(); }

// jr <reg> / nop.
uint64_t jr(CPUState* ctx, uint32_t reg) {
  const uint32_t target = ctx->gpr[reg];
  psx_cyc_step(ctx, R(reg));
  psx_cyc_step(ctx, 1u);
  return leave(ctx, target);
}

// jr <reg> / rfe (the handler return).
uint64_t jr_rfe(CPUState* ctx, uint32_t reg) {
  const uint32_t target = ctx->gpr[reg];
  psx_cyc_step(ctx, R(reg));
  psx_cyc_step(ctx, 0);
  uint32_t& sr = ctx->cop0[kSR];
  sr = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);
  psx_rfe_mark_escape();
  return leave(ctx, target);
}

// mfc0 rt, rd.
void mfc0(CPUState* ctx, uint32_t rt, uint32_t rd) {
  psx_cyc_step(ctx, R(rt));
  ctx->gpr[rt] = ctx->cop0[rd];
}

// lui t0, 0x1F80 / sw s7, 0x1070(t0): acknowledges the I_STAT bits s7 clears.
// Returns false when the store trapped (the function then leaves).
bool ack_istat(CPUState* ctx, uint32_t pc) {
  psx_cyc_step(ctx, R(kT0));
  ctx->gpr[kT0] = 0x1F800000u;
  psx_cyc_step(ctx, R(kT0) | R(kS7));
  const uint32_t a = ctx->gpr[kT0] + 0x1070u;
  g_debug_last_store_pc = pc + 4;
  if (a & 3) {
    psx_unaligned_access(ctx, a, pc + 4);
    return false;
  }
  ctx->write32(a, ctx->gpr[kS7]);
  return true;
}

// Function entry of a BIOS unit: returns the resume point (0 = start).
uint32_t enter(CPUState* ctx, uint32_t phys) {
  ++g_psx_cyc_bb_defer;
  g_psx_last_fn_entry = phys;
  const uint32_t resume = ctx->pc;
  if (resume != 0) ctx->pc = 0;
  return resume;
}

// addiu s0, s0, 1 / b self / nop at pc, for ever.
[[noreturn]] void spin(CPUState* ctx, uint32_t pc) {
  note_entry(ctx, U_SPIN);
  for (;;) {
    psx_icache_fetch(ctx, pc);
    psx_cyc_step(ctx, R(kS0));
    ctx->gpr[kS0] += 1;
    psx_cyc_step(ctx, 0);
    psx_cyc_step(ctx, 1u);
    g_irq_log.spin_turns++;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, pc);
  }
}

}  // namespace

// 80000080: lui k0, 0x8000 / addiu k0, k0, 0x5500 / jr k0 / nop.
uint64_t OpenBIOS_func_00000080(CPUState* ctx) {
  enter(ctx, 0x80u);
  note_entry(ctx, U_VECTOR);
  psx_icache_fetch(ctx, 0x80000080u);
  psx_cyc_step(ctx, R(kK0));
  ctx->gpr[kK0] = 0x80000000u;
  psx_cyc_step(ctx, R(kK0));
  ctx->gpr[kK0] += 0x5500u;
  return jr(ctx, kK0);
}

// 80005000: lui t0, 0x1F80 / sw s7, 0x1070(t0) / addiu v0, zero, 0x55 /
// mfc0 k0, EPC / jr k0 / rfe.
uint64_t OpenBIOS_func_00005000(CPUState* ctx) {
  enter(ctx, 0x5000u);
  note_entry(ctx, U_ACK);
  psx_icache_fetch(ctx, 0x80005000u);
  if (!ack_istat(ctx, 0x80005000u)) return exit_fn();
  psx_cyc_step(ctx, R(kV0) | 1u);
  ctx->gpr[kV0] = 0x55;
  mfc0(ctx, kK0, kEPC);
  psx_icache_fetch(ctx, 0x80005010u);
  return jr_rfe(ctx, kK0);
}

// 80005100: mfc0 k1, EPC / mfc0 t1, SR / ori t1, t1, 1 / mtc0 t1, SR
// 80005110: jr k1 / rfe                                    (resume point)
uint64_t OpenBIOS_func_00005100(CPUState* ctx) {
  const uint32_t resume = enter(ctx, 0x5100u);
  if (resume == kUnitNestResume) goto block_80005110;
  note_entry(ctx, U_NEST);
  psx_icache_fetch(ctx, 0x80005100u);
  mfc0(ctx, kK1, kEPC);
  mfc0(ctx, kT1, kSR);
  psx_cyc_step(ctx, R(kT1));
  ctx->gpr[kT1] |= 1u;
  psx_cyc_step(ctx, R(kT1));
  ctx->cop0[kSR] = ctx->gpr[kT1];
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, kUnitNestResume);
block_80005110:
  psx_icache_fetch(ctx, 0x80005110u);
  return jr_rfe(ctx, kK1);
}

uint64_t OpenBIOS_func_00005100_cont_80005110(CPUState* ctx) {
  ctx->pc = kUnitNestResume;
  return OpenBIOS_func_00005100(ctx);
}

// 80005200: addiu v0, zero, 0x77, then a routine that reloads a whole context
// and returns to 80005300.
uint64_t OpenBIOS_func_00005200(CPUState* ctx) {
  enter(ctx, 0x5200u);
  note_entry(ctx, U_RELOAD);
  psx_icache_fetch(ctx, 0x80005200u);
  psx_cyc_step(ctx, R(kV0) | 1u);
  ctx->gpr[kV0] = 0x77;
  psx_cyc_step(ctx, R(kAt));
  ctx->gpr[kAt] = kUnitRetHandler;
  ctx->pc = kUnitRetHandler;
  psx_restore_state_escape();
  return leave(ctx, kUnitRetHandler);
}

// 80005300: mfc0 k0, EPC / jr k0 / rfe.
uint64_t OpenBIOS_func_00005300(CPUState* ctx) {
  enter(ctx, 0x5300u);
  note_entry(ctx, U_RET);
  psx_icache_fetch(ctx, 0x80005300u);
  mfc0(ctx, kK0, kEPC);
  return jr_rfe(ctx, kK0);
}

// 80005400: ack with s7 / lui t0, 0x8000 / sw s1, 0x6000(t0) / mfc0 k0, EPC /
// jr k0 / rfe.
uint64_t OpenBIOS_func_00005400(CPUState* ctx) {
  enter(ctx, 0x5400u);
  note_entry(ctx, U_SWITCH);
  psx_icache_fetch(ctx, 0x80005400u);
  if (!ack_istat(ctx, 0x80005400u)) return exit_fn();
  psx_cyc_step(ctx, R(kT0));
  ctx->gpr[kT0] = 0x80000000u;
  psx_icache_fetch(ctx, 0x80005410u);
  psx_cyc_step(ctx, R(kT0) | R(kS1));
  g_debug_last_store_pc = 0x8000540Cu;
  ctx->write32(kCurTcbWord, ctx->gpr[kS1]);
  mfc0(ctx, kK0, kEPC);
  return jr_rfe(ctx, kK0);
}

// 80005500: mfc0 k0, EPC / jr k0 / rfe.
uint64_t OpenBIOS_func_00005500(CPUState* ctx) {
  enter(ctx, 0x5500u);
  note_entry(ctx, U_SYSCALL);
  psx_icache_fetch(ctx, 0x80005500u);
  mfc0(ctx, kK0, kEPC);
  return jr_rfe(ctx, kK0);
}

// 80008000: addiu s0, s0, 1 / b 80008000 / nop (a block end every turn).
uint64_t OpenBIOS_func_00008000(CPUState* ctx) {
  enter(ctx, 0x8000u);
  spin(ctx, kUnitSpinRam);
}

// BFC00180: ack with s7 / mfc0 k0, EPC / jr k0 / rfe.
uint64_t OpenBIOS_func_1FC00180(CPUState* ctx) {
  enter(ctx, 0x1FC00180u);
  note_entry(ctx, U_ROM);
  psx_icache_fetch(ctx, 0xBFC00180u);
  if (!ack_istat(ctx, 0xBFC00180u)) return exit_fn();
  mfc0(ctx, kK0, kEPC);
  psx_icache_fetch(ctx, 0xBFC00190u);
  return jr_rfe(ctx, kK0);
}

// BFC03000: addiu v0, zero, 1 / nop
// BFC03008: addiu v0, v0, 10 / jr ra / nop                 (resume point)
uint64_t OpenBIOS_func_1FC03000(CPUState* ctx) {
  const uint32_t resume = enter(ctx, 0x1FC03000u);
  if (resume == kUnitMainNext) goto block_BFC03008;
  note_entry(ctx, U_MAIN);
  psx_icache_fetch(ctx, kUnitMain);
  psx_cyc_step(ctx, R(kV0) | 1u);
  ctx->gpr[kV0] = 1;
  psx_cyc_step(ctx, 0);
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, kUnitMainNext);
block_BFC03008:
  g_irq_log.entries[U_MAIN_NEXT]++;
  psx_icache_fetch(ctx, kUnitMainNext);
  psx_cyc_step(ctx, R(kV0));
  ctx->gpr[kV0] += 10;
  return jr(ctx, kRa);
}

uint64_t OpenBIOS_func_1FC03000_cont_BFC03008(CPUState* ctx) {
  ctx->pc = kUnitMainNext;
  return OpenBIOS_func_1FC03000(ctx);
}

// BFC04000: sw s4, 0x88(s5) / move a1, s1 / jal BFC05000 / nop
// BFC04010: addiu s0, s0, 100 / jr s2 / nop                (resume point)
uint64_t OpenBIOS_func_1FC04000(CPUState* ctx) {
  const uint32_t resume = enter(ctx, 0x1FC04000u);
  if (resume == kUnitThreadAResume) goto block_BFC04010;
  note_entry(ctx, U_THREAD_A);
  psx_icache_fetch(ctx, kUnitThreadA);
  {
    psx_cyc_step(ctx, R(kS4) | R(kS5));
    const uint32_t a = ctx->gpr[kS5] + 0x88u;
    g_debug_last_store_pc = kUnitThreadA;
    if (a & 3) {
      psx_unaligned_access(ctx, a, kUnitThreadA);
      return exit_fn();
    }
    ctx->write32(a, ctx->gpr[kS4]);
  }
  psx_cyc_step(ctx, R(kA1) | R(kS1));
  ctx->gpr[kA1] = ctx->gpr[kS1];
  psx_cyc_step(ctx, R(kRa));
  ctx->gpr[kRa] = kUnitThreadAResume;
  psx_cyc_step(ctx, 1u);
  ctx->gpr[kRa] = kUnitThreadAResume;
  return leave(ctx, kUnitChangeThread);
block_BFC04010:
  note_entry(ctx, U_THREAD_A_RESUME);
  psx_icache_fetch(ctx, kUnitThreadAResume);
  psx_cyc_step(ctx, R(kS0));
  ctx->gpr[kS0] += 100;
  return jr(ctx, kS2);
}

uint64_t OpenBIOS_func_1FC04000_cont_BFC04010(CPUState* ctx) {
  ctx->pc = kUnitThreadAResume;
  return OpenBIOS_func_1FC04000(ctx);
}

// BFC04100: addiu s1, s1, 192 / move a1, s1 / jal BFC05000 / nop
// BFC04110: bne s1, s6, BFC04100 / nop                     (resume point)
// BFC04118: jr s2 / nop
uint64_t OpenBIOS_func_1FC04100(CPUState* ctx) {
  const uint32_t resume = enter(ctx, 0x1FC04100u);
  if (resume == kUnitThreadLoopResume) goto block_BFC04110;
  note_entry(ctx, U_LOOP);
  for (;;) {
    psx_icache_fetch(ctx, kUnitThreadLoop);
    psx_cyc_step(ctx, R(kS1));
    ctx->gpr[kS1] += 192;
    psx_cyc_step(ctx, R(kA1) | R(kS1));
    ctx->gpr[kA1] = ctx->gpr[kS1];
    psx_cyc_step(ctx, R(kRa));
    ctx->gpr[kRa] = kUnitThreadLoopResume;
    psx_cyc_step(ctx, 1u);
    return leave(ctx, kUnitChangeThread);
  block_BFC04110:
    psx_icache_fetch(ctx, kUnitThreadLoopResume);
    psx_cyc_step(ctx, R(kS1) | R(kS6));
    const bool taken = ctx->gpr[kS1] != ctx->gpr[kS6];
    psx_cyc_step(ctx, 1u);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, taken ? kUnitThreadLoop : kUnitThreadLoopEnd);
    if (!taken) break;
  }
  psx_cyc_step(ctx, R(kS2));
  return jr(ctx, kS2);
}

uint64_t OpenBIOS_func_1FC04100_cont_BFC04110(CPUState* ctx) {
  ctx->pc = kUnitThreadLoopResume;
  return OpenBIOS_func_1FC04100(ctx);
}

// BFC04200: the same spin in ROM.
uint64_t OpenBIOS_func_1FC04200(CPUState* ctx) {
  enter(ctx, 0x1FC04200u);
  spin(ctx, kUnitSpinRom);
}

// BFC04300: a BIOS routine that calls BFC04000 through a nested dispatch
// (return expected at BFC04310), then returns to whatever pc it left.
uint64_t OpenBIOS_func_1FC04300(CPUState* ctx) {
  enter(ctx, 0x1FC04300u);
  note_entry(ctx, U_NESTED_CALL);
  ctx->gpr[kRa] = 0xBFC04310u;
  psx_dispatch_call(ctx, kUnitThreadA, 0xBFC04310u);
  return exit_fn();
}

// BFC05000: addiu a0, zero, 3 / syscall / jr ra / nop.
uint64_t OpenBIOS_func_1FC05000(CPUState* ctx) {
  enter(ctx, 0x1FC05000u);
  note_entry(ctx, U_CHANGE_THREAD);
  psx_icache_fetch(ctx, kUnitChangeThread);
  psx_cyc_step(ctx, R(kA0) | 1u);
  ctx->gpr[kA0] = 3;
  psx_cyc_step(ctx, 0);
  ctx->pc = kUnitChangeThreadSyscall;
  if (psx_syscall(ctx)) return exit_fn();
  return jr(ctx, kRa);
}

// BFC06000: addiu s3, s3, 7 / jr ra / nop.
uint64_t OpenBIOS_func_1FC06000(CPUState* ctx) {
  enter(ctx, 0x1FC06000u);
  note_entry(ctx, U_THREAD_B);
  psx_icache_fetch(ctx, kUnitThreadB);
  psx_cyc_step(ctx, R(kS3));
  ctx->gpr[kS3] += 7;
  return jr(ctx, kRa);
}

// BFC07000: b BFC07000 / nop (a block end every turn).
uint64_t OpenBIOS_func_1FC07000(CPUState* ctx) {
  enter(ctx, 0x1FC07000u);
  note_entry(ctx, U_IDLE);
  for (;;) {
    psx_icache_fetch(ctx, kUnitIdle);
    psx_cyc_step(ctx, 0);
    psx_cyc_step(ctx, 1u);
    const uint32_t turn = ++g_irq_log.idle_turns;
    if (g_irq_log.on_turn) g_irq_log.on_turn(turn);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, kUnitIdle);
  }
}

// BFC07100: jr s2 / nop.
uint64_t OpenBIOS_func_1FC07100(CPUState* ctx) {
  enter(ctx, 0x1FC07100u);
  note_entry(ctx, U_RESUMED);
  psx_icache_fetch(ctx, kUnitResumed);
  return jr(ctx, kS2);
}

// BFC08000: jr ra / nop.
uint64_t OpenBIOS_func_1FC08000(CPUState* ctx) {
  enter(ctx, 0x1FC08000u);
  note_entry(ctx, U_END);
  psx_icache_fetch(ctx, kUnitEnd);
  return jr(ctx, kRa);
}

extern const PsxDispatchEntry dispatch_table[] = {
    {0x00000080u, OpenBIOS_func_00000080},
    {0x00005000u, OpenBIOS_func_00005000},
    {0x00005100u, OpenBIOS_func_00005100},
    {0x00005110u, OpenBIOS_func_00005100_cont_80005110},
    {0x00005200u, OpenBIOS_func_00005200},
    {0x00005300u, OpenBIOS_func_00005300},
    {0x00005400u, OpenBIOS_func_00005400},
    {0x00005500u, OpenBIOS_func_00005500},
    {0x00008000u, OpenBIOS_func_00008000},
    {0x1FC00180u, OpenBIOS_func_1FC00180},
    {0x1FC03000u, OpenBIOS_func_1FC03000},
    {0x1FC03008u, OpenBIOS_func_1FC03000_cont_BFC03008},
    {0x1FC04000u, OpenBIOS_func_1FC04000},
    {0x1FC04010u, OpenBIOS_func_1FC04000_cont_BFC04010},
    {0x1FC04100u, OpenBIOS_func_1FC04100},
    {0x1FC04110u, OpenBIOS_func_1FC04100_cont_BFC04110},
    {0x1FC04200u, OpenBIOS_func_1FC04200},
    {0x1FC04300u, OpenBIOS_func_1FC04300},
    {0x1FC05000u, OpenBIOS_func_1FC05000},
    {0x1FC06000u, OpenBIOS_func_1FC06000},
    {0x1FC07000u, OpenBIOS_func_1FC07000},
    {0x1FC07100u, OpenBIOS_func_1FC07100},
    {0x1FC08000u, OpenBIOS_func_1FC08000},
};
extern const uint32_t dispatch_table_count = sizeof dispatch_table / sizeof dispatch_table[0];
